"""The storage-card commands through a real pcscd and pyscard, against tovi-sim."""

import time

import pytest
from smartcard import scard
from smartcard.util import toBytes, toHexString

from conftest import READER
from harness import DEFAULT_UID, reader_named

LOAD_DEFAULT_KEY = "FF 82 00 00 06 FF FF FF FF FF FF"
AUTH_BLOCK_4_KEY_A = "FF 86 00 00 05 01 00 04 60 00"
DATA = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"


@pytest.fixture
def card(daemon):
    connection = reader_named(READER).createConnection()
    connection.connect()
    yield connection
    connection.disconnect()


def send(connection, apdu):
    data, sw1, sw2 = connection.transmit(toBytes(apdu))
    return toHexString(data + [sw1, sw2])


def spaced(hex_text):
    return " ".join(hex_text[i : i + 2] for i in range(0, len(hex_text), 2))


def test_pyscard_lists_the_reader(daemon):
    from smartcard.System import readers

    assert [str(r) for r in readers()] == [READER + " 00 00"]


def test_the_atr_is_the_mifare_classic_1k_one(card):
    assert toHexString(card.getATR()) == (
        "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A"
    )


def test_get_data_gives_the_uid(card):
    assert send(card, "FF CA 00 00 00") == spaced(DEFAULT_UID) + " 90 00"
    assert send(card, "FF CA 01 00 00") == "6A 81"


def test_load_key_authenticate_and_read_block_4(card):
    assert send(card, LOAD_DEFAULT_KEY) == "90 00"
    assert send(card, AUTH_BLOCK_4_KEY_A) == "90 00"
    assert send(card, "FF B0 00 04 10").endswith("90 00")


def test_update_and_read_back(card):
    assert send(card, LOAD_DEFAULT_KEY) == "90 00"
    assert send(card, "FF 88 00 05 60 00") == "90 00"  # the older form
    assert send(card, "FF D6 00 05 10 " + DATA) == "90 00"
    assert send(card, "FF B0 00 05 10") == DATA + " 90 00"


def test_a_wrong_key_fails_the_authentication(card):
    assert send(card, "FF 82 00 01 06 A0 A1 A2 A3 A4 A5") == "90 00"
    assert send(card, "FF 86 00 00 05 01 00 04 60 01") == "63 00"
    assert send(card, "FF B0 00 04 10") == "69 82"
    # The card is found again for the next authentication.
    assert send(card, LOAD_DEFAULT_KEY) == "90 00"
    assert send(card, AUTH_BLOCK_4_KEY_A) == "90 00"
    assert send(card, "FF B0 00 04 10").endswith("90 00")


def test_a_read_without_authentication_is_refused(card):
    card.disconnect()
    card.connect(disposition=scard.SCARD_UNPOWER_CARD)  # a fresh power-up: nothing authenticated
    assert send(card, "FF B0 00 08 10") == "69 82"


def test_block_64_is_refused(card):
    assert send(card, LOAD_DEFAULT_KEY) == "90 00"
    assert send(card, "FF 86 00 00 05 01 00 40 60 00") == "6A 82"
    assert send(card, AUTH_BLOCK_4_KEY_A) == "90 00"
    assert send(card, "FF B0 00 40 10") == "6A 82"
    assert send(card, "FF D6 00 40 10 " + DATA) == "6A 82"


def test_a_trailer_with_inconsistent_access_bits_is_not_written(card, sim):
    assert send(card, LOAD_DEFAULT_KEY) == "90 00"
    assert send(card, "FF 86 00 00 05 01 00 07 60 00") == "90 00"
    trailer = "FF FF FF FF FF FF FF 17 80 69 FF FF FF FF FF FF"
    assert send(card, "FF D6 00 07 10 " + trailer) == "69 86"
    assert send(card, "FF B0 00 07 10") == (
        "00 00 00 00 00 00 FF 07 80 69 FF FF FF FF FF FF 90 00"
    )


def test_unknown_instructions_and_classes(card):
    assert send(card, "FF 00 00 00 00") == "6D 00"
    assert send(card, "00 A4 04 00 02 3F 00") == "6E 00"


def test_the_escape_command_sounds_the_buzzer(card, sim):
    sim.new_events()  # the resets of earlier power-downs
    assert card.control(scard.SCARD_CTL_CODE(3500), [0x01, 0x1E]) == []
    # The buzzer's frame gets no reply read: the reader may take it a moment after the call.
    events, deadline = [], time.monotonic() + 10
    while not events and time.monotonic() < deadline:
        events = [event.split(": ", 1)[1] for event in sim.new_events()]
        time.sleep(0.05)
    assert events == ["buzzer 1E"]


def wait_for_state(context, reader, seen, wanted, limit_s):
    """Waits until the reader's state has `wanted` set; the seconds it took."""
    start = time.monotonic()
    while time.monotonic() - start < limit_s:
        result, states = scard.SCardGetStatusChange(context, 500, [(reader, seen)])
        if result == scard.SCARD_S_SUCCESS:
            seen = states[0][1] & ~scard.SCARD_STATE_CHANGED
            if seen & wanted:
                return time.monotonic() - start
        elif result != scard.SCARD_E_TIMEOUT:
            raise RuntimeError(scard.SCardGetErrorMessage(result))
    raise AssertionError(f"the reader did not reach state {wanted:#x} in {limit_s} s")


def test_the_card_taken_out_and_put_back_is_seen(daemon, sim):
    result, context = scard.SCardEstablishContext(scard.SCARD_SCOPE_USER)
    assert result == scard.SCARD_S_SUCCESS
    try:
        reader = str(reader_named(READER))
        wait_for_state(context, reader, scard.SCARD_STATE_UNAWARE, scard.SCARD_STATE_PRESENT, 10)
        assert sim.say("remove") == "card removed"
        # pcscd polls every 400 ms: a second is the aim; the bound is generous for a busy machine.
        wait_for_state(context, reader, scard.SCARD_STATE_PRESENT, scard.SCARD_STATE_EMPTY, 10)
        assert sim.say("back") == f"card {DEFAULT_UID} back in the field"
        wait_for_state(context, reader, scard.SCARD_STATE_EMPTY, scard.SCARD_STATE_PRESENT, 10)
    finally:
        scard.SCardReleaseContext(context)
