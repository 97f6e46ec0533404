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
           "DataAlignmentError", "InvalidResetProfileError", "InvalidParameterError", "ScriptError"]

logger = logging.getLogger("hx")


def _field(value: Any, name: str, cls: type) -> str:
    if not isinstance(value, str):
        raise TypeError("%s(): %s must be a str, not %s" % (cls.__name__, name, type(value).__name__))
    return str.__str__(value)


class Error(Exception):
    """A failure reported by the device library.

    ``code`` is the status (an ``hx.Status``; a status no member names still converts), ``name``
    its name, ``message`` the library's own text for this failure (without the operation) and
    ``operation`` the library operation that failed. ``str(error)`` joins them:
    ``ReadFromPipeOut: Failed (no FPGA design loaded) [-1]``.

    Built by hand, an error takes its class's status unless ``code`` names another:
    ``hx.TimeoutError("took too long").code`` is ``hx.Status.Timeout``.
    """

    status: ClassVar[Status] = Status.Failed
    """The status of this class's failures, the ``code`` of an error made without one."""

    code: Status
    message: str
    operation: str

    def __init__(self, message: str, code: Optional[int] = None, operation: str = "") -> None:
        message = _field(message, "message", type(self))
        operation = _field(operation, "operation", type(self))
        status = type(self).status if code is None else _status(code, type(self))
        super().__init__(message)
        self.message = message
        self.code = status
        self.operation = operation

    @property
    def name(self) -> str:
        """The status name, for example ``"DeviceNotOpen"``."""
        return self.code.name

    def __str__(self) -> str:
        text = self.message
        if self.operation and not text.startswith(self.operation + ":"):
            text = "%s: %s" % (self.operation, text)
        return "%s [%d]" % (text, self.code)

    def __repr__(self) -> str:
        return "%s(%r, %d, %r)" % (type(self).__name__, self.message, self.code, self.operation)

    def __reduce__(self) -> Tuple[Any, ...]:
        # the attributes a program added (notes, for one) travel as the state
        extra = {name: value for name, value in vars(self).items() if name not in _FIELDS}
        return (type(self), self._arguments()) + ((extra,) if extra else ())

    def _arguments(self) -> Tuple[Any, ...]:
        return (self.message, int(self.code), self.operation)

    def __setstate__(self, state: Dict[str, Any]) -> None:
        if not isinstance(state, dict):
            raise TypeError("%s: the state must be a dict, not %s" % (type(self).__name__, type(state).__name__))
        for name, value in state.items():
            if name in ("message", "operation"):
                value = _field(value, name, type(self))
            elif name == "code":
                value = _status(value, type(self))
            elif name in _FIELDS:
                raise ValueError("%s: the state cannot set %r" % (type(self).__name__, name))
            setattr(self, name, value)


# the attributes every error sets from its arguments
_FIELDS = frozenset(["message", "code", "operation", "serials"])


def _status(code: Any, cls: type) -> Status:
    try:
        return Status(operator.index(code))
    except TypeError:
        raise TypeError("%s(): code must be an int status, not %s" % (cls.__name__, type(code).__name__)) from None


class FailedError(Error, RuntimeError):
    """The library's general failure (``Status.Failed``)."""

    status = Status.Failed


class TimeoutError(Error, builtins.TimeoutError):
    """A transfer did not finish in time (``Status.Timeout``)."""

    status = Status.Timeout


class DoneNotHighError(Error, RuntimeError):
    """The FPGA did not report its configuration done (``Status.DoneNotHigh``)."""

    status = Status.DoneNotHigh


class TransferError(Error, OSError):
    """A transfer failed on its way (``Status.TransferError``)."""

    status = Status.TransferError


class CommunicationError(Error, ConnectionError):
    """The board could not be reached (``Status.CommunicationError``)."""

    status = Status.CommunicationError


class InvalidBitstreamError(Error, ValueError):
    """The configuration data is no design for this board (``Status.InvalidBitstream``)."""

    status = Status.InvalidBitstream


class FileError(Error, OSError):
    """A configuration file could not be read (``Status.FileError``)."""

    status = Status.FileError


class DeviceNotOpenError(Error, ConnectionError):
    """No board is open, or no board has the serial asked for (``Status.DeviceNotOpen``)."""

    status = Status.DeviceNotOpen


class BoardNotFoundError(DeviceNotOpenError, LookupError):
    """No board has the serial asked for; ``serials`` are those the realm has (``Status.DeviceNotOpen``)."""

    serials: Tuple[str, ...]

    def __init__(self, message: str, code: Optional[int] = None, operation: str = "",
                 serials: Sequence[str] = ()) -> None:
        super().__init__(message, code, operation)
        if isinstance(serials, str):
            raise TypeError("BoardNotFoundError(): serials must be a sequence of str, not str")
        self.serials = tuple(_field(serial, "serials", type(self)) for serial in serials)

    def _arguments(self) -> Tuple[Any, ...]:
        return (self.message, int(self.code), self.operation, self.serials)


class InvalidEndpointError(Error, ValueError):
    """The endpoint address is none of its kind (``Status.InvalidEndpoint``)."""

    status = Status.InvalidEndpoint


class InvalidBlockSizeError(Error, ValueError):
    """The block size does not suit the block pipe (``Status.InvalidBlockSize``)."""

    status = Status.InvalidBlockSize


class I2CRestrictedAddressError(Error, ValueError):
    """The I2C address is reserved (``Status.I2CRestrictedAddress``)."""

    status = Status.I2CRestrictedAddress


class I2CBitError(Error, OSError):
    """A bit error on the I2C bus (``Status.I2CBitError``)."""

    status = Status.I2CBitError


class I2CNackError(Error, OSError):
    """No I2C device answered (``Status.I2CNack``)."""

    status = Status.I2CNack


class I2CUnknownStatusError(Error, OSError):
    """The I2C transfer ended in an unknown state (``Status.I2CUnknownStatus``)."""

    status = Status.I2CUnknownStatus


class UnsupportedFeatureError(Error, NotImplementedError):
    """The board lacks the feature (``Status.UnsupportedFeature``)."""

    status = Status.UnsupportedFeature


class FIFOUnderflowError(Error, OSError):
    """A read asked for more than the design had queued (``Status.FIFOUnderflow``)."""

    status = Status.FIFOUnderflow


class FIFOOverflowError(Error, OSError):
    """A write did not fit the design's queue (``Status.FIFOOverflow``)."""

    status = Status.FIFOOverflow


class DataAlignmentError(Error, ValueError):
    """The length is not a multiple the transfer needs (``Status.DataAlignmentError``)."""

    status = Status.DataAlignmentError


class InvalidResetProfileError(Error, ValueError):
    """The reset profile is not valid or was never stored (``Status.InvalidResetProfile``)."""

    status = Status.InvalidResetProfile


class InvalidParameterError(Error, ValueError):
    """An argument is outside what the library accepts (``Status.InvalidParameter``)."""

    status = Status.InvalidParameter


class ScriptError(FailedError):
    """A Lua script failed to load or to run; ``message`` is Lua's own text."""


# the class of each failure status: the classes that name it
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
    elif message.startswith(operation + ": ") and operation:
        message = message[len(operation) + 2:]
    error = (cls or error_class(code))(message, code, operation)
    logger.debug("raising %s: %s", type(error).__name__, error)
    return error


for _cls in [Error] + [c for c in _BY_STATUS.values()] + [BoardNotFoundError, ScriptError]:
    _cls.__module__ = "hx"
del _cls
