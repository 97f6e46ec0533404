"""Settings kept per simulated board, and its sensors."""
import ctypes

from simlib import SERIAL_A, SERIAL_B, NO_ERROR, FAILED, INVALID_PARAMETER, text_of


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
