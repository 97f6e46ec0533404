"""The hostile values every mode draws its arguments from.

Plain values (boundary ints, odd floats and strings), buffers of every awkward kind (object arrays,
odd strides, read-only, released memoryviews, huge and negative sizes, formats naming Python
objects), objects whose ``__index__``, ``__fspath__``, ``__iter__``, ``__len__`` or ``__eq__`` raise,
and callables that raise or reach back into the board while a call runs.
"""

import array
import ctypes
import mmap
import os


class Hostile(Exception):
    """Raised by the fuzzer's own hostile objects: it belongs to the caller, and passing it on
    unchanged is the expected outcome."""


class Index:
    """An int-like object: ``__index__`` gives ``value``."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        return "Index(%r)" % (self.value,)


class RaisingIndex:
    def __index__(self):
        raise Hostile("__index__")

    def __repr__(self):
        return "RaisingIndex()"


class WrongIndex:
    """``__index__`` returns a str: the interpreter's own TypeError."""

    def __index__(self):
        return "7"

    def __repr__(self):
        return "WrongIndex()"


class IntWithRaisingIndex(int):
    """An int subclass whose ``__index__`` raises (the exact int path must not call it, others may)."""

    def __index__(self):
        raise Hostile("int subclass __index__")


class Path:
    """An os.PathLike object."""

    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value

    def __repr__(self):
        return "Path(%r)" % (self.value,)


class RaisingPath:
    def __fspath__(self):
        raise Hostile("__fspath__")

    def __repr__(self):
        return "RaisingPath()"


class RaisingIterable:
    """Yields ``count`` items of ``item`` and then raises."""

    def __init__(self, item=0, count=1):
        self.item, self.count = item, count

    def __iter__(self):
        for _ in range(self.count):
            yield self.item
        raise Hostile("__iter__")

    def __repr__(self):
        return "RaisingIterable(%r, %d)" % (self.item, self.count)


class RaisingLength:
    def __len__(self):
        raise Hostile("__len__")

    def __iter__(self):
        return iter(())

    def __getitem__(self, i):
        raise Hostile("__getitem__")


class RaisingEquality:
    def __eq__(self, other):
        raise Hostile("__eq__")

    __hash__ = object.__hash__


class RaisingText(str):
    """A str subclass whose ``__str__`` and ``__eq__`` raise (the face must take its exact text)."""

    def __str__(self):
        raise Hostile("__str__")

    def __eq__(self, other):
        raise Hostile("str __eq__")

    __hash__ = str.__hash__


class RaisingBool:
    def __bool__(self):
        raise Hostile("__bool__")


class Mapping:
    """A mapping whose items() raises."""

    def keys(self):
        return [1]

    def __getitem__(self, key):
        raise Hostile("mapping __getitem__")

    def items(self):
        raise Hostile("items")


def raising_callable(*args, **kwargs):
    raise Hostile("callback")


def interrupting_callable(*args, **kwargs):
    raise KeyboardInterrupt


INTS = [0, 1, -1, 2, 3, 4, 7, 8, 16, 0x1F, 0x20, 0x3F, 0x40, 0x5F, 0x60, 0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xA1,
        0xA2, 0xBF, 0xC0, 255, 256, 1023, 1024, 4096, 65536, 1 << 20, (1 << 20) + 1, 2 ** 31 - 1, 2 ** 31,
        -2 ** 31, -2 ** 31 - 1, 2 ** 32 - 1, 2 ** 32, 2 ** 63 - 1, 2 ** 63, -2 ** 63, -2 ** 63 - 1, 2 ** 64 - 1,
        2 ** 64, 10 ** 30, -10 ** 30, 4294967294, 3188292669, -1106674627, True, False]
FLOATS = [0.0, -0.0, 1.5, -2.5, 48.0, 1e300, -1e308, float("inf"), float("-inf"), float("nan"), 5e-324]
TEXTS = ["", "a", "ab", "\x00", "a\x00b", "x\x00", "\u00e9", "\udcff", "\ud800x", "x" * 33, "y" * 300,
         "SIMA000001", "SIMB000002", "TEST0001", "local", "test", "nowhere", "f", "echo", "HXSIMBIT",
         "/nonexistent/path", "/dev/null", "/", "\U0001f600", "%s%n", "{0}", "0x20"]
SCRIPTS = ["function f(...) return ... end", "function echo(...) return ... end", "return 1", "error('hostile')",
           "function f() return {} end", "function f() return nil end", "function f() error('x') end", "@@@",
           "function g(a) return #a end", "function h() return device end"]


def int_likes():
    values = [Index(0xA0), Index(0x20), Index(2 ** 64), Index(-1), RaisingIndex(), WrongIndex(),
              IntWithRaisingIndex(0x80), IntWithRaisingIndex(3)]
    try:
        import numpy
    except ImportError:
        return values
    return values + [numpy.int64(0xA0), numpy.uint8(0x20), numpy.int32(-1), numpy.uint64(2 ** 64 - 1),
                     numpy.bool_(True), numpy.float64(1.0)]


def paths():
    return [Path("/nonexistent/design.bit"), Path(b"/nonexistent"), Path(b"\xff\xfe"), Path(5), RaisingPath(),
            Path("/dev/null"), Path("a\x00b"), b"/nonexistent", b"\xff/x"]


