"""The simulated world and its device objects: the boards, their identity, closed and null handles, texts,
versions, and configuring a board from files and memory."""
import ctypes
import os

import pytest

from simctl import DeviceInfo, MatchInfo
from simlib import (SERIAL_A, SERIAL_B, NO_ERROR, FAILED, TIMEOUT, INVALID_BITSTREAM, FILE_ERROR,
                    DEVICE_NOT_OPEN, INVALID_PARAMETER, read_pipe, write_pipe, text_of)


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


def test_destructors_accept_null(sim, lib):
    names = ["hxDrovel_Destruct", "hxPLL22150_Destruct", "hxPLL22393_Destruct", "hxDeviceSettings_Destruct",
             "hxDeviceSettingNames_Destruct", "hxDeviceSensors_Destruct", "hxDrovelDevices_Destruct",
             "hxDrovelManager_Destruct", "hxScriptEngine_Destruct", "hxScriptValue_Destruct",
             "hxScriptValues_Destruct", "hxBuffer_Destruct", "hxError_Free"]
    for name in names:
        getattr(lib, name)(None)
    assert [sim.call_count(name) for name in names] == [1] * len(names)  # each ran, and returned
    # and the library is whole afterwards: a new object works
    d = lib.hxDrovel_Construct()
    assert d and lib.hxDrovel_OpenBySerial(d, b"") == 0 and lib.hxDrovel_IsOpen(d) == 1
    lib.hxDrovel_Destruct(d)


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
