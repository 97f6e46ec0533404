"""Device services: settings and sensors, enumeration, connection monitoring and Lua scripting::

    settings = hx.hxCDeviceSettings()
    dev.GetDeviceSettings(settings)              # attach to the board, load its stored settings
    settings.SetInt("gain", 3); settings.Save()

    with hx.hxCDrovelDevices("test") as devices:  # the boards of a realm, released at the end
        for serial in devices:
            board = devices.Open(serial)

    class Monitor(hx.DrovelManager):              # told when boards come and go
        def OnDeviceAdded(self, serial): ...
        def OnDeviceRemoved(self, serial): ...

    engine = dev.CreateLuaScriptEngine()
    engine.LoadScript("function add(a, b) return a + b end", "demo")
    engine.RunScriptFunction("add", [2, 3])[0].GetNumber()   # 5

Settings, sensors and script getters raise RuntimeError for library failures ("Error <status>",
whose ``status`` attribute is the status as an int, or the library's own text); enumeration's Open and the manager's Open return None when no board
can be opened.
"""

from __future__ import annotations

import weakref
from typing import Any, Iterator, Optional, Sequence, Tuple, Union

import _hx

from .._native import buffer_bytes as _buffer_bytes, buffer_fill as _buffer_fill
from .device import hxCDrovel  # noqa: F401 (used in annotations)
from .proxy import NativeMethod, Proxy, register

__all__ = ["hxCDeviceSettings", "hxCDrovelDevices", "DrovelDevices", "DrovelManager", "CallbackInfo",
           "DrovelEmulateTestDeviceConnection", "hxBuffer", "hxCScriptValue", "hxCScriptEngine"]


# --- settings ---------------------------------------------------------------------------------

class hxCDeviceSettings(Proxy):
    """Named settings of a board: string or unsigned 32-bit values under text keys.

    A new object holds no settings; ``hxCDrovel.GetDeviceSettings(settings)`` attaches it to a
    board and loads the board's stored settings, ``Save()`` stores them back. Every operation
    raises RuntimeError "Error <status>" when the library refuses it (a missing key, for one).
    """

    def __init__(self):
        _hx.hxCDeviceSettings_swiginit(self, _hx.new_hxCDeviceSettings())

    GetString = NativeMethod(_hx.hxCDeviceSettings_GetString, "key", "The string value of ``key``.")
    GetInt = NativeMethod(_hx.hxCDeviceSettings_GetInt, "key",
                          "The integer value of ``key`` (0 to 4294967295).")
    SetString = NativeMethod(_hx.hxCDeviceSettings_SetString, "key, value",
                             "Sets ``key`` to a string value (kept in this object until ``Save``).")
    SetInt = NativeMethod(_hx.hxCDeviceSettings_SetInt, "key, value",
                          "Sets ``key`` to an unsigned 32-bit value (kept in this object until ``Save``).")
    List = NativeMethod(_hx.hxCDeviceSettings_List, "", "The names of all settings, in the library's order.")
    Delete = NativeMethod(_hx.hxCDeviceSettings_Delete, "key", "Removes ``key``.")
    Save = NativeMethod(_hx.hxCDeviceSettings_Save, "",
                        "Stores the settings into the board they were loaded from.")


register(hxCDeviceSettings)


# --- enumeration ------------------------------------------------------------------------------

class hxCDrovelDevices(Proxy):
    """The boards of one realm as the library saw them when this object was made.

    ``realm`` is ``hxREALM_LOCAL`` ("local"), ``hxREALM_TEST`` ("test") or "" (the default); an
    unknown realm raises RuntimeError with the library's text. ``len()`` is the number of boards,
    iteration gives their serial numbers. Used as a context manager, the list is released when the
    block ends (devices opened from it stay open).
    """

    _new = staticmethod(_hx.new_hxCDrovelDevices)
    _init = staticmethod(_hx.hxCDrovelDevices_swiginit)

    def __init__(self, realm: Optional[str] = None):
        args = () if realm is None else (realm,)
        type(self)._init(self, type(self)._new(*args))

    def __enter__(self) -> hxCDrovelDevices:
        return self

    def __exit__(self, *exc_info: Any) -> None:
        # Dropping the wrapped pointer releases the list; later calls raise TypeError.
        if hasattr(self, "this"):
            del self.this

    GetCount = NativeMethod(_hx.hxCDrovelDevices_GetCount, "", "The number of boards in the list.")
    GetSerial = NativeMethod(_hx.hxCDrovelDevices_GetSerial, "index",
                             'The serial number of board ``index``; "" outside the list.')

    Open = NativeMethod(_hx.hxCDrovelDevices_Open, 'serial=""',
                        'A new device object opened on that board ("" the first one), or None.')

    def __len__(self) -> int:
        return self.GetCount()

    def __iter__(self) -> Iterator[str]:
        for index in range(self.GetCount()):
            yield self.GetSerial(index)

    def _fields_repr(self):
        return "of %d boards" % self.GetCount()


