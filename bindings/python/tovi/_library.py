"""Finding and loading the shared library, and the prototypes of its 30 exports."""

import ctypes
import os
import sys
from typing import Optional

_c_char_p = ctypes.c_char_p
_int = ctypes.c_int
_uint = ctypes.c_uint
_buffer = ctypes.c_char_p  # output buffers: ctypes.create_string_buffer
_bytes = ctypes.POINTER(ctypes.c_ubyte)

# name: (result type, argument types), as declared in tovi.h.
PROTOTYPES = {
    "OpenComm": (_int, [_c_char_p, _int]),
    "CloseComm": (_int, []),
    "Read_Comm": (_int, [_buffer, _int, _int]),
    "Write_Comm": (_int, [_c_char_p, _int, _int]),
    "BCDtoASC": (None, [_c_char_p, _buffer, _int]),
    "ASCtoBCD": (_int, [_c_char_p, _buffer, _int]),
    "tovi_request_2": (_int, [_int]),
    "tovi_anticoll": (_int, [_int, _buffer]),
    "tovi_select": (_int, [_c_char_p]),
    "tovi_load_key": (_int, [_int, _int, _c_char_p]),
    "tovi_load_keyE2": (_int, [_int, _int, _c_char_p]),
    "tovi_authentication": (_int, [_int, _c_char_p, _int]),
    "tovi_authenticationE2": (_int, [_int, _c_char_p, _int]),
    "tovi_read": (_int, [_int, _buffer]),
    "tovi_write": (_int, [_int, _c_char_p]),
    "tovi_readE2": (_int, [_int, _int, _buffer]),
    "tovi_writeE2": (_int, [_int, _int, _c_char_p]),
    "tovi_Reset": (_int, []),
    "Buzzer": (_int, [_int]),
    "tovi_InputPassword": (_int, [_buffer]),
    "tovi_ReInputPassword": (_int, [_buffer]),
    "tovi_SoundPasswordOK": (_int, []),
    "tovi_SoundPasswordERR": (_int, []),
    "tovi_initValue": (_int, [_int, _uint]),
    "tovi_readValue": (_int, [_int, ctypes.POINTER(_uint)]),
    "tovi_addValue": (_int, [_int, _uint]),
    "tovi_decreaseValue": (_int, [_int, _uint]),
    "tovi_changecardkey": (_int, [_int, _int, _c_char_p, _c_char_p, _c_char_p]),
    "tovi_CheckControl": (_int, [_c_char_p, _buffer]),
    "tovi_ChangeCardControl": (_int, [_int, _int, _c_char_p, _c_char_p]),
}

_reader = ctypes.c_void_p
_int_out = ctypes.POINTER(_int)

# The reader handle functions: bytes in and out, results in one space (0, negative for the
# library's own failures, 1-255 for the reader's status byte).
HANDLE_PROTOTYPES = {
    "tovi_reader_open": (_int, [_c_char_p, _int, ctypes.POINTER(_reader)]),
    "tovi_reader_close": (_int, [_reader]),
    "tovi_reader_request": (_int, [_reader, _int, _bytes]),
    "tovi_reader_anticoll": (_int, [_reader, _int, _bytes]),
    "tovi_reader_select": (_int, [_reader, _bytes, _bytes]),
    "tovi_reader_load_key": (_int, [_reader, _int, _int, _bytes]),
    "tovi_reader_load_key_eeprom": (_int, [_reader, _int, _int, _bytes]),
    "tovi_reader_authenticate": (_int, [_reader, _int, _bytes, _int]),
    "tovi_reader_authenticate_eeprom": (_int, [_reader, _int, _bytes, _int]),
    "tovi_reader_read_block": (_int, [_reader, _int, _bytes]),
    "tovi_reader_write_block": (_int, [_reader, _int, _bytes]),
    "tovi_reader_read_eeprom": (_int, [_reader, _int, _int, _bytes, _int, _int_out]),
    "tovi_reader_write_eeprom": (_int, [_reader, _int, _bytes, _int]),
    "tovi_reader_init_value": (_int, [_reader, _int, _uint]),
    "tovi_reader_read_value": (_int, [_reader, _int, ctypes.POINTER(_uint)]),
    "tovi_reader_add_value": (_int, [_reader, _int, _uint]),
    "tovi_reader_decrease_value": (_int, [_reader, _int, _uint]),
    "tovi_reader_change_keys": (_int, [_reader, _int, _int, _bytes, _bytes, _bytes, _int_out]),
    "tovi_reader_reset": (_int, [_reader]),
    "tovi_reader_buzzer": (_int, [_reader, _int]),
    "tovi_reader_input_password": (_int, [_reader, _bytes, _int, _int_out]),
    "tovi_reader_reinput_password": (_int, [_reader, _bytes, _int, _int_out]),
    "tovi_reader_sound_password_ok": (_int, [_reader]),
    "tovi_reader_sound_password_err": (_int, [_reader]),
    "tovi_access_rights": (_int, [_bytes, _int, ctypes.POINTER(_uint)]),
}

if sys.platform == "win32":
    DEFAULT_NAME = "ToviDLL.dll"
    WHERE_TO_GET = (
        "put ToviDLL.dll from the Windows SDK archive (x64/ or x86/, as this Python) beside"
        " the program or on PATH, or set TOVI_LIBRARY to the DLL's path"
    )
else:
    DEFAULT_NAME = "libtovi.so.1"
    WHERE_TO_GET = (
        "install the libtovi1 package (sudo apt install ./libtovi1_<version>_amd64.deb, made"
        " by scripts/package into build/packages/), or set TOVI_LIBRARY to the library's path"
    )


def library_path() -> str:
    """Where the library is taken from: TOVI_LIBRARY if set, else the platform's name, found
    beside this package first and then where the system loader looks."""
    override = os.environ.get("TOVI_LIBRARY")
    if override:
        return override
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), DEFAULT_NAME)
    return beside if os.path.exists(beside) else DEFAULT_NAME


def load(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads the library and declares every export; OSError when it cannot be loaded."""
    path = path or library_path()
    try:
        # The 32-bit DLL uses __stdcall; on 64-bit Windows and on Linux WinDLL is not needed.
        if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
            library = ctypes.WinDLL(path, use_errno=True)
        else:
            library = ctypes.CDLL(path, use_errno=True)
    except OSError as error:
        message = f"cannot load the ToviDLL library {path} ({error}); {WHERE_TO_GET}"
        raise OSError(message) from error
    for name, (result, arguments) in {**PROTOTYPES, **HANDLE_PROTOTYPES}.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library
