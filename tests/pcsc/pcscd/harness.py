"""A real pcscd of the tests' own, in a private mount namespace, with tovi-sim readers.

pcscd's socket is fixed at /run/pcscd/pcscd.comm; the daemon runs in a mount namespace where
a directory of the test's is bound there, and clients find it through PCSCLITE_CSOCK_NAME.
SIGINT stops it cleanly (it closes each reader's channel). TOVI_SIM names tovi-sim and
TOVI_IFD_DRIVER the driver under test; ctest sets both."""

import atexit
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

RUN_DIR = Path(tempfile.mkdtemp(prefix="tovi-pcscd-run-"))
atexit.register(shutil.rmtree, RUN_DIR, True)
SOCKET = RUN_DIR / "pcscd.comm"
# Clients read it when they first talk to a daemon: set before pyscard is imported.
os.environ["PCSCLITE_CSOCK_NAME"] = str(SOCKET)

DEFAULT_UID = "1A2B3C4D"

# pyscard keeps one PC/SC context for the whole process (smartcard.System.readers() and every
# connection use it), and it dies with its daemon: one pcscd per process, a test module each.
_daemons_started = 0


class Sim:
    """tovi-sim with its console on a pipe: `say` runs a line command and gives its answer."""

    def __init__(self, uid=DEFAULT_UID, *options, paced=False):
        """Unpaced unless `paced`: then at the rate the host sets, like a wire."""
        program = os.environ["TOVI_SIM"]
        self.uid = uid
        pacing = [] if paced else ["--unpaced"]
        self.process = subprocess.Popen(
            [program, *pacing, "--uid", uid, *options],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
            bufsize=1,
        )
        self.path = self.process.stdout.readline().strip()
        if not self.path.startswith("/dev/"):
            self.stop()
            raise RuntimeError("tovi-sim did not come up")

    def say(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def new_events(self):
        """The event lines since the last call; `card` marks the end of the list."""
        self.process.stdin.write("events\ncard\n")
        self.process.stdin.flush()
        lines = []
        while True:
            line = self.process.stdout.readline().strip()
            if line.endswith("in the field"):
                return [event for event in lines if event.startswith("event ")]
            lines.append(line)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


def reader_entry(name, device, driver):
    return f'FRIENDLYNAME "{name}"\nDEVICENAME {device}\nLIBPATH {driver}\n'


class Pcscd:
    """pcscd -f -d -a with one reader.conf entry per (friendly name, DEVICENAME)."""

    def __init__(self, readers, driver=None, config_text=None):
        """`config_text`, when given, is the whole reader.conf.d file in place of the entries."""
        global _daemons_started
        if _daemons_started:
            raise RuntimeError("one pcscd per process: pyscard's context dies with the first")
        _daemons_started += 1
        # pcscd takes LIBPATH from the folder it runs in, which is not ours.
        driver = os.path.abspath(driver or os.environ["TOVI_IFD_DRIVER"])
        for leftover in RUN_DIR.iterdir():
            leftover.unlink()
        self.work = Path(tempfile.mkdtemp(prefix="tovi-pcscd-work-"))
        # pcscd reads every file of its config folder: the log lives beside it, not in it.
        self.config = self.work / "reader.conf.d"
        self.config.mkdir()
        (self.config / "tovi").write_text(
            config_text
            or "\n".join(reader_entry(name, device, driver) for name, device in readers)
        )
        self.log_path = self.work / "pcscd.log"
        self.names = [name for name, _ in readers]
        # Where /run/pcscd does not exist, a tmpfs of the namespace's own holds it, so that
        # nothing is left on the host.
        script = (
            "set -e; if [ ! -d /run/pcscd ]; then mount -t tmpfs tovi-pcscd /run;"
            " mkdir /run/pcscd; fi; mount --bind \"$0\" /run/pcscd;"
            ' exec pcscd --foreground --debug --apdu --config "$1"'
        )
        with open(self.log_path, "w") as log:
            # unshare execs sh, which execs pcscd: the pid is the daemon's own.
            self.process = subprocess.Popen(
                ["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                 str(RUN_DIR), str(self.config)],
                stdout=log,
                stderr=subprocess.STDOUT,
            )
        try:
            self.wait_for_readers(len(readers))
        except BaseException:
            self.stop()
            raise

    def log(self):
        return self.log_path.read_text(errors="replace")[-20000:]

    def wait_for_readers(self, count, limit=30):
        from smartcard.System import readers

        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("pcscd ended:\n" + self.log())
            if SOCKET.exists():
                try:
                    if len(readers()) >= count:
                        return
                except Exception:  # the daemon is still starting
                    pass
            time.sleep(0.1)
        raise RuntimeError("pcscd did not list the readers:\n" + self.log())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def reader_named(name):
    """The pyscard reader whose name starts with `name` (pcscd adds "00 00")."""
    from smartcard.System import readers

    for reader in readers():
        if str(reader).startswith(name):
            return reader
    raise LookupError(f"no reader {name!r} among {[str(r) for r in readers()]}")


def client_environment():
    return dict(os.environ, PCSCLITE_CSOCK_NAME=str(SOCKET))
