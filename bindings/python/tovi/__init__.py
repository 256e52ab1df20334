"""tovi: the ToviDLL card reader library from Python.

The library (libtovi.so.1 on Linux, ToviDLL.dll on Windows) is found beside this package or
where the system loader looks; the TOVI_LIBRARY variable names another file.

    from tovi import Reader
    with Reader("/dev/ttyUSB0") as reader:
        print(reader.login(1), reader.read_block(4).hex())
"""

from .errors import (
    PortError,
    RangeError,
    ReaderStatusError,
    ReplyError,
    SendError,
    StepError,
    ToviError,
    TrailerKeptError,
    ValueCheckError,
    ValueRangeError,
)
from .reader import (
    BLOCK_SIZE,
    KEY_SIZE,
    REQUEST_ALL,
    REQUEST_IDLE,
    TRANSPORT_KEY,
    KeyType,
    Reader,
    access_report,
)
from . import results
from .results import *  # noqa: F401,F403  the named results of tovi.h

__version__ = "1.0.0"

# What the package offers (pydoc lists these, and mypy --strict takes them from here).
__all__ = [
    "Reader",
    "KeyType",
    "access_report",
    "BLOCK_SIZE",
    "KEY_SIZE",
    "REQUEST_ALL",
    "REQUEST_IDLE",
    "TRANSPORT_KEY",
    "ToviError",
    "PortError",
    "SendError",
    "ReplyError",
    "RangeError",
    "ReaderStatusError",
    "StepError",
    "TrailerKeptError",
    "ValueCheckError",
    "ValueRangeError",
]
__all__ += results.__all__
