"""Starts `tovi ui` against the virtual reader and talks to it as the page does, through real
HTTP requests (the standard library's http.client, so that every header can be set by hand)."""

import http.client
import json
import os
import re
import signal
import subprocess
import threading
import time

TOVI = os.environ.get("TOVI", "tovi")


ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/#code=([0-9a-f]{64})")


def paced_environment():
    """This environment without TOVI_SIM_UNPACED: the built-in reader at the line rate, for a
    test that must act while a whole-card read is on its way."""
    environment = dict(os.environ)
    environment.pop("TOVI_SIM_UNPACED", None)
    return environment


class Workbench:
    def __init__(self, *tovi_args, ui_args=("--no-open",), program=None, env=None, stdin=None,
                 exchange=True):
        """`program`: the command that runs tovi (default: TOVI), e.g. Wine and tovi.exe.
        `ui_args` replace --no-open; `exchange`: trade the printed code for a session at once,
        as the page does."""
        self.process = subprocess.Popen(
            [*(program or [TOVI]), *tovi_args, "ui", *ui_args],
            stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.address = self.process.stdout.readline().strip()  # tovi.exe ends it with CR LF
        match = ADDRESS.fullmatch(self.address)
        if not match:
            self.stop()
            raise AssertionError("tovi ui printed %r first, not its address" % self.address)
        self.port = int(match.group(1))
        self.code = match.group(2)
        self.origin = "http://127.0.0.1:%d" % self.port
        self.host = "127.0.0.1:%d" % self.port
        self.session = self.exchange(self.code) if exchange else None

    def exchange(self, code):
        """The page's first call: the address's code for a session secret (None if refused)."""
        status, _, content = self.raw("POST", "/api/session", json.dumps({"code": code}),
                                      {"Host": self.host, "Origin": self.origin})
        return json.loads(content)["session"] if status == 200 else None

    def stop(self):
        """Ctrl-C, as a person stops it; returns the exit status and standard error."""
        if getattr(self, "stopped", None):
            return self.stopped
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        err = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        self.stopped = (self.process.returncode, err)
        return self.stopped

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def raw(self, method, target, body=None, headers=None, timeout=60):
        """One request with exactly `headers` (Host included) and nothing added."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        connection.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
        # A list of pairs may name a header twice.
        for name, value in (headers.items() if isinstance(headers, dict) else headers or []):
            connection.putheader(name, value)
        if body is not None:
            data = body if isinstance(body, bytes) else body.encode()
            connection.putheader("Content-Length", str(len(data)))
            connection.endheaders(data)
        else:
            connection.endheaders()
        response = connection.getresponse()
        content = response.read()
        connection.close()
        return response.status, dict((k.lower(), v) for k, v in response.getheaders()), content

    def page_headers(self, **changes):
        """The headers the page's own requests carry; a value of None leaves one out."""
        headers = {"Host": self.host, "X-Tovi-Session": self.session, "Origin": self.origin}
        for name, value in changes.items():
            name = {"Session": "X-Tovi-Session"}.get(name, name.replace("_", "-").title())
            if value is None:
                headers.pop(name, None)
            else:
                headers[name] = value
        return headers

    def call(self, path, body=None, method="POST", timeout=60, **header_changes):
        """An API call as the page makes it: (status, decoded JSON). `timeout`: seconds for
        the answer (a read that runs until it is cancelled needs longer than the default)."""
        headers = self.page_headers(**header_changes)
        if method == "GET":
            headers.pop("Origin", None)
        data = None if method == "GET" else json.dumps(body if body is not None else {})
        status, _, content = self.raw(method, path, data, headers, timeout=timeout)
        return status, json.loads(content) if content else None

    def ok(self, path, body=None, method="POST", timeout=60):
        status, document = self.call(path, body, method, timeout=timeout)
        if status != 200:
            raise AssertionError("%s %s -> %d %r" % (method, path, status, document))
        return document

    def download(self, query):
        status, headers, content = self.raw("GET", "/api/dump?" + query, None,
                                            self.page_headers(Origin=None))
        if status != 200:
            raise AssertionError("download %s -> %d %r" % (query, status, content))
        return headers, content

    def upload(self, name, content):
        status, _, body = self.raw("POST", "/api/file?name=" + name, content, self.page_headers())
        return status, json.loads(body)


class EventListener:
    """Reads /api/events on a thread and keeps every event, as an open page does."""

    def __init__(self, workbench):
        self.events = []
        self.lock = threading.Lock()
        self.connection = http.client.HTTPConnection("127.0.0.1", workbench.port, timeout=120)
        self.connection.putrequest("GET", "/api/events", skip_host=True,
                                   skip_accept_encoding=True)
        for name, value in workbench.page_headers(Origin=None).items():
            self.connection.putheader(name, value)
        self.connection.endheaders()
        self.response = self.connection.getresponse()
        self.status = self.response.status
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        name = None
        try:
            for line in self.response.fp:
                line = line.decode().rstrip("\n")
                if line.startswith("event: "):
                    name = line[7:]
                elif line.startswith("data: ") and name:
                    with self.lock:
                        self.events.append((name, json.loads(line[6:])))
                    name = None
        except (OSError, ValueError):
            pass

    def wait_for(self, predicate, limit=30.0):
        """The first event (name, data) that satisfies `predicate`, waiting up to `limit` s."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with self.lock:
                for event in self.events:
                    if predicate(*event):
                        return event
            time.sleep(0.02)
        raise AssertionError("no such event within %.0f s" % limit)

    def close(self):
        self.connection.close()
