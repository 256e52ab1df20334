"""Two tovi-sims as two readers of one driver in one pcscd, driven from two threads at once."""

import threading

import pytest
from smartcard.util import toBytes, toHexString

from harness import Pcscd, Sim, reader_named

READERS = (("Tovi Reader A", "0A0A0A0A"), ("Tovi Reader B", "0B0B0B0B"))
ROUNDS = 25


@pytest.fixture(scope="module")
def two_readers():
    sims = [Sim(uid) for _, uid in READERS]
    try:
        pcscd = Pcscd([(name, sim.path) for (name, _), sim in zip(READERS, sims)])
    except BaseException:
        for sim in sims:
            sim.stop()
        raise
    yield pcscd
    pcscd.stop()
    for sim in sims:
        sim.stop()


def send(connection, apdu):
    data, sw1, sw2 = connection.transmit(toBytes(apdu))
    return toHexString(data + [sw1, sw2])


def drive(name, uid, failures):
    """Writes a block of the reader's own, then reads it and the UID back, round after round."""
    try:
        connection = reader_named(name).createConnection()
        connection.connect()
        spaced_uid = " ".join(uid[i : i + 2] for i in range(0, 8, 2))
        own = " ".join([uid[:2]] * 16)
        assert send(connection, "FF 82 00 00 06 FF FF FF FF FF FF") == "90 00"
        assert send(connection, "FF 86 00 00 05 01 00 04 60 00") == "90 00"
        assert send(connection, "FF D6 00 04 10 " + own) == "90 00"
        for _ in range(ROUNDS):
            assert send(connection, "FF CA 00 00 00") == spaced_uid + " 90 00"
            assert send(connection, "FF 86 00 00 05 01 00 04 60 00") == "90 00"
            assert send(connection, "FF B0 00 04 10") == own + " 90 00"
        connection.disconnect()
    except BaseException as error:  # handed to the test's thread
        failures.append(f"{name}: {error!r}")


def test_each_thread_reads_its_own_card(two_readers):
    from smartcard.System import readers

    assert sorted(str(r) for r in readers()) == [
        "Tovi Reader A 00 00",
        "Tovi Reader B 01 00",
    ]
    failures = []
    threads = [threading.Thread(target=drive, args=(name, uid, failures)) for name, uid in READERS]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []
