"""The Reader class: one reader on one serial port, its card, EEPROM, keypad and buzzer."""

import ctypes
import enum
import threading
from typing import Any, Optional, Tuple, Union

from . import _library
from . import results as r
from .errors import (
    PortError,
    SendError,
    StepError,
    ToviError,
    TrailerKeptError,
    check_reader,
    refuse,
)

BLOCK_SIZE = 16
KEY_SIZE = 6
TRANSPORT_KEY = b"\xff" * KEY_SIZE
REQUEST_IDLE = 0x26
REQUEST_ALL = 0x52
EEPROM_WRITABLE = range(0x31, 0x7E)  # the addresses tovi_writeE2 takes
EEPROM_READABLE = range(0x00, 0x80)

# The room tovi.h documents for each output.
_PIN_ROOM = 31
_REPORT_ROOM = 923
_REPORT_ENCODING = "gbk"  # the report is code page 936
_E_PORT_CONFIG = -3  # TOVI_E_PORT_CONFIG: the port opened but refused its settings

# The rights tovi_access_rights gives (tovi.h's TOVI_RIGHT_*): key A's flags, key B's the
# same flags 16 bits up, and whether key A may read key B (it is data then, and reads as itself).
_RIGHT_KEY_A_WRITE = 0x0020
_RIGHT_BITS_WRITE = 0x0080
_RIGHT_KEY_B_WRITE = 0x0200
_RIGHTS_KEY_B_SHIFT = 16
_RIGHTS_KEY_B_READABLE = 0x40000000
_TRAILER_IN_SECTOR = 3
# Each part of a trailer with the right to write it.
_TRAILER_PARTS = (
    ("key A", _RIGHT_KEY_A_WRITE),
    ("access bits", _RIGHT_BITS_WRITE),
    ("key B", _RIGHT_KEY_B_WRITE),
)

HexOrBytes = Union[bytes, bytearray, str]


class KeyType(enum.IntEnum):
    """Which of a sector's two keys authenticates."""

    A = 0x60
    B = 0x61


def _bytes_of(operation: str, what: str, value: HexOrBytes, size: int) -> bytes:
    """`value` as exactly `size` bytes; hex text is taken too. RangeError otherwise."""
    if isinstance(value, str):
        text = value.replace(" ", "").replace(":", "")
        try:
            value = bytes.fromhex(text)
        except ValueError:
            raise refuse(operation, f"{what} is not hex text: {text!r}") from None
    if not isinstance(value, (bytes, bytearray)):
        raise refuse(operation, f"{what} must be bytes or hex text")
    if len(value) != size:
        raise refuse(operation, f"{what} must be {size} bytes, not {len(value)}")
    return bytes(value)


def _room(size: int) -> Any:
    """An output buffer of ``size`` bytes for a reader handle function."""
    return (ctypes.c_ubyte * size)()


def _in(value: bytes) -> Any:
    """Bytes as a reader handle function's input."""
    return (ctypes.c_ubyte * len(value)).from_buffer_copy(value)


def _hex(value: bytes) -> bytes:
    return value.hex().upper().encode("ascii")


def _in_range(operation: str, what: str, value: int, allowed: range) -> int:
    if not isinstance(value, int) or value not in allowed:
        raise refuse(operation, f"{what} {value!r} is outside {allowed.start}-{allowed.stop - 1}")
    return value


_loaded: Optional[ctypes.CDLL] = None
_loaded_lock = threading.Lock()


def _library_once() -> ctypes.CDLL:
    global _loaded
    with _loaded_lock:
        if _loaded is None:
            _loaded = _library.load()
        return _loaded


def _trailer_rights(bits: bytes) -> Optional[int]:
    """What the library says each key may do to the trailer under these four access bytes;
    None when the bits are inconsistent (a card blocks such a sector)."""
    rights = ctypes.c_uint(0)
    access = _in(bytes(bits[:4]))
    result = _library_once().tovi_access_rights(access, _TRAILER_IN_SECTOR, ctypes.byref(rights))
    return rights.value if result == r.TOVI_OK else None


def _key_rights(rights: int, key_type: KeyType) -> int:
    """The flags of one key out of a rights mask."""
    return rights >> _RIGHTS_KEY_B_SHIFT if key_type == KeyType.B else rights & 0xFFFF


