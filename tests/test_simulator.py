"""The simulated device library, driven directly through ctypes: the parts of its contract that
the binding's own tests do not reach easily (call log, overrides, endpoint rules, flash, clock
arithmetic, monitoring, scripting)."""
import ctypes
import os
import select
import threading

import pytest

from simctl import (RESET_PROFILE_MAGIC, CallbackInfo, DeviceCallback, DeviceInfo, MatchInfo,
                    RegisterEntry, ResetProfile)

SERIAL_A, SERIAL_B = b"SIMA000001", b"SIMB000002"
BITSTREAM = b"HXSIMBIT and anything after it"
FIFO_CAPACITY = 16 << 20

NO_ERROR, FAILED, TIMEOUT = 0, -1, -2
INVALID_BITSTREAM, FILE_ERROR, DEVICE_NOT_OPEN, INVALID_ENDPOINT, INVALID_BLOCK_SIZE = -6, -7, -8, -9, -10
I2C_NACK, UNSUPPORTED, FIFO_UNDERFLOW, FIFO_OVERFLOW, ALIGNMENT = -13, -15, -16, -17, -18
INVALID_RESET_PROFILE, INVALID_PARAMETER = -19, -20


# `sim` (session-wide) and the reset around every test come from conftest.py.

@pytest.fixture
def lib(sim):
    return sim.lib


@pytest.fixture
def open_device(lib):
    made = []

    def make(serial=b"", design=False):
        d = lib.hxDrovel_Construct()
        made.append(d)
        assert lib.hxDrovel_OpenBySerial(d, serial) == NO_ERROR
        if design:
            assert lib.hxDrovel_ConfigureFPGAFromMemory(d, BITSTREAM, len(BITSTREAM)) == NO_ERROR
        return d

    yield make
    for d in made:
        lib.hxDrovel_Destruct(d)


@pytest.fixture
def dev(open_device):
    """Board A with a design loaded."""
    return open_device(design=True)


def cbuf(data):
    """A ctypes view of a bytearray (zero-copy), for the library's address arguments."""
    return (ctypes.c_char * len(data)).from_buffer(data) if data else None


def read_pipe(lib, d, ep, n, block=None):
    out = bytearray(n)
    if block is None:
        r = lib.hxDrovel_ReadFromPipeOut(d, ep, n, cbuf(out))
    else:
        r = lib.hxDrovel_ReadFromBlockPipeOut(d, ep, block, n, cbuf(out))
    return r, bytes(out)


def write_pipe(lib, d, ep, data, block=None):
    data = bytearray(data)
    if block is None:
        return lib.hxDrovel_WriteToPipeIn(d, ep, len(data), cbuf(data))
    return lib.hxDrovel_WriteToBlockPipeIn(d, ep, block, len(data), cbuf(data))


def counter_words(first, count):
    return b"".join((first + i).to_bytes(4, "little") for i in range(count))


def text_of(fn, *args, size=256):
    buf = ctypes.create_string_buffer(size)
    status = fn(*args, buf)
    return status, buf.value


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


# ---- the world, identity, texts ---------------------------------------------------------------

def test_default_world_lists_two_boards_in_order(lib):
    d = lib.hxDrovel_Construct()
    assert lib.hxDrovel_GetDeviceCount(d) == 2  # works on a device that is not open
    serials = [text_of(lib.hxDrovel_GetDeviceListSerial, d, i, size=11) for i in range(3)]
    assert serials == [(0, SERIAL_A), (0, SERIAL_B), (INVALID_PARAMETER, b"")]
    assert [lib.hxDrovel_GetDeviceListModel(d, i) for i in range(2)] == [15, 7]
    assert lib.hxDrovel_GetLastErrorMessage(d) is None
    assert lib.hxDrovel_OpenBySerial(d, b"") == NO_ERROR
    assert text_of(lib.hxDrovel_GetSerialNumber, d, size=11) == (0, SERIAL_A)
    assert lib.hxDrovel_OpenBySerial(d, b"SIMX") == DEVICE_NOT_OPEN
    assert lib.hxDrovel_IsOpen(d) == 0  # the failed open closed it first
    assert b"SIMX" in lib.hxDrovel_GetLastErrorMessage(d)
    lib.hxDrovel_Destruct(d)


@pytest.mark.parametrize("serial, expected", [
    (SERIAL_A, dict(deviceID=b"Simulated board A", productID=15, productName=b"HX-CD160 rev2",
                    deviceInterface=3, usbSpeed=3, isPLL22393Supported=1, isPLL22150Supported=0,
                    hasResetProfiles=1, flash=(512, 65536, 256, 256, 511))),
    (SERIAL_B, dict(deviceID=b"Simulated board B", productID=7, productName=b"HX-BR35",
                    deviceInterface=1, usbSpeed=2, isPLL22393Supported=0, isPLL22150Supported=1,
                    hasResetProfiles=0, flash=(64, 65536, 256, 32, 63))),
])
def test_device_information_record(lib, open_device, serial, expected):
    d = open_device(serial)
    info = DeviceInfo()
    assert lib.hxDrovel_GetDeviceInfoWithSize(d, ctypes.byref(info), 284) == NO_ERROR
    f = info.flashSystem
    assert (f.sectorCount, f.sectorSize, f.pageSize, f.minUserSector, f.maxUserSector) == expected.pop("flash")
    for name, value in expected.items():
        assert getattr(info, name) == value, name
    assert info.serialNumber == serial and info.fpgaVendor == 1 and info.isDrovelEnabled == 0
    widths = (info.wireWidth, info.triggerWidth, info.pipeWidth, info.registerAddressWidth, info.registerDataWidth)
    assert widths == (32,) * 5
    assert lib.hxDrovel_GetBoardModel(d) == expected["productID"]
    assert lib.hxDrovel_GetDeviceInfoWithSize(d, ctypes.byref(info), 283) == INVALID_PARAMETER
    assert lib.hxDrovel_GetDeviceInfoWithSize(d, None, 284) == INVALID_PARAMETER


