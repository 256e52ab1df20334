#!/usr/bin/env python3
"""tovi.exe ui under Wine, on a COM port with the virtual reader behind it: the same server
and guards as on Linux. Run by tests/windows/wine-test script: LOADER TOVI_EXE PORT."""

import sys

from workbench_client import Workbench


def main(loader, tovi_exe, port):
    bench = Workbench("--port", port, program=[loader, tovi_exe])
    try:
        # The printed code gave the session once, and no cookie.
        assert bench.session and bench.exchange(bench.code) is None, bench.session
        for changes in [{"Host": "localhost:%d" % bench.port}, {"Session": None},
                        {"Cookie": "tovi_session_%d=%s" % (bench.port, bench.session),
                         "Session": None}, {"Origin": "http://evil.example"}]:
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
        print("tovi.exe ui: session code, guards, uid, block write and read, refusal: fine")
    finally:
        bench.process.terminate()  # Wine's console may not pass Ctrl-C on
        bench.stop()


if __name__ == "__main__":
    main(*sys.argv[1:4])
