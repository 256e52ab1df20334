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
            library = ctypes.WinDLL(path)
        else:
            library = ctypes.CDLL(path)
    except OSError as error:
        message = f"cannot load the ToviDLL library {path} ({error}); {WHERE_TO_GET}"
        raise OSError(message) from error
    for name, (result, arguments) in PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library