def test_device_id_is_board_state(lib, open_device):
    a, other = open_device(), open_device(SERIAL_A)
    assert lib.hxDrovel_SetDeviceID(a, b"x" * 32) == NO_ERROR
    assert text_of(lib.hxDrovel_GetDeviceID, other, size=33) == (0, b"x" * 32)
    assert lib.hxDrovel_SetDeviceID(a, b"x" * 33) == INVALID_PARAMETER


def test_several_objects_share_a_board_and_reset_closes_them(sim, lib, open_device):
    a, b = open_device(design=True), open_device()
    assert write_pipe(lib, a, 0x80, b"abcd") == 4
    assert read_pipe(lib, b, 0xA0, 4) == (4, b"abcd")
    sim.reset()
    assert lib.hxDrovel_IsOpen(a) == 0 and lib.hxDrovel_IsOpen(b) == 0
    assert lib.hxDrovel_OpenBySerial(a, b"") == NO_ERROR and lib.hxDrovel_IsDrovelEnabled(a) == 0


@pytest.mark.parametrize("call, expected", [
    (lambda L, d: L.hxDrovel_UpdateWireIns(d), DEVICE_NOT_OPEN),
    (lambda L, d: L.hxDrovel_ReadFromPipeOut(d, 0xA1, 4, ctypes.create_string_buffer(4)), DEVICE_NOT_OPEN),
    (lambda L, d: L.hxDrovel_FlashEraseSector(d, 0), DEVICE_NOT_OPEN),
    (lambda L, d: L.hxDrovel_GetWireOutValue(d, 0x20), 0),
    (lambda L, d: L.hxDrovel_IsHighSpeed(d), 0),
    (lambda L, d: L.hxDrovel_GetBoardModel(d), 0),
])
def test_operations_on_a_closed_device(lib, call, expected):
    d = lib.hxDrovel_Construct()
    assert call(lib, d) == expected
    assert b"Device not open" in lib.hxDrovel_GetLastErrorMessage(d)
    lib.hxDrovel_Destruct(d)


NULL_CALLS = [
    lambda L: L.hxDrovel_OpenBySerial(None, b""),
    lambda L: L.hxDrovel_ReadFromPipeOut(None, 0xA1, 4, None),
    lambda L: L.hxDrovel_WriteRegisters(None, 1, None),
    lambda L: L.hxDrovel_GetSerialNumber(None, None),
    lambda L: L.hxDrovel_GetDeviceListSerial(None, 0, None),
    lambda L: L.hxDrovel_GetPLL22393Configuration(None, None),
    lambda L: L.hxPLL22150_SetVCOParameters(None, 40, 8),
    lambda L: L.hxDeviceSettings_GetString(None, b"k", 256, None),
    lambda L: L.hxDeviceSettings_Save(None),
    lambda L: L.hxDeviceSensors_GetSensor(None, 0).type,
    lambda L: L.hxDrovelDevices_Construct(None, None) or 0,
    lambda L: L.hxDrovelDevices_Open(None, b"") or 0,
    lambda L: L.hxDrovelManager_StartMonitoringWithCBInfo(None, None),
    lambda L: L.hxDrovelManager_EnterMonitorLoopWithTimeout(None, None, 1),
    lambda L: L.hxDrovelManager_EmulateTestDeviceConnection(None, 1),
    lambda L: L.hxScriptEngine_LoadScript(None, None, None, None),
    lambda L: L.hxScriptEngine_RunScriptFunction(None, None, None, None, None),
    lambda L: L.hxScriptValue_GetAsString(None, None),
    lambda L: L.hxScriptValues_Add(None, None),
    lambda L: L.hxBuffer_GetData(None) or 0,
    lambda L: L.hxError_GetMessage(None) or 0,
    lambda L: L.hxDrovel_AddCustomDevice(None, None),
]


@pytest.mark.parametrize("call", NULL_CALLS)
def test_null_handles_and_addresses_fail_without_crashing(lib, call):
    assert call(lib) <= 0


def test_destructors_accept_null(lib):
    for name in ["hxDrovel_Destruct", "hxPLL22150_Destruct", "hxPLL22393_Destruct", "hxDeviceSettings_Destruct",
                 "hxDeviceSettingNames_Destruct", "hxDeviceSensors_Destruct", "hxDrovelDevices_Destruct",
                 "hxDrovelManager_Destruct", "hxScriptEngine_Destruct", "hxScriptValue_Destruct",
                 "hxScriptValues_Destruct", "hxBuffer_Destruct", "hxError_Free"]:
        getattr(lib, name)(None)


def test_error_strings(lib):
    def text(code):
        buf = ctypes.create_string_buffer(64)
        return lib.hxDrovel_GetErrorString(code, buf, 64), buf.value

    texts = {code: text(code) for code in range(0, -21, -1)}
    assert all(length == len(text) > 0 for length, text in texts.values())
    assert texts[TIMEOUT][1] == b"Timeout" and texts[DEVICE_NOT_OPEN][1] == b"Device not open"
    assert lib.hxDrovel_GetErrorString(-21, None, 0) == 0 and lib.hxDrovel_GetErrorString(1, None, 0) == 0
    short = ctypes.create_string_buffer(b"\x7f" * 8)
    assert lib.hxDrovel_GetErrorString(TIMEOUT, short, 4) == 7 and short.raw[:4] == b"Tim\0"


def test_board_model_strings(lib):
    names = [text_of(lib.hxDrovel_GetBoardModelString, None, m, size=64) for m in range(0, 60)]
    assert all(status == 0 for status, _ in names)
    models = [name for _, name in names[1:59]]
    assert all(0 < len(n) < 64 for n in models) and len(set(models)) == 58
    assert names[0][1] == names[59][1] == b"Unknown"
    assert lib.hxDrovel_GetBoardModelString(None, 1, None) == INVALID_PARAMETER


def test_api_version(lib):
    assert (lib.hxDrovel_GetAPIVersionMajor(), lib.hxDrovel_GetAPIVersionMinor(),
            lib.hxDrovel_GetAPIVersionMicro()) == (1, 0, 0)
    assert lib.hxDrovel_GetAPIVersionString() == b"1.0.0"
    checks = {(0, 9, 9): 1, (1, 0, 0): 1, (1, 0, 1): 0, (1, 1, 0): 0, (2, 0, 0): 0, (0, 0, 0): 1}
    assert {v: lib.hxDrovel_CheckAPIVersion(*v) for v in checks} == checks


