"""The simulated Lua engine: values, functions, failures, the device table and buffers."""
import ctypes

import pytest

from simlib import BITSTREAM, NO_ERROR, FAILED, FIFO_UNDERFLOW


# ---- scripting --------------------------------------------------------------------------------

class Script:
    """An engine on a device, with Python <-> script value conversion."""

    def __init__(self, lib, device):
        self.lib, self.handle = lib, lib.hxScriptEngine_ConstructLua(device)
        assert self.handle

    def load(self, code, name=b"chunk"):
        err = ctypes.c_void_p()
        ok = self.lib.hxScriptEngine_LoadScript(self.handle, code, name, ctypes.byref(err))
        return ok, self._message(err)

    def _message(self, err):
        if not err.value:
            return None
        text = self.lib.hxError_GetMessage(err)
        self.lib.hxError_Free(err)
        return text

    def value(self, x):
        L = self.lib
        if isinstance(x, bool):
            return L.hxScriptValue_NewBool(x)
        if isinstance(x, int):
            return L.hxScriptValue_NewInt(x)
        if isinstance(x, (bytes, type(None))):
            return L.hxScriptValue_NewString(x)
        b = L.hxBuffer_Construct(len(x))
        ctypes.memmove(L.hxBuffer_GetData(b), bytes(x), len(x))
        v = L.hxScriptValue_NewBuffer(b)
        L.hxBuffer_Destruct(b)
        return v

    def python(self, v):
        L = self.lib
        i, flag, text, buf = ctypes.c_int(), ctypes.c_ubyte(), ctypes.c_char_p(), ctypes.c_void_p()
        if L.hxScriptValue_GetAsInt(v, ctypes.byref(i)):
            return i.value
        if L.hxScriptValue_GetAsBool(v, ctypes.byref(flag)):
            return bool(flag.value)
        if L.hxScriptValue_GetAsString(v, ctypes.byref(text)):
            return text.value
        assert L.hxScriptValue_GetAsBuffer(v, ctypes.byref(buf))
        data = bytearray(ctypes.string_at(L.hxBuffer_GetData(buf), L.hxBuffer_GetSize(buf)))
        L.hxBuffer_Destruct(buf)
        return data

    def run(self, name, *args):
        L = self.lib
        arglist = L.hxScriptValues_Construct()
        for a in args:
            v = self.value(a)
            L.hxScriptValues_Add(arglist, v)
            L.hxScriptValue_Destruct(v)
        results, err = ctypes.c_void_p(), ctypes.c_void_p()
        ok = L.hxScriptEngine_RunScriptFunction(self.handle, name, ctypes.byref(results), arglist, ctypes.byref(err))
        L.hxScriptValues_Destruct(arglist)
        if not ok:
            return self._message(err)
        out = []
        for i in range(L.hxScriptValues_GetCount(results)):
            v = L.hxScriptValues_Get(results, i)
            out.append(self.python(v))
            L.hxScriptValue_Destruct(v)
        assert L.hxScriptValues_Get(results, len(out)) is None
        L.hxScriptValues_Destruct(results)
        return out

    def close(self):
        self.lib.hxScriptEngine_Destruct(self.handle)


@pytest.fixture
def script(lib, dev):
    s = Script(lib, dev)
    yield s
    s.close()


def test_script_values_round_trip_in_order(script):
    assert script.load(b"""
        function echo(...) return ... end
        function kinds(n, b, s, buf)
          return math.type(n), type(b), type(s), tostring(buf), #buf, buf[1], buf:tostring(2, 3)
        end
        function make() local b = Buffer(3); b[2] = 255; return b, Buffer.new("xyz") end
    """) == (1, None)
    values = [-2**31, 2**31 - 1, True, False, b"text", b"", bytearray(b"\x00\x01\xff")]
    assert script.run(b"echo", *values) == values
    assert script.run(b"kinds", 7, True, b"s", bytearray(b"abcd")) == [
        b"integer", b"boolean", b"string", b"hx.Buffer(4 bytes)", 4, 97, b"bc"]
    assert script.run(b"make") == [bytearray(b"\x00\xff\x00"), bytearray(b"xyz")]
    assert script.run(b"echo") == []
    assert script.run(b"echo", None) == [b""]  # a null text makes the empty string


@pytest.mark.parametrize("code, message", [
    (b"function f() return nil end", b"result 1 of script function 'f' (a nil value)"),
    (b"function f() return 1, {} end", b"result 2 of script function 'f' (a table value)"),
    (b"function f() return 1.5 end", b"without an integer value"),
    (b"function f() return 2^31 | 0 end", b"does not fit a 32-bit integer"),
    (b"function f() error('boom') end", b"chunk:1: boom"),
    (b"g = 1", b"no script function 'f'"),
])
def test_script_function_failures(script, code, message):
    assert script.load(code) == (1, None)
    assert message in script.run(b"f")


