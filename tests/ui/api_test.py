"""The workbench's HTTP API through real requests against the built-in virtual reader: the
guards' refusals, each operation, bad input, two pages at once, and downloads that equal the
files `tovi dump` writes."""

import http.client
import json
import os
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from workbench_client import ADDRESS, TOVI, EventListener, Workbench, paced_environment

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

    PATHS = [("GET", "/api/state"), ("GET", "/api/events"), ("GET", "/api/dump?format=mfd"),
             ("POST", "/api/block/write"), ("POST", "/api/nothing"), ("POST", "/api/session/new")]

    def refused(self, method, path, headers, body=None):
        status, response_headers, content = self.bench.raw(method, path, body, headers)
        self.assertEqual(status, 403, "%s %s %r -> %d %r" % (method, path, headers, status,
                                                             content))
        self.assertNotIn("set-cookie", response_headers)
        return content.decode()

    def test_a_code_works_once_and_gives_a_session(self):
        b = self.bench
        # The printed code was traded by the fixture, as the page does: it opens nothing now.
        self.assertIsNone(b.exchange(b.code))
        address = b.ok("/api/session/new")["address"]
        code = address.split("#code=")[1]
        self.assertEqual(address, "%s/#code=%s" % (b.origin, code))
        status, headers, content = b.raw("POST", "/api/session", json.dumps({"code": code}),
                                         {"Host": b.host, "Origin": b.origin})
        self.assertEqual(status, 200, content)
        self.assertNotIn("set-cookie", headers)
        second = json.loads(content)["session"]
        self.assertRegex(second, "^[0-9a-f]{64}$")
        self.assertNotIn(second, (b.session, code))
        self.assertIsNone(b.exchange(code))
        # Each tab's secret works on its own.
        for secret in (b.session, second):
            status, _, _ = b.raw("GET", "/api/state", None, b.page_headers(Origin=None,
                                                                          Session=secret))
            self.assertEqual(status, 200)
        # Trading a code is a change: it needs the page's Origin, like any other.
        code = b.ok("/api/session/new")["address"].split("#code=")[1]
        self.refused("POST", "/api/session", {"Host": b.host}, json.dumps({"code": code}))
        self.refused("POST", "/api/session", {"Host": b.host, "Origin": "http://evil.example"},
                     json.dumps({"code": code}))
        self.assertIsNotNone(b.exchange(code))  # still unused after those refusals

    def test_the_page_itself_holds_no_secret(self):
        b = self.bench
        # A navigation carries no header, so the page loads without a session; it learns its
        # session from the code in the address's fragment, which the server never sees.
        status, headers, content = b.raw("GET", "/", None, {"Host": b.host})
        self.assertEqual(status, 200)
        self.assertIn(b"<html", content.lower())
        self.assertIn("script-src 'self'", headers["content-security-policy"])
        self.assertNotIn("set-cookie", headers)
        for secret in (b.session, b.code):
            self.assertNotIn(secret.encode(), content)
        # Its files are only read.
        self.refused("POST", "/", {"Host": b.host, "Origin": b.origin}, "{}")

    def test_no_session_no_answer(self):
        b = self.bench
        host = {"Host": b.host}
        wrong = b.session[:-1] + ("0" if b.session[-1] != "0" else "1")
        cases = [
            ("no header", dict(host)),
            ("wrong secret", dict(host, **{"X-Tovi-Session": wrong})),
            ("secret of another length", dict(host, **{"X-Tovi-Session": b.session[:32]})),
            ("empty header", dict(host, **{"X-Tovi-Session": ""})),
            ("the code as the secret", dict(host, **{"X-Tovi-Session": b.code})),
            # Browsers share cookies between the ports of one host: none is taken.
            ("the secret as a cookie", dict(host, Cookie="tovi_session_%d=%s" % (b.port,
                                                                                 b.session))),
            ("any cookie", dict(host, Cookie="tovi-session=%s; session=%s" % (b.session,
                                                                              b.session))),
        ]
        for name, headers in cases:
            for method, path in self.PATHS:
                with self.subTest(name, path=path):
                    sent = dict(headers)
                    if method == "POST":
                        sent["Origin"] = b.origin
                    self.refused(method, path, sent, "{}" if method == "POST" else None)
        for code in ["", "x", b.code[:-1] + "0", b.code.upper(), b.session]:
            with self.subTest(code=code):
                self.assertIsNone(b.exchange(code))
        for body in ["", "{", "[]", '{"code": 7}', '{"code": null}']:
            with self.subTest(body=body):
                self.refused("POST", "/api/session", {"Host": b.host, "Origin": b.origin}, body)
        # A code is no way into the API either.
        code = b.ok("/api/session/new")["address"].split("#code=")[1]
        self.refused("GET", "/api/state?code=" + code, dict(host))
        self.refused("GET", "/api/state", dict(host, **{"X-Tovi-Session": code}))

    def test_host_must_be_this_server(self):
        b = self.bench
        for host in ["localhost:%d" % b.port, "evil.example:%d" % b.port, "127.0.0.1",
                     "127.0.0.1:%d" % (b.port + 1), "[::1]:%d" % b.port, None]:
            for method, path in self.PATHS + [("GET", "/")]:
                with self.subTest(host=host, path=path):
                    self.refused(method, path, b.page_headers(Host=host),
                                 "{}" if method == "POST" else None)
        # Even the code's exchange, through a rebound name.
        code = b.ok("/api/session/new")["address"].split("#code=")[1]
        self.refused("POST", "/api/session", {"Host": "evil.example:%d" % b.port,
                                              "Origin": b.origin}, json.dumps({"code": code}))
        # Two Host headers, the right one first or last: refused.
        for hosts in [(b.host, "evil.example"), ("evil.example", b.host), (b.host, b.host)]:
            for method, path in self.PATHS + [("GET", "/")]:
                with self.subTest(hosts=hosts, path=path):
                    headers = [(name, value) for name, value in b.page_headers().items()
                               if name != "Host" and (method == "POST" or name != "Origin")]
                    self.refused(method, path, [("Host", h) for h in hosts] + headers,
                                 "{}" if method == "POST" else None)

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


