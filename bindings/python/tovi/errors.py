"""Exceptions: each failed call raises one that carries the library's result."""

from typing import Optional, Tuple

from . import results as r


class ToviError(Exception):
    """A call of the library failed.

    ``result`` is the number the library returned; ``name`` its name in tovi.h, or None for a
    status of the reader itself.
    """

    def __init__(self, operation: str, result: int, meaning: str, name: Optional[str] = None):
        self.operation = operation
        self.result = result
        self.name = name
        label = f"{name}, {result}" if name else str(result)
        super().__init__(f"{operation}: {meaning} ({label})")


class PortError(ToviError, OSError):
    """The port refused: TOVI_OPEN_FAILED (no such port, or in use by another program or
    Reader) or TOVI_OPEN_CONFIG_FAILED. An OSError: ``errno`` is the system's error number when
    the open left one, else None."""

    def __init__(
        self,
        operation: str,
        result: int,
        meaning: str,
        name: Optional[str] = None,
        error_number: Optional[int] = None,
    ):
        super().__init__(operation, result, meaning, name)
        self.errno = error_number  # type: ignore[assignment]  # None when the system said nothing


class SendError(ToviError):
    """TOVI_ERR_SEND: the request was not written whole, or no port is open."""


class ReplyError(ToviError):
    """TOVI_ERR_REPLY: no valid reply arrived (a silent reader, a cut or garbled line)."""


class RangeError(ToviError, ValueError):
    """TOVI_ERR_RANGE: an argument out of range. Nothing was sent to the reader."""


class ValueCheckError(ToviError):
    """TOVI_ERR_VALUE_CHECK: the block is no value block (its redundancy checks failed)."""


class ValueRangeError(ToviError):
    """TOVI_ERR_VALUE_RANGE: the value would leave 0 to 4294967295; nothing was written."""


class ReaderStatusError(ToviError):
    """The reader refused with its own status byte, passed on by the library (``status``)."""

    @property
    def status(self) -> int:
        return self.result


class StepError(ToviError):
    """A trailer update failed at one step (``step``: TOVI_STEP_LOAD_KEY ... TOVI_STEP_WRITE)."""

    @property
    def step(self) -> int:
        return self.result


class TrailerKeptError(StepError):
    """A trailer change the card would not take, or did not take, whole. A card takes a trailer
    write part by part: the parts the authenticating key may not write keep their bytes, and
    the write still succeeds. ``kept`` names those parts ("key A", "access bits", "key B");
    ``written`` is False when the change was refused before the write, because the sector's
    access bits do not let the key write them; ``unconfirmed`` names the parts no read could
    show. ``step`` is TOVI_STEP_WRITE."""

    def __init__(
        self,
        operation: str,
        kept: Tuple[str, ...],
        written: bool,
        unconfirmed: Tuple[str, ...] = (),
    ) -> None:
        self.kept = tuple(kept)
        self.written = written
        self.unconfirmed = tuple(unconfirmed)
        parts = " and ".join(self.kept)
        if written:
            meaning = f"written in part: the card kept its {parts}"
        else:
            meaning = f"the sector's access bits do not let the key write {parts}; nothing written"
        if self.unconfirmed:
            meaning += "; not confirmed: " + " and ".join(self.unconfirmed)
        super().__init__(operation, r.TOVI_STEP_WRITE, meaning, "TOVI_STEP_WRITE")


_BY_RESULT = {
    r.TOVI_ERR_SEND: (SendError, "the request was not written whole, or no port is open"),
    r.TOVI_ERR_REPLY: (ReplyError, "no valid reply from the reader"),
    r.TOVI_ERR_RANGE: (RangeError, "argument out of range, nothing sent"),
    r.TOVI_ERR_VALUE_CHECK: (ValueCheckError, "the block failed the value block checks"),
    r.TOVI_ERR_VALUE_RANGE: (ValueRangeError, "the value would leave 0 to 4294967295"),
}


def error_of(operation: str, result: int) -> ToviError:
    """The exception for a nonzero result of a card or reader command."""
    if result in _BY_RESULT:
        kind, meaning = _BY_RESULT[result]
        return kind(operation, result, meaning, r.RESULT_NAMES[result])
    return ReaderStatusError(operation, result, f"the reader refused with status 0x{result:02X}")


def classic_result(result: int) -> int:
    """A reader handle's result as the numbers this module has always raised with: the
    reader's status byte as it came, the library's failures as TOVI_ERR_*."""
    if result >= 0:
        return result
    return _CLASSIC.get(result, r.TOVI_ERR_REPLY)  # no reply, a broken one, a failed port


_CLASSIC = {-5: r.TOVI_ERR_SEND, -10: r.TOVI_ERR_RANGE, -11: r.TOVI_ERR_VALUE_CHECK,
            -12: r.TOVI_ERR_VALUE_RANGE}


def error_of_reader(operation: str, result: int) -> ToviError:
    """The exception for a reader handle's nonzero result. A status byte is always the
    reader's, also 0x11 or 0x12, which the library's own failures no longer share."""
    if result < 0:
        return error_of(operation, classic_result(result))
    return ReaderStatusError(operation, result, f"the reader refused with status 0x{result:02X}")


def check_reader(operation: str, result: int) -> None:
    """Raises the exception for a reader handle's ``result`` unless it is 0."""
    if result != r.TOVI_OK:
        raise error_of_reader(operation, result)


def check(operation: str, result: int) -> None:
    """Raises the exception for ``result`` unless it is TOVI_OK."""
    if result != r.TOVI_OK:
        raise error_of(operation, result)


def refuse(operation: str, why: str) -> RangeError:
    """The error for an argument the binding refuses before anything is sent."""
    return RangeError(operation, r.TOVI_ERR_RANGE, why, "TOVI_ERR_RANGE")