def test_custom_devices_and_usb_lookup(lib):
    assert lib.hxDrovel_FindUSBDeviceModel(0x4858, 15) == 15
    assert lib.hxDrovel_FindUSBDeviceModel(0x1234, 0x5678) == 0
    match = MatchInfo(productName=b"Custom", productBaseID=7, productID=11001, usbVID=0x1234, usbPID=0x5678)
    assert lib.hxDrovel_AddCustomDevice(ctypes.byref(match), None) == NO_ERROR
    assert lib.hxDrovel_FindUSBDeviceModel(0x1234, 0x5678) == 7
    assert lib.hxDrovel_RemoveCustomDevice(11001) == NO_ERROR
    assert lib.hxDrovel_RemoveCustomDevice(11001) == FAILED
    assert lib.hxDrovel_FindUSBDeviceModel(0x1234, 0x5678) == 0


# ---- FPGA configuration -----------------------------------------------------------------------

@pytest.mark.parametrize("content, expected", [
    (b"HXSIMBIT", NO_ERROR), (b"HXSIMBIT" + bytes(1000), NO_ERROR), (b"HXSIMBI", INVALID_BITSTREAM),
    (b"hxsimbit....", INVALID_BITSTREAM), (b"", INVALID_BITSTREAM), (None, FILE_ERROR),
])
def test_configure_from_file(lib, open_device, tmp_path, content, expected):
    d = open_device()
    path = tmp_path / "design.bit"
    if content is not None:
        path.write_bytes(content)
    assert lib.hxDrovel_ConfigureFPGA(d, str(path).encode()) == expected
    assert lib.hxDrovel_IsDrovelEnabled(d) == (expected == NO_ERROR)
    if content is not None:
        assert lib.hxDrovel_ConfigureFPGAFromMemory(d, content, len(content)) == expected


def test_configure_refuses_a_directory_and_a_fifo(lib, open_device, tmp_path):
    d = open_device()
    os.mkfifo(tmp_path / "pipe")
    assert lib.hxDrovel_ConfigureFPGA(d, str(tmp_path).encode()) == FILE_ERROR
    assert lib.hxDrovel_ConfigureFPGA(d, str(tmp_path / "pipe").encode()) == FILE_ERROR


def test_endpoint_transfers_need_a_design(lib, open_device):
    d = open_device()
    assert lib.hxDrovel_UpdateWireIns(d) == FAILED
    assert read_pipe(lib, d, 0xA1, 4)[0] == FAILED
    assert lib.hxDrovel_WriteRegister(d, 0, 1) == FAILED
    assert lib.hxDrovel_WriteRegisters(d, 0, None) == NO_ERROR  # an empty batch moves nothing


# ---- wires and triggers -----------------------------------------------------------------------

def test_wires_loop_back_through_the_design(lib, dev):
    slot = ctypes.c_uint32(0xDEAD)
    assert lib.hxDrovel_SetWireInValue(dev, 0x03, 0xFFFF00FF, 0xFFFFFFFF) == NO_ERROR
    assert lib.hxDrovel_SetWireInValue(dev, 0x03, 0x00001234, 0x0000FF0F) == NO_ERROR
    assert lib.hxDrovel_GetWireInValue(dev, 0x03, ctypes.byref(slot)) == NO_ERROR and slot.value == 0xFFFF12F4
    lib.hxDrovel_UpdateWireOuts(dev)
    assert lib.hxDrovel_GetWireOutValue(dev, 0x23) == 0  # not sent yet
    lib.hxDrovel_UpdateWireIns(dev)
    assert lib.hxDrovel_GetWireOutValue(dev, 0x23) == 0  # not latched yet
    lib.hxDrovel_UpdateWireOuts(dev)
    assert lib.hxDrovel_GetWireOutValue(dev, 0x23) == 0xFFFF12F4
    assert write_pipe(lib, dev, 0x81, bytes(4096)) == 4096
    lib.hxDrovel_UpdateWireOuts(dev)
    assert lib.hxDrovel_GetWireOutValue(dev, 0x3F) == 4096


@pytest.mark.parametrize("call, expected", [
    (lambda L, d: L.hxDrovel_SetWireInValue(d, 0x20, 1, 1), INVALID_ENDPOINT),
    (lambda L, d: L.hxDrovel_GetWireInValue(d, -1, ctypes.byref(ctypes.c_uint32())), INVALID_ENDPOINT),
    (lambda L, d: L.hxDrovel_GetWireOutValue(d, 0x1F), 0),
    (lambda L, d: L.hxDrovel_ActivateTriggerIn(d, 0x60, 0), INVALID_ENDPOINT),
    (lambda L, d: L.hxDrovel_ActivateTriggerIn(d, 0x40, 32), INVALID_PARAMETER),
    (lambda L, d: L.hxDrovel_IsTriggered(d, 0x40, 1), 0),
    (lambda L, d: L.hxDrovel_GetTriggerOutVector(d, 0x80), 0),
])
def test_endpoint_ranges(lib, dev, call, expected):
    assert call(lib, dev) == expected


def test_triggers_latch_and_clear(lib, dev):
    lib.hxDrovel_ActivateTriggerIn(dev, 0x45, 0)
    lib.hxDrovel_ActivateTriggerIn(dev, 0x45, 31)
    assert lib.hxDrovel_IsTriggered(dev, 0x65, 0xFFFFFFFF) == 0  # not latched yet
    lib.hxDrovel_UpdateTriggerOuts(dev)
    assert lib.hxDrovel_GetTriggerOutVector(dev, 0x65) == 0x80000001
    assert [lib.hxDrovel_IsTriggered(dev, 0x65, m) for m in (1, 2, 0x80000000)] == [1, 0, 1]
    assert lib.hxDrovel_GetTriggerOutVector(dev, 0x64) == 0
    lib.hxDrovel_UpdateTriggerOuts(dev)
    assert lib.hxDrovel_GetTriggerOutVector(dev, 0x65) == 0


