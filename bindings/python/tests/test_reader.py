"""The Python binding against the virtual reader: each area of the card and the reader, and the
errors a host must be able to tell apart."""

import errno
import threading

import pytest

import tovi
from tovi import KeyType, Reader

from conftest import UID, VirtualReader

KEY_A = bytes.fromhex("A0A1A2A3A4A5")
KEY_B = bytes.fromhex("B0B1B2B3B4B5")


def test_card_road_finds_the_card_and_round_trips_a_block(reader):
    assert reader.login(1) == UID
    before = reader.read_block(4)
    assert before == bytes(16)
    reader.write_block(4, b"Hello, Python!\x00\x01")
    assert reader.read_block(4) == b"Hello, Python!\x00\x01"
    reader.write_block(5, "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF")
    assert reader.read_block(5) == bytes(range(0, 256, 17))


def test_value_purse_counts_and_refuses_what_would_overflow(reader):
    reader.login(1)
    reader.init_value(5, 100)
    reader.add_value(5, 25)
    reader.subtract_value(5, 10)
    assert reader.read_value(5) == 115
    with pytest.raises(tovi.ValueRangeError) as raised:
        reader.subtract_value(5, 116)
    assert raised.value.result == tovi.TOVI_ERR_VALUE_RANGE
    with pytest.raises(tovi.ValueRangeError):
        reader.add_value(5, 0xFFFFFFFF)
    assert reader.read_value(5) == 115
    reader.write_block(6, b"not a purse, no!")
    with pytest.raises(tovi.ValueCheckError) as raised:
        reader.read_value(6)
    assert (raised.value.result, raised.value.name) == (34, "TOVI_ERR_VALUE_CHECK")


def test_new_keys_open_the_sector_and_the_old_key_no_longer_does(reader):
    reader.change_keys(1, KEY_A, KEY_B)
    with pytest.raises(tovi.ReaderStatusError) as raised:
        reader.login(1)
    assert raised.value.status == 0x03 and raised.value.name is None
    reader.login(1, KEY_A)
    assert reader.read_block(4) == bytes(16)
    with pytest.raises(tovi.StepError) as raised:
        reader.change_keys(1, KEY_A, KEY_B)  # the transport key no longer authenticates
    assert (raised.value.step, raised.value.name) == (tovi.TOVI_STEP_AUTH, "TOVI_STEP_AUTH")


def test_access_change_keeps_the_keys_it_is_given(reader):
    reader.change_access(2, "7F078869", KEY_A, KEY_B, key=tovi.TRANSPORT_KEY)
    reader.login(2, KEY_A)
    trailer = reader.read_block(11)
    assert trailer[6:10] == bytes.fromhex("7F078869")
    assert trailer[:6] == bytes(6)  # a card never reads key A back
    reader.login(2, KEY_B, KeyType.B)
    assert reader.read_block(8) == bytes(16)


OTHER = bytes.fromhex("E0E1E2E3E4E5")
CODE_101 = "F7878069"  # trailer code 101: key B writes the access bits only, nobody the keys


