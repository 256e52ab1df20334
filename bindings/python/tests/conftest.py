"""Fixtures: a tovi-sim virtual reader on a pseudo-terminal, and a Reader open on it.

TOVI_SIM names the tovi-sim program and TOVI_LIBRARY the library under test; ctest sets both."""

import os
import pty
import shutil
import subprocess
import time
from pathlib import Path

import pytest

import tovi

UID = "C0FFEE42"
PINS = ("2580", "2580")


class VirtualReader:
    """A tovi-sim process whose trace (every request it took) is kept in a file."""

    def __init__(self, workdir: Path, *options: str, uid: str = UID):
        program = os.environ.get("TOVI_SIM") or shutil.which("tovi-sim")
        if not program:
            pytest.skip("no tovi-sim (set TOVI_SIM)")
        self.port = str(workdir / "reader")
        self.trace_file = workdir / "trace.txt"
        arguments = [program, "--link", self.port, "--uid", uid, "--unpaced", "--trace", *options]
        for pin in PINS:
            arguments += ["--pin", pin]
        with open(self.trace_file, "w") as trace:
            self.process = subprocess.Popen(
                arguments, stdin=subprocess.DEVNULL, stdout=trace, stderr=trace
            )
        deadline = time.monotonic() + 20
        while not os.path.exists(self.port):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("tovi-sim did not come up: " + self.trace_file.read_text())
            time.sleep(0.05)

    def requests(self) -> int:
        """How many requests the reader has taken so far."""
        return sum(1 for line in self.trace_file.read_text().splitlines() if line.startswith("->"))

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture
def sim(tmp_path):
    reader = VirtualReader(tmp_path)
    yield reader
    reader.stop()


@pytest.fixture
def reader(sim):
    with tovi.Reader(sim.port) as opened:
        yield opened


@pytest.fixture
def silent_port():
    """A pseudo-terminal that no reader answers on."""
    master, slave = pty.openpty()
    yield os.ttyname(slave)
    os.close(slave)
    os.close(master)