# ---- pipes ------------------------------------------------------------------------------------

def test_fifo_keeps_order_across_the_ring_end(lib, dev):
    chunk = 4 << 20
    data = [bytes([i]) * chunk for i in range(5)]
    assert write_pipe(lib, dev, 0x80, b"".join(data[:3])) == 3 * chunk
    assert read_pipe(lib, dev, 0xA0, 2 * chunk) == (2 * chunk, data[0] + data[1])
    assert write_pipe(lib, dev, 0x80, data[3] + data[4]) == 2 * chunk  # wraps around the ring
    r, out = read_pipe(lib, dev, 0xA0, 3 * chunk)
    assert r == 3 * chunk and out == data[2] + data[3] + data[4]
    assert lib.hxDrovel_GetLastTransferLength(dev) == 3 * chunk


def test_fifo_overflow_and_underflow_move_nothing(lib, dev):
    assert write_pipe(lib, dev, 0x80, bytes(FIFO_CAPACITY - 8)) == FIFO_CAPACITY - 8
    assert write_pipe(lib, dev, 0x80, b"12345678abcd") == FIFO_OVERFLOW
    assert lib.hxDrovel_GetLastTransferLength(dev) == 0
    assert write_pipe(lib, dev, 0x80, b"12345678") == 8  # exactly full
    assert read_pipe(lib, dev, 0xA0, FIFO_CAPACITY + 4)[0] == FIFO_UNDERFLOW
    r, out = read_pipe(lib, dev, 0xA0, FIFO_CAPACITY)
    assert r == FIFO_CAPACITY and out[-8:] == b"12345678"
    assert read_pipe(lib, dev, 0xA0, 4) == (FIFO_UNDERFLOW, bytes(4))


def test_counter_source_continues_across_reads_and_restarts(lib, dev):
    assert read_pipe(lib, dev, 0xA1, 8) == (8, counter_words(0, 2))
    assert read_pipe(lib, dev, 0xA1, 4 * 67, block=None) == (4 * 67, counter_words(2, 67))
    assert read_pipe(lib, dev, 0xA1, 64, block=16) == (64, counter_words(69, 16))
    lib.hxDrovel_ResetFPGA(dev)
    assert read_pipe(lib, dev, 0xA1, 4) == (4, counter_words(0, 1))
    assert lib.hxDrovel_IsDrovelEnabled(dev) == 1


def test_counter_fills_unaligned_buffers(lib, dev):
    raw = ctypes.create_string_buffer(4 * 40 + 1)
    at = ctypes.cast(ctypes.addressof(raw) + 1, ctypes.c_void_p)
    assert lib.hxDrovel_ReadFromPipeOut(dev, 0xA1, 160, at) == 160
    assert raw.raw[1:161] == counter_words(0, 40)


@pytest.mark.parametrize("length, block, expected", [
    (0, None, 0), (6, None, ALIGNMENT), (-4, None, INVALID_PARAMETER),
    (64, 16, 64), (16384, 16384, 16384), (32, 8, INVALID_BLOCK_SIZE), (65536, 32768, INVALID_BLOCK_SIZE),
    (48, 24, INVALID_BLOCK_SIZE), (64, 0, INVALID_BLOCK_SIZE), (48, 32, INVALID_BLOCK_SIZE), (18, 16, ALIGNMENT),
])
def test_transfer_lengths_and_block_sizes(lib, dev, length, block, expected):
    data = bytearray(range(256)) * 64
    if length >= 0:
        assert write_pipe(lib, dev, 0x80, data[:length], block) == expected
        assert read_pipe(lib, dev, 0xA0, length, block)[0] == expected
        if expected > 0:
            assert read_pipe(lib, dev, 0xA0, 4)[0] == FIFO_UNDERFLOW
    else:
        assert lib.hxDrovel_WriteToPipeIn(dev, 0x80, length, None) == expected


@pytest.mark.parametrize("write_ep, read_ep", [(0xA0, 0x80), (0x82, 0xA2), (0x7F, 0x00)])
def test_pipe_endpoints(lib, dev, write_ep, read_ep):
    assert write_pipe(lib, dev, write_ep, bytes(4)) == INVALID_ENDPOINT
    assert read_pipe(lib, dev, read_ep, 4)[0] == INVALID_ENDPOINT


# ---- registers and I2C ------------------------------------------------------------------------

def entries(*pairs):
    arr = (RegisterEntry * len(pairs))(*[RegisterEntry(a, d) for a, d in pairs])
    return arr


def test_registers_and_batches(lib, dev):
    value = ctypes.c_uint32()
    assert lib.hxDrovel_WriteRegister(dev, 0x3FF, 0xFFFFFFFF) == NO_ERROR
    assert lib.hxDrovel_ReadRegister(dev, 0x3FF, ctypes.byref(value)) == NO_ERROR and value.value == 0xFFFFFFFF
    assert lib.hxDrovel_ReadRegister(dev, 0x400, ctypes.byref(value)) == FAILED
    assert lib.hxDrovel_WriteRegister(dev, 0x400, 1) == FAILED
    batch = entries((1, 11), (2, 22), (0x400, 33), (3, 44))
    assert lib.hxDrovel_WriteRegisters(dev, 4, batch) == FAILED  # stops at the bad entry
    back = entries((1, 0), (2, 0), (3, 7), (0x1000, 9))
    assert lib.hxDrovel_ReadRegisters(dev, 4, back) == FAILED
    assert [(e.address, e.data) for e in back] == [(1, 11), (2, 22), (3, 0), (0x1000, 9)]
    assert lib.hxDrovel_ReadRegisters(dev, 0, None) == NO_ERROR
    assert lib.hxDrovel_ReadRegisters(dev, 1, None) == INVALID_PARAMETER
    lib.hxDrovel_ConfigureFPGAFromMemory(dev, BITSTREAM, len(BITSTREAM))
    assert lib.hxDrovel_ReadRegister(dev, 1, ctypes.byref(value)) == NO_ERROR and value.value == 0