register(hxCDrovelDevices)


class DrovelDevices(hxCDrovelDevices):
    """The board list under its newer name; accepted wherever an ``hxCDrovelDevices`` is."""

    _new = staticmethod(_hx.new_DrovelDevices)
    _init = staticmethod(_hx.DrovelDevices_swiginit)


register(DrovelDevices)


# --- connection monitoring --------------------------------------------------------------------

class CallbackInfo(Proxy):
    """The record the library fills when monitoring starts with it (see DrovelManager).

    With a record, events are delivered only inside ``EnterMonitorLoop`` on the calling thread;
    ``IsUsed()`` tells whether the library has filled it.
    """

    def __init__(self):
        _hx.CallbackInfo_swiginit(self, _hx.new_CallbackInfo())
    IsUsed = NativeMethod(_hx.CallbackInfo_IsUsed, "", "True once the library has filled the record.")

    def _fields_repr(self):
        return "used" if self.IsUsed() else "unused"


register(CallbackInfo)


class DrovelManager(Proxy):
    """Tells a program when boards are connected and removed. Derive from it.

    Override ``OnDeviceAdded(serial)`` and ``OnDeviceRemoved(serial)``, call ``StartMonitoring``,
    and run ``EnterMonitorLoop``. Started with a ``CallbackInfo`` record, events are delivered
    inside ``EnterMonitorLoop`` on the calling thread, and an exception raised by an override ends
    the loop and is raised by ``EnterMonitorLoop``. Started without one, events arrive on a thread
    of the library, and an exception raised by an override is reported through
    ``sys.unraisablehook``. Used as a context manager, monitoring stops when the block ends.

    ``realm`` is ``hxREALM_LOCAL``, ``hxREALM_TEST`` or "" (the default).
    """

    def __init__(self, realm: Optional[str] = None):
        # The native side calls the overrides of this very object; the abstract class itself
        # passes None, which the library refuses.
        target = self if type(self) is not DrovelManager else None
        args = (target,) if realm is None else (target, realm)
        _hx.DrovelManager_swiginit(self, _hx.new_DrovelManager(*args))

    def __enter__(self) -> DrovelManager:
        return self

    def __exit__(self, exc_type: Any, exc: Any, traceback: Any) -> None:
        try:
            self.StopMonitoring()
        except RuntimeError:
            if exc_type is None:
                raise

    def OnDeviceAdded(self, serial: str) -> None:
        """Called when a board is connected; override it."""
        _hx.DrovelManager_OnDeviceAdded(self, serial)

    def OnDeviceRemoved(self, serial: str) -> None:
        """Called when a board is removed; override it."""
        _hx.DrovelManager_OnDeviceRemoved(self, serial)

    def StartMonitoring(self, info: Optional[CallbackInfo] = None) -> None:
        """Starts reporting changes (boards present now are not reported).

        Raises RuntimeError when the library refuses.
        """
        if info is None:
            _hx.DrovelManager_StartMonitoring(self)
        else:
            _hx.DrovelManager_StartMonitoring(self, info)

    def StopMonitoring(self) -> None:
        """Stops reporting; no delivery runs once this returns."""
        _hx.DrovelManager_StopMonitoring(self)

    def EnterMonitorLoop(self, info: Optional[CallbackInfo] = None, timeout: int = 0) -> int:
        """Runs the library's monitor loop until ``ExitMonitorLoop`` (its code is returned) or, for
        a positive ``timeout`` in milliseconds, until it has passed. Other threads run meanwhile.
        """
        return _hx.DrovelManager_EnterMonitorLoop(self, info, timeout)

    def ExitMonitorLoop(self, code: int = 0) -> None:
        """Ends the monitor loop, which returns ``code``; allowed from inside an override."""
        _hx.DrovelManager_ExitMonitorLoop(self, code)

    def Open(self, serial: str) -> Optional[hxCDrovel]:
        """A new device object opened on the board with that serial, or None.

        The device belongs to the returned object (released with it).
        """
        device = _hx.DrovelManager_Open(self, serial)
        if device is not None:
            device.thisown = True
        return device

    def __disown__(self) -> Any:
        """Hands this object to the native side, which keeps it alive from then on."""
        self.this.disown()
        _hx.disown_DrovelManager(self)
        return weakref.proxy(self)


