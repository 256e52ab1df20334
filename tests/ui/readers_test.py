"""The workbench driving several readers at once, through real requests: two tovi-sim readers
(unpaced) with different cards, each reader its own card, events and log, calls on one never
waiting for the other, and a reader that goes away reported for that reader only."""

import os
import tempfile
import threading
import time
import unittest

from api_test import start_sim, stop_process, tovi
from workbench_client import EventListener, Workbench

UID_1 = "1A2B3C4D"  # tovi-sim's and the built-in reader's default
UID_2 = "0A0B0C0D"
LOCKED_KEY = bytes.fromhex("3C9D1E7A22F4")  # in no dictionary of the tests


def locked_card(path):
    """A raw dump whose every sector is keyed with LOCKED_KEY, so that a whole-card read tries
    each dictionary key on each sector and takes as long as the dictionary is long."""
    blocks = []
    for block in range(64):
        if block == 0:
            uid = bytes.fromhex(UID_1)
            bcc = uid[0] ^ uid[1] ^ uid[2] ^ uid[3]
            blocks.append(uid + bytes([bcc, 0x08, 0x04, 0x00]) + bytes(8))
        elif block % 4 == 3:
            blocks.append(LOCKED_KEY + bytes.fromhex("FF078069") + LOCKED_KEY)
        else:
            blocks.append(bytes(16))
    with open(path, "wb") as f:
        f.write(b"".join(blocks))


def progress_of(events, reader):
    """How many progress events of `reader` the page has seen."""
    with events.lock:
        return sum(1 for n, d in events.events if n == "progress" and d["reader"] == reader)


