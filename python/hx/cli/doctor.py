"""The ``doctor`` command: what this installation is made of, for a report of a problem: the
package and the interpreter, which device library is loaded from where and its version, whether it
has a Lua script engine, and the boards of each realm."""

import argparse
import ctypes
import os
import platform
import sys
from typing import Any, Dict, List, Optional

from .._version import __version__
from ..compat import GetAPIVersionString
from ..face import Error, Realm, UnsupportedFeatureError, boards
from ..face import open as open_board
from .io import emit
from .options import Options, command

__all__ = ["add_commands", "loaded_library"]

# A function every device library exports: the file that defines it is the library loaded.
_LIBRARY_FUNCTION = "hxDrovel_GetAPIVersionString"


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]


def loaded_library() -> Optional[str]:
    """The path of the device library this process has loaded (the file that defines its
    functions, found through the extension that links it), or None when it cannot be told."""
    extension = sys.modules.get("_hx")
    path = getattr(extension, "__file__", None)
    if not path:
        return None
    try:
        function = getattr(ctypes.CDLL(path), _LIBRARY_FUNCTION)  # the extension is loaded: the same object
        dladdr = ctypes.CDLL(None).dladdr
        dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
        info = _DlInfo()
        if not dladdr(ctypes.cast(function, ctypes.c_void_p), ctypes.byref(info)) or not info.dli_fname:
            return None
    except (OSError, AttributeError):
        return None
    return os.path.realpath(os.fsdecode(info.dli_fname))


def _lua(serial: Optional[str]) -> Optional[bool]:
    """Whether the library's boards run Lua scripts: tried on a board; None with no board."""
    if serial is None:
        return None
    try:
        with open_board(serial) as board:
            board.lua()
    except UnsupportedFeatureError:
        return False
    except Error:
        return None
    return True


def _doctor(args: argparse.Namespace) -> int:
    realms: Dict[str, Any] = {}
    names: List[str] = [realm.value for realm in Realm]
    if args.realm is not None and args.realm not in names:
        names.append(args.realm)
    first: Optional[str] = None
    for name in names:
        try:
            found = [info.serial for info in boards(name)]
        except Error as error:
            realms[name] = {"error": str(error)}
            continue
        realms[name] = {"boards": found}
        if first is None and found and "://" not in name:
            first = found[0]
    package = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    lua = _lua(first)
    data: Dict[str, Any] = {
        "hx": {"version": __version__, "path": package},
        "python": {"version": platform.python_version(), "implementation": platform.python_implementation(),
                   "executable": sys.executable},
        "library": {"version": GetAPIVersionString(), "path": loaded_library()},
        "lua": lua,
        "realms": realms,
    }
    lines = ["hx        %s (%s)" % (__version__, package),
             "Python    %s %s (%s)" % (data["python"]["implementation"], data["python"]["version"], sys.executable),
             "library   %s, %s" % (data["library"]["version"], data["library"]["path"] or "loaded from a place "
                                                                                        "this system does not tell"),
             "Lua       %s" % {True: "yes", False: "no (the library has no script engine)",
                               None: "unknown (no board to try it on)"}[lua]]
    for name, found in realms.items():
        if "error" in found:
            lines.append("realm %-6s %s" % (name, found["error"]))
        else:
            count = len(found["boards"])
            lines.append("realm %-6s %d board%s%s" % (name, count, "" if count == 1 else "s",
                                                      ": " + ", ".join(found["boards"]) if count else ""))
    emit(args, "\n".join(lines), data)
    return 0


def add_commands(commands: Any, options: Options) -> None:
    command(commands, "doctor", "describe this installation: package, Python, device library, Lua, boards", _doctor,
            [options.realm, options.json],
            epilog="For a report of a problem. --realm adds a realm (a board server's) to the library's own.")