register(DrovelManager)


def DrovelEmulateTestDeviceConnection(serial: str, connected: bool) -> int:
    """Connects (True) or removes (False) an emulated test board; a status.

    Every monitoring manager is told of the change.
    """
    return _hx.DrovelEmulateTestDeviceConnection(serial, connected)


# --- scripting ----------------------------------------------------------------------------------

class hxBuffer(Proxy):
    """A byte buffer of the library, as script values carry it.

    ``hxBuffer()`` has no storage, ``hxBuffer(n)`` holds n zero bytes, ``hxBuffer(other)`` is a
    copy. It is a sequence of ints 0 to 255: ``len(b)``, ``b[i]``, ``b[i] = v``, iteration.
    """

    def __init__(self, *args):
        _hx.hxBuffer_swiginit(self, _hx.new_hxBuffer(*args))

    IsEmpty = NativeMethod(_hx.hxBuffer_IsEmpty, "", "True when the buffer holds no bytes.")
    GetSize = NativeMethod(_hx.hxBuffer_GetSize, "", "The number of bytes.")

    def _index(self, index: int) -> int:
        if isinstance(index, int) and index < 0:
            index += self.GetSize()
            if index < 0:
                raise IndexError("Buffer index out of range.")
        return index

    def __len__(self) -> int:
        return self.GetSize()

    def __getitem__(self, index: int) -> int:
        return _hx.hxBuffer___getitem__(self, self._index(index))

    def __setitem__(self, index: int, value: int) -> None:
        _hx.hxBuffer___setitem__(self, self._index(index), value)

    def __iter__(self) -> Iterator[int]:
        for index in range(self.GetSize()):
            yield _hx.hxBuffer___getitem__(self, index)

    def _fields_repr(self):
        return "of %d bytes" % self.GetSize()

    def __copy__(self):
        """A new buffer holding a copy of the bytes."""
        return hxBuffer(self)

    def __deepcopy__(self, memo):
        return hxBuffer(self)

    def __reduce__(self):
        return (_filled_buffer, (_buffer_bytes(self),))


register(hxBuffer)


def _filled_buffer(data: bytes) -> hxBuffer:
    """A library buffer holding ``data`` (what unpickling a buffer or a buffer script value calls)."""
    if not isinstance(data, bytes):
        raise TypeError("a buffer's pickle holds bytes, not %s" % type(data).__name__)
    buffer = hxBuffer(len(data))
    _buffer_fill(buffer, data)
    return buffer


_ValueBase = _hx._proxy_bases["hxCScriptValue"]