def test_i2c_eeprom(lib, open_device):
    d = open_device()  # the EEPROM needs no design
    assert lib.hxDrovel_WriteI2C(d, 0x50, 4, b"\xfe\x01\x02\x03") == NO_ERROR  # wraps after 0xFF
    out = ctypes.create_string_buffer(4)
    assert lib.hxDrovel_ReadI2C(d, 0x50, 4, out) == NO_ERROR and out.raw == b"\x01\x02\x03\xff"
    assert lib.hxDrovel_WriteI2C(d, 0x50, 1, b"\x00") == NO_ERROR  # sets the offset only
    assert lib.hxDrovel_ReadI2C(d, 0x50, 2, out) == NO_ERROR and out.raw[:2] == b"\x03\xff"
    assert lib.hxDrovel_ReadI2C(d, 0x51, 4, out) == I2C_NACK
    assert lib.hxDrovel_WriteI2C(d, 0x50, 0, b"") == INVALID_PARAMETER
    assert lib.hxDrovel_ReadI2C(d, 0x50, 0, out) == INVALID_PARAMETER


# ---- flash ------------------------------------------------------------------------------------

USER_A = 256 * 65536


def flash_read(lib, d, address, n):
    out = bytearray(n)
    return lib.hxDrovel_FlashRead(d, address, n, cbuf(out)), bytes(out)


def test_flash_is_nor_and_survives_device_objects(sim, lib, open_device):
    d = lib.hxDrovel_Construct()
    lib.hxDrovel_OpenBySerial(d, b"")
    assert flash_read(lib, d, USER_A, 512) == (0, b"\xff" * 512)
    assert lib.hxDrovel_FlashWrite(d, USER_A, 256, b"\x0f" * 256) == NO_ERROR
    assert lib.hxDrovel_FlashWrite(d, USER_A, 256, b"\x3c" * 256) == NO_ERROR
    lib.hxDrovel_Destruct(d)
    other = open_device()
    assert flash_read(lib, other, USER_A, 260) == (0, b"\x0c" * 256 + b"\xff" * 4)
    assert lib.hxDrovel_FlashEraseSector(other, USER_A) == NO_ERROR
    assert flash_read(lib, other, USER_A, 256) == (0, b"\xff" * 256)
    lib.hxDrovel_FlashWrite(other, USER_A, 256, bytes(256))
    sim.reset()
    assert flash_read(lib, open_device(), USER_A, 4) == (0, b"\xff" * 4)


@pytest.mark.parametrize("serial, op, address, length, expected", [
    (SERIAL_A, "write", USER_A + 128, 256, INVALID_PARAMETER),
    (SERIAL_A, "write", USER_A, 100, INVALID_PARAMETER),
    (SERIAL_A, "write", USER_A, 0, INVALID_PARAMETER),
    (SERIAL_A, "write", USER_A - 256, 256, INVALID_PARAMETER),
    (SERIAL_A, "write", 512 * 65536 - 256, 512, INVALID_PARAMETER),
    (SERIAL_A, "write", 512 * 65536 - 256, 256, NO_ERROR),
    (SERIAL_A, "write", USER_A + 65536 - 256, 512, NO_ERROR),  # across two sectors
    (SERIAL_A, "read", USER_A + 3, 5, NO_ERROR),
    (SERIAL_A, "read", USER_A - 1, 2, INVALID_PARAMETER),
    (SERIAL_A, "read", 512 * 65536 - 2, 4, INVALID_PARAMETER),
    (SERIAL_A, "erase", USER_A + 256, 0, INVALID_PARAMETER),
    (SERIAL_A, "erase", USER_A - 65536, 0, INVALID_PARAMETER),
    (SERIAL_A, "erase", 511 * 65536, 0, NO_ERROR),
    (SERIAL_A, "erase", 512 * 65536, 0, INVALID_PARAMETER),
    (SERIAL_B, "erase", 32 * 65536, 0, NO_ERROR),
    (SERIAL_B, "erase", 31 * 65536, 0, INVALID_PARAMETER),
    (SERIAL_B, "write", 63 * 65536, 65536, NO_ERROR),
    (SERIAL_B, "read", 0xFFFFFFFF, 1, INVALID_PARAMETER),
])
def test_flash_rules(lib, open_device, serial, op, address, length, expected):
    d = open_device(serial)
    if op == "write":
        assert lib.hxDrovel_FlashWrite(d, address, length, bytes(max(length, 1))) == expected
    elif op == "read":
        assert flash_read(lib, d, address, length)[0] == expected
    else:
        assert lib.hxDrovel_FlashEraseSector(d, address) == expected


# ---- reset profiles ---------------------------------------------------------------------------

def test_reset_profiles(lib, open_device):
    d = open_device()
    profile = ResetProfile(magic=RESET_PROFILE_MAGIC, doneWaitUS=5, registerEntryCount=1)
    profile.registerEntries[0] = RegisterEntry(0x10, 0x20)
    got = ResetProfile(doneWaitUS=77)
    assert lib.hxDrovel_GetFPGAResetProfileWithSize(d, 0, ctypes.byref(got), 4096) == INVALID_RESET_PROFILE
    assert got.doneWaitUS == 77  # untouched
    assert lib.hxDrovel_SetFPGAResetProfileWithSize(d, 1, ctypes.byref(profile), 4096) == NO_ERROR
    assert lib.hxDrovel_GetFPGAResetProfileWithSize(d, 1, ctypes.byref(got), 4096) == NO_ERROR
    assert bytes(got) == bytes(profile)
    assert lib.hxDrovel_GetFPGAResetProfileWithSize(d, 0, ctypes.byref(got), 4096) == INVALID_RESET_PROFILE
    bad = ResetProfile(magic=RESET_PROFILE_MAGIC - 1)
    assert lib.hxDrovel_SetFPGAResetProfileWithSize(d, 0, ctypes.byref(bad), 4096) == INVALID_RESET_PROFILE
    for method, record, size in [(0, profile, 4095), (0, None, 4096), (2, profile, 4096), (-1, profile, 4096)]:
        ref = ctypes.byref(record) if record else None
        assert lib.hxDrovel_SetFPGAResetProfileWithSize(d, method, ref, size) == INVALID_PARAMETER
    b = open_device(SERIAL_B)
    assert lib.hxDrovel_SetFPGAResetProfileWithSize(b, 0, ctypes.byref(profile), 4096) == UNSUPPORTED


