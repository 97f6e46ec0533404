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
from typing import Dict, Optional, Tuple, Type

import _hx

from .enums import Status

__all__ = ["Error", "FailedError", "TimeoutError", "DoneNotHighError", "TransferError", "CommunicationError",
           "InvalidBitstreamError", "FileError", "DeviceNotOpenError", "InvalidEndpointError",
           "InvalidBlockSizeError", "I2CRestrictedAddressError", "I2CBitError", "I2CNackError",
           "I2CUnknownStatusError", "UnsupportedFeatureError", "FIFOUnderflowError", "FIFOOverflowError",
           "DataAlignmentError", "InvalidResetProfileError", "InvalidParameterError", "ScriptError",
           "ConnectionLostError", "SessionLostError", "BoardBusyError"]

logger = logging.getLogger("hx")

# The library's spelling of each status, the alias of its member (``Status.DeviceNotOpen``)
_LIBRARY_NAMES: Dict[int, str] = {int(member): name for name, member in Status.__members__.items()
                                  if name != member.name}


class Error(Exception):
    """A failure reported by the device library.

    ``code`` is the status (an int, ``hx.Status`` when named), ``name`` its name, ``message`` the
    library's own text for this failure and ``operation`` the library operation that failed.
    """

    code: int
    message: str
    operation: str

    def __init__(self, message: str, code: int = Status.FAILED, operation: str = "") -> None:
        super().__init__(message)
        self.message = message
        self.code = Status(code)
        self.operation = operation

    @property
    def name(self) -> str:
        """The library's name of the status, for example ``"DeviceNotOpen"`` (the spelling of its
        constant ``hxCDrovel_DeviceNotOpen``; ``code.name`` is the enumeration's, ``"DEVICE_NOT_OPEN"``)."""
        return _LIBRARY_NAMES.get(int(self.code), Status(self.code).name)

    def __str__(self) -> str:
        text = self.message
        if self.operation and not text.startswith(self.operation + ":"):
            text = "%s: %s" % (self.operation, text)
        return "%s [%d]" % (text, self.code)

    def __repr__(self) -> str:
        return "%s(%r, %d, %r)" % (type(self).__name__, self.message, self.code, self.operation)

    def __reduce__(self) -> Tuple[type, Tuple[str, int, str]]:
        return (type(self), (self.message, int(self.code), self.operation))


class FailedError(Error, RuntimeError):
    """The library's general failure (``Status.FAILED``)."""


class TimeoutError(Error, builtins.TimeoutError):
    """A transfer did not finish in time (``Status.TIMEOUT``)."""


class DoneNotHighError(Error, RuntimeError):
    """The FPGA did not report its configuration done (``Status.DONE_NOT_HIGH``)."""


class TransferError(Error, OSError):
    """A transfer failed on its way (``Status.TRANSFER_ERROR``)."""


class CommunicationError(Error, ConnectionError):
    """The board could not be reached (``Status.COMMUNICATION_ERROR``)."""


class InvalidBitstreamError(Error, ValueError):
    """The configuration data is no design for this board (``Status.INVALID_BITSTREAM``)."""


class FileError(Error, OSError):
    """A configuration file could not be read (``Status.FILE_ERROR``)."""


class DeviceNotOpenError(Error, ConnectionError):
    """No board is open, or no board has the serial asked for (``Status.DEVICE_NOT_OPEN``)."""


class InvalidEndpointError(Error, ValueError):
    """The endpoint address is none of its kind (``Status.INVALID_ENDPOINT``)."""


class InvalidBlockSizeError(Error, ValueError):
    """The block size does not suit the block pipe (``Status.INVALID_BLOCK_SIZE``)."""


class I2CRestrictedAddressError(Error, ValueError):
    """The I2C address is reserved (``Status.I2C_RESTRICTED_ADDRESS``)."""


class I2CBitError(Error, OSError):
    """A bit error on the I2C bus (``Status.I2C_BIT_ERROR``)."""


class I2CNackError(Error, OSError):
    """No I2C device answered (``Status.I2C_NACK``)."""


class I2CUnknownStatusError(Error, OSError):
    """The I2C transfer ended in an unknown state (``Status.I2C_UNKNOWN_STATUS``)."""


class UnsupportedFeatureError(Error, NotImplementedError):
    """The board lacks the feature (``Status.UNSUPPORTED_FEATURE``)."""