class hxCScriptValue(Proxy, _ValueBase):
    """One value exchanged with scripts: a number (signed 32-bit), a bool, a string or a buffer.

    ``hxCScriptValue(5)``, ``hxCScriptValue(True)``, ``hxCScriptValue("text")``,
    ``hxCScriptValue(buffer)`` (a copy of its bytes), ``hxCScriptValue(other)`` (a copy), or
    ``hxCScriptValue()`` (no value). ``IsNumber()`` ... tell the kind; ``GetNumber()`` ... read it
    and raise RuntimeError "Value is not of the requested type" for another kind.
    """

    # The native base's initialiser, named in the class itself so that a call of the class runs it
    # directly: the value new_hxCScriptValue makes of the arguments, carried by the instance itself.
    __init__ = _ValueBase.__init__
    _init_positional = "args"

    IsNumber = NativeMethod(_hx.hxCScriptValue_IsNumber, "", "True when the value is a number.")
    GetNumber = NativeMethod(_hx.hxCScriptValue_GetNumber, "", "The number (signed 32-bit).")
    IsBool = NativeMethod(_hx.hxCScriptValue_IsBool, "", "True when the value is a bool.")
    GetBool = NativeMethod(_hx.hxCScriptValue_GetBool, "", "The bool.")
    IsString = NativeMethod(_hx.hxCScriptValue_IsString, "", "True when the value is a string.")
    GetString = NativeMethod(_hx.hxCScriptValue_GetString, "", "The string.")
    IsBuffer = NativeMethod(_hx.hxCScriptValue_IsBuffer, "", "True when the value is a buffer.")
    GetBuffer = NativeMethod(_hx.hxCScriptValue_GetBuffer, "",
                             "A new buffer holding a copy of the value's bytes.")

    def _fields_repr(self):
        if self.IsNumber():
            return "number %d" % self.GetNumber()
        if self.IsBool():
            return "bool %r" % self.GetBool()
        if self.IsString():
            return "string %r" % self.GetString()
        if self.IsBuffer():
            return "buffer of %d bytes" % self.GetBuffer().GetSize()
        return "without a value"

    def _kind_and_value(self):
        """(kind, value): ("number", int), ("bool", bool), ("string", str), ("buffer", bytes) or
        ("none", None). Script values compare, hash and pickle by it."""
        if self.IsNumber():
            return ("number", self.GetNumber())
        if self.IsBool():
            return ("bool", self.GetBool())
        if self.IsString():
            return ("string", self.GetString())
        if self.IsBuffer():
            return ("buffer", _buffer_bytes(self.GetBuffer()))
        return ("none", None)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, hxCScriptValue):
            return NotImplemented
        return self._kind_and_value() == other._kind_and_value()

    def __ne__(self, other: object) -> bool:
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    def __hash__(self) -> int:
        return hash(self._kind_and_value())

    def __copy__(self):
        """A new script value of the same kind and value."""
        return hxCScriptValue(self)

    def __deepcopy__(self, memo):
        return hxCScriptValue(self)

    def __reduce__(self):
        kind, value = self._kind_and_value()
        if kind == "none":
            return (hxCScriptValue, ())
        if kind == "buffer":
            return (_buffer_value, (value,))
        return (hxCScriptValue, (value,))


register(hxCScriptValue)


def _buffer_value(data: bytes) -> hxCScriptValue:
    """A script value holding a buffer of ``data`` (what unpickling one calls)."""
    return hxCScriptValue(_filled_buffer(data))


def _script_value(item):
    # None stays None, so that the engine refuses it instead of making an empty text of it.
    return item if item is None or isinstance(item, hxCScriptValue) else hxCScriptValue(item)


class hxCScriptEngine(Proxy):
    """A Lua engine bound to one board; made by ``hxCDrovel.CreateLuaScriptEngine()``.

    Scripts see the board as the global table ``device`` (``device.GetWireOutValue(0x20)``, ...).
    Failures of loading or running raise RuntimeError with the library's text.
    """

    def __init__(self, *args: Any, **kwargs: Any):
        raise TypeError("script engines are made by hxCDrovel.CreateLuaScriptEngine()")
    def LoadScript(self, code: str, name: str = "") -> None:
        """Runs a chunk of Lua text; ``name`` is used in its messages."""
        _hx.hxCScriptEngine_LoadScript(self, code, name)

    LoadFile = NativeMethod(_hx.hxCScriptEngine_LoadFile, "path", "Runs the Lua file at ``path``.")
    PrependToScriptPath = NativeMethod(_hx.hxCScriptEngine_PrependToScriptPath, "path",
                                       "Puts the directory ``path`` first in the search path of ``require``.")

    def RunScriptFunction(self, name: str,
                          arguments: Optional[Sequence[Union[hxCScriptValue, bool, int, str, hxBuffer]]] = None
                          ) -> Tuple[hxCScriptValue, ...]:
        """Calls the global function ``name`` with the arguments; its results as script values.

        Arguments are script values (an ``hxCScriptValues`` or any sequence of them); in a list or
        tuple, plain bools, ints, strs and buffers are made into script values first.
        """
        if arguments is None:
            return _hx.hxCScriptEngine_RunScriptFunction(self, name)
        if isinstance(arguments, (list, tuple)):
            arguments = [_script_value(item) for item in arguments]
        return _hx.hxCScriptEngine_RunScriptFunction(self, name, arguments)


register(hxCScriptEngine)


for _cls in (hxCDeviceSettings, hxCDrovelDevices, DrovelDevices, CallbackInfo, DrovelManager, hxBuffer,
             hxCScriptValue, hxCScriptEngine):
    _cls.__module__ = "hx"
