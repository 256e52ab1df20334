"""The workbench's HTTP API through real requests against the built-in virtual reader: the
guards' refusals, each operation, bad input, two pages at once, and downloads that equal the
files `tovi dump` writes."""

import json
import os
import subprocess
import tempfile
import threading
import unittest

from workbench_client import TOVI, EventListener, Workbench

TRANSPORT = "FFFFFFFFFFFF"


def tovi(*args):
    """The command line, for what the page must agree with."""
    result = subprocess.run([TOVI, *args], capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout, result.stderr


class OneWorkbench(unittest.TestCase):
    """The tests of a class share one `tovi ui` and its virtual card."""

    @classmethod
    def setUpClass(cls):
        cls.bench = Workbench()

    @classmethod
    def tearDownClass(cls):
        cls.bench.stop()


class Guards(OneWorkbench):
    """Every refusal is a 403 before routing, whatever the path, and no answer invites another
    origin in."""

    PATHS = [("GET", "/"), ("GET", "/api/state"), ("GET", "/no/such/file"),
             ("POST", "/api/block/write"), ("POST", "/api/nothing")]

    def refused(self, method, path, headers, body=None):
        status, response_headers, content = self.bench.raw(method, path, body, headers)
        self.assertEqual(status, 403, "%s %s %r -> %d %r" % (method, path, headers, status,
                                                             content))
        self.assertNotIn("set-cookie", response_headers)
        return content.decode()

    def test_the_printed_address_gives_the_cookie_once_for_the_session(self):
        b = self.bench
        status, headers, _ = b.raw("GET", "/?token=" + b.token, None,
                                   {"Host": "127.0.0.1:%d" % b.port})
        self.assertEqual(status, 303)
        self.assertEqual(headers["location"], "/")
        cookie = headers["set-cookie"]
        self.assertTrue(cookie.startswith(b.cookie + ";"), cookie)
        self.assertIn("HttpOnly", cookie)
        self.assertIn("SameSite=Strict", cookie)
        status, headers, content = b.raw("GET", "/", None, b.page_headers(Origin=None))
        self.assertEqual(status, 200)
        self.assertIn(b"<html", content.lower())
        self.assertIn("script-src 'self'", headers["content-security-policy"])

    def test_no_session_no_answer(self):
        b = self.bench
        host = {"Host": "127.0.0.1:%d" % b.port}
        wrong = b.token[:-1] + ("0" if b.token[-1] != "0" else "1")
        cases = [
            ("no cookie", dict(host)),
            ("wrong cookie", dict(host, Cookie="tovi_session_%d=%s" % (b.port, wrong))),
            ("cookie of another port", dict(host, Cookie="tovi_session_1=%s" % b.token)),
            ("token of another length", dict(host, Cookie="tovi_session_%d=%s" % (b.port,
                                                                                 b.token[:32]))),
        ]
        for name, headers in cases:
            for method, path in self.PATHS:
                with self.subTest(name, path=path):
                    sent = dict(headers)
                    if method == "POST":
                        sent["Origin"] = b.origin
                    self.refused(method, path, sent, "{}" if method == "POST" else None)
        for token in ["", "x", wrong, b.token.upper()]:
            with self.subTest(token=token):
                self.refused("GET", "/?token=" + token, dict(host))
        # The token works on the page's address only: not as a way into the API.
        self.refused("GET", "/api/state?token=" + b.token, dict(host))

    def test_host_must_be_this_server(self):
        b = self.bench
        for host in ["localhost:%d" % b.port, "evil.example:%d" % b.port, "127.0.0.1",
                     "127.0.0.1:%d" % (b.port + 1), "[::1]:%d" % b.port, None]:
            for method, path in self.PATHS:
                with self.subTest(host=host, path=path):
                    self.refused(method, path, b.page_headers(Host=host),
                                 "{}" if method == "POST" else None)
        # Even the printed address, through a rebound name.
        self.refused("GET", "/?token=" + b.token, {"Host": "evil.example:%d" % b.port})

    def test_changes_come_from_the_page_only(self):
        b = self.bench
        body = json.dumps({"block": 4, "data": "00" * 16})
        for origin in [None, "http://evil.example", "http://127.0.0.1:%d" % (b.port + 1),
                       "https://127.0.0.1:%d" % b.port, "null", "http://localhost:%d" % b.port]:
            with self.subTest(origin=origin):
                self.refused("POST", "/api/block/write", b.page_headers(Origin=origin), body)
        # A foreign origin is refused on reads too.
        self.refused("GET", "/api/state", b.page_headers(Origin="http://evil.example"))
        # Nothing was written.
        self.assertEqual(b.ok("/api/block/read", {"block": 4})["data"], "00" * 16)

    def test_no_cors(self):
        b = self.bench
        preflight = b.page_headers(Origin="http://evil.example")
        preflight["Access-Control-Request-Method"] = "POST"
        status, headers, _ = b.raw("OPTIONS", "/api/block/write", None, preflight)
        self.assertEqual(status, 403)
        status, headers, _ = b.raw("OPTIONS", "/api/block/write", None, b.page_headers())
        self.assertEqual(status, 405)
        for request in [("GET", "/"), ("GET", "/api/state"), ("GET", "/app.js")]:
            status, headers, _ = b.raw(*request, None, b.page_headers(Origin=None))
            self.assertEqual(status, 200, request)
            self.assertFalse([h for h in headers if h.startswith("access-control-")], headers)

    def test_uploads_are_bounded(self):
        b = self.bench
        status, headers, content = b.raw("POST", "/api/file?name=big.mfd", b"\0" * (300 * 1024),
                                         b.page_headers())
        self.assertEqual(status, 413, content)
        status, document = b.call("/api/state", method="GET")
        self.assertIsNone(document["file"])

    def test_nothing_outside_the_page(self):
        b = self.bench
        for path in ["/../../etc/passwd", "/index.html/..", "/cli/ui/page/index.html",
                     "/api/../index.html", "/%2e%2e/etc/passwd", "/api/nothing"]:
            with self.subTest(path=path):
                status, _, _ = b.raw("GET", path, None, b.page_headers(Origin=None))
                self.assertEqual(status, 404)


class Operations(OneWorkbench):
    """Each operation of the page on a fresh virtual card, and the CLI's rules as its answers."""

    def test_uid_and_whole_card(self):
        b = Workbench()  # a card no other test has changed
        self.addCleanup(b.stop)
        self.assertEqual(b.ok("/api/uid")["uid"], "1A2B3C4D")
        card = b.ok("/api/card/read")["card"]
        self.assertEqual(card["uid"], "1A2B3C4D")
        kinds = [block["kind"] for block in card["blocks"]]
        self.assertEqual(kinds[0], "manufacturer")
        self.assertEqual(kinds[3::4], ["trailer"] * 16)
        self.assertTrue(all(block["known"] for block in card["blocks"][1:]))
        self.assertEqual(card["sectors"][7]["key_a"], TRANSPORT)
        self.assertEqual(card["sectors"][7]["access_bits"], "FF078069")
        self.assertEqual(card["blocks"][29]["access"]["write"], "key A or B")
        self.assertEqual(card["blocks"][31]["access"]["key_a_write"], "key A")
        state = b.ok("/api/state", method="GET")
        self.assertEqual(state["card"]["uid"], "1A2B3C4D")
        # Every exchange is in the log with its meaning.
        kinds = {entry["kind"] for entry in state["log"]}
        self.assertTrue({"request", "reply", "call"} <= kinds, kinds)
        self.assertTrue(any(e.get("meaning", "").startswith("read block") for e in state["log"]))

    def test_block_write_and_read_back(self):
        b = self.bench
        data = "00112233445566778899AABBCCDDEEFF"
        self.assertEqual(b.ok("/api/block/write", {"block": 8, "data": data})["written"], data)
        self.assertEqual(b.ok("/api/block/read", {"block": 8})["data"], data)

    def test_block_write_rules_are_the_clis(self):
        b = self.bench
        trailer = TRANSPORT + "FF078069" + TRANSPORT
        inconsistent = TRANSPORT + "FF077069" + TRANSPORT
        cases = [
            ("block 0", {"block": 0, "data": "00" * 16}, 400, False),
            ("trailer without confirmation", {"block": 11, "data": trailer}, 409, True),
            ("inconsistent trailer, confirmed", {"block": 11, "data": inconsistent,
                                                 "confirm": True}, 400, False),
            ("short data", {"block": 9, "data": "0011"}, 400, False),
            ("not hex", {"block": 9, "data": "ZZ" * 16}, 400, False),
            ("block 64", {"block": 64, "data": "00" * 16}, 400, False),
            ("block not a number", {"block": "nine", "data": "00" * 16}, 400, False),
            ("negative block", {"block": -1, "data": "00" * 16}, 400, False),
            ("bad key", {"block": 9, "data": "00" * 16, "key": "FFFF"}, 400, False),
            ("wrong key", {"block": 9, "data": "00" * 16, "key": "A0A1A2A3A4A5"}, 422, False),
        ]
        for name, body, status, confirm in cases:
            with self.subTest(name):
                got, document = b.call("/api/block/write", body)
                self.assertEqual(got, status, document)
                self.assertIn("error", document)
                self.assertEqual(document.get("confirm", False), confirm)
        # A confirmed, consistent trailer goes on.
        self.assertEqual(b.ok("/api/block/write", {"block": 11, "data": trailer,
                                                   "confirm": True})["written"], trailer)
        status, document = b.call("/api/block/write", "not json")
        self.assertEqual(status, 400)
        status, _, content = b.raw("POST", "/api/block/write", b"{", b.page_headers())
        self.assertEqual(status, 400, content)

    def test_value_purse(self):
        b = self.bench
        self.assertEqual(b.ok("/api/value", {"op": "init", "block": 13, "amount": "100"})["value"],
                         100)
        self.assertEqual(b.ok("/api/value", {"op": "add", "block": 13, "amount": "25"})["value"],
                         125)
        result = b.ok("/api/value", {"op": "sub", "block": 13, "amount": "0x19"})
        self.assertEqual(result["value"], 100)
        self.assertEqual(result["data"], "00000064FFFFFF9B000000640DF20DF2")
        status, document = b.call("/api/value", {"op": "sub", "block": 13, "amount": "101"})
        self.assertEqual((status, document["code"]), (422, 35), document)
        self.assertEqual(b.ok("/api/value", {"op": "get", "block": 13})["value"], 100)
        for body in [{"op": "double", "block": 13}, {"op": "add", "block": 13, "amount": "-1"},
                     {"op": "add", "block": 13, "amount": "4294967296"}]:
            with self.subTest(body=body):
                self.assertEqual(b.call("/api/value", body)[0], 400)
        card = b.ok("/api/card/read")["card"]
        self.assertEqual(card["blocks"][13]["kind"], "value")
        self.assertEqual(card["blocks"][13]["value"],
                         {"layout": "tovi", "value": 100, "other_value": 100 << 24})

    def test_access_editor_decides_as_tovi_access(self):
        b = self.bench
        # The bits the editor shows for a choice are those of `tovi acl --encode`.
        for codes in [[0, 0, 0, 1], [4, 2, 6, 3], [1, 1, 1, 7], [6, 6, 6, 4]]:
            with self.subTest(codes=codes):
                answer = b.ok("/api/access/encode", {"codes": codes, "user_byte": 0x69,
                                                     "sector": 2})
                _, out, _ = tovi("acl", "--encode", *map(str, codes))
                self.assertEqual(answer["bits"], out.strip())
        # Where `tovi access` refuses, or wants --force, the page refuses, or asks.
        for bits in ["FF077069", "7F0F0869", "FF078069", "0F00FF69"]:
            with self.subTest(bits=bits):
                verdict = b.ok("/api/access/check", {"bits": bits, "sector": 3})
                plain = tovi("access", "3", bits)
                forced = tovi("access", "3", bits, "--force")
                expected = ("ok" if plain[0] == 0 else "confirm" if forced[0] == 0 else "refuse")
                self.assertEqual(verdict["verdict"], expected, (plain, forced))
                if expected != "ok":
                    self.assertIn(verdict["message"], plain[2])
        self.assertEqual(b.call("/api/access/check", {"bits": "FF07", "sector": 3})[0], 400)

    def test_access_write(self):
        b = self.bench
        cases = [("FF077069", False, 400), ("FF0F0069", False, 409), ("FF077069", True, 400)]
        for bits, confirm, status in cases:
            with self.subTest(bits=bits):
                got, document = b.call("/api/access/write", {"sector": 5, "bits": bits,
                                                             "confirm": confirm})
                self.assertEqual(got, status, document)
        self.assertEqual(b.ok("/api/block/read", {"block": 23})["data"][12:20], "FF078069")
        done = b.ok("/api/access/write", {"sector": 5, "bits": "0F00FF69", "key_b": TRANSPORT})
        self.assertEqual((done["before"], done["after"]), ("FF078069", "0F00FF69"))
        # Now data blocks need key B to be written.
        self.assertEqual(b.call("/api/block/write", {"block": 21, "data": "11" * 16})[0], 422)
        b.ok("/api/block/write", {"block": 21, "data": "11" * 16, "key_type": "B"})

    def test_key_change(self):
        b = self.bench
        b.ok("/api/keys", {"sector": 6, "new_a": "A0A1A2A3A4A5", "new_b": "B0B1B2B3B4B5"})
        self.assertEqual(b.call("/api/block/read", {"block": 24})[0], 422)
        b.ok("/api/block/read", {"block": 24, "key": "A0A1A2A3A4A5"})
        self.assertEqual(b.call("/api/keys", {"sector": 6, "new_a": "A0A1", "new_b": TRANSPORT})[0],
                         400)

    def test_reader_facilities(self):
        b = self.bench
        self.assertEqual(b.ok("/api/beep", {"param": 30})["buzzer"], 30)
        b.ok("/api/eeprom/write", {"address": 0x40, "data": "CAFE01"})
        self.assertEqual(b.ok("/api/eeprom/read", {"address": 0x40, "count": 3})["data"], "CAFE01")
        self.assertEqual(b.call("/api/eeprom/write", {"address": 0x40, "data": "00" * 27})[0],
                         400)
        for pins, match in [(["1234", "1234"], True), (["1234", "9999"], False)]:
            with self.subTest(pins=pins):
                for pin in pins:
                    b.ok("/api/virtual/pin", {"pin": pin})
                answer = b.ok("/api/pin")
                self.assertEqual(answer, {"match": match, "length": 4})

    def test_files_and_diff(self):
        b = self.bench
        b.ok("/api/card/read")
        headers, raw = b.download("format=mfd")
        self.assertEqual(len(raw), 1024)
        self.assertIn("attachment", headers["content-disposition"])
        changed = bytearray(raw)
        changed[16 * 10 + 3] ^= 0xFF
        status, opened = b.upload("mine.mfd", bytes(changed))
        self.assertEqual(status, 200, opened)
        self.assertEqual(opened["name"], "mine.mfd")
        diff = b.ok("/api/diff", method="GET")
        self.assertEqual([(d["block"], d["differing_bytes"]) for d in diff["blocks"]
                          if d["differing_bytes"]], [(10, [3])])
        self.assertFalse(diff["same"])
        # The CLI's own readers judge an upload.
        for name, content in [("short.mfd", b"\0" * 100), ("bad.json", b"{\"Card\": 1}"),
                              ("bad.eml", b"zz\n"), ("bad.mct", b"+Sector: 0\nzz\n")]:
            with self.subTest(name=name):
                status, document = b.upload(name, content)
                self.assertEqual(status, 400, document)
                self.assertTrue(document["error"].startswith(name), document)
        # The file as opened comes back in every format.
        for fmt in ["eml", "json", "mct"]:
            _, content = b.download("format=%s&source=file" % fmt)
            status, again = b.upload("again." + fmt, content)
            self.assertEqual(status, 200, again)
            self.assertEqual(b.ok("/api/diff", method="GET")["differing_blocks"], 1)

    def test_key_dictionary(self):
        b = self.bench
        status, _, content = b.raw("POST", "/api/dictionary", b"# mine\nA0A1A2A3A4A5\nFFFFFFFFFFFF\n",
                                   b.page_headers())
        self.assertEqual((status, json.loads(content)["keys"]), (200, 2))
        status, _, content = b.raw("POST", "/api/dictionary", b"A0A1A2\n", b.page_headers())
        self.assertEqual(status, 400, content)


class WholeCard(unittest.TestCase):
    """A dump from the page equals the file `tovi dump` writes; a whole-card read reports its
    progress to every page and can be cancelled."""

    def test_download_equals_tovi_dump(self):
        with tempfile.TemporaryDirectory() as scratch:
            card = os.path.join(scratch, "card.mfd")
            for command in [("write", "4", "00112233445566778899AABBCCDDEEFF"),
                            ("value", "init", "5", "100"),
                            ("keys", "9", "--new-a", "A0A1A2A3A4A5", "--new-b", "B0B1B2B3B4B5")]:
                self.assertEqual(tovi("--card", card, *command)[0], 0)
            expected = {}
            for fmt in ["mfd", "eml", "json", "mct"]:
                out = os.path.join(scratch, "dump." + fmt)
                # Sector 9's new key is in the default dictionary: both must try it.
                code, _, err = tovi("--card", card, "dump", "-o", out)
                self.assertEqual(code, 0, err)
                with open(out, "rb") as f:
                    expected[fmt] = f.read()
            with Workbench("--card", card) as b:
                card_view = b.ok("/api/card/read")["card"]
                self.assertEqual(card_view["sectors"][9]["key_a"], "A0A1A2A3A4A5")
                for fmt, content in expected.items():
                    with self.subTest(fmt=fmt):
                        self.assertEqual(b.download("format=" + fmt)[1], content)

    def test_two_pages_at_once(self):
        with Workbench() as b:
            first, second = EventListener(b), EventListener(b)
            self.assertEqual((first.status, second.status), (200, 200))
            results, errors = {}, []

            def page(block, byte):
                try:
                    for i in range(6):
                        data = ("%02X" % (byte + i)) * 16
                        b.ok("/api/block/write", {"block": block, "data": data})
                        got = b.ok("/api/block/read", {"block": block})["data"]
                        if got != data:
                            errors.append((block, got, data))
                    results[block] = got
                except AssertionError as e:
                    errors.append(str(e))

            reader = threading.Thread(target=lambda: results.update(card=b.ok("/api/card/read")))
            reader.start()
            pages = [threading.Thread(target=page, args=(block, byte))
                     for block, byte in [(16, 0x10), (17, 0x40), (18, 0x70)]]
            for t in pages:
                t.start()
            for t in pages + [reader]:
                t.join(timeout=120)
            self.assertEqual(errors, [])
            self.assertEqual(results[16], "15" * 16)
            self.assertEqual(results[18], "75" * 16)
            self.assertEqual(results["card"]["cancelled"], False)
            # Both pages saw the read's progress and the reader busy and idle again.
            for events in (first, second):
                events.wait_for(lambda n, d: n == "progress" and d["done"] == 16)
                events.wait_for(lambda n, d: n == "busy" and d["busy"] == "read the card")
                events.wait_for(lambda n, d: n == "busy" and d["busy"] == "")
            first.close()
            second.close()

    def test_cancel_a_whole_card_read(self):
        with Workbench() as b:
            events = EventListener(b)
            answer = {}
            reader = threading.Thread(target=lambda: answer.update(b.ok("/api/card/read")))
            reader.start()
            events.wait_for(lambda n, d: n == "progress" and d["done"] >= 2)
            self.assertEqual(b.ok("/api/card/cancel"), {"cancelling": True})
            reader.join(timeout=60)
            self.assertEqual(answer, {"cancelled": True})
            self.assertIsNone(b.ok("/api/state", method="GET")["card"])
            # The reader is free again, and the next read goes to the end.
            self.assertFalse(b.ok("/api/card/read")["cancelled"])
            events.close()

    def test_listen_and_stop(self):
        code, _, err = tovi("ui", "--no-open", "--listen", "0.0.0.0:0")
        self.assertEqual(code, 2)
        self.assertIn("loopback address only", err)
        b = Workbench(ui_args=("--listen", "127.0.0.1:0"))
        self.assertEqual(b.ok("/api/uid")["uid"], "1A2B3C4D")
        code, err = b.stop()
        self.assertEqual(code, 0, err)
        self.assertIn("workbench stopped", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
