"""Device settings and sensors: the settings object, the device's GetDeviceSettings and GetDeviceSensors."""

import gc

import pytest

import _hx
import hx
from hx.compat import hxCDeviceSettings
from test_method_table import convention

pytestmark = pytest.mark.usefixtures("quiet_collector")

SETTINGS = "HalvexLegacy::hxCDeviceSettings *"
DEVICE = "HalvexLegacy::hxCDrovel *"
S, D = "<settings object>", "<device object>"  # stand-ins in the argument tables



@pytest.fixture
def settings(board_a):
    s = hxCDeviceSettings()
    assert board_a.GetDeviceSettings(s) == 0
    return s


@pytest.mark.no_sim
@pytest.mark.parametrize("kind, names", [
    ("none", ["new_hxCDeviceSettings"]),
    ("one", ["delete_hxCDeviceSettings", "hxCDeviceSettings_List", "hxCDeviceSettings_Save",
             "hxCDeviceSettings_swigregister", "hxCDrovel_GetDeviceSensors"]),
    ("tuple", ["hxCDeviceSettings_GetString", "hxCDeviceSettings_GetInt", "hxCDeviceSettings_SetString",
               "hxCDeviceSettings_SetInt", "hxCDeviceSettings_Delete", "hxCDeviceSettings_swiginit",
               "hxCDrovel_GetDeviceSettings"]),
])
def test_calling_conventions(kind, names):
    assert {name: convention(getattr(_hx, name)) for name in names} == {name: kind for name in names}


class TestSettings:
    def test_values_round_trip_and_list_in_byte_order(self, settings):
        settings.SetString("name", "probe")
        settings.SetInt("gain", 4294967295)
        settings.SetInt("Alpha", 0)
        assert settings.GetString("name") == "probe"
        assert settings.GetInt("gain") == 4294967295
        assert settings.List() == ("Alpha", "gain", "name")
        settings.Delete("Alpha")
        assert settings.List() == ("gain", "name")

    def test_empty_list_and_longest_string(self, settings):
        assert settings.List() == ()
        settings.SetString("k", "x" * 255)
        assert settings.GetString("k") == "x" * 255

    def test_saved_settings_reach_another_device_object(self, settings):
        settings.SetInt("gain", 7)
        settings.Save()
        other = hx.hxCDrovel()
        other.OpenBySerial("SIMA000001")
        fresh = hxCDeviceSettings()
        assert other.GetDeviceSettings(fresh) == 0
        assert fresh.GetInt("gain") == 7

    @pytest.mark.parametrize("call, library, text", [
        (lambda s: s.GetString("k"), "hxDeviceSettings_GetString", 'ptr,"k",256,ptr'),
        (lambda s: s.GetInt("k"), "hxDeviceSettings_GetInt", 'ptr,"k",ptr'),
        (lambda s: s.SetString("k", "v"), "hxDeviceSettings_SetString", 'ptr,"k","v"'),
        (lambda s: s.SetInt("k", 4294967295), "hxDeviceSettings_SetInt", 'ptr,"k",4294967295'),
        (lambda s: s.Delete("k"), "hxDeviceSettings_Delete", 'ptr,"k"'),
        (lambda s: s.Save(), "hxDeviceSettings_Save", "ptr"),
    ])
    def test_library_arguments(self, sim, settings, call, library, text):
        sim.override(library, 0)
        call(settings)
        assert sim.last_call(library) == text

    @pytest.mark.parametrize("call, library, status", [
        (lambda s: s.GetString("k"), "hxDeviceSettings_GetString", -1),
        (lambda s: s.GetInt("k"), "hxDeviceSettings_GetInt", -8),
        (lambda s: s.SetString("k", "v"), "hxDeviceSettings_SetString", -20),
        (lambda s: s.SetInt("k", 1), "hxDeviceSettings_SetInt", -1),
        (lambda s: s.List(), "hxDeviceSettings_List", -1),
        (lambda s: s.Delete("k"), "hxDeviceSettings_Delete", -1),
        (lambda s: s.Save(), "hxDeviceSettings_Save", -1),
    ])
    def test_failing_status_raises(self, sim, settings, call, library, status):
        sim.override(library, status)
        with pytest.raises(RuntimeError) as e:
            call(settings)
        assert str(e.value) == "Error %d" % status

    def test_library_conditions_raise(self):
        detached = hxCDeviceSettings()
        with pytest.raises(RuntimeError, match="^Error -1$"):
            detached.GetInt("missing")
        with pytest.raises(RuntimeError, match="^Error -1$"):
            detached.Save()

    def test_name_list_is_released_after_success(self, sim, settings):
        settings.SetInt("a", 1)
        assert settings.List() == ("a",)
        assert sim.call_count("hxDeviceSettingNames_Construct") == 1
        assert sim.call_count("hxDeviceSettingNames_Destruct") == 1

    @pytest.mark.parametrize("library, result, text", [
        ("hxDeviceSettings_List", -1, "Error -1"),
        ("hxDeviceSettingNames_GetCount", -1, "Error -1"),          # not an empty list
        ("hxDeviceSettingNames_GetCount", -7, "Error -7"),
        ("hxDeviceSettingNames_GetCount", 2 ** 31 - 1, "Error -1"),  # nothing sized from it
        ("hxDeviceSettingNames_Get", 0, "Error -1"),                 # a null name is no ""
    ])
    def test_list_failures_raise_and_release_the_name_list(self, sim, settings, library, result, text):
        settings.SetInt("a", 1)
        sim.override(library, result)
        with pytest.raises(RuntimeError) as e:
            settings.List()
        assert str(e.value) == text
        assert sim.call_count("hxDeviceSettingNames_Construct") == 1
        assert sim.call_count("hxDeviceSettingNames_Destruct") == 1


    @pytest.mark.parametrize("count, fetched", [(2 ** 20, 2), (2 ** 20 + 1, 0)])
    def test_a_name_count_up_to_2_20_is_believed(self, sim, settings, count, fetched):
        """Believed, the list is read until the library's names end (a null name, the second);
        one more is the library failing, and nothing is read."""
        settings.SetInt("a", 1)
        sim.override("hxDeviceSettingNames_GetCount", count)
        with pytest.raises(RuntimeError, match="^Error -1$"):
            settings.List()
        assert sim.call_count("hxDeviceSettingNames_Get") == fetched