def released():
    view = memoryview(bytearray(16))
    view.release()
    return view


def huge_mapping():
    """A readable and writable contiguous buffer past 2^31 bytes, its pages never touched unless
    something writes into it (or None where it cannot be mapped)."""
    try:
        return mmap.mmap(-1, 2 ** 31 + 16, flags=mmap.MAP_PRIVATE | getattr(mmap, "MAP_NORESERVE", 0))
    except (OSError, ValueError, OverflowError):
        return None


# Buffers whose elements are Python objects, with the bytes of their pointers as they were made.
_OBJECT_BUFFERS = []


def _guarded(value, address, size):
    _OBJECT_BUFFERS.append((value, address, ctypes.string_at(address, size)))
    return value


def object_buffers_written():
    """The buffers of Python objects whose pointers something overwrote since they were made, each
    put back as it was (so that the finding is named at the call that wrote, and the interpreter
    does not later follow the written bytes as pointers)."""
    written = []
    for value, address, raw in _OBJECT_BUFFERS:
        if ctypes.string_at(address, len(raw)) != raw:
            ctypes.memmove(address, raw, len(raw))
            written.append(value)
    return written


def buffers():
    """Buffers of every kind a caller can pass, the awkward ones included."""
    values = [bytearray(), bytearray(4), bytearray(16), bytearray(17), bytearray(b"HXSIMBIT" + bytes(8)),
              bytearray(1024), bytearray(1 << 16), b"", b"abcd", b"HXSIMBIT1234", bytes(16), bytes(1 << 16),
              memoryview(bytearray(16)), memoryview(b"12345678"), memoryview(bytearray(16)).toreadonly(),
              memoryview(bytearray(64))[::2], memoryview(bytearray(64))[::-1], memoryview(bytearray(64))[3:7],
              memoryview(bytearray(64)).cast("I"), memoryview(bytearray(64)).cast("B", (8, 8)),
              memoryview(bytearray(64)).cast("B", (8, 8))[::2],
              array.array("I", [1, 2, 3, 4]), array.array("b"), array.array("d", [1.0, 2.0]), array.array("u", "ab"),
              (ctypes.c_char * 16)(), (ctypes.c_uint32 * 4)()]
    objects = (ctypes.py_object * 4)(*[object() for _ in range(4)])
    values.append(_guarded(objects, ctypes.addressof(objects), ctypes.sizeof(objects)))
    try:
        import numpy
    except ImportError:
        return values
    for made in (numpy.array([object() for _ in range(8)] + [None], dtype=object)[:8],
                  numpy.array([None, "a", 3], dtype=object), numpy.zeros(4, dtype=[("a", "O"), ("b", "i4")])):
        values.append(_guarded(made, made.ctypes.data, made.nbytes))
    values += [
               numpy.zeros(16, dtype=numpy.uint8), numpy.zeros(8, dtype=numpy.uint32),
               numpy.zeros((4, 4), dtype=numpy.uint8), numpy.zeros((4, 4), dtype=numpy.uint8, order="F"),
               numpy.zeros(32, dtype=numpy.uint8)[::2], numpy.zeros(16, dtype=numpy.uint8)[::-1],
               numpy.zeros(16, dtype=numpy.uint16).view(numpy.uint8), numpy.zeros(0, dtype=numpy.uint8),
               numpy.zeros(4, dtype=numpy.complex128), numpy.zeros(2, dtype="U4"), numpy.zeros(2, dtype="M8[s]")]
    readonly = numpy.zeros(16, dtype=numpy.uint8)
    readonly.flags.writeable = False
    values.append(readonly)
    return values


def hostile_objects():
    return [None, object(), (), [], {}, (1, 2), ["a", "b"], [None], [1, "a"], range(3),
            slice(None), slice(1, 3), slice(None, None, -1), slice(0, 0, 0), slice("a", 2), slice(2 ** 70, None),
            1j, type, int, str, RaisingIterable(), RaisingIterable(1, 3), RaisingLength(), RaisingEquality(),
            RaisingText("SIMA000001"), RaisingBool(), Mapping(), raising_callable, interrupting_callable,
            iter([1, 2]), (x for x in [1, 2])]


def plain():
    return INTS + FLOATS + TEXTS + SCRIPTS + int_likes() + paths() + buffers() + hostile_objects()


def buffer_arguments():
    """The buffers, a released memoryview and buffers past 2^31 bytes, for parameters that take a
    buffer. (Not for the general pool: the interpreter's own iteration of a released memoryview
    returns a result with an exception set on some versions, a fault of the interpreter that any
    later call then shows; and iterating a buffer of 2^40 elements, as a parameter that takes any
    iterable does, takes as long as it takes.)"""
    values = buffers() + [released()]
    mapped = huge_mapping()
    if mapped is not None:
        values.append(mapped)
    try:
        import numpy
    except ImportError:
        return values
    return values + [numpy.lib.stride_tricks.as_strided(numpy.zeros(1, dtype=numpy.uint8), shape=(2 ** 40,),
                                                        strides=(0,))]


def design_bytes():
    return b"HXSIMBIT design"


def temporary_design(directory):
    """A design file in ``directory`` (the simulated boards take any file starting HXSIMBIT)."""
    name = os.path.join(directory, "design.bit")
    with open(name, "wb") as f:
        f.write(design_bytes())
    return name
