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
           "DataAlignmentError", "InvalidResetProfileError", "InvalidParameterError", "ScriptError"]

logger = logging.getLogger("hx")


class Error(Exception):
    """A failure reported by the device library.

    ``code`` is the status (an int, ``hx.Status`` when named), ``name`` its name, ``message`` the
    library's own text for this failure and ``operation`` the library operation that failed.
    """

    code: int
    message: str
    operation: str

    def __init__(self, message: str, code: int = Status.Failed, operation: str = "") -> None:
        super().__init__(message)
        self.message = message
        self.code = Status(code)
        self.operation = operation

    @property
    def name(self) -> str:
        """The status name, for example ``"DeviceNotOpen"``."""
        return Status(self.code).name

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
    """The library's general failure (``Status.Failed``)."""


class TimeoutError(Error, builtins.TimeoutError):
    """A transfer did not finish in time (``Status.Timeout``)."""


class DoneNotHighError(Error, RuntimeError):
    """The FPGA did not report its configuration done (``Status.DoneNotHigh``)."""


class TransferError(Error, OSError):
    """A transfer failed on its way (``Status.TransferError``)."""


class CommunicationError(Error, ConnectionError):
    """The board could not be reached (``Status.CommunicationError``)."""


class InvalidBitstreamError(Error, ValueError):
    """The configuration data is no design for this board (``Status.InvalidBitstream``)."""


class FileError(Error, OSError):
    """A configuration file could not be read (``Status.FileError``)."""


class DeviceNotOpenError(Error, ConnectionError):
    """No board is open, or no board has the serial asked for (``Status.DeviceNotOpen``)."""


class InvalidEndpointError(Error, ValueError):
    """The endpoint address is none of its kind (``Status.InvalidEndpoint``)."""


class InvalidBlockSizeError(Error, ValueError):
    """The block size does not suit the block pipe (``Status.InvalidBlockSize``)."""


class I2CRestrictedAddressError(Error, ValueError):
    """The I2C address is reserved (``Status.I2CRestrictedAddress``)."""


class I2CBitError(Error, OSError):
    """A bit error on the I2C bus (``Status.I2CBitError``)."""


class I2CNackError(Error, OSError):
    """No I2C device answered (``Status.I2CNack``)."""


class I2CUnknownStatusError(Error, OSError):
    """The I2C transfer ended in an unknown state (``Status.I2CUnknownStatus``)."""


class UnsupportedFeatureError(Error, NotImplementedError):
    """The board lacks the feature (``Status.UnsupportedFeature``)."""


class FIFOUnderflowError(Error, OSError):
    """A read asked for more than the design had queued (``Status.FIFOUnderflow``)."""


class FIFOOverflowError(Error, OSError):
    """A write did not fit the design's queue (``Status.FIFOOverflow``)."""


class DataAlignmentError(Error, ValueError):
    """The length is not a multiple the transfer needs (``Status.DataAlignmentError``)."""


class InvalidResetProfileError(Error, ValueError):
    """The reset profile is not valid or was never stored (``Status.InvalidResetProfile``)."""


class InvalidParameterError(Error, ValueError):
    """An argument is outside what the library accepts (``Status.InvalidParameter``)."""


class ScriptError(FailedError):
    """A Lua script failed to load or to run; ``message`` is Lua's own text."""


_BY_STATUS: Dict[int, Type[Error]] = {
    Status.Failed: FailedError, Status.Timeout: TimeoutError, Status.DoneNotHigh: DoneNotHighError,
    Status.TransferError: TransferError, Status.CommunicationError: CommunicationError,
    Status.InvalidBitstream: InvalidBitstreamError, Status.FileError: FileError,
    Status.DeviceNotOpen: DeviceNotOpenError, Status.InvalidEndpoint: InvalidEndpointError,
    Status.InvalidBlockSize: InvalidBlockSizeError, Status.I2CRestrictedAddress: I2CRestrictedAddressError,
    Status.I2CBitError: I2CBitError, Status.I2CNack: I2CNackError, Status.I2CUnknownStatus: I2CUnknownStatusError,
    Status.UnsupportedFeature: UnsupportedFeatureError, Status.FIFOUnderflow: FIFOUnderflowError,
    Status.FIFOOverflow: FIFOOverflowError, Status.DataAlignmentError: DataAlignmentError,
    Status.InvalidResetProfile: InvalidResetProfileError, Status.InvalidParameter: InvalidParameterError,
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


for _cls in [Error] + [c for c in _BY_STATUS.values()] + [ScriptError]:
    _cls.__module__ = "hx"
del _cls