@pytest.mark.parametrize(
    "change, kept, written, unconfirmed, bits_after",
    [
        # Nobody may write the keys: refused before the write.
        (
            lambda r: r.change_keys(1, OTHER, OTHER, key=KEY_B, key_type=KeyType.B),
            ("key A", "key B"),
            False,
            (),
            CODE_101,
        ),
        (
            lambda r: r.change_access(1, "7F078869", KEY_A, KEY_B, key=KEY_A),
            ("access bits",),
            False,
            (),
            CODE_101,
        ),
        # The bits are taken, a key B other than the card's is kept: only authenticating shows it.
        (
            lambda r: r.change_access(1, "7F078869", KEY_A, OTHER, key=KEY_B, key_type=KeyType.B),
            ("key B",),
            True,
            (),
            "7F078869",
        ),
        # A key A other than the card's is kept, and then nothing opens the sector to read it.
        (
            lambda r: r.change_access(1, "7F078869", OTHER, KEY_B, key=KEY_B, key_type=KeyType.B),
            ("key A",),
            True,
            ("access bits", "key B"),
            "7F078869",
        ),
    ],
    ids=["keys-nobody-writes", "bits-key-a-may-not", "key-b-kept", "key-a-kept"],
)
def test_a_trailer_change_the_card_does_not_take_whole_raises(
    reader, change, kept, written, unconfirmed, bits_after
):
    reader.change_access(1, CODE_101, KEY_A, KEY_B, key=tovi.TRANSPORT_KEY)
    with pytest.raises(tovi.TrailerKeptError) as raised:
        change(reader)
    error = raised.value
    assert (error.kept, error.written, error.unconfirmed) == (kept, written, unconfirmed)
    assert isinstance(error, tovi.StepError) and error.step == tovi.TOVI_STEP_WRITE
    assert ("written in part" in str(error)) == written
    # The card holds its old keys and the bits expected.
    reader.login(1, KEY_A)
    assert reader.read_block(7)[6:10] == bytes.fromhex(bits_after)
    reader.login(1, KEY_B, KeyType.B)


def test_access_report_is_text_and_inconsistent_bits_are_refused():
    report = tovi.access_report("FF078069")
    assert report.startswith("BLOCK012\uff1a")  # the full-width colon of code page 936
    assert "|BLOCK0    |KeyA/B    |KeyA/B    |KeyA/B    |KeyA/B    |" in report
    with pytest.raises(ValueError):
        tovi.access_report("FF078169")


def test_eeprom_keypad_buzzer_and_reset(reader):
    reader.write_eeprom(0x40, b"\x01\x02\xfe")
    assert reader.read_eeprom(0x40, 3) == b"\x01\x02\xfe"
    assert reader.input_pin() == "2580"
    assert reader.reinput_pin() == "2580"
    with pytest.raises(tovi.ReaderStatusError) as raised:
        reader.input_pin()  # no entry left on the keypad
    assert raised.value.status == 0x0C
    reader.sound_pin_ok()
    reader.sound_pin_error()
    reader.beep(20)
    reader.reset()


# Each would reach the card or the reader with a wrong meaning (block 260 is block 4 in the
# low byte the library sends), or write what cannot be undone: refused before anything is sent.
REFUSED = [
    ("read block 0", lambda r: r.read_block(0)),
    ("read block 64", lambda r: r.read_block(64)),
    ("read block 260", lambda r: r.read_block(260)),
    ("write 15 bytes", lambda r: r.write_block(4, bytes(15))),
    ("write a trailer", lambda r: r.write_block(7, bytes(16))),
    ("write no hex", lambda r: r.write_block(4, "zz" * 16)),
    ("load key sector 16", lambda r: r.load_key(16, tovi.TRANSPORT_KEY)),
    ("short key", lambda r: r.load_key(1, "FFFF")),
    ("value in a trailer", lambda r: r.init_value(3, 1)),
    ("negative value", lambda r: r.init_value(4, -1)),
    ("value past 32 bits", lambda r: r.init_value(4, 1 << 32)),
    ("amount past 32 bits", lambda r: r.add_value(4, 1 << 32)),
    ("EEPROM address 0x80", lambda r: r.read_eeprom(0x80, 1)),
    ("EEPROM read of 31", lambda r: r.read_eeprom(0x00, 31)),
    ("EEPROM write below 0x31", lambda r: r.write_eeprom(0x30, b"x")),
    ("EEPROM write past the end", lambda r: r.write_eeprom(0x7D, b"xyzw")),
    ("buzzer 256", lambda r: r.beep(256)),
    ("UID of 3 bytes", lambda r: r.select("C0FFEE")),
    ("inconsistent access bits", lambda r: r.change_access(1, "FF078169", KEY_A, KEY_B)),
    ("access bits locked for good", lambda r: r.change_access(1, "77878869", KEY_A, KEY_B)),
]


