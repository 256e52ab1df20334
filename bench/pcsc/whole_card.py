#!/usr/bin/python3
"""A whole-card read through PC/SC against the same through the reader handles directly.

The same work both ways on a paced virtual reader: 16 authentications (the key loaded into the
reader, then the sector authenticated) and 64 block reads, block 0 refused without a word to the
reader, as the library reads blocks 1 to 63. Through PC/SC: pyscard, a real pcscd of its own
(tests/pcsc/pcscd/harness.py) and libifd-tovi.so, with GENERAL AUTHENTICATE and READ BINARY.
Directly: tovi_reader_load_key, tovi_reader_authenticate and tovi_reader_read_block through
ctypes. The card is powered and selected before the clock starts, both ways.
  whole_card.py [--quick] [--json FILE]
Each rate runs in a process of its own: pyscard keeps one PC/SC context a process.
TOVI_SIM, TOVI_LIBRARY (libtovi.so.1) and TOVI_IFD_DRIVER name the programs under test."""

import ctypes
import gc
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "pcsc" / "pcscd"))

from harness import Pcscd, Sim  # noqa: E402  (sets PCSCLITE_CSOCK_NAME before pyscard)

RATES = (9600, 115200)
KEY = bytes([0xFF] * 6)


def library():
    lib = ctypes.CDLL(os.environ["TOVI_LIBRARY"])
    lib.tovi_reader_open.argtypes = [
        ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_void_p)
    ]
    for name in ("tovi_reader_close", "tovi_reader_request", "tovi_reader_anticoll",
                 "tovi_reader_select", "tovi_reader_load_key", "tovi_reader_authenticate",
                 "tovi_reader_read_block"):
        getattr(lib, name).restype = ctypes.c_int
    return lib


def direct_once(lib, reader, uid):
    block = ctypes.create_string_buffer(16)
    start = time.perf_counter()
    for sector in range(16):
        assert lib.tovi_reader_load_key(reader, 0x60, sector, KEY) == 0
        assert lib.tovi_reader_authenticate(reader, 0x60, uid, sector) == 0
        for number in range(sector * 4, sector * 4 + 4):
            result = lib.tovi_reader_read_block(reader, number, block)
            assert result == (0 if number else -10), (number, result)
    return time.perf_counter() - start


def direct(sim, rate, rounds):
    lib = library()
    reader = ctypes.c_void_p()
    assert lib.tovi_reader_open(sim.path.encode(), rate, ctypes.byref(reader)) == 0
    try:
        uid = ctypes.create_string_buffer(4)
        # Optional outputs the functions may take (ATQA, SAK) are given as NULL.
        assert lib.tovi_reader_request(reader, 0x52, None) == 0
        assert lib.tovi_reader_anticoll(reader, 0, uid) == 0
        assert lib.tovi_reader_select(reader, uid, None) == 0
        return [direct_once(lib, reader, uid) for _ in range(rounds)]
    finally:
        lib.tovi_reader_close(reader)


def pcsc_once(card):
    from smartcard.util import toBytes

    start = time.perf_counter()
    _, sw1, sw2 = card.transmit(toBytes("FF 82 00 00 06 FF FF FF FF FF FF"))
    assert (sw1, sw2) == (0x90, 0x00)
    for sector in range(16):
        _, sw1, sw2 = card.transmit([0xFF, 0x86, 0, 0, 5, 1, 0, sector * 4, 0x60, 0])
        assert (sw1, sw2) == (0x90, 0x00), sector
        for number in range(sector * 4, sector * 4 + 4):
            data, sw1, sw2 = card.transmit([0xFF, 0xB0, 0, number, 0x10])
            assert (sw1, sw2) == ((0x90, 0x00) if number else (0x69, 0x86)), number
    return time.perf_counter() - start


def pcsc_rounds(rounds):
    from harness import reader_named

    card = reader_named("Tovi Bench").createConnection()
    card.connect()
    try:
        return [pcsc_once(card) for _ in range(rounds)]
    finally:
        card.disconnect()


def pcsc(sim, rate, rounds):
    daemon = Pcscd([("Tovi Bench", f"{sim.path}:baud={rate}")])
    try:
        return pcsc_rounds(rounds)
    finally:
        gc.collect()  # the connection's context goes while this daemon still answers
        daemon.stop()


def one_rate(rate, rounds):
    sim = Sim(paced=True)
    try:
        handles = statistics.median(direct(sim, rate, rounds))
        through_pcsc = statistics.median(pcsc(sim, rate, rounds))
    finally:
        sim.stop()
    return {"baud": rate, "handles_s": handles, "pcsc_s": through_pcsc,
            "ratio": through_pcsc / handles, "rounds": rounds}


def main():
    if "--rate" in sys.argv:  # one rate, in a process of its own (one pcscd per process)
        rate, rounds = (int(sys.argv[sys.argv.index(flag) + 1]) for flag in ("--rate", "--rounds"))
        print(json.dumps(one_rate(rate, rounds)))
        return
    rounds = 2 if "--quick" in sys.argv else 5
    out = sys.argv[sys.argv.index("--json") + 1] if "--json" in sys.argv else None
    results = []
    print(f"{'line':>7} {'handles s':>10} {'PC/SC s':>10} {'ratio':>7}")
    for rate in RATES:
        run = subprocess.run(
            [sys.executable, __file__, "--rate", str(rate), "--rounds", str(rounds)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True,
        )
        result = json.loads(run.stdout.strip().splitlines()[-1])
        results.append(result)
        print(f"{rate:>7} {result['handles_s']:>10.3f} {result['pcsc_s']:>10.3f} "
              f"{result['ratio']:>7.3f}")
    if out:
        Path(out).write_text(json.dumps(results, indent=2) + "\n")


if __name__ == "__main__":
    main()
