"""The workbench on a reader behind a real ser2net (rfc2217:// and tcp://): its calls work, and
a server that went away and came back is opened again as a reader that came back is.

TOVI, TOVI_SIM, TOVI_SER2NET and TOVI_FREE_TCP_PORT (the tests' port allocator) come from ctest."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from workbench_client import Workbench


def listening(port):
    wanted = ":%04X " % port
    with open("/proc/net/tcp") as table:
        return any(wanted in line and line.split()[3] == "0A" for line in table)


def raise_priority():
    """A device server forwards a reply as it comes: where the system allows it (root), ser2net
    gets the largest share of the processor, so that a busy machine does not hold replies back."""
    try:
        os.nice(-20)
    except OSError:
        pass


class Ser2net:
    """ser2net with a configuration of its own: one connection to `device` on a free port."""

    def __init__(self, scratch, device, mode):
        self.port = int(subprocess.check_output([os.environ["TOVI_FREE_TCP_PORT"]], text=True))
        accepter = "tcp(nodelay),127.0.0.1,%d" % self.port
        if mode == "rfc2217":
            accepter = "telnet(rfc2217)," + accepter
        self.name = "%s://127.0.0.1:%d" % (mode, self.port)
        self.config = os.path.join(scratch, "ser2net-%s.yaml" % mode)
        with open(self.config, "w") as f:
            f.write("connection: &reader\n  accepter: %s\n"
                    "  connector: serialdev,%s,115200n81,local\n"
                    "  options:\n    chardelay: false\n" % (accepter, device))
        self.pidfile = os.path.join(scratch, "ser2net-%s.pid" % mode)
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            [os.environ["TOVI_SER2NET"], "-n", "-c", self.config, "-P", self.pidfile],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=raise_priority)
        deadline = time.monotonic() + 10
        while not listening(self.port):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("ser2net did not listen on %d" % self.port)
            time.sleep(0.05)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)


class OnANetworkPort(unittest.TestCase):
    def test_calls_work_and_a_server_back_again_is_reopened(self):
        for mode in ("rfc2217", "tcp"):
            with self.subTest(mode=mode), tempfile.TemporaryDirectory() as scratch:
                link = os.path.join(scratch, "reader")
                sim = subprocess.Popen([os.environ["TOVI_SIM"], "--link", link, "--unpaced"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)
                sim.stdout.readline()  # the slave's path: the link is in place
                server = Ser2net(scratch, link, mode)
                try:
                    with Workbench("--port", server.name) as b:
                        self.assertEqual(b.ok("/api/uid")["uid"], "1A2B3C4D")
                        server.stop()
                        server.start()
                        status, document = b.call("/api/uid")
                        if status == 422:  # this call found the connection gone
                            self.assertIn(document["code"], (17, 18), document)
                            status, document = b.call("/api/uid")
                        self.assertEqual(status, 200, document)
                        self.assertEqual(document["uid"], "1A2B3C4D")
                        self.assertEqual(document["reopened"], "the reader's port was reopened")
                finally:
                    server.stop()
                    sim.terminate()
                    sim.wait(timeout=30)
                    sim.stdin.close()
                    sim.stdout.close()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