# ---- clock synthesisers -----------------------------------------------------------------------

@pytest.fixture
def pll150(lib):
    p = lib.hxPLL22150_Construct()
    yield p
    lib.hxPLL22150_Destruct(p)


@pytest.fixture
def pll393(lib):
    p = lib.hxPLL22393_Construct()
    yield p
    lib.hxPLL22393_Destruct(p)


def test_22150_arithmetic(lib, pll150):
    L, p = lib, pll150
    assert L.hxPLL22150_GetReference(p) == 48.0
    assert L.hxPLL22150_SetVCOParameters(p, 100, 16) == 1
    assert (L.hxPLL22150_GetVCOP(p), L.hxPLL22150_GetVCOQ(p), L.hxPLL22150_GetVCOFrequency(p)) == (100, 16, 300.0)
    assert L.hxPLL22150_SetDiv1(p, 1, 6) == 1 and L.hxPLL22150_SetDiv2(p, 0, 4) == 1
    expected = {0: 48.0, 1: 50.0, 2: 150.0, 3: 100.0, 4: 12.0, 5: 24.0, 6: 12.0}
    for source, freq in expected.items():
        assert L.hxPLL22150_SetOutputSource(p, source % 6, source) == 1
        assert L.hxPLL22150_GetOutputSource(p, source % 6) == source
        assert L.hxPLL22150_GetOutputFrequency(p, source % 6) == pytest.approx(freq), source
    assert L.hxPLL22150_SetOutputEnable(p, 5, 1) == 1 and L.hxPLL22150_IsOutputEnabled(p, 5) == 1
    assert L.hxPLL22150_SetReference(p, 24.0, 1) == 1 and L.hxPLL22150_GetVCOFrequency(p) == 150.0


@pytest.mark.parametrize("call", [
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 7, 2),
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 2056, 129),
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 40, 1),
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 400, 130),
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 8, 4),     # VCO 96 MHz
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 2055, 2),  # VCO far above 400
    lambda L, p: L.hxPLL22150_SetDiv1(p, 1, 3),
    lambda L, p: L.hxPLL22150_SetDiv2(p, 1, 128),
    lambda L, p: L.hxPLL22150_SetDiv1(p, 2, 8),
    lambda L, p: L.hxPLL22150_SetOutputSource(p, 6, 0),
    lambda L, p: L.hxPLL22150_SetOutputSource(p, 0, 7),
    lambda L, p: L.hxPLL22150_SetOutputEnable(p, -1, 1),
])
def test_22150_ranges_refuse_and_change_nothing(lib, pll150, call):
    getters = ["GetVCOP", "GetVCOQ", "GetDiv1Source", "GetDiv1Divider", "GetDiv2Source", "GetDiv2Divider"]
    before = [getattr(lib, "hxPLL22150_" + g)(pll150) for g in getters]
    before += [lib.hxPLL22150_GetOutputSource(pll150, 0)]
    assert call(lib, pll150) == 0
    after = [getattr(lib, "hxPLL22150_" + g)(pll150) for g in getters]
    assert after + [lib.hxPLL22150_GetOutputSource(pll150, 0)] == before


def test_22393_arithmetic_and_ranges(lib, pll393):
    L, p = lib, pll393
    assert L.hxPLL22393_SetPLLParameters(p, 2, 75, 12, 1) == 1  # 300 MHz
    assert (L.hxPLL22393_GetPLLP(p, 2), L.hxPLL22393_GetPLLQ(p, 2), L.hxPLL22393_IsPLLEnabled(p, 2)) == (75, 12, 1)
    assert L.hxPLL22393_GetPLLFrequency(p, 2) == 300.0
    assert L.hxPLL22393_SetOutputSource(p, 4, 7) == 1 and L.hxPLL22393_SetOutputDivider(p, 4, 3) == 1
    assert L.hxPLL22393_GetOutputFrequency(p, 4) == 100.0
    assert L.hxPLL22393_SetOutputSource(p, 4, 0) == 1 and L.hxPLL22393_GetOutputFrequency(p, 4) == 16.0
    assert L.hxPLL22393_SetPLLParameters(p, 0, 2055, 257, 0) == 1  # Q 257 is allowed, VCO 383.8 MHz
    refused = [L.hxPLL22393_SetPLLParameters(p, 3, 75, 12, 1), L.hxPLL22393_SetPLLParameters(p, 1, 75, 258, 1),
               L.hxPLL22393_SetPLLParameters(p, 1, 8, 4, 1), L.hxPLL22393_SetOutputSource(p, 0, 1),
               L.hxPLL22393_SetOutputDivider(p, 0, 0), L.hxPLL22393_SetOutputDivider(p, 6, 2),
               L.hxPLL22393_SetOutputDivider(p, 0, 128), L.hxPLL22393_SetPLLLF(p, -1, 0)]
    assert refused == [0] * len(refused)
    assert L.hxPLL22393_GetPLLQ(p, 1) == 6 and L.hxPLL22393_GetOutputDivider(p, 0) == 1
    assert L.hxPLL22393_GetPLLFrequency(p, 3) == 0.0


