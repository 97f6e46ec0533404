"""Loading the extension ``_hx``: when the device library it links is missing, the ImportError says
which file was looked for, where, and how to build against a library elsewhere.

``_hx`` (at the top of site-packages) finds the device library through its run path: in the
package's library folder ``hx/_lib/`` (where the package installs the simulated library), and for
a build against another implementation (CMake's ``HX_DEVICE_LIBRARY``) also in that library's
directory. The build records what it knows of the device library in ``_device_library.txt`` beside
this module: ``path=`` the path built against ("" for the simulator), ``lua=`` whether it has a
Lua script engine (``yes``, ``no``, or ``unknown`` for another implementation).
"""

import importlib.util
import os
import re
import sys
from types import ModuleType
from typing import Dict, List, Optional

__all__ = ["load_extension", "missing_library_error", "built_against", "has_lua", "library_folder",
           "running_the_command_line"]

DEFAULT_NAME = "libhxdrovel.so"
LIBRARY_FOLDER = "_lib"  # the device library's folder inside this package (CMakeLists.txt installs it)
BUILD_HINT = "pip install . -C cmake.define.HX_DEVICE_LIBRARY=/path/to/libhxdrovel.so"
_MISSING = re.compile(r"^(?P<file>[^:\s][^:]*?): cannot open shared object file")
_HERE = os.path.dirname(os.path.abspath(__file__))


def library_folder() -> str:
    """The package's folder for the device library (the simulated one is installed there)."""
    return os.path.join(_HERE, LIBRARY_FOLDER)


def _build_facts() -> Dict[str, str]:
    facts = {}
    try:
        with open(os.path.join(_HERE, "_device_library.txt"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                facts[key] = value
    except OSError:
        pass
    return facts


def built_against() -> str:
    """The device library this installation was built against: its path, or "" for the simulator."""
    return _build_facts().get("path", "")


def has_lua() -> Optional[bool]:
    """Whether the device library built against has a Lua script engine; None when the build
    cannot know (another implementation than the simulator)."""
    return {"yes": True, "no": False}.get(_build_facts().get("lua", ""))


def _stem(name: str) -> str:
    """A library's name without its version suffixes: libhxdrovel.so.2 -> libhxdrovel."""
    return os.path.basename(name).split(".so", 1)[0]


def missing_library_error(error: BaseException, extension_path: str,
                          device_library: str = "") -> Optional[ImportError]:
    """The ImportError to raise instead of ``error`` (the loader's, importing ``_hx`` from
    ``extension_path``) when the file the loader could not open is the device library built
    against (``device_library``, "" for the simulator); None for any other failure."""
    found = _MISSING.match(str(error))
    if not found:
        return None
    missing = found.group("file")
    expected = os.path.basename(device_library) if device_library else DEFAULT_NAME
    if _stem(missing) != _stem(expected):
        return None
    name = os.path.basename(missing)
    places: List[str] = []
    if device_library:
        places.append("%s (the library hx was built against)" % os.path.join(os.path.dirname(device_library), name))
    places.append("%s (the hx package's library folder)" % os.path.join(library_folder(), name))
    if device_library:
        remedy = ("Put the library back where it was, or build hx against the library where it is now: %s"
                  % BUILD_HINT)
    else:
        remedy = ("Reinstall hx to restore the simulated library, or build hx against a device library "
                  "elsewhere: %s" % BUILD_HINT)
    message = ("hx cannot load the device library %s: _hx (%s) looked for %s, then on LD_LIBRARY_PATH and in the "
               "system's library directories, and found none. %s"
               % (name, extension_path, " and ".join(places), remedy))
    return ImportError(message, name="_hx", path=extension_path)


def load_extension() -> ModuleType:
    """Import ``_hx``, raising the ImportError of ``missing_library_error`` when it applies."""
    try:
        import _hx
    except ImportError as error:
        found = importlib.util.find_spec("_hx")
        origin = found.origin if found is not None and found.origin else "_hx"
        better = missing_library_error(error, origin, built_against())
        if better is None:
            raise
        if running_the_command_line():  # its one line, no traceback, exit code 1
            print("hx: %s" % better, file=sys.stderr)
            raise SystemExit(1) from None
        raise better from error
    return _hx


def _interpreter_arguments() -> List[str]:
    """The interpreter's own command line (``python -m hx ...``)."""
    arguments = getattr(sys, "orig_argv", None)
    if arguments is not None:
        return list(arguments)
    try:
        with open("/proc/self/cmdline", "rb") as f:
            return [os.fsdecode(argument) for argument in f.read().split(b"\0")[:-1]]
    except OSError:
        return []


def running_the_command_line() -> bool:
    """True in a process started as the command line ``hx``: ``python -m hx``, or the console
    script that the package installs (the one whose ``__main__`` imports ``hx.__main__``)."""
    arguments = _interpreter_arguments()
    at = 1
    while at < len(arguments):
        argument = arguments[at]
        if argument == "-m" or (argument.startswith("-m") and not argument.startswith("--")):
            module = argument[2:] or (arguments[at + 1] if at + 1 < len(arguments) else "")
            return module == "hx"
        if argument in ("-X", "-W", "--check-hash-based-pycs"):  # the options that take a value apart
            at += 2
            continue
        if not argument.startswith("-") or argument == "-" or argument.startswith("-c"):
            break
        at += 1
    script = getattr(sys.modules.get("__main__"), "__file__", None)
    if not script or os.path.basename(script) != "hx":
        return False
    try:
        with open(script, encoding="utf-8") as f:
            return "from hx.__main__ import main" in f.read(4096)
    except (OSError, UnicodeDecodeError):
        return False
