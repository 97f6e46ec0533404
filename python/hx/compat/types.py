"""The typing names of arguments that both faces take: buffers, paths and int-like objects."""

import os
import sys
from typing import TYPE_CHECKING, Any, Union

if sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    from typing_extensions import Buffer

if sys.version_info >= (3, 8):
    from typing import Protocol, SupportsIndex
else:
    from typing_extensions import Protocol, SupportsIndex

__all__ = ["Buffer", "BufferLike", "ArrayInterface", "SupportsIndex", "PathLike"]


class ArrayInterface(Protocol):
    """An object with numpy's array interface (numpy arrays: their typing names their buffer only
    from Python 3.12 on)."""

    @property
    def __array_interface__(self) -> Any: ...


# Any C-contiguous buffer: bytes, bytearray, memoryview, array.array, numpy arrays, ...
BufferLike = Union[Buffer, ArrayInterface]

# A file system path: a str or an os.PathLike of str (os.PathLike takes its parameter from 3.9 on;
# before, signatures show it without)
if TYPE_CHECKING or sys.version_info >= (3, 9):
    PathLike = Union[str, os.PathLike[str]]
else:
    PathLike = Union[str, os.PathLike]