class FIFOUnderflowError(Error, OSError):
    """A read asked for more than the design had queued (``Status.FIFO_UNDERFLOW``)."""


class FIFOOverflowError(Error, OSError):
    """A write did not fit the design's queue (``Status.FIFO_OVERFLOW``)."""


class DataAlignmentError(Error, ValueError):
    """The length is not a multiple the transfer needs (``Status.DATA_ALIGNMENT_ERROR``)."""


class InvalidResetProfileError(Error, ValueError):
    """The reset profile is not valid or was never stored (``Status.INVALID_RESET_PROFILE``)."""


class InvalidParameterError(Error, ValueError):
    """An argument is outside what the library accepts (``Status.INVALID_PARAMETER``)."""


class ScriptError(FailedError):
    """A Lua script failed to load or to run; ``message`` is Lua's own text."""


class ConnectionLostError(Error, ConnectionError):
    """The connection to a board server was lost during a call (``Status.CommunicationError``).

    A write, pipe transfer, trigger or flash operation cut off this way may have taken effect
    in part; reads that change nothing are retried before this is raised.
    """

    def __init__(self, message: str, code: int = Status.CommunicationError, operation: str = "") -> None:
        super().__init__(message, code, operation)


class SessionLostError(Error, ConnectionError):
    """The board server no longer knows the session (closed by its creator, its lease expired,
    or the server restarted) (``Status.DeviceNotOpen``)."""

    def __init__(self, message: str, code: int = Status.DeviceNotOpen, operation: str = "") -> None:
        super().__init__(message, code, operation)


class BoardBusyError(Error, RuntimeError):
    """The board is held by another session, or reserved by another client (``Status.Failed``);
    ``session`` names the holder's session."""

    session: str

    def __init__(self, message: str, code: int = Status.Failed, operation: str = "", session: str = "") -> None:
        super().__init__(message, code, operation)
        self.session = session

    def __reduce__(self) -> Tuple[type, Tuple[str, int, str, str]]:  # type: ignore[override]
        return (type(self), (self.message, int(self.code), self.operation, self.session))


_BY_STATUS: Dict[int, Type[Error]] = {
    Status.FAILED: FailedError, Status.TIMEOUT: TimeoutError, Status.DONE_NOT_HIGH: DoneNotHighError,
    Status.TRANSFER_ERROR: TransferError, Status.COMMUNICATION_ERROR: CommunicationError,
    Status.INVALID_BITSTREAM: InvalidBitstreamError, Status.FILE_ERROR: FileError,
    Status.DEVICE_NOT_OPEN: DeviceNotOpenError, Status.INVALID_ENDPOINT: InvalidEndpointError,
    Status.INVALID_BLOCK_SIZE: InvalidBlockSizeError, Status.I2C_RESTRICTED_ADDRESS: I2CRestrictedAddressError,
    Status.I2C_BIT_ERROR: I2CBitError, Status.I2C_NACK: I2CNackError, Status.I2C_UNKNOWN_STATUS: I2CUnknownStatusError,
    Status.UNSUPPORTED_FEATURE: UnsupportedFeatureError, Status.FIFO_UNDERFLOW: FIFOUnderflowError,
    Status.FIFO_OVERFLOW: FIFOOverflowError, Status.DATA_ALIGNMENT_ERROR: DataAlignmentError,
    Status.INVALID_RESET_PROFILE: InvalidResetProfileError, Status.INVALID_PARAMETER: InvalidParameterError,
}


def error_class(code: int) -> Type[Error]:
    """The exception class of a failure status (``Error`` itself for a status without a name)."""
    return _BY_STATUS.get(code, Error)


def failure(operation: str, code: int, device: object = None, message: Optional[str] = None,
            cls: Optional[Type[Error]] = None) -> Error:
    """The exception for a failed library operation, logged at debug level.

    The message is ``message`` when given, else the device's last error message when the call had
    a device, else the library's text for the status.
    """
    if message is None and device is not None:
        message = _hx.hxCDrovel_GetLastErrorMessage(device)
    if not message:
        message = _hx.hxCDrovel_GetErrorString(code) or "status %d" % code
    error = (cls or error_class(code))(message, code, operation)
    logger.debug("raising %s: %s", type(error).__name__, error)
    return error


for _cls in [Error] + [c for c in _BY_STATUS.values()] + [ScriptError, ConnectionLostError, SessionLostError,
                                                          BoardBusyError]:
    _cls.__module__ = "hx"
del _cls
