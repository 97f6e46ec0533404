"""Python interface of the hxDrovel FPGA board library.

Two faces in one package:

- the PEP 8 face (``hx.face``): ``hx.open()`` gives an ``hx.Board`` whose methods raise
  ``hx.Error`` subclasses on failure; ``hx.boards()``, ``hx.watch()``, enumerations such as
  ``hx.Status`` and ``hx.BoardModel``, any buffer and any ``__index__`` int accepted;
- the compatibility classes (``hx.compat``), as programs written for the class layer expect
  them: ``hx.hxCDrovel`` and the records such as ``hx.hxTDeviceInfo``, status codes as ints.
  Every constant of the library is available under its own name (``hx.HX_USBSPEED_SUPER``,
  ``hx.hxCDrovel_Timeout``, ``hx.hxREALM_TEST``).

The namespace shows the face: ``dir(hx)`` and ``hx.__all__`` list the face's names (and the
subpackages), so that completion and ``help(hx)`` are not swamped by the library's constants.
Every compatibility name stays where programs find it: ``hx.hxCDrovel`` and
``hx.HX_PRODUCT_AL100`` are looked up in ``hx.compat`` on first use, and ``from hx import *``
gives the face's names and every compatibility name, as it always did. (A star import leaves
out ``hx.open`` and ``hx.TimeoutError``, which would hide the built-ins of those names.)

Type checkers read the typing of this module from ``__init__.pyi``, generated from the same
names (``tools/generate.py``).

Opens, closes, configurations and every raised failure are logged at debug level through
``logging.getLogger("hx")``.
"""

from ._loading import load_extension as _load_extension

_load_extension()  # a clear ImportError when the device library is missing

import sys as _sys  # noqa: E402
import typing as _typing  # noqa: E402

from . import compat, face  # noqa: E402
from ._version import __version__  # noqa: E402,F401
from .face import *  # noqa: E402,F401,F403

# Realms named by a scheme ("grpc://host:port") are served by a provider that the roof registers
# with hx.face.realms.register_scheme, as a loader, so that nothing of it is imported before a
# program reaches such a realm: the board servers' realms go to hx.remote (and grpc).


def _remote() -> _typing.Any:
    import importlib

    return importlib.import_module("hx.remote")


for _scheme in ("grpc", "grpcs", "unix"):
    face.realms.register_scheme(_scheme, _remote)
del _scheme

_HIDING_BUILTINS = ("open", "TimeoutError")
_FACE: _typing.List[str] = [name for name in face.__all__ if name not in _HIDING_BUILTINS]
_COMPAT = frozenset(compat.__all__)
_STAR: _typing.List[str] = _FACE + [name for name in compat.__all__ if name not in _FACE]

def __getattr__(name: str) -> _typing.Any:
    """The compatibility names, from ``hx.compat`` on first use; ``__all__``, the face's names
    (or, to a star import, the face's and the compatibility names)."""
    if name == "__all__":
        return list(_STAR) if _star_import(_sys._getframe(1)) else list(_FACE)
    if name not in _COMPAT:
        raise AttributeError("module 'hx' has no attribute %r" % name)
    value = getattr(compat, name)
    globals()[name] = value  # later lookups find it at once; dir() still shows the face only
    return value


def __dir__() -> _typing.List[str]:
    return sorted(set(globals()) - _COMPAT)


def _star_import(frame: _typing.Any) -> bool:
    """True when ``frame`` is executing ``from hx import *`` (the instruction that asked for
    ``__all__``): IMPORT_STAR up to Python 3.11, the intrinsic call for it from 3.12 on. On an
    interpreter with neither, every request counts as a star import, so that programs keep
    working and only ``hx.__all__`` shows more."""
    import opcode

    code, at = frame.f_code.co_code, frame.f_lasti
    star, intrinsic = opcode.opmap.get("IMPORT_STAR"), opcode.opmap.get("CALL_INTRINSIC_1")
    if star is None and intrinsic is None:
        return True
    if not 0 <= at < len(code) - 1:
        return False
    if code[at] == star:
        return True
    intrinsics = list(getattr(opcode, "_intrinsic_1_descs", ()))
    star_intrinsic = intrinsics.index("INTRINSIC_IMPORT_STAR") if "INTRINSIC_IMPORT_STAR" in intrinsics else 2
    return code[at] == intrinsic and code[at + 1] == star_intrinsic
