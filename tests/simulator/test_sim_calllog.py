"""The call log and the overrides of the simulated library."""
import ctypes
import threading

import pytest

from simlib import NO_ERROR, DEVICE_NOT_OPEN


# ---- call log and overrides -------------------------------------------------------------------

@pytest.mark.parametrize("fn, call, expected", [
    ("hxDrovel_SetWireInValue", lambda L, d: L.hxDrovel_SetWireInValue(d, 1, 5, 0xFFFFFFFF), "ptr,1,5,4294967295"),
    ("hxDrovel_OpenBySerial", lambda L, d: L.hxDrovel_OpenBySerial(d, b""), 'ptr,""'),
    ("hxDrovel_OpenBySerial", lambda L, d: L.hxDrovel_OpenBySerial(None, None), "null,null"),
    ("hxDrovel_GetErrorString", lambda L, d: L.hxDrovel_GetErrorString(-2, None, 0), "-2,null,0"),
    ("hxDrovel_FlashEraseSector", lambda L, d: L.hxDrovel_FlashEraseSector(d, 0xFFFFFFFF), "ptr,4294967295"),
    ("hxDrovel_GetAPIVersionMajor", lambda L, d: L.hxDrovel_GetAPIVersionMajor(), ""),
    ("hxPLL22393_SetReference", lambda L, d: L.hxPLL22393_SetReference(None, 48.1), "null,48.100000000000001"),
    ("hxScriptValue_NewBool", lambda L, d: L.hxScriptValue_NewBool(1), "1"),
    ("hxDrovelManager_EmulateTestDeviceConnection",
     lambda L, d: L.hxDrovelManager_EmulateTestDeviceConnection(b"q\xff\"x", 0), '"q\udcff"x",0'),
    ("hxDrovel_ReadFromPipeOut", lambda L, d: L.hxDrovel_ReadFromPipeOut(d, 0xA0, -4, None), "ptr,160,-4,null"),
])
def test_call_text(sim, lib, dev, fn, call, expected):
    call(lib, dev)
    assert sim.last_call(fn) == expected


def test_call_counts_include_overridden_calls_and_reset_clears_them(sim, lib, dev):
    assert sim.call_count("hxDrovel_IsOpen") == 0 and sim.last_call("hxDrovel_IsOpen") is None
    for _ in range(3):
        lib.hxDrovel_IsOpen(dev)
    sim.override("hxDrovel_IsOpen", 0)
    lib.hxDrovel_IsOpen(dev)
    assert sim.call_count("hxDrovel_IsOpen") == 4
    sim.reset()
    assert sim.call_count("hxDrovel_IsOpen") == 0 and sim.last_call("hxDrovel_IsOpen") is None
    assert lib.hxDrovel_IsOpen(dev) == 0  # closed by the reset, override gone
    assert sim.call_count("hxsim_Reset") == 0 and sim.call_count("no such function") == 0


def test_last_call_is_the_latest_of_any_thread(sim, lib, dev):
    def call_from_thread(value):
        t = threading.Thread(target=lib.hxDrovel_SetTimeout, args=(dev, value))
        t.start()
        t.join()

    call_from_thread(1)
    lib.hxDrovel_SetTimeout(dev, 2)
    assert sim.last_call("hxDrovel_SetTimeout") == "ptr,2"
    call_from_thread(3)
    assert sim.last_call("hxDrovel_SetTimeout") == "ptr,3"
    assert sim.call_count("hxDrovel_SetTimeout") == 3


def test_last_call_into_a_short_buffer_is_cut_and_terminated(sim, lib, dev):
    lib.hxDrovel_SetWireInValue(dev, 1, 5, 0xFFFFFFFF)
    buf = ctypes.create_string_buffer(b"\x7f" * 8)
    assert lib.hxsim_LastCall(b"hxDrovel_SetWireInValue", buf, 6) == len("ptr,1,5,4294967295")
    assert buf.raw[:6] == b"ptr,1\0"


@pytest.mark.parametrize("fn, value, call, expected", [
    ("hxDrovel_IsOpen", 2, lambda L, d: L.hxDrovel_IsOpen(d), 2),
    ("hxDrovel_GetWireOutValue", -1, lambda L, d: L.hxDrovel_GetWireOutValue(d, 0x20), 0xFFFFFFFF),
    ("hxDrovel_ReadFromPipeOut", -4, lambda L, d: L.hxDrovel_ReadFromPipeOut(d, 0xA1, 0, None), -4),
    ("hxPLL22150_GetReference", 7, lambda L, d: L.hxPLL22150_GetReference(None), 7.0),
    ("hxDrovel_Construct", 0, lambda L, d: L.hxDrovel_Construct(), None),
    ("hxDrovel_GetAPIVersionString", 0, lambda L, d: L.hxDrovel_GetAPIVersionString(), None),
    ("hxScriptValue_GetAsInt", 5, lambda L, d: L.hxScriptValue_GetAsInt(None, None), 1),
    ("hxBuffer_IsEmpty", 0, lambda L, d: L.hxBuffer_IsEmpty(None), 0),
    ("hxDrovel_SetTimeout", 3, lambda L, d: L.hxDrovel_SetTimeout(d, 1), None),
])
def test_override_result_is_converted_to_the_return_type(sim, lib, dev, fn, value, call, expected):
    sim.override(fn, value)
    assert call(lib, dev) == expected


def test_override_skips_the_work_and_clearing_restores_it(sim, lib, open_device):
    d = lib.hxDrovel_Construct()
    sim.override("hxDrovel_OpenBySerial", 0)
    assert lib.hxDrovel_OpenBySerial(d, b"") == 0 and lib.hxDrovel_IsOpen(d) == 0
    sim.override("hxDrovel_IsOpen", 1)
    sim.clear_override("hxDrovel_OpenBySerial")
    assert lib.hxDrovel_OpenBySerial(d, b"nope") == DEVICE_NOT_OPEN
    assert lib.hxDrovel_IsOpen(d) == 1
    sim.clear_override()
    assert lib.hxDrovel_IsOpen(d) == 0
    lib.hxDrovel_Destruct(d)


def test_overridden_error_object_functions_store_a_simulated_failure(sim, lib, dev):
    err = ctypes.c_void_p()
    sim.override("hxDrovelDevices_Construct", 0)
    assert lib.hxDrovelDevices_Construct(b"", ctypes.byref(err)) is None
    assert lib.hxError_GetMessage(err) == b"simulated failure in hxDrovelDevices_Construct"
    lib.hxError_Free(err)

    engine = lib.hxScriptEngine_ConstructLua(dev)
    err = ctypes.c_void_p()
    sim.override("hxScriptEngine_LoadScript", 0)
    assert lib.hxScriptEngine_LoadScript(engine, b"x = 1", b"n", ctypes.byref(err)) == 0
    assert lib.hxError_GetMessage(err) == b"simulated failure in hxScriptEngine_LoadScript"
    lib.hxError_Free(err)
    err = ctypes.c_void_p()
    sim.override("hxScriptEngine_LoadScript", 1)  # success stores nothing
    assert lib.hxScriptEngine_LoadScript(engine, b"this is no Lua", b"n", ctypes.byref(err)) == 1
    assert err.value is None
    lib.hxScriptEngine_Destruct(engine)


def test_nonzero_override_of_a_handle_result_does_the_work(sim, lib):
    sim.override("hxDrovel_Construct", 1)
    d = lib.hxDrovel_Construct()
    assert d and lib.hxDrovel_OpenBySerial(d, b"") == NO_ERROR
    lib.hxDrovel_Destruct(d)