def test_board_pll_copies(lib, open_device, pll150, pll393):
    a, b = open_device(SERIAL_A), open_device(SERIAL_B)
    assert lib.hxDrovel_GetPLL22150Configuration(a, pll150) == UNSUPPORTED
    assert lib.hxDrovel_SetEepromPLL22393Configuration(b, pll393) == UNSUPPORTED
    lib.hxPLL22393_SetPLLParameters(pll393, 1, 50, 8, 1)
    assert lib.hxDrovel_SetPLL22393Configuration(a, pll393) == NO_ERROR
    fresh = lib.hxPLL22393_Construct()
    assert lib.hxDrovel_GetEepromPLL22393Configuration(a, fresh) == NO_ERROR
    assert lib.hxPLL22393_GetReference(fresh) == 48.0 and lib.hxPLL22393_GetPLLP(fresh, 1) == 25
    assert lib.hxDrovel_GetPLL22393Configuration(a, fresh) == NO_ERROR and lib.hxPLL22393_GetPLLP(fresh, 1) == 50
    assert lib.hxDrovel_LoadDefaultPLLConfiguration(a) == NO_ERROR
    assert lib.hxDrovel_GetPLL22393Configuration(a, fresh) == NO_ERROR and lib.hxPLL22393_GetPLLP(fresh, 1) == 25
    lib.hxPLL22393_Destruct(fresh)
    lib.hxPLL22150_SetReference(pll150, 20.0, 0)
    assert lib.hxDrovel_SetEepromPLL22150Configuration(b, pll150) == NO_ERROR
    assert lib.hxDrovel_LoadDefaultPLLConfiguration(b) == NO_ERROR
    other = lib.hxPLL22150_Construct()
    assert lib.hxDrovel_GetPLL22150Configuration(b, other) == NO_ERROR and lib.hxPLL22150_GetReference(other) == 20.0
    lib.hxPLL22150_Destruct(other)
    assert lib.hxDrovel_GetPLL22393Configuration(a, None) == INVALID_PARAMETER


# ---- settings and sensors ---------------------------------------------------------------------

def setting_names(lib, s):
    n = lib.hxDeviceSettingNames_Construct()
    assert lib.hxDeviceSettings_List(s, n) == NO_ERROR
    names = [lib.hxDeviceSettingNames_Get(n, i) for i in range(lib.hxDeviceSettingNames_GetCount(n))]
    assert lib.hxDeviceSettingNames_Get(n, len(names)) is None
    lib.hxDeviceSettingNames_Destruct(n)
    return names


def test_settings_are_saved_per_board(sim, lib, open_device):
    a1, a2, b = open_device(), open_device(), open_device(SERIAL_B)
    s = lib.hxDeviceSettings_Construct()
    lib.hxDeviceSettings_SetInt(s, b"k", 1)
    assert lib.hxDeviceSettings_Save(s) == FAILED  # never attached
    assert lib.hxDrovel_GetDeviceSettings(a1, s) == NO_ERROR
    assert setting_names(lib, s) == []  # loading replaced the unsaved value
    for key in [b"b", b"B", b"a", b"\xc3\xa9"]:
        assert lib.hxDeviceSettings_SetString(s, key, b"v" + key) == NO_ERROR
    assert lib.hxDeviceSettings_SetInt(s, b"n", 0xFFFFFFFF) == NO_ERROR
    assert setting_names(lib, s) == [b"B", b"a", b"b", b"n", b"\xc3\xa9"]
    assert lib.hxDeviceSettings_Save(s) == NO_ERROR
    t = lib.hxDeviceSettings_Construct()
    lib.hxDrovel_GetDeviceSettings(a2, t)
    value = ctypes.c_uint32()
    assert lib.hxDeviceSettings_GetInt(t, b"n", ctypes.byref(value)) == NO_ERROR and value.value == 0xFFFFFFFF
    assert text_of(lib.hxDeviceSettings_GetString, t, b"a", 256) == (0, b"va")
    assert lib.hxDeviceSettings_GetInt(t, b"a", ctypes.byref(value)) == FAILED
    assert text_of(lib.hxDeviceSettings_GetString, t, b"n", 256) == (FAILED, b"")
    assert text_of(lib.hxDeviceSettings_GetString, t, b"zz", 256) == (FAILED, b"")
    assert lib.hxDeviceSettings_Delete(t, b"a") == NO_ERROR and lib.hxDeviceSettings_Delete(t, b"a") == FAILED
    lib.hxDrovel_GetDeviceSettings(b, t)
    assert setting_names(lib, t) == []
    sim.reset()
    assert lib.hxDeviceSettings_Save(s) == FAILED  # its board is gone
    lib.hxDeviceSettings_Destruct(s)
    lib.hxDeviceSettings_Destruct(t)


def test_setting_values_fit_the_read_buffer(lib):
    s = lib.hxDeviceSettings_Construct()
    assert lib.hxDeviceSettings_SetString(s, b"k", b"x" * 255) == NO_ERROR
    assert lib.hxDeviceSettings_SetString(s, b"k", b"x" * 256) == INVALID_PARAMETER
    assert text_of(lib.hxDeviceSettings_GetString, s, b"k", 256) == (0, b"x" * 255)
    assert text_of(lib.hxDeviceSettings_GetString, s, b"k", 255) == (INVALID_PARAMETER, b"")
    assert lib.hxDeviceSettings_SetInt(s, b"", 1) == INVALID_PARAMETER
    lib.hxDeviceSettings_Destruct(s)


def test_sensors(lib, open_device):
    lists = {}
    for serial in (SERIAL_A, SERIAL_B):
        s = lib.hxDeviceSensors_Construct()
        assert lib.hxDrovel_GetDeviceSensors(open_device(serial), s) == NO_ERROR
        lists[serial] = [lib.hxDeviceSensors_GetSensor(s, i) for i in range(lib.hxDeviceSensors_GetSensorCount(s))]
        assert lib.hxDeviceSensors_GetSensor(s, 99).type == 0
        lib.hxDeviceSensors_Destruct(s)
    assert lists[SERIAL_B] == []
    got = [(x.id, x.type, x.name, x.value) for x in lists[SERIAL_A]]
    assert got == [(0, 4, b"VCCINT", 1.0), (1, 4, b"VCCO", 3.3), (2, 6, b"FPGA", 42.5), (3, 7, b"FAN", 3000.0)]
    assert all(x.min <= x.value <= x.max and x.step > 0 and x.description for x in lists[SERIAL_A])


# ---- enumeration and monitoring ---------------------------------------------------------------