def access_report(bits: HexOrBytes) -> str:
    """The library's own access-condition report (tovi_CheckControl) of four access bytes
    (e.g. "FF078069"): its code page 936 text decoded, full-width colons and rules as the
    library writes them. For a permission table, the command-line tool: tovi acl FF078069.

    Needs no port. Raises RangeError for bits that are not four bytes, and ValueError when the
    bits are inconsistent (TOVI_CONTROL_INCONSISTENT)."""
    raw = _bytes_of("access report", "access bits", bits, 4)
    report = ctypes.create_string_buffer(_REPORT_ROOM)
    if _library_once().tovi_CheckControl(_hex(raw), report) != r.TOVI_CONTROL_OK:
        raise ValueError(f"access bits {raw.hex().upper()} are inconsistent")
    return report.value.decode(_REPORT_ENCODING)


class Reader:
    """A reader on a serial port, on a reader handle of its own: several Readers, each on its
    own port, run at once, also from several threads; calls on one Reader are serialised.

    >>> with Reader("/dev/ttyUSB0") as reader:
    ...     uid = reader.login(1)
    ...     data = reader.read_block(4)
    """

    def __init__(self, port: str, baud: int = 9600):
        self.port = port
        self.baud = baud
        self._lib = _library_once()
        self._lock = threading.RLock()
        self._handle = ctypes.c_void_p()
        self._open = False

    # ---- port ----

    def open(self) -> "Reader":
        """Opens and configures the port (8N1 at ``baud``). PortError when it does not open."""
        with self._lock:
            if self._open:
                return self
            ctypes.set_errno(0)
            handle = ctypes.c_void_p()
            opened = self._lib.tovi_reader_open(self.port.encode(), int(self.baud), ctypes.byref(handle))
            error_number = ctypes.get_errno() or None
            if opened != r.TOVI_OK:
                config = opened == _E_PORT_CONFIG
                result = r.TOVI_OPEN_CONFIG_FAILED if config else r.TOVI_OPEN_FAILED
                meaning = (
                    f"the port opened but refused its settings at {self.baud} baud"
                    if config
                    else "the port did not open"
                )
                name = "TOVI_OPEN_CONFIG_FAILED" if config else "TOVI_OPEN_FAILED"
                raise PortError(f"open {self.port}", result, meaning, name, error_number)
            self._handle = handle
            self._open = True
        return self

    def close(self) -> None:
        """Closes the port; a second close does nothing."""
        with self._lock:
            if not self._open:
                return
            self._open = False
            handle, self._handle = self._handle, ctypes.c_void_p()
            self._lib.tovi_reader_close(handle)

    @property
    def is_open(self) -> bool:
        return self._open

    def __enter__(self) -> "Reader":
        return self.open()

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def _call(self, operation: str, function: str, *arguments: Any) -> int:
        """The reader handle's result of ``function`` on this Reader's handle."""
        with self._lock:
            if not self._open:
                raise SendError(operation, r.TOVI_ERR_SEND, "no port is open", "TOVI_ERR_SEND")
            result: int = getattr(self._lib, function)(self._handle, *arguments)
            return result

    def _run(self, operation: str, function: str, *arguments: Any) -> None:
        check_reader(operation, self._call(operation, function, *arguments))

    # ---- the card road: request, anticollision, select, key, authentication ----

    def request(self, mode: int = REQUEST_IDLE) -> None:
        """Asks for a card in the field (REQUEST_IDLE or REQUEST_ALL)."""
        if mode not in (REQUEST_IDLE, REQUEST_ALL):
            raise refuse("request", f"mode 0x{mode:02X} is neither 0x26 nor 0x52")
        self._run("request", "tovi_reader_request", mode, None)

    def anticollision(self) -> str:
        """The serial number (UID) of the card that answered, as 8 hex digits."""
        serial = _room(4)
        self._run("anticollision", "tovi_reader_anticoll", 0, serial)
        return bytes(serial).hex().upper()

    def select(self, uid: str) -> None:
        """Selects the card with this UID (8 hex digits)."""
        raw = _bytes_of("select", "UID", uid, 4)
        self._run("select", "tovi_reader_select", _in(raw), None)

    def find_card(self, mode: int = REQUEST_IDLE) -> str:
        """Request, anticollision and select in one; returns the UID."""
        self.request(mode)
        uid = self.anticollision()
        self.select(uid)
        return uid

    def load_key(
        self, sector: int, key: HexOrBytes, key_type: KeyType = KeyType.A, eeprom: bool = False
    ) -> None:
        """Loads a 6-byte key for ``sector`` into the reader's RAM (or its EEPROM key store)."""
        operation = f"load key {KeyType(key_type).name} sector {sector}"
        _in_range(operation, "sector", sector, range(16))
        raw = _bytes_of(operation, "key", key, KEY_SIZE)
        function = "tovi_reader_load_key_eeprom" if eeprom else "tovi_reader_load_key"
        self._run(operation, function, int(key_type), sector, _in(raw))

    def authenticate(
        self, sector: int, uid: str, key_type: KeyType = KeyType.A, eeprom: bool = False
    ) -> None:
        """Authenticates ``sector`` of the selected card with the loaded key."""
        operation = f"authenticate sector {sector}"
        _in_range(operation, "sector", sector, range(16))
        raw = _bytes_of(operation, "UID", uid, 4)
        function = "tovi_reader_authenticate_eeprom" if eeprom else "tovi_reader_authenticate"
        self._run(operation, function, int(key_type), _in(raw), sector)

    def login(
        self, sector: int, key: HexOrBytes = TRANSPORT_KEY, key_type: KeyType = KeyType.A
    ) -> str:
        """The whole road for one sector: find the card, load the key, authenticate; the UID."""
        _in_range("login", "sector", sector, range(16))
        _bytes_of("login", "key", key, KEY_SIZE)
        uid = self.find_card()
        self.load_key(sector, key, key_type)
        self.authenticate(sector, uid, key_type)
        return uid

    # ---- blocks ----

    def read_block(self, block: int) -> bytes:
        """The 16 bytes of block 1-63 of the authenticated sector."""
        operation = f"read block {block}"
        _in_range(operation, "block", block, range(1, 64))
        data = _room(BLOCK_SIZE)
        self._run(operation, "tovi_reader_read_block", block, data)
        return bytes(data)

    def write_block(self, block: int, data: HexOrBytes, allow_trailer: bool = False) -> None:
        """Writes 16 bytes to data block 1-63. A sector trailer (3, 7, ... 63) holds the keys and
        the access bits: wrong bytes there lock the sector for good, so it is refused unless
        ``allow_trailer``; change_keys and change_access are the safe ways."""
        operation = f"write block {block}"
        _in_range(operation, "block", block, range(1, 64))
        raw = _bytes_of(operation, "data", data, BLOCK_SIZE)
        if block % 4 == 3 and not allow_trailer:
            raise refuse(operation, "a sector trailer; use change_keys or change_access")
        self._run(operation, "tovi_reader_write_block", block, _in(raw))

    # ---- value blocks (the purse) ----

    def _value_block(self, operation: str, block: int) -> None:
        _in_range(operation, "block", block, range(1, 64))
        if block % 4 == 3:
            raise refuse(operation, "a sector trailer holds no value")

    def init_value(self, block: int, value: int) -> None:
        """Formats a data block as a value block holding ``value`` (0 to 4294967295)."""
        operation = f"init value block {block}"
        self._value_block(operation, block)
        _in_range(operation, "value", value, range(0, 1 << 32))
        self._run(operation, "tovi_reader_init_value", block, value)

    def read_value(self, block: int) -> int:
        """The value of a value block; ValueCheckError when the block is none."""
        operation = f"read value block {block}"
        self._value_block(operation, block)
        value = ctypes.c_uint(0)
        self._run(operation, "tovi_reader_read_value", block, ctypes.byref(value))
        return value.value

    def add_value(self, block: int, amount: int) -> None:
        """Adds ``amount``; ValueRangeError, with nothing written, past 4294967295."""
        operation = f"add to value block {block}"
        self._value_block(operation, block)
        _in_range(operation, "amount", amount, range(0, 1 << 32))
        self._run(operation, "tovi_reader_add_value", block, amount)

    def subtract_value(self, block: int, amount: int) -> None:
        """Subtracts ``amount``; ValueRangeError, with nothing written, below 0."""
        operation = f"subtract from value block {block}"
        self._value_block(operation, block)
        _in_range(operation, "amount", amount, range(0, 1 << 32))
        self._run(operation, "tovi_reader_decrease_value", block, amount)

    # ---- keys and access bits ----

    def _trailer_step(self, operation: str, result: int) -> None:
        if result != 0:
            raise StepError(operation, result, "failed", r.STEP_NAMES.get(result))

    def _refuse_unwritable(
        self, operation: str, trailer: bytes, key_type: KeyType, wanted: Tuple[str, ...]
    ) -> None:
        """TrailerKeptError, before anything is written, when the trailer's access bits do not
        let ``key_type`` write the parts in ``wanted``: a card would keep them and report
        success."""
        rights = _trailer_rights(trailer[6:10])
        if rights is None:
            return  # bits a card blocks the sector for say nothing: the card's answer decides
        mine = _key_rights(rights, KeyType(key_type))
        refused = tuple(
            part for part, right in _TRAILER_PARTS if part in wanted and not mine & right
        )
        if refused:
            raise TrailerKeptError(operation, refused, written=False)

    def _confirm_trailer(self, operation: str, sector: int, wanted: bytes) -> None:
        """Reads the trailer back after a write and raises TrailerKeptError naming the parts of
        ``wanted`` the card kept. A card reads key A as zeros: key A is confirmed by
        authenticating with it, and so is key B where key A may not read it."""
        try:
            uid = self.login(sector, wanted[:6], KeyType.A)
        except ToviError:
            raise TrailerKeptError(
                operation, ("key A",), written=True, unconfirmed=("access bits", "key B")
            ) from None
        now = self.read_block(sector * 4 + 3)
        kept = []
        if now[6:10] != wanted[6:10]:
            kept.append("access bits")
        rights = _trailer_rights(now[6:10])
        if rights is not None and rights & _RIGHTS_KEY_B_READABLE:
            if now[10:] != wanted[10:]:
                kept.append("key B")
        else:
            try:
                self.load_key(sector, wanted[10:], KeyType.B)
                self.authenticate(sector, uid, KeyType.B)
            except ToviError:
                kept.append("key B")
        if kept:
            raise TrailerKeptError(operation, tuple(kept), written=True)

    def change_keys(
        self,
        sector: int,
        new_key_a: HexOrBytes,
        new_key_b: HexOrBytes,
        key: HexOrBytes = TRANSPORT_KEY,
        key_type: KeyType = KeyType.A,
    ) -> None:
        """Gives ``sector`` new keys A and B, keeping its access bits. Finds and authenticates
        the card itself with ``key``; StepError names the step that failed.

        A card takes a trailer write part by part and keeps, with no word, the parts the key
        may not write. So the trailer is read first, and when its access bits do not let
        ``key_type`` write the keys, TrailerKeptError (``written`` False) is raised with nothing
        written. After the write the sector is opened with the new keys (a card reads key A as
        zeros, and key B too where key A may not read it) and TrailerKeptError names the keys
        the card kept."""
        operation = f"change the keys of sector {sector}"
        _in_range(operation, "sector", sector, range(16))
        current = _bytes_of(operation, "key", key, KEY_SIZE)
        a = _bytes_of(operation, "new key A", new_key_a, KEY_SIZE)
        b = _bytes_of(operation, "new key B", new_key_b, KEY_SIZE)
        with self._lock:
            try:
                self.login(sector, current, key_type)
                trailer = self.read_block(sector * 4 + 3)
            except ToviError:
                trailer = None  # the library's own call below names the step that fails
            if trailer is not None:
                self._refuse_unwritable(operation, trailer, key_type, ("key A", "key B"))
            step = ctypes.c_int(0)
            result = self._call(
                operation,
                "tovi_reader_change_keys",
                int(key_type),
                sector,
                _in(current),
                _in(a),
                _in(b),
                ctypes.byref(step),
            )
            self._trailer_step(operation, step.value if result != r.TOVI_OK else 0)
            bits = trailer[6:10] if trailer is not None else None
            if bits is None:
                self.login(sector, a, KeyType.A)
                bits = self.read_block(sector * 4 + 3)[6:10]
            self._confirm_trailer(operation, sector, a + bits + b)

    def change_access(
        self,
        sector: int,
        access_bits: HexOrBytes,
        key_a: HexOrBytes,
        key_b: HexOrBytes,
        key: Optional[HexOrBytes] = None,
        key_type: KeyType = KeyType.A,
        force: bool = False,
    ) -> None:
        """Writes new access bits into the trailer of ``sector`` together with its keys A and B,
        which the caller gives, since a card never reads key A back. The bits are checked
        first: inconsistent bits, which block the sector, are refused, and so are bits that
        leave the access bits unwritable for good unless ``force``. ``key`` (default: key A
        for KeyType.A, key B for KeyType.B) authenticates.

        A card takes a trailer write part by part and keeps, with no word, the parts the key
        may not write. When the sector's current access bits do not let ``key_type`` write the
        access bits, TrailerKeptError (``written`` False) is raised with nothing written. After
        the write the trailer is read back with the new key A: TrailerKeptError names the parts
        the card kept (a key A or key B other than the card's, which keys it may not write
        keep), and ``unconfirmed`` what could not be read when key A does not open it."""
        operation = f"change the access bits of sector {sector}"
        _in_range(operation, "sector", sector, range(16))
        bits = _bytes_of(operation, "access bits", access_bits, 4)
        a = _bytes_of(operation, "key A", key_a, KEY_SIZE)
        b = _bytes_of(operation, "key B", key_b, KEY_SIZE)
        if key is None:
            key = a if key_type == KeyType.A else b
        auth = _bytes_of(operation, "key", key, KEY_SIZE)
        try:
            access_report(bits)
        except ValueError:
            raise refuse(operation, f"access bits {bits.hex().upper()} are inconsistent") from None
        rights = _trailer_rights(bits)
        either = _RIGHT_BITS_WRITE | _RIGHT_BITS_WRITE << _RIGHTS_KEY_B_SHIFT
        if (rights is None or not rights & either) and not force:
            raise refuse(
                operation,
                f"access bits {bits.hex().upper()} could never be changed again (force=True)",
            )
        with self._lock:
            self.login(sector, auth, key_type)
            current = self.read_block(sector * 4 + 3)
            self._refuse_unwritable(operation, current, key_type, ("access bits",))
            self.write_block(sector * 4 + 3, a + bits + b, allow_trailer=True)
            self._confirm_trailer(operation, sector, a + bits + b)

    # ---- the reader: EEPROM, keypad, buzzer, reset ----

    def read_eeprom(self, address: int, count: int) -> bytes:
        """Up to ``count`` (1-30) bytes of the reader's EEPROM from ``address`` (0x00-0x7F)."""
        operation = f"read EEPROM 0x{address:02X}" if isinstance(address, int) else "read EEPROM"
        _in_range(operation, "address", address, EEPROM_READABLE)
        _in_range(operation, "count", count, range(1, 31))
        data = _room(30)
        length = ctypes.c_int(0)
        self._run(operation, "tovi_reader_read_eeprom", address, count, data, 30, ctypes.byref(length))
        return bytes(data)[: length.value]

    def write_eeprom(self, address: int, data: bytes) -> None:
        """Writes up to 26 bytes at ``address`` (0x31-0x7D) of the reader's EEPROM."""
        operation = f"write EEPROM 0x{address:02X}" if isinstance(address, int) else "write EEPROM"
        _in_range(operation, "address", address, EEPROM_WRITABLE)
        if not isinstance(data, (bytes, bytearray)) or len(data) > 26:
            raise refuse(operation, "data must be bytes, 26 at most")
        if address + len(data) > 0x80:
            raise refuse(operation, "the data runs past the end of the EEPROM (0x7F)")
        self._run(operation, "tovi_reader_write_eeprom", address, _in(bytes(data)), len(data))

    def input_pin(self) -> str:
        """The PIN typed on the reader's keypad."""
        return self._pin("read the PIN", "tovi_reader_input_password")

    def reinput_pin(self) -> str:
        """The confirming re-entry of the PIN; compare it with input_pin's."""
        return self._pin("read the PIN again", "tovi_reader_reinput_password")

    def _pin(self, operation: str, function: str) -> str:
        pin = _room(_PIN_ROOM)
        length = ctypes.c_int(0)
        self._run(operation, function, pin, _PIN_ROOM, ctypes.byref(length))
        return bytes(pin)[: length.value].split(b"\0", 1)[0].decode("latin-1")

    def sound_pin_ok(self) -> None:
        """The reader's PIN-accepted sound (no reply is read)."""
        self._run("PIN accepted sound", "tovi_reader_sound_password_ok")

    def sound_pin_error(self) -> None:
        """The reader's PIN-refused sound (no reply is read)."""
        self._run("PIN refused sound", "tovi_reader_sound_password_err")

    def beep(self, param: int = 10) -> None:
        """Sounds the buzzer; ``param`` (0-255) is the reader's own measure."""
        _in_range("beep", "param", param, range(256))
        self._run("beep", "tovi_reader_buzzer", param)

    def reset(self) -> None:
        """Sends the reader its reset command (no reply is read)."""
        self._run("reset", "tovi_reader_reset")
