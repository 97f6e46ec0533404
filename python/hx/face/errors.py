"""The exceptions of the PEP 8 face: ``hx.Error`` and one subclass per failure status.

Each subclass also derives from the built-in exception that fits, so a program may catch either::

    try:
        board.read_pipe_into(0xA0, buffer)
    except hx.FIFOUnderflowError:      # or OSError, or hx.Error
        ...

``str(e)`` reads like ``ReadFromPipeOut: Failed (no FPGA design loaded) [-1]``.
"""

import builtins
import logging
import operator
from typing import Any, ClassVar, Dict, Optional, Sequence, Tuple, Type

import _hx

from .enums import Status

__all__ = ["Error", "FailedError", "TimeoutError", "DoneNotHighError", "TransferError", "CommunicationError",
           "InvalidBitstreamError", "FileError", "DeviceNotOpenError", "BoardNotFoundError", "InvalidEndpointError",
           "InvalidBlockSizeError", "I2CRestrictedAddressError", "I2CBitError", "I2CNackError",
           "I2CUnknownStatusError", "UnsupportedFeatureError", "FIFOUnderflowError", "FIFOOverflowError",
           "DataAlignmentError", "InvalidResetProfileError", "InvalidParameterError", "ScriptError",
           "ConnectionLostError", "SessionLostError", "BoardBusyError"]

logger = logging.getLogger("hx")

# The library's spelling of each status, the alias of its member (``Status.DeviceNotOpen``)
_LIBRARY_NAMES: Dict[int, str] = {int(member): name for name, member in Status.__members__.items()
                                  if name != member.name}


def _text(value: Any, name: str, cls: type) -> str:
    if not isinstance(value, str):
        raise TypeError("%s(): %s must be a str, not %s" % (cls.__name__, name, type(value).__name__))
    return str.__str__(value)


def _status(code: Any, cls: type) -> Status:
    try:
        return Status(operator.index(code))
    except TypeError:
        raise TypeError("%s(): code must be an int status, not %s" % (cls.__name__, type(code).__name__)) from None


class Error(Exception):
    """A failure reported by the device library.

    ``code`` is the status (an ``hx.Status``; a status no member names still converts), ``name``
    the library's name of it, ``message`` the library's own text for this failure (without the
    operation) and ``operation`` the library operation that failed. ``str(error)`` joins them:
    ``ReadFromPipeOut: Failed (no FPGA design loaded) [-1]``.

    Made by hand, an error has its class's status unless ``code`` names another:
    ``hx.TimeoutError("took too long").code`` is ``hx.Status.TIMEOUT``.
    """

    status: ClassVar[Status] = Status.FAILED
    """The status of this class's failures: the ``code`` of an error made without one."""

    code: Status
    message: str
    operation: str

    # the attributes the constructor sets from its arguments, in their order: a pickle carries
    # them as the arguments, and its state (what a program added, notes for one) never sets them
    _arguments: ClassVar[Tuple[str, ...]] = ("message", "code", "operation")

    def __init__(self, message: str, code: Optional[int] = None, operation: str = "") -> None:
        """An error of status ``code`` (the class's ``status`` when None) raised by ``operation``."""
        message = _text(message, "message", type(self))
        operation = _text(operation, "operation", type(self))
        status = type(self).status if code is None else _status(code, type(self))
        super().__init__(message)
        self.message = message
        self.code = status
        self.operation = operation

    @property
    def name(self) -> str:
        """The library's name of the status, for example ``"DeviceNotOpen"`` (the spelling of its
        constant ``hxCDrovel_DeviceNotOpen``; ``code.name`` is the enumeration's, ``"DEVICE_NOT_OPEN"``)."""
        return _LIBRARY_NAMES.get(int(self.code), self.code.name)

    def __str__(self) -> str:
        text = self.message
        if self.operation and not text.startswith(self.operation + ":"):
            text = "%s: %s" % (self.operation, text)
        return "%s [%d]" % (text, self.code)

    def __repr__(self) -> str:
        return "%s(%r, %d, %r)" % (type(self).__name__, self.message, self.code, self.operation)

    def __reduce__(self) -> Tuple[Any, ...]:
        arguments = tuple(int(self.code) if name == "code" else getattr(self, name) for name in self._arguments)
        added = {name: value for name, value in vars(self).items() if name not in self._arguments}
        return (type(self), arguments) + ((added,) if added else ())

    def __setstate__(self, state: Optional[Dict[str, Any]]) -> None:
        if state is None:
            return
        if not isinstance(state, dict):
            raise TypeError("%s: the state must be a dict, not %s" % (type(self).__name__, type(state).__name__))
        for name, value in state.items():
            if name in self._arguments:
                raise ValueError("%s: the state cannot set %r" % (type(self).__name__, name))
            setattr(self, name, value)