class TestDeviceMethods:
    def test_get_device_settings_passes_both_handles_and_returns_status(self, sim, board_a):
        s = hxCDeviceSettings()
        assert board_a.GetDeviceSettings(s) == 0
        assert sim.last_call("hxDrovel_GetDeviceSettings") == "ptr,ptr"
        sim.override("hxDrovel_GetDeviceSettings", -1)
        assert board_a.GetDeviceSettings(s) == -1
        sim.clear_override()
        assert hx.hxCDrovel().GetDeviceSettings(s) == hx.hxCDrovel_DeviceNotOpen

    def test_sensors_of_board_a(self, board_a):
        sensors = board_a.GetDeviceSensors()
        assert [(s.id, s.name, s.type) for s in sensors] == [
            (0, "VCCINT", hx.hxDEVICESENSOR_VOLTAGE), (1, "VCCO", hx.hxDEVICESENSOR_VOLTAGE),
            (2, "FPGA", hx.hxDEVICESENSOR_TEMPERATURE), (3, "FAN", hx.hxDEVICESENSOR_FAN_RPM)]
        assert all(isinstance(s, hx.hxTDeviceSensor) and s.thisown for s in sensors)
        assert all(s.min <= s.value <= s.max for s in sensors)

    def test_sensor_records_are_independent_copies(self, board_a):
        first, second = board_a.GetDeviceSensors(), board_a.GetDeviceSensors()
        assert first[0] is not second[0] and int(first[0].this) != int(second[0].this)
        first[0].value = -5.0
        assert board_a.GetDeviceSensors()[0].value == 1.0

    def test_board_without_sensors(self):
        b = hx.hxCDrovel()
        b.OpenBySerial("SIMB000002")
        assert b.GetDeviceSensors() == ()

    @pytest.mark.parametrize("status", [-1, -5])
    def test_sensor_failure_raises_and_releases_the_list(self, sim, board_a, status):
        sim.override("hxDrovel_GetDeviceSensors", status)
        with pytest.raises(RuntimeError) as e:
            board_a.GetDeviceSensors()
        assert str(e.value) == "Error %d" % status
        assert sim.call_count("hxDeviceSensors_Construct") == sim.call_count("hxDeviceSensors_Destruct") == 1
        assert sim.call_count("hxDeviceSensors_GetSensor") == 0

    @pytest.mark.parametrize("count, text", [(-1, "Error -1"), (-3, "Error -3"), (2 ** 20 + 1, "Error -1"),
                                             (2 ** 31 - 1, "Error -1")])
    def test_a_sensor_count_that_cannot_be_true_raises(self, sim, board_a, count, text):
        sim.override("hxDeviceSensors_GetSensorCount", count)
        with pytest.raises(RuntimeError) as e:
            board_a.GetDeviceSensors()
        assert str(e.value) == text
        assert sim.call_count("hxDeviceSensors_GetSensor") == 0
        assert sim.call_count("hxDeviceSensors_Construct") == sim.call_count("hxDeviceSensors_Destruct") == 1

    def test_sensors_of_a_closed_device(self):
        with pytest.raises(RuntimeError, match="^Error -8$"):
            hx.hxCDrovel().GetDeviceSensors()


