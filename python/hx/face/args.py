"""Argument checks of the PEP 8 face: errors name the method and the parameter, never a C++ type.

The checks run before a call where the library would not tell what was wrong, and after a flat
function refused an argument (so the common call pays nothing for them).
"""

import operator
import os
import re
from typing import Any, Optional, cast

from ..compat.types import ArrayInterface, Buffer, BufferLike, PathLike, SupportsIndex
from .errors import Error, InvalidEndpointError, failure

__all__ = ["Buffer", "BufferLike", "ArrayInterface", "SupportsIndex", "PathLike", "index", "ranged", "uint32", "int32",
           "text", "path", "buffer_error", "view_of", "endpoint_error", "status_of", "INT32", "UINT32"]

INT32 = (-0x80000000, 0x7FFFFFFF)
UINT32 = (0, 0xFFFFFFFF)


def index(value: Any, name: str, function: str) -> int:
    """``value`` as an int: any object with ``__index__`` (numpy integers, for one)."""
    if type(value) is int:
        return value
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s(): %s must be an integer, not %s" % (function, name, type(value).__name__)) from None


def ranged(value: Any, name: str, function: str, low: int, high: int) -> int:
    number = index(value, name, function)
    if not low <= number <= high:
        raise ValueError("%s(): %s must be from %d to %d, not %d" % (function, name, low, high, number))
    return number


def uint32(value: Any, name: str, function: str) -> int:
    return ranged(value, name, function, *UINT32)


def int32(value: Any, name: str, function: str) -> int:
    return ranged(value, name, function, *INT32)


def text(value: Any, name: str, function: str) -> str:
    """``value`` as an exact str (a str subclass such as ``hx.Realm`` gives its text)."""
    if not isinstance(value, str):
        raise TypeError("%s(): %s must be a str, not %s" % (function, name, type(value).__name__))
    return str.__str__(value)


def path(value: Any, name: str, function: str) -> str:
    """A file path from a str, bytes or ``os.PathLike`` object."""
    try:
        result = os.fspath(value)
    except TypeError:
        raise TypeError("%s(): %s must be a path (str or os.PathLike), not %s"
                        % (function, name, type(value).__name__)) from None
    return os.fsdecode(result)


def view_of(value: BufferLike) -> memoryview:
    """A memoryview of any buffer (numpy arrays included)."""
    return memoryview(cast(Buffer, value))


def buffer_error(function: str, name: str, value: Any, writable: bool, limit: int = 0x7FFFFFFF) -> Optional[Exception]:
    """What is wrong with a buffer argument, or None when nothing is."""
    try:
        view = memoryview(value)
    except TypeError:
        return TypeError("%s(): %s must be a buffer (bytes, bytearray, memoryview, array.array, numpy array, ...), "
                         "not %s" % (function, name, type(value).__name__))
    with view:
        if writable and view.readonly:
            return TypeError("%s(): %s must be a writable buffer, and this %s is read-only"
                             % (function, name, type(value).__name__))
        if not view.c_contiguous:
            return ValueError("%s(): %s must be C-contiguous" % (function, name))
        if view.nbytes > limit:
            return ValueError("%s(): %s holds %d bytes; the library takes at most %d"
                              % (function, name, view.nbytes, limit))
    return None


def endpoint_error(operation: str, endpoint: int, kind: str, low: int, high: int) -> Error:
    """The failure of an endpoint outside its documented range (for calls without a status)."""
    return failure(operation, -9, message="%s endpoints are 0x%02X to 0x%02X, not %s"
                   % (kind, low, high, hex(endpoint) if isinstance(endpoint, int) else endpoint),
                   cls=InvalidEndpointError)


_STATUS_TEXT = re.compile(r"Error (-?\d+)\Z")


def status_of(error: RuntimeError) -> Optional[int]:
    """The status of a class-layer failure raised as RuntimeError "Error <status>", else None."""
    match = _STATUS_TEXT.match(str(error))
    return int(match.group(1)) if match else None