class FailedError(Error, RuntimeError):
    """The library's general failure (``Status.FAILED``)."""

    status = Status.FAILED


class TimeoutError(Error, builtins.TimeoutError):
    """A transfer did not finish in time (``Status.TIMEOUT``)."""

    status = Status.TIMEOUT


class DoneNotHighError(Error, RuntimeError):
    """The FPGA did not report its configuration done (``Status.DONE_NOT_HIGH``)."""

    status = Status.DONE_NOT_HIGH


class TransferError(Error, OSError):
    """A transfer failed on its way (``Status.TRANSFER_ERROR``)."""

    status = Status.TRANSFER_ERROR


class CommunicationError(Error, ConnectionError):
    """The board could not be reached (``Status.COMMUNICATION_ERROR``)."""

    status = Status.COMMUNICATION_ERROR


class InvalidBitstreamError(Error, ValueError):
    """The configuration data is no design for this board (``Status.INVALID_BITSTREAM``)."""

    status = Status.INVALID_BITSTREAM


class FileError(Error, OSError):
    """A configuration file could not be read (``Status.FILE_ERROR``)."""

    status = Status.FILE_ERROR


class DeviceNotOpenError(Error, ConnectionError):
    """No board is open, or no board has the serial asked for (``Status.DEVICE_NOT_OPEN``)."""

    status = Status.DEVICE_NOT_OPEN


class BoardNotFoundError(DeviceNotOpenError, LookupError):
    """No board has the serial asked for (``Status.DEVICE_NOT_OPEN``); ``serials`` are those the
    realm has."""

    serials: Tuple[str, ...]
    _arguments = Error._arguments + ("serials",)

    def __init__(self, message: str, code: Optional[int] = None, operation: str = "",
                 serials: Sequence[str] = ()) -> None:
        """The error of a missing board; ``serials`` are the boards there are."""
        super().__init__(message, code, operation)
        if isinstance(serials, str):
            raise TypeError("BoardNotFoundError(): serials must be a sequence of str, not str")
        self.serials = tuple(_text(serial, "serials", type(self)) for serial in serials)


class InvalidEndpointError(Error, ValueError):
    """The endpoint address is none of its kind (``Status.INVALID_ENDPOINT``)."""

    status = Status.INVALID_ENDPOINT


class InvalidBlockSizeError(Error, ValueError):
    """The block size does not suit the block pipe (``Status.INVALID_BLOCK_SIZE``)."""

    status = Status.INVALID_BLOCK_SIZE


class I2CRestrictedAddressError(Error, ValueError):
    """The I2C address is reserved (``Status.I2C_RESTRICTED_ADDRESS``)."""

    status = Status.I2C_RESTRICTED_ADDRESS


class I2CBitError(Error, OSError):
    """A bit error on the I2C bus (``Status.I2C_BIT_ERROR``)."""

    status = Status.I2C_BIT_ERROR


class I2CNackError(Error, OSError):
    """No I2C device answered (``Status.I2C_NACK``)."""

    status = Status.I2C_NACK


class I2CUnknownStatusError(Error, OSError):
    """The I2C transfer ended in an unknown state (``Status.I2C_UNKNOWN_STATUS``)."""

    status = Status.I2C_UNKNOWN_STATUS


class UnsupportedFeatureError(Error, NotImplementedError):
    """The board lacks the feature (``Status.UNSUPPORTED_FEATURE``)."""

    status = Status.UNSUPPORTED_FEATURE