class Hardening(unittest.TestCase):
    """What a local program could do to the workbench without a session, and input that must
    not go further than its range."""

    def test_download_formats_come_from_the_list(self):
        with Workbench() as b:
            # Before a read there is nothing to save, and the answer says why.
            status, _, content = b.raw("GET", "/api/dump?format=mfd", None,
                                       b.page_headers(Origin=None))
            self.assertEqual(status, 404)
            self.assertIn("not been read yet", json.loads(content)["error"])
            b.ok("/api/card/read")
            for fmt in ["mfd", "bin", "eml", "json", "mct"]:
                headers, _ = b.download("format=" + fmt)
                self.assertEqual(headers["content-disposition"],
                                 'attachment; filename="card-1A2B3C4D.%s"' % fmt)
            for fmt in ["mfd%0D%0AX-Evil:%201", "mfd%22;%20filename=%22evil.sh", "x.mfd",
                        "MFD", "", "mfd%00", "..%2Fmfd", "json%0D%0A%0D%0A<script>"]:
                with self.subTest(fmt=fmt):
                    status, headers, content = b.raw("GET", "/api/dump?format=" + fmt, None,
                                                     b.page_headers(Origin=None))
                    self.assertEqual(status, 400, content)
                    self.assertNotIn("content-disposition", headers)
                    self.assertNotIn("x-evil", headers)

    def test_numbers_beyond_their_range_are_refused(self):
        with Workbench() as b:
            before = b.ok("/api/block/read", {"block": 4})["data"]
            data = "5A" * 16
            # 0x40 is writable, so a wrapped address would change it.
            eeprom_before = b.ok("/api/eeprom/read", {"address": 0x40, "count": 2})["data"]
            self.assertNotEqual(eeprom_before.upper(), "CAFE")
            for big in [2**32 + 4, 2**32, 2**64 + 4, 2**63 + 4, -4, 4.0, 1e30, "4294967300",
                        "0x100000004", True]:
                cases = [("/api/block/write", {"block": big, "data": data}),
                         ("/api/block/read", {"block": big}),
                         ("/api/value", {"op": "init", "block": big, "amount": "1"}),
                         ("/api/value", {"op": "init", "block": 5, "amount": big}),
                         ("/api/keys", {"sector": big, "new_a": "A0A1A2A3A4A5",
                                        "new_b": "B0B1B2B3B4B5"}),
                         ("/api/access/check", {"sector": big, "bits": "FF078069"}),
                         ("/api/access/write", {"sector": big, "bits": "FF078069"}),
                         ("/api/beep", {"param": big}),
                         ("/api/eeprom/read", {"address": big, "count": 2}),
                         ("/api/eeprom/read", {"address": 0, "count": big}),
                         ("/api/eeprom/write", {"address": big, "data": "CAFE"})]
                if big in ("4294967300", "0x100000004"):
                    cases.pop(3)  # amounts of up to 2^32 - 1 are fine, these are not
                    cases.insert(3, ("/api/value", {"op": "init", "block": 5,
                                                    "amount": "0x1FFFFFFFF"}))
                if isinstance(big, int) and big > 2**32:
                    cases.append(("/api/eeprom/write", {"address": big - 4 + 0x40,
                                                        "data": "CAFE"}))
                for path, body in cases:
                    with self.subTest(path=path, number=big):
                        status, document = b.call(path, body)
                        self.assertEqual(status, 400, document)
            # Nothing reached the card: block 4 (2^32 + 4 wrapped) and block 5 are as before.
            self.assertEqual(b.ok("/api/block/read", {"block": 4})["data"], before)
            self.assertEqual(b.ok("/api/block/read", {"block": 5})["data"], "00" * 16)
            for wrapped in ["4294967360", "0x100000040"]:
                with self.subTest(path="/api/eeprom/write", number=wrapped):
                    status, document = b.call("/api/eeprom/write",
                                              {"address": wrapped, "data": "CAFE"})
                    self.assertEqual(status, 400, document)
            self.assertEqual(b.ok("/api/eeprom/read", {"address": 0x40, "count": 2})["data"],
                             eeprom_before)

    def test_the_browser_is_given_a_private_file_not_the_code(self):
        """A stand-in browser ($BROWSER) records its command line and the file it was given."""
        for runtime_dir in (True, False):
            with self.subTest(runtime_dir=runtime_dir), \
                    tempfile.TemporaryDirectory() as scratch:
                runtime = os.path.join(scratch, "runtime")
                temp = os.path.join(scratch, "tmp")
                os.mkdir(runtime, 0o700)
                os.mkdir(temp)
                record = os.path.join(scratch, "record.json")
                browser = os.path.join(scratch, "stand-in-browser")
                with open(browser, "w") as f:
                    f.write("#!%s\n" % sys.executable + STAND_IN_BROWSER)
                os.chmod(browser, 0o700)
                env = dict(os.environ, BROWSER=browser, STAND_IN_RECORD=record, TMPDIR=temp)
                env.pop("XDG_RUNTIME_DIR", None)
                if runtime_dir:
                    env["XDG_RUNTIME_DIR"] = runtime
                with Workbench(ui_args=(), env=env) as b:
                    deadline = time.monotonic() + 60
                    while not os.path.exists(record) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    with open(record) as f:
                        given = json.load(f)
                    # Nothing secret on the browser's command line: a file's path only.
                    self.assertEqual(len(given["argv"]), 2, given)
                    self.assertFalse(re.search("[0-9a-f]{32}", " ".join(given["argv"])), given)
                    path = given["argv"][1]
                    if runtime_dir:
                        self.assertEqual(os.path.dirname(path), runtime)
                    else:
                        self.assertEqual(os.path.dirname(os.path.dirname(path)), temp)
                        self.assertEqual(given["folder_mode"], 0o700)
                    self.assertEqual(given["mode"], 0o600)
                    self.assertEqual(given["uid"], os.getuid())
                    # The file forwards to an address with a code of its own, good once.
                    codes = set(re.findall(r"#code=([0-9a-f]{64})", given["content"]))
                    self.assertEqual(len(codes), 1, given["content"])
                    code = codes.pop()
                    self.assertIn('http-equiv="refresh"', given["content"])
                    self.assertNotEqual(code, b.code)
                    self.assertIsNotNone(b.exchange(code))
                    self.assertIsNone(b.exchange(code))
                    code_, err = b.stop()
                self.assertEqual(code_, 0, err)
                self.assertIn("opened the workbench in the browser", err)
                self.assertFalse(os.path.exists(path), "the file outlives the workbench")

    def test_enter_prints_a_new_address(self):
        with Workbench(stdin=subprocess.PIPE) as b:
            b.process.stdin.write("\n")
            b.process.stdin.flush()
            again = ADDRESS.fullmatch(b.process.stdout.readline().strip())
            self.assertIsNotNone(again)
            self.assertNotEqual(again.group(2), b.code)
            self.assertIsNotNone(b.exchange(again.group(2)))
            b.process.stdin.close()

    def test_out_of_descriptors_it_refuses_then_serves_again(self):
        """Connections held open, more than the workbench takes: it refuses the rest at once
        and serves again once they are gone, whether it ran out of file descriptors (a low
        limit) or reached its own bound first."""
        if not shutil.which("prlimit"):
            self.fail("prlimit (util-linux) is missing")
        for limit in (24, 64):
            with self.subTest(nofile=limit), \
                    Workbench(program=["prlimit", "--nofile=%d:%d" % (limit, limit), TOVI]) as b:
                # The reader opens on the worker thread at start; its descriptors are taken
                # first, so that they cannot race the server for the one it frees to refuse.
                self.assertEqual(b.ok("/api/uid")["uid"], "1A2B3C4D")
                # The calls so far have closed their connections, but the server may not have
                # seen it yet; one it still holds would leave room for the probe once it goes.
                deadline = time.monotonic() + 20
                while self.server_connections(b) and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual(self.server_connections(b), 0, "earlier calls' connections")
                held = []
                try:
                    for _ in range(120):
                        held.append(socket.create_connection(("127.0.0.1", b.port), timeout=30))
                    # A connect returns before the server's side has queued the connection, and
                    # under load the kernel may queue later ones first: once one held connection
                    # is refused, the server holds all it takes, and the held ones stay open.
                    readable, _, _ = select.select(held, [], [], 20)
                    self.assertTrue(readable, "no held connection was refused within 20 s")
                    self.assertIn(self.answer_or_closed(readable[0]), (503, "closed"))
                    # A request now gets its answer (a refusal) quickly, not a hang.
                    started = time.monotonic()
                    status = self.status_or_closed(b, timeout=20)
                    self.assertIn(status, (503, "closed"), status)
                    self.assertLess(time.monotonic() - started, 20)
                finally:
                    for connection in held:
                        connection.close()
                # Every held connection gone, the workbench takes requests again.
                deadline = time.monotonic() + 60
                status = None
                while time.monotonic() < deadline and status != 200:
                    status = self.status_or_closed(b, timeout=20)
                    time.sleep(0.1)
                self.assertEqual(status, 200)
                self.assertEqual(b.ok("/api/uid")["uid"], "1A2B3C4D")

    @staticmethod
    def server_connections(b):
        """How many connections to its port the workbench's process still holds (Linux's
        tables: its socket descriptors that are connections to that port)."""
        sockets = set()
        folder = "/proc/%d/fd" % b.process.pid
        for fd in os.listdir(folder):
            try:
                match = re.fullmatch(r"socket:\[(\d+)\]", os.readlink(os.path.join(folder, fd)))
            except OSError:
                continue
            if match:
                sockets.add(match.group(1))
        count = 0
        with open("/proc/net/tcp") as table:
            next(table)
            for line in table:
                fields = line.split()
                port, state, inode = int(fields[1].split(":")[1], 16), fields[3], fields[9]
                count += port == b.port and state != "0A" and inode in sockets
        return count

    @staticmethod
    def answer_or_closed(connection):
        """The status of what the server wrote on a connection that sent nothing."""
        try:
            first = connection.recv(64)
        except OSError:
            return "closed"
        match = re.match(rb"HTTP/1\.1 (\d{3}) ", first)
        return int(match.group(1)) if match else ("closed" if not first else first)

    @staticmethod
    def status_or_closed(b, timeout):
        try:
            status, _, _ = b.raw("GET", "/api/state", None, b.page_headers(Origin=None),
                                 timeout=timeout)
            return status
        except socket.timeout:
            return "timeout"
        except (OSError, http.client.HTTPException):
            return "closed"

    def test_the_card_file_is_the_owners_and_saved_after_each_change(self):
        """A write the page is told is done is in the --card file at once (a kill loses
        nothing), and the file, which holds the keys, is readable by its owner only."""
        for existing in (False, True):
            with self.subTest(existing=existing), tempfile.TemporaryDirectory() as scratch:
                card = os.path.join(scratch, "card.mfd")
                if existing:
                    self.assertEqual(tovi("--card", card, "uid")[0], 0)
                    os.chmod(card, 0o644)
                b = Workbench("--card", card)
                try:
                    for block in (4, 5, 6, 8, 9):
                        data = ("%02X" % block) * 16
                        answer = b.ok("/api/block/write", {"block": block, "data": data})
                        self.assertNotIn("save_problem", answer)
                        with open(card, "rb") as f:
                            self.assertEqual(f.read()[block * 16:block * 16 + 16].hex().upper(),
                                             data)
                        self.assertEqual(stat.S_IMODE(os.stat(card).st_mode), 0o600)
                    b.ok("/api/keys", {"sector": 3, "new_a": "A0A1A2A3A4A5",
                                       "new_b": "B0B1B2B3B4B5"})
                finally:
                    b.process.kill()
                    b.stop()
                with open(card, "rb") as f:
                    content = f.read()
                self.assertEqual(content[8 * 16:9 * 16], b"\x08" * 16)
                self.assertEqual(content[15 * 16:15 * 16 + 6].hex().upper(), "A0A1A2A3A4A5")
                self.assertEqual(stat.S_IMODE(os.stat(card).st_mode), 0o600)

    def test_a_reader_that_came_back_is_opened_again(self):
        """tovi-sim restarted on the same link: the call that finds the port dead says so, the
        next one opens it again and says that too."""
        with tempfile.TemporaryDirectory() as scratch:
            link = os.path.join(scratch, "reader")
            sim = start_sim(link)
            self.addCleanup(stop_process, sim)
            with Workbench("--port", link) as b:
                self.assertEqual(b.ok("/api/uid")["uid"], "1A2B3C4D")
                stop_process(sim)
                sim = start_sim(link, "--uid", "0A0B0C0D")
                self.addCleanup(stop_process, sim)
                status, document = b.call("/api/uid")
                if status == 422:  # this call found the port dead
                    self.assertEqual(document["code"], 17, document)
                    status, document = b.call("/api/uid")
                self.assertEqual(status, 200, document)
                self.assertEqual(document["uid"], "0A0B0C0D")
                self.assertEqual(document["reopened"], "the reader's port was reopened")
                # Once open again, calls go on as before, and say nothing more.
                self.assertNotIn("reopened", b.ok("/api/uid"))
                log = b.ok("/api/state", method="GET")["log"]
                self.assertTrue(any(e.get("what") == "reopen the reader" for e in log), log)

    def test_the_listening_port_is_taken_again_at_once(self):
        first = Workbench(ui_args=("--no-open", "--listen", "127.0.0.1:0"))
        port = first.port
        # Connections the server closed leave its side in TIME_WAIT.
        for _ in range(3):
            status, _, _ = first.raw("GET", "/", None, {"Host": first.host,
                                                        "Connection": "close"})
            self.assertEqual(status, 200)
        self.assertEqual(first.stop()[0], 0)
        with Workbench(ui_args=("--no-open", "--listen", "127.0.0.1:%d" % port)) as again:
            self.assertEqual(again.port, port)
            self.assertEqual(again.ok("/api/uid")["uid"], "1A2B3C4D")