@pytest.mark.parametrize("call", [c for _, c in REFUSED], ids=[n for n, _ in REFUSED])
def test_out_of_range_arguments_are_refused_before_anything_is_sent(sim, reader, call):
    reader.login(1)
    sent = sim.requests()
    with pytest.raises(tovi.RangeError) as raised:
        call(reader)
    assert isinstance(raised.value, ValueError)
    assert (raised.value.result, raised.value.name) == (33, "TOVI_ERR_RANGE")
    reader.read_block(4)  # the trace is live: this one request shows up, nothing before it
    assert sim.requests() == sent + 1


def test_a_port_that_does_not_exist_does_not_open(tmp_path):
    with pytest.raises(tovi.PortError) as raised:
        Reader(str(tmp_path / "no-such-port")).open()
    assert (raised.value.result, raised.value.name) == (1, "TOVI_OPEN_FAILED")


def test_a_silent_reader_gives_no_reply(silent_port):
    with Reader(silent_port) as reader:
        with pytest.raises(tovi.ReplyError) as raised:
            reader.find_card()
    assert (raised.value.result, raised.value.name) == (18, "TOVI_ERR_REPLY")


def test_a_closed_reader_sends_nothing(sim):
    reader = Reader(sim.port)
    with pytest.raises(tovi.SendError) as raised:
        reader.request()
    assert raised.value.result == tovi.TOVI_ERR_SEND
    with reader:
        assert reader.find_card() == UID
    with pytest.raises(tovi.SendError):
        reader.request()
    assert sim.requests() == 3  # request, anticollision, select


def test_a_port_another_reader_holds_is_refused_and_another_port_opens(sim, silent_port):
    with Reader(sim.port) as first:
        with Reader(silent_port) as second:
            assert second.is_open
        with pytest.raises(tovi.PortError) as raised:
            Reader(sim.port).open()
        assert isinstance(raised.value, OSError)
        assert (raised.value.result, raised.value.name) == (1, "TOVI_OPEN_FAILED")
        assert first.find_card() == UID  # the refused open did not close the first's port


def test_a_port_that_does_not_exist_says_so_as_an_os_error(tmp_path):
    with pytest.raises(OSError) as raised:
        Reader(str(tmp_path / "no-such-port")).open()
    assert raised.value.errno == errno.ENOENT


def trace_requests(sim):
    """The virtual reader's trace as (request description, reply description) pairs, in order;
    a request without its reply right after it is a pair with None."""
    lines = sim.trace_file.read_text().splitlines()
    frames = [line for line in lines if line.startswith(("->", "<-"))]
    pairs = []
    for index, line in enumerate(frames):
        if line.startswith("->"):
            following = frames[index + 1] if index + 1 < len(frames) else ""
            reply = following.split("  ", 1)[1] if following.startswith("<-") else None
            pairs.append((line.split("  ", 1)[1], reply))
    return pairs


def written(pairs, prefix):
    """The data (as bytes) of every traced request whose description starts with ``prefix``."""
    return [bytes.fromhex(request.split(": ", 1)[1]) for request, _ in pairs if request.startswith(prefix)]