class FIFOUnderflowError(Error, OSError):
    """A read asked for more than the design had queued (``Status.FIFO_UNDERFLOW``)."""

    status = Status.FIFO_UNDERFLOW


class FIFOOverflowError(Error, OSError):
    """A write did not fit the design's queue (``Status.FIFO_OVERFLOW``)."""

    status = Status.FIFO_OVERFLOW


class DataAlignmentError(Error, ValueError):
    """The length is not a multiple the transfer needs (``Status.DATA_ALIGNMENT_ERROR``)."""

    status = Status.DATA_ALIGNMENT_ERROR


class InvalidResetProfileError(Error, ValueError):
    """The reset profile is not valid or was never stored (``Status.INVALID_RESET_PROFILE``)."""

    status = Status.INVALID_RESET_PROFILE


class InvalidParameterError(Error, ValueError):
    """An argument is outside what the library accepts (``Status.INVALID_PARAMETER``)."""

    status = Status.INVALID_PARAMETER


class ScriptError(FailedError):
    """A Lua script failed to load or to run; ``message`` is Lua's own text."""


class ConnectionLostError(Error, ConnectionError):
    """The connection to a board server was lost during a call (``Status.COMMUNICATION_ERROR``).

    A write, pipe transfer, trigger or flash operation cut off this way may have taken effect
    in part; reads that change nothing are retried before this is raised.
    """

    status = Status.COMMUNICATION_ERROR


class SessionLostError(Error, ConnectionError):
    """The board server no longer knows the session (closed by its creator, its lease expired,
    or the server restarted) (``Status.DEVICE_NOT_OPEN``)."""

    status = Status.DEVICE_NOT_OPEN


class BoardBusyError(Error, RuntimeError):
    """The board is held by another session, or reserved by another client (``Status.FAILED``);
    ``session`` names the holder's session."""

    session: str
    _arguments = Error._arguments + ("session",)

    def __init__(self, message: str, code: Optional[int] = None, operation: str = "", session: str = "") -> None:
        """The error of a board held by another session, ``session``."""
        super().__init__(message, code, operation)
        self.session = _text(session, "session", type(self))


# the class of each failure status: the class that names it as its status
_BY_STATUS: Dict[int, Type[Error]] = {cls.status: cls for cls in (
    FailedError, TimeoutError, DoneNotHighError, TransferError, CommunicationError, InvalidBitstreamError, FileError,
    DeviceNotOpenError, InvalidEndpointError, InvalidBlockSizeError, I2CRestrictedAddressError, I2CBitError,
    I2CNackError, I2CUnknownStatusError, UnsupportedFeatureError, FIFOUnderflowError, FIFOOverflowError,
    DataAlignmentError, InvalidResetProfileError, InvalidParameterError)}


def error_class(code: int) -> Type[Error]:
    """The exception class of a failure status (``Error`` itself for a status without a name)."""
    return _BY_STATUS.get(code, Error)


def failure(operation: str, code: int, device: object = None, message: Optional[str] = None,
            cls: Optional[Type[Error]] = None) -> Error:
    """The exception for a failed library operation, logged at debug level.

    The message is ``message`` when given, else the device's last error message when the call had
    a device, else the library's text for the status; a message that begins with the operation
    ("ReadFromPipeOut: Failed ...") loses that beginning, which ``str(error)`` shows once.
    """
    if message is None and device is not None:
        try:
            message = _hx.hxCDrovel_GetLastErrorMessage(device)
        except TypeError:  # the device object is gone
            message = None
    if not message:
        message = _hx.hxCDrovel_GetErrorString(code) or "status %d" % code
    elif operation and message.startswith(operation + ": "):
        message = message[len(operation) + 2:]
    error = (cls or error_class(code))(message, code, operation)
    logger.debug("raising %s: %s", type(error).__name__, error)
    return error


for _cls in [Error] + [c for c in _BY_STATUS.values()] + [BoardNotFoundError, ScriptError, ConnectionLostError,
                                                          SessionLostError, BoardBusyError]:
    _cls.__module__ = "hx"
del _cls