def start_sim(link, *args):
    """tovi-sim on a stable link, unpaced; returns once the link is there."""
    sim = subprocess.Popen([os.environ["TOVI_SIM"], "--link", link, "--unpaced", *args],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    sim.stdout.readline()  # the slave's path: the link is in place
    return sim


def stop_process(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for stream in (process.stdin, process.stdout):
        if stream and not stream.closed:
            stream.close()


# The stand-in browser: what it was started with, and the file's mode and text.
STAND_IN_BROWSER = """
import json, os, stat, sys
path = sys.argv[1]
info = os.stat(path)
record = {"argv": sys.argv, "mode": stat.S_IMODE(info.st_mode), "uid": info.st_uid,
          "folder_mode": stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode),
          "content": open(path).read()}
with open(os.environ["STAND_IN_RECORD"] + ".part", "w") as f:
    json.dump(record, f)
os.rename(os.environ["STAND_IN_RECORD"] + ".part", os.environ["STAND_IN_RECORD"])
"""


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
        # The transport trailer lets key A read key B: the card takes key B, then refuses every
        # access with it, so the rights say key A only, with the reason (as `tovi acl` says).
        self.assertEqual(card["blocks"][29]["access"]["write"], "key A")
        self.assertEqual(card["blocks"][29]["access"]["read"], "key A")
        _, acl, _ = tovi("acl", "FF078069")
        self.assertIn(card["sectors"][7]["key_b_note"], acl)
        self.assertTrue(card["blocks"][31]["access"]["key_b_readable"])
        # Where key B is a key (code 011 on the trailer), it stays one.
        self.assertEqual(b.ok("/api/access/write", {"sector": 2, "bits": "7F078869"})["after"],
                         "7F078869")
        card = b.ok("/api/card/read")["card"]
        self.assertEqual(card["blocks"][9]["access"]["read"], "key A or B")
        self.assertNotIn("key_b_note", card["sectors"][2])
        self.assertEqual(b.call("/api/block/read", {"block": 29, "key_type": "B"})[0], 422)
        self.assertEqual(card["blocks"][31]["access"]["key_a_write"], "key A")
        state = b.ok("/api/state", method="GET")
        self.assertEqual(state["card"]["uid"], "1A2B3C4D")
        # Every exchange is in the log with its meaning.
        kinds = {entry["kind"] for entry in state["log"]}
        self.assertTrue({"request", "reply", "call"} <= kinds, kinds)
        self.assertTrue(any(e.get("meaning", "").startswith("read block") for e in state["log"]))

    def test_the_state_after_a_change_carries_only_the_new_log_entries(self):
        """After a whole-card read, the page's state call after one more write brings the
        write's entries alone, in bytes no more than the state without its log and them."""
        b = Workbench()  # a log no other test adds to
        self.addCleanup(b.stop)
        b.ok("/api/card/read")
        whole = b.ok("/api/state", method="GET")["log"]
        seqs = [entry["seq"] for entry in whole]
        self.assertEqual(seqs, list(range(1, len(seqs) + 1)))
        self.assertGreater(len(whole), 64, "a whole-card read logs every block's frames")
        last = seqs[-1]
        data = "0102030405060708090A0B0C0D0E0F10"
        b.ok("/api/block/write", {"block": 9, "data": data})

        status, _, body = b.raw("GET", "/api/state?log_after=%d" % last, None, b.page_headers())
        self.assertEqual(status, 200, body)
        after = json.loads(body)
        self.assertEqual(after["card"]["blocks"][9]["hex"], data)
        # Exactly the entries the whole log holds after `last`, and the write among them.
        self.assertEqual(after["log"], b.ok("/api/state", method="GET")["log"][last:])
        self.assertTrue(after["log"] and all(e["seq"] > last for e in after["log"]), after["log"])
        self.assertIn("write block 9", [e.get("what") for e in after["log"]])
        # In bytes: the state without any log, and the new entries; nothing of the read's log.
        _, _, bare = b.raw("GET", "/api/state?log_after=%d" % (last + 10**6), None,
                           b.page_headers())
        self.assertEqual(json.loads(bare)["log"], [])
        bound = len(bare) + len(json.dumps(after["log"])) + 64
        self.assertLessEqual(len(body), bound)
        _, _, full = b.raw("GET", "/api/state", None, b.page_headers())
        self.assertLess(len(body), len(full) - len(json.dumps(whole)) // 2)

    def test_log_after_takes_a_sequence_number_only(self):
        b = self.bench
        for text in ["", "x", "-1", "1.5", "0x10", "1%20", str(2**64), "%2B1"]:
            with self.subTest(log_after=text):
                status, _, body = b.raw("GET", "/api/state?log_after=" + text, None,
                                        b.page_headers())
                self.assertEqual(status, 400, body)
                self.assertIn("log_after", json.loads(body)["error"])
        # The largest number is a number: nothing logged after it.
        self.assertEqual(b.ok("/api/state?log_after=%d" % (2**64 - 1), method="GET")["log"], [])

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

    def test_the_editors_table_says_what_acl_says(self):
        """The access editor's choices, rights and words are the command line's: the same
        rights as `tovi acl` under every code, key B taken out under a trailer that lets it be
        read, and codes that then allow the same say which one they equal."""
        table = self.bench.ok("/api/access/codes", method="GET")
        spelled = {"AB": "key A or B", "A": "key A", "B": "key B", "-": "never"}
        without_b = {"AB": "key A", "A": "key A", "B": "never", "-": "never"}
        for code in range(8):
            with self.subTest(code=code):
                _, out, _ = tovi("--json", "acl", "--encode", *[str(code)] * 4)
                _, out, _ = tovi("--json", "acl", json.loads(out)["bits"])
                blocks = json.loads(out)["blocks"]
                data = dict(re.findall(r"(\w+) (AB|A|B|-)", blocks[0]["rights"]))
                trailer = re.fullmatch(r"key A write (\S+), access bits read (\S+) write (\S+), "
                                       r"key B read (\S+) write (\S+)", blocks[3]["rights"])
                self.assertTrue(trailer, blocks[3])
                for rows, words in (("data", spelled), ("data_key_b_readable", without_b)):
                    entry = table[rows][code]
                    self.assertEqual(entry["code"], blocks[0]["code"])
                    for right in ("read", "write", "increment", "decrement"):
                        self.assertEqual(entry[right], words[data[right]], (rows, right))
                    self.assertEqual(entry["words"], "read %s; write %s; increment %s; "
                                     "decrement %s" % tuple(words[data[r]] for r in (
                                         "read", "write", "increment", "decrement")))
                entry = table["trailer"][code]
                readable = trailer.group(4) != "-"
                self.assertEqual(entry["key_b_readable"], readable)
                words = without_b if readable else spelled
                self.assertEqual(
                    [entry[k] for k in ("key_a_write", "bits_read", "bits_write", "key_b_read",
                                        "key_b_write")],
                    [words[w] for w in trailer.groups()])
                self.assertEqual(entry["words"], "key A written by %s; access bits read by %s, "
                                 "written by %s; key B read by %s, written by %s" % tuple(
                                     "nobody" if words[w] == "never" else words[w]
                                     for w in trailer.groups()))
                self.assertEqual("note" in entry, readable)
                self.assertEqual("lasting" in entry, trailer.group(3) == "-"
                                 or (readable and "A" not in trailer.group(3)))
                self.assertNotIn("--", json.dumps(entry))
        readable = table["data_key_b_readable"]
        for code, entry in enumerate(readable):
            same = entry.get("same_as")
            if same is None:
                self.assertNotIn(entry["words"], [e["words"] for e in readable[:code]])
            else:
                earlier = readable[int(same, 2)]
                self.assertLess(int(same, 2), code)
                self.assertEqual(earlier["words"], entry["words"])
                self.assertNotIn("same_as", earlier)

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


def raw_dump(trailers=None, data=None):
    """A 1K raw dump: block n's bytes all n, transport trailers, except where given."""
    trailers, data = trailers or {}, data or {}
    out = bytearray()
    for block in range(64):
        if block % 4 == 3:
            out += bytes.fromhex(trailers.get(block // 4, TRANSPORT + "FF078069" + TRANSPORT))
        else:
            out += bytes.fromhex(data.get(block, "%02X" % block * 16))
    return bytes(out)


def planned(plan, sectors=None):
    """What a page sends back of a plan: the card's bytes it showed, by block to write."""
    return {str(row["block"]): row["card"] for s in plan["sectors"]
            if sectors is None or s["sector"] in sectors for row in s["blocks"] if row["write"]}


def restore_body(plan, sectors, **more):
    return dict({"sectors": sectors, "uid": plan["uid"], "generation": plan["generation"],
                 "expected": planned(plan, sectors), "trailers": plan["trailers"],
                 "permanent": plan["permanent"]}, **more)


class Restore(unittest.TestCase):
    """The opened dump back onto the card from the page: a plan first, with the command line's
    rules and refusals in the page's words, then only the chosen sectors of that plan."""

    FROZEN = TRANSPORT + "FF0F0069" + TRANSPORT
    INCONSISTENT = TRANSPORT + "FF077069" + TRANSPORT

    def setUp(self):
        self.bench = Workbench()
        self.addCleanup(self.bench.stop)

    def test_the_plan_follows_tovi_restore(self):
        b = self.bench
        dump = raw_dump(trailers={2: self.INCONSISTENT, 3: self.FROZEN})
        self.assertEqual(b.upload("source.mfd", dump)[0], 200)
        for trailers, permanent in [(False, False), (True, False), (True, True)]:
            with self.subTest(trailers=trailers, permanent=permanent):
                plan = b.ok("/api/restore/plan", {"trailers": trailers, "permanent": permanent})
                rows = {row["block"]: row for s in plan["sectors"] for row in s["blocks"]}
                # The blocks the page would write are those `tovi restore` writes.
                with tempfile.TemporaryDirectory() as scratch:
                    source = os.path.join(scratch, "source.mfd")
                    with open(source, "wb") as f:
                        f.write(dump)
                    args = ["--card", os.path.join(scratch, "card.json"), "--json", "restore",
                            source] + (["--trailers"] if trailers else []) + (
                                ["--force"] if permanent else [])
                    code, out, err = tovi(*args)
                if trailers and not permanent:
                    # The command line refuses the whole restore; the page leaves that
                    # trailer out and asks.
                    self.assertEqual(code, 2, err)
                    self.assertIn("can never be changed once written", err)
                    self.assertFalse(rows[15]["write"])
                    self.assertEqual(rows[15]["needs"], "permanent")
                    self.assertIn("can never be changed once written", rows[15]["reason"])
                else:
                    self.assertEqual(sorted(r for r in rows if rows[r]["write"]),
                                     sorted(json.loads(out)["written"]), err)
                self.assertEqual(plan["writable"], sum(r["write"] for r in rows.values()))
                self.assertEqual(rows[0]["reason"],
                                 "block 0 holds the serial number and is never written")
                self.assertFalse(rows[11]["write"])
                why = rows[11]["reason"] if trailers else rows[7]["reason"]
                self.assertIn("inconsistent" if trailers else "Also the trailers", why)
                self.assertEqual(rows[5]["file"], "05" * 16)
                self.assertEqual(rows[5]["card"], "00" * 16)
                for row in rows.values():
                    # The page's language: nothing of the command line's options.
                    self.assertNotIn("--", row["reason"])
                    self.assertEqual(bool(row["reason"]), not row["write"], row)

    def test_what_the_card_will_not_take_is_not_offered(self):
        b = self.bench
        # Sector 4 on new keys that neither the file nor any dictionary knows; a raw dump of a
        # card read in part (sector 6 all zeros) has nothing for sector 6.
        b.ok("/api/keys", {"sector": 4, "new_a": "5A17C3E90B42", "new_b": "9E3D17B2C4A8"})
        unread = {block: "00" * 16 for block in range(24, 27)}
        self.assertEqual(b.upload("part.mfd", raw_dump(trailers={6: "00" * 16},
                                                      data=unread))[0], 200)
        plan = b.ok("/api/restore/plan", {"trailers": True})
        sectors = plan["sectors"]
        self.assertIsNone(sectors[4]["key"])
        self.assertEqual(sectors[4]["writable"], 0)
        self.assertIn("no key known here opens sector 4", sectors[4]["blocks"][0]["reason"])
        self.assertEqual([row["reason"] for row in sectors[6]["blocks"]], ["not in the file"] * 4)
        self.assertEqual(sectors[5]["key"], "A")
        self.assertEqual(sectors[5]["writable"], 4)
        # Asked for all the same, the server refuses: the plan showed nothing to write there.
        status, document = b.call("/api/restore", restore_body(plan, [4, 5],
                                                               expected={"20": "00" * 16}))
        self.assertEqual((status, document.get("replan")), (409, True), document)
        self.assertEqual(b.ok("/api/block/read", {"block": 20})["data"], "00" * 16)

    def test_only_the_chosen_sectors_are_written_and_every_page_hears(self):
        b = self.bench
        b.ok("/api/card/read")
        events = EventListener(b)
        self.addCleanup(events.close)
        b.upload("source.mfd", raw_dump())
        plan = b.ok("/api/restore/plan", {})
        result = b.ok("/api/restore", restore_body(plan, [1, 3]))
        self.assertEqual(result["written"], 6)
        self.assertEqual([(s["sector"], s["written"], s["not_written"]) for s in result["sectors"]],
                         [(1, [4, 5, 6], []), (3, [12, 13, 14], [])])
        self.assertFalse(result["cancelled"])
        for block, data in [(4, "04" * 16), (6, "06" * 16), (8, "00" * 16), (13, "0D" * 16),
                            (1, "00" * 16)]:
            with self.subTest(block=block):
                self.assertEqual(b.ok("/api/block/read", {"block": block})["data"], data)
        _, told = events.wait_for(lambda n, d: n == "card" and d["what"].startswith("restore"))
        self.assertEqual(told["card"]["blocks"][5]["hex"], "05" * 16)
        self.assertEqual(told["card"]["blocks"][9]["hex"], "00" * 16)
        events.wait_for(lambda n, d: n == "restore" and d["phase"] == "write" and d["done"] == 6
                        and d["total"] == 6)

    def test_a_block_changed_since_the_plan_is_not_written_over(self):
        b = self.bench
        b.upload("source.mfd", raw_dump())
        plan = b.ok("/api/restore/plan", {})
        theirs = "AB" * 16
        b.ok("/api/block/write", {"block": 9, "data": theirs})  # another page, after the plan
        result = b.ok("/api/restore", restore_body(plan, [2]))
        self.assertEqual(result["sectors"][0]["written"], [8, 10])
        [kept] = result["sectors"][0]["not_written"]
        self.assertEqual((kept["block"], kept["outcome"]), (9, "changed"))
        self.assertIn(theirs, kept["reason"])
        self.assertEqual(b.ok("/api/block/read", {"block": 9})["data"], theirs)
        self.assertEqual(b.ok("/api/block/read", {"block": 10})["data"], "0A" * 16)

    def test_a_plan_that_no_longer_holds_writes_nothing(self):
        b = self.bench
        b.upload("source.mfd", raw_dump())
        plan = b.ok("/api/restore/plan", {})
        cases = [
            # Planned without the trailers, restored with them: the trailers were not shown.
            ("options changed", restore_body(plan, [1], trailers=True), 409),
            ("a block left out", dict(restore_body(plan, [1]), expected={"4": "00" * 16}), 409),
            ("no sectors", restore_body(plan, []), 400),
            ("sector 16", restore_body(plan, [16]), 400),
            ("a sector twice", restore_body(plan, [1, 1]), 400),
            ("not a number", restore_body(plan, ["1"]), 400),
            ("no expected bytes", dict(restore_body(plan, [1]), expected=None), 400),
        ]
        for name, body, status in cases:
            with self.subTest(name):
                got, document = b.call("/api/restore", body)
                self.assertEqual(got, status, document)
        # Another file opened since the plan: even the same bytes are planned again.
        b.upload("other.mfd", raw_dump(data={4: "44" * 16}))
        got, document = b.call("/api/restore", restore_body(plan, [1]))
        self.assertEqual((got, document.get("replan")), (409, True), document)
        self.assertIn("another file", document["error"])
        self.assertEqual(b.ok("/api/block/read", {"block": 4})["data"], "00" * 16)
        # A plan of the new file goes through.
        plan = b.ok("/api/restore/plan", {})
        b.ok("/api/restore", restore_body(plan, [1]))
        self.assertEqual(b.ok("/api/block/read", {"block": 4})["data"], "44" * 16)

    def test_trailers_and_bits_that_cannot_change_only_when_asked(self):
        b = self.bench
        new_keys = "A0A1A2A3A4A5" + "FF078069" + "B0B1B2B3B4B5"
        b.upload("source.mfd", raw_dump(trailers={1: new_keys, 2: self.FROZEN}))
        plan = b.ok("/api/restore/plan", {"trailers": True, "permanent": True})
        rows = {row["block"]: row for s in plan["sectors"] for row in s["blocks"]}
        self.assertTrue(rows[7]["write"] and rows[11]["write"])
        # The page warns of the trailer whose bits nobody can change afterwards.
        self.assertEqual((rows[7]["freezes"], rows[11]["freezes"]), (False, True))
        result = b.ok("/api/restore", restore_body(plan, [1, 2]))
        self.assertEqual([s["written"] for s in result["sectors"]], [[4, 5, 6, 7], [8, 9, 10, 11]])
        # Sector 1 opens with its new keys; sector 2's bits are the file's.
        self.assertEqual(b.ok("/api/block/read", {"block": 5, "key": "A0A1A2A3A4A5"})["data"],
                         "05" * 16)
        self.assertEqual(b.ok("/api/block/read", {"block": 11})["data"][12:20], "FF0F0069")
        self.assertEqual(b.call("/api/block/read", {"block": 5})[0], 422)

    def test_without_a_file_there_is_nothing_to_plan(self):
        status, document = self.bench.call("/api/restore/plan", {})
        self.assertEqual(status, 400)
        self.assertIn("open a dump first", document["error"])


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

    def test_the_log_keeps_a_whole_card_read(self):
        """A card that no key of the default dictionary opens: the read tries them all, for
        both keys of every sector, and the log still holds what came before it."""
        with tempfile.TemporaryDirectory() as scratch:
            card = os.path.join(scratch, "card.mfd")
            for sector in range(16):
                self.assertEqual(tovi("--card", card, "keys", str(sector), "--new-a",
                                      "123456ABCDEF", "--new-b", "654321FEDCBA")[0], 0)
            with Workbench("--card", card) as b:
                b.ok("/api/beep", {"param": 1})
                read = b.ok("/api/card/read")["card"]
                self.assertFalse(any(block["known"] for block in read["blocks"]))
                log = b.ok("/api/state", method="GET")["log"]
                before = [i for i, e in enumerate(log) if e.get("what") == "buzzer"]
                self.assertEqual(len(before), 1, log[:3])
                frames = [e for e in log[before[0]:] if e["kind"] in ("request", "reply")]
                # Every key of the dictionary, for A and B, on every sector.
                self.assertGreater(len(frames), 16 * 2 * 30 * 2, len(frames))
                self.assertEqual({k: log[-1][k] for k in ("kind", "what", "result")},
                                 {"kind": "call", "what": "read the card", "result": "done"})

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
        # Paced (9600 baud, some seconds for the card), so that the cancel lands midway.
        with Workbench(env=paced_environment()) as b:
            events = EventListener(b)
            answer = {}
            reader = threading.Thread(target=lambda: answer.update(b.ok("/api/card/read")))
            reader.start()
            events.wait_for(lambda n, d: n == "progress" and d["done"] >= 2)
            self.assertEqual(b.ok("/api/card/cancel"), {"cancelling": True})
            reader.join(timeout=60)
            # Each read is numbered, its answer and its progress events alike.
            self.assertEqual(answer, {"cancelled": True, "read": 1})
            events.wait_for(lambda n, d: n == "progress" and d["read"] == 1 and d["done"] == 0
                            and d["detail"] == "")
            self.assertIsNone(b.ok("/api/state", method="GET")["card"])
            # The reader is free again, and the next read goes to the end.
            self.assertFalse(b.ok("/api/card/read")["cancelled"])
            # A cancel followed at once by a new read: the first stops, the new one is not lost.
            first, second = {}, {}
            with events.lock:
                events.events.clear()
            reader = threading.Thread(target=lambda: first.update(b.ok("/api/card/read")))
            reader.start()
            events.wait_for(lambda n, d: n == "progress" and d["done"] >= 2)
            b.ok("/api/card/cancel")
            again = threading.Thread(target=lambda: second.update(b.ok("/api/card/read")))
            again.start()
            reader.join(timeout=60)
            again.join(timeout=60)
            self.assertEqual(first, {"cancelled": True, "read": 3})
            self.assertFalse(second["cancelled"])
            self.assertEqual(second["read"], 4)
            self.assertEqual(second["card"]["uid"], "1A2B3C4D")
            events.close()

    def test_cancel_a_restore_between_blocks(self):
        # Paced, so that the cancel lands while the restore is on its way.
        with Workbench(env=paced_environment()) as b:
            events = EventListener(b)
            b.upload("source.mfd", raw_dump())
            plan = b.ok("/api/restore/plan", {})
            sectors = list(range(16))
            answer = {}
            worker = threading.Thread(
                target=lambda: answer.update(b.ok("/api/restore", restore_body(plan, sectors))))
            worker.start()
            events.wait_for(lambda n, d: n == "restore" and d["phase"] == "write" and
                            d["done"] >= 2, limit=120)
            self.assertEqual(b.ok("/api/restore/cancel"), {"cancelling": True})
            worker.join(timeout=120)
            events.close()
            self.assertTrue(answer["cancelled"], answer)
            written = [block for s in answer["sectors"] for block in s["written"]]
            left = [(n["block"], n["outcome"]) for s in answer["sectors"]
                    for n in s["not_written"]]
            self.assertGreaterEqual(len(written), 2)
            self.assertTrue(left, answer)
            self.assertEqual({outcome for _, outcome in left}, {"not_reached"})
            self.assertEqual(len(written) + len(left), plan["writable"])
            # Each block is either the file's or as it was: nothing half done, nothing after.
            for block in (written[-1], left[0][0]):
                data = b.ok("/api/block/read", {"block": block})["data"]
                self.assertEqual(data, ("%02X" % block) * 16 if block in written else "00" * 16)
            # The next restore is not stopped by that cancel.
            plan = b.ok("/api/restore/plan", {})
            self.assertFalse(b.ok("/api/restore", restore_body(plan, [15]))["cancelled"])

    def test_cancel_a_plan_that_tries_many_keys(self):
        # Paced; sector 1 on keys no dictionary holds, and 3000 keys to try on it.
        with Workbench(env=paced_environment()) as b:
            b.ok("/api/keys", {"sector": 1, "new_a": "5A17C3E90B42", "new_b": "9E3D17B2C4A8"})
            keys = "".join("%012X\n" % (0x100000000 + i) for i in range(3000))
            status, _, content = b.raw("POST", "/api/dictionary", keys.encode(), b.page_headers())
            self.assertEqual(status, 200, content)
            b.upload("source.mfd", raw_dump())
            events = EventListener(b)
            answer = {}
            planner = threading.Thread(target=lambda: answer.update(b.ok("/api/restore/plan", {})))
            planner.start()
            events.wait_for(lambda n, d: n == "restore" and d["detail"] == "sector 1", limit=120)
            self.assertEqual(b.ok("/api/restore/cancel"), {"cancelling": True})
            planner.join(timeout=120)
            events.close()
            self.assertEqual(answer, {"cancelled": True})
            # Nothing was written, and the reader is free for the next call.
            self.assertEqual(b.ok("/api/block/read", {"block": 8})["data"], "00" * 16)

    def test_every_page_hears_of_a_change_and_a_stale_write_is_refused(self):
        with Workbench() as b:
            b.ok("/api/card/read")
            first = EventListener(b)
            other = b.exchange(b.ok("/api/session/new")["address"].split("#code=")[1])
            old = b.ok("/api/block/read", {"block": 8})["data"]
            theirs = "0B" * 16
            status, _ = b.call("/api/block/write", {"block": 8, "data": theirs}, Session=other)
            self.assertEqual(status, 200)
            # The first page hears of it, with the card as it is now.
            _, event = first.wait_for(lambda n, d: n == "card" and d["what"] == "write block 8")
            self.assertEqual(event["card"]["blocks"][8]["hex"], theirs)
            # Its write, confirmed against the old bytes it showed, does not go over theirs.
            status, document = b.call("/api/block/write", {"block": 8, "data": "0A" * 16,
                                                           "expected": old})
            self.assertEqual((status, document.get("changed")), (409, True), document)
            self.assertEqual(document["now"], theirs)
            self.assertEqual(b.ok("/api/block/read", {"block": 8})["data"], theirs)
            # Confirmed against what the card holds now, it does.
            b.ok("/api/block/write", {"block": 8, "data": "0A" * 16, "expected": theirs})
            self.assertEqual(b.ok("/api/block/read", {"block": 8})["data"], "0A" * 16)
            first.close()

    def test_a_write_is_judged_before_it_is_confirmed(self):
        """The page asks first ("check"), so that it offers no write that cannot work; a
        trailer needs the confirmation, bits that freeze it a second, as `tovi write`."""
        frozen = TRANSPORT + "FF0F0069" + TRANSPORT
        with Workbench() as b:
            cases = [({"block": 0, "data": "00" * 16}, "refuse", ""),
                     ({"block": 9, "data": "00" * 16}, "ok", ""),
                     ({"block": 11, "data": TRANSPORT + "FF078069" + TRANSPORT}, "confirm",
                      "confirm"),
                     ({"block": 11, "data": TRANSPORT + "FF077069" + TRANSPORT}, "refuse", ""),
                     ({"block": 11, "data": frozen}, "confirm", "confirm"),
                     ({"block": 11, "data": frozen, "confirm": True}, "confirm", "permanent"),
                     ({"block": 11, "data": frozen, "confirm": True, "permanent": True}, "ok", "")]
            for body, verdict, needs in cases:
                with self.subTest(body=body):
                    answer = b.ok("/api/block/write", dict(body, check=True))
                    self.assertEqual((answer["verdict"], answer["needs"]), (verdict, needs))
            self.assertEqual(b.ok("/api/block/read", {"block": 11})["data"][12:20], "FF078069")
            status, document = b.call("/api/block/write", {"block": 11, "data": frozen,
                                                           "confirm": True})
            self.assertEqual((status, document["needs"]), (409, "permanent"), document)
            b.ok("/api/block/write", {"block": 11, "data": frozen, "confirm": True,
                                      "permanent": True})
            self.assertEqual(b.ok("/api/block/read", {"block": 11})["data"][12:20], "FF0F0069")

    def test_a_key_change_is_judged_on_the_trailer_before_it_is_confirmed(self):
        """The keys check reads the trailer with the key in use and says what the card would
        refuse: parts that key may not write, a key B the card takes as data, bad keys."""
        new = {"new_a": "A0A1A2A3A4A5", "new_b": "B0B1B2B3B4B5"}
        with Workbench() as b:
            # Sector 2: key A may write nothing of the trailer, key B keys and bits (code 011).
            b.ok("/api/access/write", {"sector": 2, "bits": "7F078869"})
            before = b.ok("/api/block/read", {"block": 11, "key_type": "B"})["data"]
            cases = [({"sector": 1}, 200, "ok", ""),
                     ({"sector": 1, "key_type": "B"}, 200, "refuse", "Not with key B in sector 1"),
                     ({"sector": 2}, 200, "refuse",
                      "do not let key A write key A and key B; key B may change both keys"),
                     ({"sector": 2, "key_type": "B"}, 200, "ok", ""),
                     ({"sector": 2, "new_b": ""}, 400, None, "new_b"),
                     ({"sector": 2, "new_a": "A0A1A2A3A4"}, 400, None, "new_a"),
                     ({"sector": 1, "new_a": "A0A1A2A3A4ZZ"}, 400, None, "new_a"),
                     ({"sector": 3, "key": "A0A1A2A3A4A5"}, 422, None, "")]
            for body, status, verdict, words in cases:
                with self.subTest(body=body):
                    got, document = b.call("/api/keys", dict(new, check=True, **body))
                    self.assertEqual(got, status, document)
                    if verdict:
                        self.assertEqual(document["verdict"], verdict, document)
                    self.assertIn(words, document.get("message", document.get("error")))
            # Nothing was written by the checks, and the card agrees with each verdict.
            self.assertEqual(b.ok("/api/block/read", {"block": 11, "key_type": "B"})["data"],
                             before)
            status, document = b.call("/api/keys", dict(new, sector=2))
            self.assertEqual(status, 422, document)
            b.ok("/api/keys", dict(new, sector=2, key_type="B"))
            b.ok("/api/block/read", {"block": 8, "key": new["new_a"]})
            # The EEPROM check too: only the writable range, whole bytes.
            for body, verdict in [({"address": 0x40, "data": "CAFE"}, "ok"),
                                  ({"address": 4, "data": "CAFE"}, None),
                                  ({"address": 0x40, "data": "CAF"}, None)]:
                with self.subTest(eeprom=body):
                    status, document = b.call("/api/eeprom/write", dict(body, check=True))
                    self.assertEqual((status, document.get("verdict")),
                                     (200, verdict) if verdict else (400, None), document)

    def test_listen_and_stop(self):
        code, _, err = tovi("ui", "--no-open", "--listen", "0.0.0.0:0")
        self.assertEqual(code, 2)
        self.assertIn("loopback address only", err)
        b = Workbench(ui_args=("--no-open", "--listen", "127.0.0.1:0"))
        self.assertEqual(b.ok("/api/uid")["uid"], "1A2B3C4D")
        code, err = b.stop()
        self.assertEqual(code, 0, err)
        self.assertIn("workbench stopped", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