class TwoReaders(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.links = [os.path.join(self.scratch, "reader1"), os.path.join(self.scratch, "reader2")]
        self.sims = {}

    def start(self, number, *args):
        sim = start_sim(self.links[number - 1], *args)
        self.addCleanup(stop_process, sim)
        self.sims[number] = sim

    def workbench(self):
        b = Workbench("--port", self.links[0], ui_args=("--no-open", "--port", self.links[1]))
        self.addCleanup(b.stop)
        return b

    def test_each_reader_is_its_own_card(self):
        self.start(1)
        self.start(2, "--uid", UID_2)
        b = self.workbench()
        readers = b.ok("/api/readers", method="GET")["readers"]
        self.assertEqual([(r["id"], r["name"], r["virtual"]) for r in readers],
                         [(1, self.links[0], False), (2, self.links[1], False)])
        # Without ?reader, a call goes to reader 1, as a page that knows one reader expects.
        self.assertEqual(b.ok("/api/uid")["uid"], UID_1)
        self.assertEqual(b.ok("/api/uid?reader=1")["uid"], UID_1)
        self.assertEqual(b.ok("/api/uid?reader=2")["uid"], UID_2)
        events = EventListener(b)
        self.addCleanup(events.close)
        data = "00112233445566778899AABBCCDDEEFF"
        b.ok("/api/block/write?reader=2", {"block": 4, "data": data})
        self.assertEqual(b.ok("/api/block/read?reader=2", {"block": 4})["data"], data)
        self.assertEqual(b.ok("/api/block/read?reader=1", {"block": 4})["data"], "00" * 16)
        _, change = events.wait_for(lambda n, d: n == "card")
        self.assertEqual(change["reader"], 2, change)
        # Each reader's state and log are its own.
        state_1 = b.ok("/api/state?reader=1", method="GET")
        state_2 = b.ok("/api/state?reader=2", method="GET")
        self.assertEqual((state_1["id"], state_1["reader"]), (1, self.links[0]))
        self.assertEqual((state_2["id"], state_2["reader"]), (2, self.links[1]))
        self.assertEqual(len(state_1["readers"]), 2)
        calls_1 = [e["what"] for e in state_1["log"] if e["kind"] == "call"]
        calls_2 = [e["what"] for e in state_2["log"] if e["kind"] == "call"]
        self.assertNotIn("write block 4", calls_1)
        self.assertIn("write block 4", calls_2)
        self.assertTrue(all(e["reader"] == 1 for e in state_1["log"]), state_1["log"])
        with events.lock:
            logged = [d for n, d in events.events if n == "log"]
        self.assertTrue(logged and all("reader" in d for d in logged), logged)
        self.assertTrue(any(d["reader"] == 2 and d.get("what") == "write block 4"
                            for d in logged), logged)
        # The cards themselves, not only the workbench, hold it: once the workbench lets go of
        # the ports, the command line reads them.
        events.close()
        self.assertEqual(b.stop()[0], 0)
        for link, expected in [(self.links[0], "00 00 00 00"), (self.links[1], "00 11 22 33")]:
            code, out, err = tovi("--port", link, "read", "4")
            self.assertEqual(code, 0, err)
            self.assertIn(expected, out)

    def test_a_reader_that_is_named_badly_is_refused(self):
        self.start(1)
        self.start(2, "--uid", UID_2)
        b = self.workbench()
        for reader in ["0", "3", "x", "4294967297", ""]:
            with self.subTest(reader=reader):
                status, document = b.call("/api/uid?reader=" + reader)
                self.assertEqual(status, 400, document)
                self.assertIn("reader", document["error"])
        self.assertEqual(b.ok("/api/uid?reader=0x2")["uid"], UID_2)

    def test_a_long_read_on_one_reader_does_not_hold_the_other(self):
        card = os.path.join(self.scratch, "locked.mfd")
        locked_card(card)
        self.start(1, "--card", card)
        self.start(2, "--uid", UID_2)
        b = self.workbench()
        # Thousands of keys none of which opens a sector: the read runs until it is cancelled.
        dictionary = "".join("%012X\n" % (0x100000000000 + 7919 * i) for i in range(4000))
        status, _, _ = b.raw("POST", "/api/dictionary?reader=1", dictionary, b.page_headers())
        self.assertEqual(status, 200)
        events = EventListener(b)
        self.addCleanup(events.close)
        answer = {}
        # The read answers only when cancelled, after everything below: on a busy machine that
        # is more than a minute away.
        read = threading.Thread(target=lambda: answer.update(
            b.ok("/api/card/read?reader=1", {"key": "FFFFFFFFFFFF"}, timeout=280)))
        read.start()
        self.addCleanup(read.join, 120)
        self.addCleanup(lambda: b.call("/api/card/cancel?reader=1"))
        events.wait_for(lambda n, d: n == "progress" and d["reader"] == 1)
        # Reader 2 answers, writes and cancels its own reads while reader 1 reads on.
        self.assertEqual(b.ok("/api/uid?reader=2")["uid"], UID_2)
        b.ok("/api/block/write?reader=2", {"block": 8, "data": "42" * 16})
        self.assertEqual(b.ok("/api/block/read?reader=2", {"block": 8})["data"], "42" * 16)
        b.ok("/api/card/cancel?reader=2")
        self.assertTrue(read.is_alive(), answer)
        self.assertEqual(b.ok("/api/state?reader=1", method="GET")["busy"], "read the card")
        self.assertEqual(b.ok("/api/state?reader=2", method="GET")["busy"], "")
        # Reader 1's read goes on after reader 2's cancel: more keys are tried.
        seen = progress_of(events, 1)
        deadline = time.monotonic() + 60
        while progress_of(events, 1) <= seen and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreater(progress_of(events, 1), seen)
        b.ok("/api/card/cancel?reader=1")
        read.join(timeout=120)
        self.assertFalse(read.is_alive())
        self.assertEqual(answer.get("cancelled"), True, answer)
        with events.lock:
            progress = [d for n, d in events.events if n == "progress"]
        self.assertTrue(all(d["reader"] == 1 for d in progress), progress[-3:])

    def test_a_reader_that_goes_away_is_reported_for_that_reader_only(self):
        self.start(1)
        self.start(2, "--uid", UID_2)
        b = self.workbench()
        self.assertEqual(b.ok("/api/uid?reader=2")["uid"], UID_2)
        stop_process(self.sims[2])
        status, document = b.call("/api/uid?reader=2")
        self.assertEqual(status, 422, document)
        self.assertIn(document["code"], (17, 18), document)
        # Reader 1 goes on as if nothing happened, and its log says nothing of the other.
        self.assertEqual(b.ok("/api/uid?reader=1")["uid"], UID_1)
        self.assertEqual(b.ok("/api/block/read?reader=1", {"block": 4})["data"], "00" * 16)
        log_1 = b.ok("/api/state?reader=1", method="GET")["log"]
        log_2 = b.ok("/api/state?reader=2", method="GET")["log"]
        failed = [e for e in log_2 if e["kind"] == "call" and e["result"] != "done"]
        self.assertTrue(failed, log_2)
        self.assertEqual([e for e in log_1 if e["kind"] == "call" and e["result"] != "done"], [])


class CommandLines(unittest.TestCase):
    """Which readers a command line names, and the ones it may not."""

    def test_the_built_in_reader_beside_a_port(self):
        with tempfile.TemporaryDirectory() as scratch:
            link = os.path.join(scratch, "reader")
            sim = start_sim(link, "--uid", UID_2)
            self.addCleanup(stop_process, sim)
            with Workbench(ui_args=("--no-open", "--built-in", "--port", link)) as b:
                readers = b.ok("/api/readers", method="GET")["readers"]
                self.assertEqual([(r["name"], r["virtual"]) for r in readers],
                                 [("the built-in virtual reader", True), (link, False)])
                self.assertEqual(b.ok("/api/uid?reader=1")["uid"], UID_1)
                self.assertEqual(b.ok("/api/uid?reader=2")["uid"], UID_2)
                # The virtual keypad is the built-in reader's only.
                self.assertEqual(b.call("/api/virtual/pin?reader=1", {"pin": "1234"})[0], 200)
                self.assertEqual(b.call("/api/virtual/pin?reader=2", {"pin": "1234"})[0], 400)

    def test_the_trace_names_the_reader_of_each_frame(self):
        with tempfile.TemporaryDirectory() as scratch:
            link = os.path.join(scratch, "reader")
            sim = start_sim(link, "--uid", UID_2)
            self.addCleanup(stop_process, sim)
            b = Workbench("--trace", ui_args=("--no-open", "--built-in", "--port", link))
            self.addCleanup(b.stop)
            self.assertEqual(b.ok("/api/uid?reader=2")["uid"], UID_2)
            self.assertEqual(b.ok("/api/block/read?reader=1", {"block": 4})["data"], "00" * 16)
            code, err = b.stop()
            self.assertEqual(code, 0, err)
            frames = [line for line in err.splitlines() if line.startswith(("-> ", "<- "))]
            self.assertTrue(frames, err)
            # Every frame says whose it is, and each reader's are the calls made on it.
            self.assertEqual([f for f in frames if "reader 1: " not in f and
                              "reader 2: " not in f], [])
            self.assertTrue(any("reader 2: " in f and UID_2 in f for f in frames), frames)
            self.assertFalse(any("reader 1: " in f and UID_2 in f for f in frames), frames)
            self.assertTrue(any("reader 1: read block 4" in f for f in frames), frames)
            self.assertFalse(any("reader 2: read block" in f for f in frames), frames)

    def test_the_page_log_holds_the_frames_of_a_port(self):
        """On a port, as on the built-in reader, the log the page shows holds each request and
        reply frame, with the call they belong to."""
        with tempfile.TemporaryDirectory() as scratch:
            link = os.path.join(scratch, "reader")
            sim = start_sim(link, "--uid", UID_2)
            self.addCleanup(stop_process, sim)
            b = Workbench("--port", link)
            self.addCleanup(b.stop)
            events = EventListener(b)
            self.addCleanup(events.close)
            self.assertEqual(b.ok("/api/uid")["uid"], UID_2)
            data = "00112233445566778899AABBCCDDEEFF"
            b.ok("/api/block/write", {"block": 4, "data": data})
            log = b.ok("/api/state", method="GET")["log"]
            self.assertFalse(b.ok("/api/state", method="GET")["virtual"])
            frames = [e for e in log if e["kind"] in ("request", "reply")]
            self.assertTrue(all(e["frame"] for e in frames), frames)
            requests = [e["frame"] for e in frames if e["kind"] == "request"]
            replies = [e["frame"] for e in frames if e["kind"] == "reply"]
            self.assertTrue(requests and replies, log)
            # The card's answer and the written bytes are in the frames themselves.
            self.assertTrue(any(UID_2 in "".join(f.split()) for f in replies), replies)
            self.assertTrue(any(data in "".join(f.split()) for f in requests), requests)
            calls = [e["what"] for e in log if e["kind"] == "call"]
            self.assertIn("write block 4", calls)
            # The page is told of each frame as it goes, not only when it loads.
            _, heard = events.wait_for(lambda n, d: n == "log" and d.get("kind") == "reply",
                                       limit=120)
            self.assertTrue(heard["frame"], heard)

    def test_refused_before_any_reader_opens(self):
        with tempfile.TemporaryDirectory() as scratch:
            link = os.path.join(scratch, "reader")
            card = os.path.join(scratch, "card.mfd")
            cases = [(("--port", link, "ui", "--no-open", "--port", link), "named twice"),
                     (("ui", "--no-open", "--built-in", "--port", link, "--port", link),
                      "named twice"),
                     (("--card", card, "ui", "--no-open", "--port", link), "--built-in adds it"),
                     (("ui", "--no-open", "--port", ""), "a port name")]
            for args, said in cases:
                with self.subTest(args=args):
                    code, out, err = tovi(*args)
                    self.assertEqual((code, out), (2, ""), err)
                    self.assertIn(said, err)
            self.assertFalse(os.path.exists(card))


if __name__ == "__main__":
    unittest.main(verbosity=2)
