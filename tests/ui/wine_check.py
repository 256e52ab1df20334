#!/usr/bin/env python3
"""tovi.exe ui under Wine, on a COM port with the virtual reader behind it: the same server
and guards as on Linux. Run by tests/windows/wine-test script: LOADER TOVI_EXE PORT."""

import sys

from workbench_client import Workbench


def main(loader, tovi_exe, port):
    bench = Workbench("--port", port, program=[loader, tovi_exe])
    try:
        status, headers, _ = bench.raw("GET", "/?token=" + bench.token, None,
                                       {"Host": "127.0.0.1:%d" % bench.port})
        assert status == 303 and "HttpOnly" in headers["set-cookie"], (status, headers)
        for changes in [{"Host": "localhost:%d" % bench.port}, {"Cookie": None},
                        {"Origin": "http://evil.example"}]:
            status, _, _ = bench.raw("POST", "/api/uid", "{}", bench.page_headers(**changes))
            assert status == 403, (changes, status)
        assert bench.ok("/api/uid")["uid"] == "1A2B3C4D"
        data = "00112233445566778899AABBCCDDEEFF"
        bench.ok("/api/block/write", {"block": 4, "data": data})
        assert bench.ok("/api/block/read", {"block": 4})["data"] == data
        status, document = bench.call("/api/block/write", {"block": 0, "data": data})
        assert status == 400, (status, document)
        state = bench.ok("/api/state", method="GET")
        assert state["reader"] == port and not state["virtual"], state
        print("tovi.exe ui: guards, uid, block write and read, refusal: fine")
    finally:
        bench.process.terminate()  # Wine's console may not pass Ctrl-C on
        bench.stop()


if __name__ == "__main__":
    main(*sys.argv[1:4])
