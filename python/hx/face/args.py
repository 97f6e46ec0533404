"""Argument checks of the PEP 8 face: errors name the method and the parameter, never a C++ type.

The checks run before a call where the library would not tell what was wrong, and after a flat
function refused an argument (so the common call pays nothing for them).
"""

import math
import operator
import os
import sys
from typing import Any, Optional, cast

from .._native import BUFFER_LIMIT, LIBRARY_BUFFER_LIMIT, UNSIGNED_BUFFER_LIMIT
from ..compat.types import ArrayInterface, Buffer, BufferLike, PathLike, SupportsIndex
from .endpoints import EndpointRange
from .errors import Error, InvalidEndpointError, failure

__all__ = ["Buffer", "BufferLike", "ArrayInterface", "SupportsIndex", "PathLike", "index", "ranged", "uint32", "int32",
           "text", "path", "buffer_error", "view_of", "endpoint_error", "status_of", "timeout_ms", "words_view", "INT32",
           "UINT32", "BUFFER_LIMIT", "UNSIGNED_BUFFER_LIMIT", "LIBRARY_BUFFER_LIMIT"]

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
    """``value`` as an exact str (a str subclass such as ``hx.Realm`` gives its text). The library
    takes texts as C strings, so a null character, which would end one early, is refused."""
    if not isinstance(value, str):
        raise TypeError("%s(): %s must be a str, not %s" % (function, name, type(value).__name__))
    return _without_null(str.__str__(value), name, function)


def path(value: Any, name: str, function: str) -> str:
    """A file path from a str, bytes or ``os.PathLike`` object (without a null character)."""
    try:
        result = os.fspath(value)
    except TypeError:
        raise TypeError("%s(): %s must be a path (str or os.PathLike), not %s"
                        % (function, name, type(value).__name__)) from None
    return _without_null(os.fsdecode(result), name, function)


def _without_null(value: str, name: str, function: str) -> str:
    # the library's texts are UTF-8 C strings: no null character, nothing UTF-8 cannot encode (a
    # lone surrogate, what surrogateescape makes of a byte that is no UTF-8)
    if "\0" in value:
        raise ValueError("%s(): %s must not hold a null character" % (function, name))
    if not value.isascii():
        try:
            value.encode("utf-8")
        except UnicodeEncodeError as error:
            raise ValueError("%s(): %s must be text that UTF-8 can encode, and %r at %d is not"
                             % (function, name, value[error.start], error.start)) from None
    return value


def view_of(value: BufferLike) -> memoryview:
    """A memoryview of any buffer (numpy arrays included)."""
    return memoryview(cast(Buffer, value))


def buffer_error(function: str, name: str, value: Any, writable: bool, limit: int = BUFFER_LIMIT) -> Optional[Exception]:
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
        if writable and _holds_objects(view.format):
            return TypeError("%s(): %s must be a buffer of bytes or numbers, and this %s holds Python objects"
                             % (function, name, type(value).__name__))
        if not view.c_contiguous:
            return ValueError("%s(): %s must be C-contiguous" % (function, name))
        if view.nbytes > limit:
            return ValueError("%s(): %s holds %d bytes; the library takes at most %d"
                              % (function, name, view.nbytes, limit))
    return None


def _holds_objects(format: str) -> bool:
    """Whether a struct-module format names Python objects ("O" outside the field names between
    colons): the binding never writes into such a buffer."""
    return "O" in "".join(format.split(":")[::2])


def endpoint_error(operation: str, endpoint: int, endpoints: EndpointRange) -> Error:
    """The failure of an endpoint outside its documented range (for calls without a status)."""
    return failure(operation, -9, message="%s endpoints are %s, not %s"
                   % (endpoints.kind, endpoints.span, hex(endpoint) if isinstance(endpoint, int) else endpoint),
                   cls=InvalidEndpointError)


def status_of(error: RuntimeError) -> Optional[int]:
    """The status a class-layer failure carries (the ``status`` the native side gives the
    RuntimeError it raises, "Error <status>" for most), else None: an error without one is no
    status of the library."""
    status = getattr(error, "status", None)
    return status if type(status) is int else None


def timeout_ms(seconds: Any, name: str) -> int:
    """A time-out in seconds (None: no limit) as the library's milliseconds (0: no limit), rounded
    up to a whole millisecond, at least one; ``name`` names it in the messages."""
    if seconds is None:
        return 0
    if isinstance(seconds, bool) or not hasattr(type(seconds), "__index__") and not hasattr(type(seconds), "__float__"):
        raise TypeError("%s must be a number of seconds or None, not %s" % (name, type(seconds).__name__))
    value = float(operator.index(seconds)) if hasattr(type(seconds), "__index__") else float(seconds)
    if math.isnan(value) or value < 0:
        raise ValueError("%s must be 0 seconds or more (None: no limit), not %r" % (name, seconds))
    if value == math.inf:
        return 0
    # whole milliseconds, up from what the float means (1.1 s is 1100 ms, not 1101)
    milliseconds = max(1, math.ceil(round(value * 1000, 6))) if value <= INT32[1] / 1000 else -1
    if not 0 < milliseconds <= INT32[1]:
        raise ValueError("%s must be at most %.3f seconds (None: no limit), not %r"
                         % (name, INT32[1] / 1000, seconds))
    return milliseconds


# The formats of 32-bit unsigned items in this machine's byte order ("I", "=I", "<I" on a little-endian one, ...)
_WORD_FORMATS = frozenset(prefix + code for prefix in ("", "@", "=", "<" if sys.byteorder == "little" else ">")
                          for code in ("I", "L"))


def words_view(out: object, count: int, function: str) -> memoryview:
    """``out`` as a flat memoryview of ``count`` 32-bit unsigned items, or the error in this layer's terms."""
    problem = buffer_error(function, "out", out, writable=True, limit=sys.maxsize)
    if problem is not None:
        raise problem
    with memoryview(out) as view:  # type: ignore[arg-type]
        if view.format not in _WORD_FORMATS or view.itemsize != 4:
            raise TypeError("%s(): out must hold 32-bit unsigned items (numpy uint32, array.array('I')), not format %r"
                            % (function, view.format))
        if view.nbytes != 4 * count:
            raise ValueError("%s(): out holds %d items for %d addresses" % (function, view.nbytes // 4, count))
        return view.cast("B").cast("I")
