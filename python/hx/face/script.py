"""Lua scripts running on a board: ``board.lua(code).call("name", 1, "two") -> tuple``."""

import operator
from typing import Any, Tuple, Union

import _hx

from .._loading import has_lua
from .._native import buffer_bytes as _buffer_bytes, buffer_fill as _buffer_fill
from ..compat import hxBuffer, hxCScriptValue
from .args import INT32, LIBRARY_BUFFER_LIMIT, BufferLike, PathLike, buffer_error, path, text
from .enums import Status
from .errors import DeviceNotOpenError, ScriptError, failure

__all__ = ["Script", "ScriptValue"]

_NO_LUA = ("this build of hx has no Lua: its simulated device library was built without Lua 5.4 (install the "
           "Debian packages liblua5.4-dev and pkg-config, then install hx again)")


def no_engine_message(reason: str) -> str:
    """What ``board.lua()`` says when the device library made no engine: that the build has no Lua
    when it knows so, else the library's ``reason``."""
    return _NO_LUA if has_lua() is False else reason


# What crosses to and from a script: a number (signed 32-bit), a bool, a str or bytes.
ScriptValue = Union[int, bool, str, bytes]


def _to_script(value: Any, position: int) -> hxCScriptValue:
    if isinstance(value, bool):
        return hxCScriptValue(bool(value))
    if isinstance(value, str):
        return hxCScriptValue(text(value, "argument %d" % position, "call"))
    if isinstance(value, int) or hasattr(type(value), "__index__"):
        number = operator.index(value)
        if not INT32[0] <= number <= INT32[1]:
            raise ValueError("call(): argument %d: a script number is a signed 32-bit int, not %d" % (position, number))
        return hxCScriptValue(number)
    problem = buffer_error("call", "argument %d" % position, value, writable=False, limit=LIBRARY_BUFFER_LIMIT)
    if problem is not None:
        if isinstance(problem, TypeError):
            raise TypeError("call(): argument %d must be an int, bool, str or bytes-like object, not %s"
                            % (position, type(value).__name__))
        raise problem
    data = memoryview(value).cast("B")
    buffer = hxBuffer(len(data))
    _buffer_fill(buffer, data)
    return hxCScriptValue(buffer)


def _from_script(value: hxCScriptValue) -> ScriptValue:
    if value.IsNumber():
        return int(value.GetNumber())
    if value.IsBool():
        return bool(value.GetBool())
    if value.IsString():
        return str(value.GetString())
    if value.IsBuffer():
        return bytes(_buffer_bytes(value.GetBuffer()))
    raise failure("RunScriptFunction", -1, message="the script returned a value of no known kind", cls=ScriptError)


class Script:
    """A Lua engine bound to one board; its scripts reach the board through the global ``device``.

    ``load`` runs a chunk of code (defining functions), ``call`` runs a global function with
    ints, bools, strs and bytes-like arguments and returns its results as a tuple of the same
    kinds. A Lua error raises ``hx.ScriptError`` with Lua's message; once the board is closed,
    ``load``, ``load_file`` and ``call`` raise ``hx.DeviceNotOpenError``.
    """

    def __init__(self, engine: Any, device: Any = None) -> None:
        """A script around an ``hx.hxCScriptEngine``; ``device``, the wrapped device object the
        engine is bound to (``Board.lua`` gives it), tells whether the board is still open."""
        self._engine = engine
        self._device = device

    def _require_open(self, operation: str) -> None:
        if self._device is None:
            return
        try:
            open_ = bool(_hx.hxCDrovel_IsOpen(self._device))
        except TypeError:  # the device object was deleted
            open_ = False
        if not open_:
            raise failure(operation, Status.DEVICE_NOT_OPEN, message="the board of this script is not open",
                          cls=DeviceNotOpenError)

    def load(self, code: str, name: str = "script") -> "Script":
        """Runs a chunk of Lua code; ``name`` appears in Lua's messages. Returns the script."""
        code, name = text(code, "code", "load"), text(name, "name", "load")
        self._require_open("LoadScript")
        self._run("LoadScript", _hx.hxCScriptEngine_LoadScript, self._engine, code, name)
        return self

    def load_file(self, file: PathLike) -> "Script":
        """Runs the Lua file at ``file``. Returns the script."""
        file = path(file, "file", "load_file")
        self._require_open("LoadFile")
        self._run("LoadFile", _hx.hxCScriptEngine_LoadFile, self._engine, file)
        return self

    def prepend_path(self, directory: PathLike) -> None:
        """Puts ``directory`` first in the search path of Lua's ``require``."""
        _hx.hxCScriptEngine_PrependToScriptPath(self._engine, path(directory, "directory", "prepend_path"))

    def call(self, name: str, *args: Union[ScriptValue, BufferLike]) -> Tuple[ScriptValue, ...]:
        """Calls the global Lua function ``name`` with the arguments; its results, in order."""
        name = text(name, "name", "call")
        values = [_to_script(value, position) for position, value in enumerate(args, 1)]
        self._require_open("RunScriptFunction")
        results = self._run("RunScriptFunction", _hx.hxCScriptEngine_RunScriptFunction, self._engine, name, values)
        return tuple(_from_script(value) for value in results)

    @staticmethod
    def _run(operation: str, function: Any, *args: Any) -> Any:
        try:
            return function(*args)
        except RuntimeError as error:
            raise failure(operation, -1, message=str(error), cls=ScriptError) from None

    def __repr__(self) -> str:
        return "<hx.Script at 0x%x>" % id(self)


Script.__module__ = "hx"