@pytest.mark.parametrize("name, args, error, text", [
    ("hxCDeviceSettings_SetInt", (S, "k", -1), OverflowError, "in method 'hxCDeviceSettings_SetInt', argument 3 of type 'UINT32'"),
    ("hxCDeviceSettings_SetInt", (S, "k", 2 ** 32), OverflowError, "in method 'hxCDeviceSettings_SetInt', argument 3 of type 'UINT32'"),
    ("hxCDeviceSettings_SetInt", (S, "k", 1.0), TypeError, "in method 'hxCDeviceSettings_SetInt', argument 3 of type 'UINT32'"),
    ("hxCDeviceSettings_SetString", (S, "k", None), ValueError,
     "invalid null reference in method 'hxCDeviceSettings_SetString', argument 3 of type 'std::string const &'"),
    ("hxCDeviceSettings_GetString", (S, None), ValueError,
     "invalid null reference in method 'hxCDeviceSettings_GetString', argument 2 of type 'std::string const &'"),
    ("hxCDeviceSettings_GetInt", (S, b"k"), TypeError, "in method 'hxCDeviceSettings_GetInt', argument 2 of type 'std::string const &'"),
    ("hxCDeviceSettings_Delete", (None, "k"), TypeError, "in method 'hxCDeviceSettings_Delete', argument 1 of type '%s'" % SETTINGS),
    ("hxCDeviceSettings_List", (None,), TypeError, "in method 'hxCDeviceSettings_List', argument 1 of type '%s'" % SETTINGS),
    ("hxCDeviceSettings_Save", (D,), TypeError, "in method 'hxCDeviceSettings_Save', argument 1 of type '%s'" % SETTINGS),
    ("hxCDeviceSettings_GetString", (S,), TypeError, "hxCDeviceSettings_GetString expected 2 arguments, got 1"),
    ("hxCDeviceSettings_SetInt", (S, "k", 1, 2), TypeError, "hxCDeviceSettings_SetInt expected 3 arguments, got 4"),
    ("hxCDrovel_GetDeviceSettings", (D, None), ValueError,
     "invalid null reference in method 'hxCDrovel_GetDeviceSettings', argument 2 of type 'HalvexLegacy::hxCDeviceSettings &'"),
    ("hxCDrovel_GetDeviceSettings", (D, D), TypeError,
     "in method 'hxCDrovel_GetDeviceSettings', argument 2 of type 'HalvexLegacy::hxCDeviceSettings &'"),
    ("hxCDrovel_GetDeviceSettings", (None, S), TypeError, "in method 'hxCDrovel_GetDeviceSettings', argument 1 of type '%s'" % DEVICE),
    ("hxCDrovel_GetDeviceSensors", (None,), TypeError, "in method 'hxCDrovel_GetDeviceSensors', argument 1 of type '%s'" % DEVICE),
    ("hxCDrovel_GetDeviceSensors", (S,), TypeError, "in method 'hxCDrovel_GetDeviceSensors', argument 1 of type '%s'" % DEVICE),
])
def test_argument_errors(board_a, name, args, error, text):
    objects = {S: hxCDeviceSettings(), D: board_a}
    with pytest.raises(error) as e:
        getattr(_hx, name)(*[objects.get(a, a) if isinstance(a, str) else a for a in args])
    assert type(e.value) is error and str(e.value) == text


def test_delete_of_none_destroys_nothing(sim):
    assert _hx.delete_hxCDeviceSettings(None) is None
    assert sim.call_count("hxDeviceSettings_Destruct") == 0


def test_release_destroys_the_handle(sim):
    s = hxCDeviceSettings()
    del s
    assert sim.call_count("hxDeviceSettings_Destruct") == 1


# --- user programs ------------------------------------------------------------------------------

def test_program_records_calibration_of_every_board_and_reads_it_back():
    """A calibration tool: for every board of the realm, store its hottest sensor and a label,
    save, and read both back through a fresh device object."""
    stored = {}
    with hx.hxCDrovelDevices(hx.hxREALM_LOCAL) as devices:
        serials = list(devices)
        for serial in serials:
            board = devices.Open(serial)
            assert board is not None and board.IsOpen()
            settings = hx.hxCDeviceSettings()
            assert board.GetDeviceSettings(settings) == hx.hxCDrovel.NoError
            temperatures = [s.value for s in board.GetDeviceSensors() if s.type == hx.hxDEVICESENSOR_TEMPERATURE]
            settings.SetString("label", "bench %s" % serial)
            settings.SetInt("max_temp_mC", int(max(temperatures, default=0) * 1000))
            settings.Save()
            stored[serial] = settings.List()
    assert serials == ["SIMA000001", "SIMB000002"]
    for serial in serials:
        again = hx.hxCDrovel()
        assert again.OpenBySerial(serial) == hx.hxCDrovel.NoError
        settings = hx.hxCDeviceSettings()
        assert again.GetDeviceSettings(settings) == hx.hxCDrovel.NoError
        assert settings.List() == stored[serial] == ("label", "max_temp_mC")
        assert settings.GetString("label") == "bench " + serial
        assert settings.GetInt("max_temp_mC") == (42500 if serial == "SIMA000001" else 0)
        with pytest.raises(RuntimeError, match="^Error -1$"):
            settings.GetInt("missing")