@pytest.mark.parametrize("realm", [b"", b"local", b"test"])
def test_realms_list_every_board(lib, realm):
    err = ctypes.c_void_p()
    assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1) == NO_ERROR
    d = lib.hxDrovelDevices_Construct(realm, ctypes.byref(err))
    assert d and err.value is None
    serials = [text_of(lib.hxDrovelDevices_GetSerial, d, i, size=11)[1] for i in range(lib.hxDrovelDevices_GetCount(d))]
    assert serials == [SERIAL_A, SERIAL_B, b"SIMT000003"]
    assert text_of(lib.hxDrovelDevices_GetSerial, d, 3, size=11) == (INVALID_PARAMETER, b"")
    opened = [lib.hxDrovelDevices_Open(d, s) for s in (b"", SERIAL_B, b"SIMX")]
    assert opened[2] is None
    assert [text_of(lib.hxDrovel_GetSerialNumber, h, size=11)[1] for h in opened[:2]] == [SERIAL_A, SERIAL_B]
    for h in opened[:2]:
        lib.hxDrovel_Destruct(h)
    lib.hxDrovelDevices_Destruct(d)


def test_unknown_realm(lib):
    err = ctypes.c_void_p()
    assert lib.hxDrovelDevices_Construct(b"lab", ctypes.byref(err)) is None
    assert lib.hxError_GetMessage(err) == b"Unknown realm 'lab'"
    lib.hxError_Free(err)


class Recorder:
    """Manager callbacks that record (kind, serial, thread) and can run an action per event."""

    def __init__(self, lib, realm=b""):
        self.events, self.action, self.arrived = [], None, threading.Event()
        self.added = DeviceCallback(lambda ctx, serial: self._on("added", serial))
        self.removed = DeviceCallback(lambda ctx, serial: self._on("removed", serial))
        self.handle = lib.hxDrovelManager_ConstructWithCallbacks(None, realm, self.added, self.removed)

    def _on(self, kind, serial):
        self.events.append((kind, serial, threading.get_ident()))
        if self.action:
            self.action()
        self.arrived.set()


@pytest.fixture
def manager(lib):
    made = []

    def make():
        made.append(Recorder(lib))
        return made[-1]

    yield make
    for m in made:
        lib.hxDrovelManager_Destruct(m.handle)


def readable(fd):
    return bool(select.select([fd], [], [], 0)[0])


def test_record_mode_delivers_inside_the_loop_on_the_callers_thread(lib, manager):
    m = manager()
    info = CallbackInfo(fd=-1)
    assert lib.hxDrovelManager_StartMonitoringWithCBInfo(m.handle, ctypes.byref(info)) == NO_ERROR
    assert info.fd >= 0 and not readable(info.fd)
    emulate = lib.hxDrovelManager_EmulateTestDeviceConnection
    assert emulate(b"SIMT000003", 1) == NO_ERROR and emulate(b"SIMT000003", 1) == FAILED
    assert emulate(b"SIMT000003", 0) == NO_ERROR and emulate(b"SIMT000003", 0) == FAILED
    assert readable(info.fd) and m.events == []
    assert lib.hxDrovelManager_EnterMonitorLoopWithTimeout(m.handle, ctypes.byref(info), 20) == TIMEOUT
    me = threading.get_ident()
    assert m.events == [("added", b"SIMT000003", me), ("removed", b"SIMT000003", me)]
    assert not readable(info.fd)
    m.action = lambda: lib.hxDrovelManager_ExitMonitorLoop(m.handle, 7)
    emulate(b"SIMB000002", 0)
    assert lib.hxDrovelManager_EnterMonitorLoopWithTimeout(m.handle, None, 0) == 7
    assert m.events[-1][:2] == ("removed", SERIAL_B)


def test_thread_mode_delivers_from_a_library_thread(lib, manager):
    m, quiet = manager(), manager()
    assert lib.hxDrovelManager_StartMonitoringWithCBInfo(m.handle, None) == NO_ERROR
    assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1) == NO_ERROR
    assert m.arrived.wait(10)
    assert m.events[0][:2] == ("added", b"SIMT000003") and m.events[0][2] != threading.get_ident()
    assert lib.hxDrovelManager_StopMonitoring(m.handle) == NO_ERROR
    lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 0)
    assert lib.hxDrovelManager_EnterMonitorLoopWithTimeout(m.handle, None, 10) == FAILED  # not monitoring
    assert len(m.events) == 1 and quiet.events == []  # neither stopped nor never-started managers hear


def test_stop_waits_for_a_running_delivery(lib, manager):
    m = manager()
    entered, release = threading.Event(), threading.Event()
    finished = []

    def slow():
        entered.set()
        release.wait(10)
        finished.append(True)

    m.action = slow
    lib.hxDrovelManager_StartMonitoringWithCBInfo(m.handle, None)
    lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1)
    assert entered.wait(10)
    stopper = threading.Thread(target=lib.hxDrovelManager_StopMonitoring, args=(m.handle,))
    stopper.start()
    stopper.join(0.05)
    assert stopper.is_alive()  # still waiting for the delivery
    release.set()
    stopper.join(10)
    assert finished == [True] and not stopper.is_alive()


def test_manager_open_and_removed_boards(lib, manager):
    m = manager()
    lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1)
    d = lib.hxDrovelManager_Open(m.handle, b"SIMT000003")
    assert d and lib.hxDrovel_GetBoardModel(d) == 15
    assert lib.hxDrovelManager_Open(m.handle, b"SIMX") is None
    lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 0)
    assert lib.hxDrovel_IsOpen(d) == 0 and lib.hxDrovel_UpdateWireIns(d) == DEVICE_NOT_OPEN
    lib.hxDrovel_Destruct(d)
    assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"", 1) == INVALID_PARAMETER
    assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"X" * 11, 1) == INVALID_PARAMETER


def test_destruct_while_monitoring_and_from_a_callback(lib):
    for start in (None, CallbackInfo(fd=-1)):
        rec = Recorder(lib)
        rec.action = lambda: lib.hxDrovelManager_Destruct(rec.handle)
        lib.hxDrovelManager_StartMonitoringWithCBInfo(rec.handle, ctypes.byref(start) if start else None)
        lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1)
        if start is None:
            assert rec.arrived.wait(10)
        else:
            assert lib.hxDrovelManager_EnterMonitorLoopWithTimeout(rec.handle, None, 0) == FAILED
        lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 0)
        assert len(rec.events) == 1
    quiet = Recorder(lib)
    lib.hxDrovelManager_StartMonitoringWithCBInfo(quiet.handle, None)
    lib.hxDrovelManager_Destruct(quiet.handle)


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