def test_load_failures_carry_lua_messages(script, tmp_path):
    ok, message = script.load(b"function (", b"broken.lua")
    assert ok == 0 and message.startswith(b"broken.lua:1:")
    ok, message = script.load(b"error('at load')", b"loader")
    assert ok == 0 and b"loader:1: at load" in message
    err = ctypes.c_void_p()
    assert script.lib.hxScriptEngine_LoadFile(script.handle, str(tmp_path / "none.lua").encode(), ctypes.byref(err)) == 0
    assert b"none.lua" in script._message(err)
    (tmp_path / "mod.lua").write_text("return { answer = function() return 42 end }")
    (tmp_path / "main.lua").write_text("function main() return require('mod').answer() end")
    assert script.lib.hxScriptEngine_PrependToScriptPath(script.handle, str(tmp_path).encode()) == NO_ERROR
    assert script.lib.hxScriptEngine_LoadFile(script.handle, str(tmp_path / "main.lua").encode(), ctypes.byref(err)) == 1
    assert script.run(b"main") == [42]


def test_device_table(sim, lib, dev, script):
    assert script.load(b"""
        function wires(v)
          device.SetWireInValue(2, v)
          device.SetWireInValue(2, 0, 0xF)
          device.UpdateWireIns(); device.UpdateWireOuts()
          return device.GetWireOutValue(0x22)
        end
        function triggers()
          device.ActivateTriggerIn(0x41, 3); device.UpdateTriggerOuts()
          return device.IsTriggered(0x61, 8), device.IsTriggered(0x61, 1)
        end
        function pipes(s)
          local n = device.WriteToPipeIn(0x80, s)
          local again = device.WriteToPipeIn(0x80, device.ReadFromPipeOut(0xA0, n))
          local b = device.ReadFromPipeOut(0xA0, again)
          local none, status = device.ReadFromPipeOut(0xA0, 4)
          return n, b, none == nil, status
        end
        function registers()
          device.WriteRegister(5, 0xFFFFFFFF)
          local v = device.ReadRegister(5)
          local none, status = device.ReadRegister(0x400)
          return v == 0xFFFFFFFF, none == nil, status
        end
    """) == (1, None)
    assert script.run(b"wires", 0x12345678) == [0x12345670]
    assert script.run(b"triggers") == [True, False]
    assert script.run(b"pipes", b"12345678") == [8, bytearray(b"12345678"), True, FIFO_UNDERFLOW]
    assert script.run(b"registers") == [True, True, FAILED]
    assert sim.call_count("hxDrovel_WriteRegister") == 0  # scripts act on the board, not through the call log
    value = ctypes.c_uint32()
    assert lib.hxDrovel_ReadRegister(dev, 5, ctypes.byref(value)) == NO_ERROR and value.value == 0xFFFFFFFF


def test_engine_keeps_its_device(lib):
    d = lib.hxDrovel_Construct()
    lib.hxDrovel_OpenBySerial(d, b"")
    lib.hxDrovel_ConfigureFPGAFromMemory(d, BITSTREAM, len(BITSTREAM))
    s = Script(lib, d)
    lib.hxDrovel_Destruct(d)  # the engine still holds the device
    s.load(b"function f() return device.WriteRegister(1, 2) end")
    assert s.run(b"f") == [NO_ERROR]
    s.close()


def test_buffers_and_values(lib):
    b = lib.hxBuffer_Construct(4)
    assert (lib.hxBuffer_GetSize(b), lib.hxBuffer_IsEmpty(b)) == (4, 0)
    assert ctypes.string_at(lib.hxBuffer_GetData(b), 4) == bytes(4)
    v = lib.hxScriptValue_NewBuffer(b)
    ctypes.memset(lib.hxBuffer_GetData(b), 9, 4)
    copy, out = lib.hxBuffer_Copy(b), ctypes.c_void_p()
    assert ctypes.string_at(lib.hxBuffer_GetData(copy), 4) == b"\x09" * 4
    assert lib.hxScriptValue_GetAsBuffer(v, ctypes.byref(out)) == 1
    assert ctypes.string_at(lib.hxBuffer_GetData(out), 4) == bytes(4)  # the value holds its own copy
    for h in (b, copy, out):
        lib.hxBuffer_Destruct(h)
    empty = lib.hxBuffer_Construct(0)
    assert lib.hxBuffer_IsEmpty(empty) == 1
    lib.hxBuffer_Destruct(empty)
    big = lib.hxBuffer_Construct(0xFFFFFFFE)  # reserved lazily
    assert big is None or lib.hxBuffer_GetSize(big) == 0xFFFFFFFE
    lib.hxBuffer_Destruct(big)
    n = ctypes.c_int()
    assert lib.hxScriptValue_GetAsInt(v, ctypes.byref(n)) == 0
    t = lib.hxScriptValue_NewBool(1)
    c = lib.hxScriptValue_Copy(t)
    assert lib.hxScriptValue_GetAsInt(c, ctypes.byref(n)) == 0 and lib.hxScriptValue_GetAsBool(c, ctypes.byref(ctypes.c_ubyte())) == 1
    for h in (v, t, c):
        lib.hxScriptValue_Destruct(h)