def test_two_readers_at_once_from_two_threads_each_on_its_own_card(tmp_path):
    uids = ("C0FFEE42", "0BADF00D")
    blocks = (4, 5)  # each reader its own block, so that a write on the wrong card shows
    sims = []
    for number, uid in enumerate(uids):
        workdir = tmp_path / f"reader{number}"
        workdir.mkdir()
        sims.append(VirtualReader(workdir, uid=uid))
    last = {}
    errors = []

    def drive(number):
        try:
            with Reader(sims[number].port) as reader:
                for round_ in range(20):
                    data = bytes([number, round_]) * 8
                    assert reader.login(1) == uids[number]
                    reader.write_block(blocks[number], data)
                    assert reader.read_block(blocks[number]) == data
                last[number] = reader.read_block(blocks[number])
        except Exception as error:  # reported by the main thread
            errors.append(error)

    try:
        threads = [threading.Thread(target=drive, args=(n,)) for n in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=300)
        assert errors == []
        assert last == {0: bytes([0, 19]) * 8, 1: bytes([1, 19]) * 8}
        # Each reader took every request of its own thread and none of the other's.
        assert sims[0].requests() == sims[1].requests()
        for number, virtual in enumerate(sims):
            pairs = trace_requests(virtual)
            own = [bytes([number, round_]) * 8 for round_ in range(20)]
            assert written(pairs, f"write block {blocks[number]}:") == own
            assert written(pairs, f"write block {blocks[1 - number]}:") == []
            selected = {request for request, _ in pairs if request.startswith("select ")}
            assert selected == {f"select {uids[number]}"}
        # Each card holds its own reader's writes and nothing of the other's.
        for number, virtual in enumerate(sims):
            with Reader(virtual.port) as reader:
                reader.login(1)
                assert reader.read_block(blocks[number]) == bytes([number, 19]) * 8
                assert reader.read_block(blocks[1 - number]) == bytes(16)
    finally:
        for virtual in sims:
            virtual.stop()


def test_one_reader_driven_from_four_threads_at_once_keeps_every_exchange_whole(sim, reader):
    # Three threads on the three data blocks of the one sector authenticated, a fourth on the
    # reader's EEPROM: calls cut into by another would garble frames or read another's bytes.
    rounds = 25
    reader.login(1)
    blocks = (4, 5, 6)
    eeprom = 0x40
    errors = []
    start = threading.Barrier(4)

    def data_of(thread, round_, size):
        return bytes([0xA0 + thread, round_]) * (size // 2)

    def on_block(thread):
        try:
            start.wait(timeout=60)
            for round_ in range(rounds):
                data = data_of(thread, round_, 16)
                reader.write_block(blocks[thread], data)
                got = reader.read_block(blocks[thread])
                assert got == data, (thread, round_, got)
        except Exception as error:  # reported by the main thread
            errors.append(error)

    def on_eeprom():
        try:
            start.wait(timeout=60)
            for round_ in range(rounds):
                data = data_of(3, round_, 8)
                reader.write_eeprom(eeprom, data)
                got = reader.read_eeprom(eeprom, 8)
                assert got == data, (round_, got)
        except Exception as error:
            errors.append(error)

    threads = [threading.Thread(target=on_block, args=(n,)) for n in range(3)]
    threads.append(threading.Thread(target=on_eeprom))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=300)
    assert not any(thread.is_alive() for thread in threads)
    assert errors == []
    pairs = trace_requests(sim)
    # Every request whole and answered by its own reply ("?" is a frame the reader could not read).
    broken = [(request, reply) for request, reply in pairs
              if request in ("?", "malformed") or reply is None or not reply.startswith("ok")]
    assert pairs and broken == []
    for thread, block in enumerate(blocks):
        assert written(pairs, f"write block {block}:") == [data_of(thread, r, 16) for r in range(rounds)]
    assert written(pairs, f"EEPROM write {eeprom:02X}:") == [data_of(3, r, 8) for r in range(rounds)]
    assert len(pairs) == 5 + 8 * rounds  # the login's five, then a write and a read per round


def test_without_tovi_library_the_system_loader_finds_libtovi_so_1():
    import os
    import subprocess
    import sys

    env = {k: v for k, v in os.environ.items() if k != "TOVI_LIBRARY"}
    env["LD_LIBRARY_PATH"] = os.path.dirname(os.environ["TOVI_LIBRARY"])
    probe = "import tovi, tovi._library as l; print(l.library_path()); print(tovi.access_report('FF078069')[:8])"
    done = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["libtovi.so.1", "BLOCK012"]
