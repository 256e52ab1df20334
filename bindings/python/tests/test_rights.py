"""The binding's trailer decisions come from the library's tovi_access_rights: for every trailer
access code, what each key is refused and whether new bits could ever change again."""

import ctypes

import pytest

import tovi
from tovi import KeyType, Reader
from tovi import reader as reader_module

KEY_A = bytes.fromhex("A0A1A2A3A4A5")
KEY_B = bytes.fromhex("B0B1B2B3B4B5")
PARTS = ("key A", "access bits", "key B")


def access_bytes(trailer_code: int) -> bytes:
    """Trailer bytes 6 to 9 with data blocks under code 000 and the trailer under
    ``trailer_code``, laid out here: byte 6 !C2 !C1, byte 7 C1 !C3, byte 8 C3 C2."""
    c1 = (trailer_code >> 2 & 1) << 3
    c2 = (trailer_code >> 1 & 1) << 3
    c3 = (trailer_code & 1) << 3
    return bytes([(~c2 & 0xF) << 4 | (~c1 & 0xF), c1 << 4 | (~c3 & 0xF), c3 << 4 | c2, 0x69])


# The card's rules: under each trailer code, which key may write key A, the access bits, key B.
WRITERS = {
    0b000: ("A", "", "A"),
    0b001: ("A", "A", "A"),
    0b010: ("", "", ""),
    0b011: ("B", "B", "B"),
    0b100: ("B", "", "B"),
    0b101: ("", "B", ""),
    0b110: ("", "", ""),
    0b111: ("", "", ""),
}


def library_rights(bits: bytes, block: int = 3) -> int:
    rights = ctypes.c_uint(0)
    access = (ctypes.c_ubyte * 4).from_buffer_copy(bits)
    result = reader_module._library_once().tovi_access_rights(access, block, ctypes.byref(rights))
    assert result == 0
    return rights.value


def refused_parts(bits: bytes, key_type: KeyType) -> tuple:
    trailer = bytes(6) + bits + bytes(6)
    try:
        Reader("unused")._refuse_unwritable("change", trailer, key_type, PARTS)
    except tovi.TrailerKeptError as error:
        assert not error.written
        return error.kept
    return ()


@pytest.mark.parametrize("code", range(8), ids=[f"{c:03b}" for c in range(8)])
@pytest.mark.parametrize("key_type", [KeyType.A, KeyType.B], ids=["key-A", "key-B"])
def test_what_a_key_is_refused_follows_the_librarys_rights(code, key_type):
    bits = access_bytes(code)
    expected = tuple(p for p, who in zip(PARTS, WRITERS[code]) if key_type.name not in who)
    assert refused_parts(bits, key_type) == expected
    # ... and it is what the library gives that key, flag by flag.
    mine = library_rights(bits) >> (16 if key_type == KeyType.B else 0)
    flags = {"key A": 0x0020, "access bits": 0x0080, "key B": 0x0200}
    assert expected == tuple(p for p in PARTS if not mine & flags[p])


@pytest.mark.parametrize("code", range(8), ids=[f"{c:03b}" for c in range(8)])
def test_bits_that_could_never_change_again_are_refused_unless_forced(code):
    bits = access_bytes(code)
    writable = any("access bits" not in refused_parts(bits, k) for k in (KeyType.A, KeyType.B))
    assert writable == (code in (0b001, 0b011, 0b101))
    reader = Reader("unused")  # never opened: a call that gets past the checks cannot send
    if writable:
        with pytest.raises(tovi.SendError):
            reader.change_access(1, bits, KEY_A, KEY_B)
    else:
        with pytest.raises(tovi.RangeError, match="could never be changed again"):
            reader.change_access(1, bits, KEY_A, KEY_B)
    with pytest.raises(tovi.SendError):
        reader.change_access(1, bits, KEY_A, KEY_B, force=True)


@pytest.mark.parametrize("code", range(8), ids=[f"{c:03b}" for c in range(8)])
def test_key_b_is_readable_where_the_library_says_so(code):
    readable = bool(library_rights(access_bytes(code)) & 0x40000000)
    assert readable == (code in (0b000, 0b001, 0b010))
    assert readable == bool(library_rights(access_bytes(code), block=0) & 0x40000000)


def test_inconsistent_bits_in_a_trailer_refuse_nothing_before_the_card_answers():
    # The card blocks such a sector: the binding has no rights to go by, so it leaves the
    # decision to the card rather than guessing from half the bits.
    assert refused_parts(bytes.fromhex("FF078169"), KeyType.A) == ()
