"""The PEP 8 face: hx.open, hx.boards and hx.Board raise on every failure and take any buffer."""

import array
import logging
import os
import pathlib
import threading

import pytest

import hx

DESIGN = b"HXSIMBIT" + bytes(56)


class Index:
    """An int-like object that is no int (as numpy integers are)."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.fixture
def board():
    with hx.open() as b:
        b.configure(DESIGN)
        yield b


# --- errors ------------------------------------------------------------------------------------

def test_error_text_code_name_and_message_come_from_the_library():
    with hx.open() as b:
        with pytest.raises(hx.FailedError) as info:
            b.read_pipe(0xA1, 16)  # no design loaded
    error = info.value
    assert str(error) == "ReadFromPipeOut: Failed (no FPGA design loaded) [-1]"
    assert (error.code, error.name, error.operation) == (hx.Status.Failed, "Failed", "ReadFromPipeOut")
    assert error.message == "ReadFromPipeOut: Failed (no FPGA design loaded)"
    assert isinstance(error, hx.Error) and isinstance(error, RuntimeError)


@pytest.mark.parametrize("status, builtin", [
    ("Timeout", TimeoutError), ("FileError", OSError), ("InvalidEndpoint", ValueError),
    ("InvalidParameter", ValueError), ("InvalidBlockSize", ValueError), ("UnsupportedFeature", NotImplementedError),
    ("DeviceNotOpen", ConnectionError), ("FIFOUnderflow", OSError), ("DataAlignmentError", ValueError),
])
def test_each_status_has_its_class_deriving_from_the_fitting_builtin(status, builtin):
    code = hx.Status[status]
    name = status if status.endswith("Error") else status + "Error"
    cls = getattr(hx, name)
    assert issubclass(cls, hx.Error) and issubclass(cls, builtin)
    error = cls("text", code, "Op")
    assert error.code == code and error.name == status and str(error) == "Op: text [%d]" % code


def test_every_status_but_success_names_a_class_and_the_enum_matches_the_library():
    import _hx

    for name, value in vars(_hx).items():
        if name.startswith("hxCDrovel_") and not name.startswith("hxCDrovel_brd") and isinstance(value, int):
            assert hx.Status[name[len("hxCDrovel_"):]] == value
            if value != 0:
                cls = hx.face.errors.error_class(value)
                assert cls is not hx.Error and cls.__name__.startswith(name[len("hxCDrovel_"):].replace("Error", ""))
    assert hx.Status.DeviceNotOpen == -8


@pytest.mark.parametrize("enumeration, prefix", [
    ("BoardModel", "hxCDrovel_brd"), ("Product", "HX_PRODUCT_"), ("Interface", "HX_INTERFACE_"),
    ("UsbSpeed", "HX_USBSPEED_"), ("FpgaVendor", "hxFPGAVENDOR_"), ("SensorType", "hxDEVICESENSOR_"),
    ("ConfigurationMethod", "HX_FPGACONFIGURATIONMETHOD_"), ("ClockSource22150", "hxCPLL22150_ClkSrc_"),
    ("DividerSource22150", "hxCPLL22150_DivSrc_"), ("ClockSource22393", "hxCPLL22393_ClkSrc_"),
])
def test_each_enumeration_names_its_constant_group(enumeration, prefix):
    import _hx

    group = {name[len(prefix):]: value for name, value in vars(_hx).items() if name.startswith(prefix)}
    members = {m.name: int(m) for m in getattr(hx, enumeration)}
    assert members == group


def test_errors_pickle_and_repr():
    import pickle

    error = pickle.loads(pickle.dumps(hx.FIFOOverflowError("full", -17, "WriteToPipeIn")))
    assert type(error) is hx.FIFOOverflowError and str(error) == "WriteToPipeIn: full [-17]"


def test_an_unknown_status_still_raises_an_error(sim, board):
    sim.override("hxDrovel_UpdateWireIns", -77)
    with pytest.raises(hx.Error) as info:
        board.update_wire_ins()
    assert type(info.value) is hx.Error and info.value.code == -77 and info.value.name == "-77"


# --- opening and enumeration -------------------------------------------------------------------

def test_open_names_the_serial_of_a_missing_board():
    with pytest.raises(hx.DeviceNotOpenError, match="SIMX"):
        hx.open("SIMX")
    with pytest.raises(hx.DeviceNotOpenError, match="SIMX.*test"):
        hx.open("SIMX", realm=hx.Realm.TEST)
    with pytest.raises(hx.InvalidParameterError, match="Unknown realm 'nowhere'"):
        hx.open("", realm="nowhere")


class FakeProvider:
    """Serves a scheme's realms by recording what it was asked."""

    def __init__(self):
        self.calls = []

    def open(self, serial, realm, **options):
        self.calls.append(("open", serial, realm))
        return "board"

    def boards(self, realm):
        self.calls.append(("boards", realm))
        return ["info"]

    def watch(self, realm):
        self.calls.append(("watch", realm))
        return "watcher"


@pytest.fixture
def schemes(monkeypatch):
    """The realm registry, empty for the test and restored after it."""
    from hx.face import realms
    monkeypatch.setattr(realms, "_loaders", {})
    monkeypatch.setattr(realms, "_providers", {})
    return realms


def test_a_realm_of_a_registered_scheme_goes_to_its_provider_loaded_once(schemes):
    provider, loads = FakeProvider(), []
    schemes.register_scheme("fake", lambda: loads.append(1) or provider)
    assert loads == [] and schemes.schemes() == ["fake"]
    assert hx.open("S1", realm="fake://host:1") == "board"
    assert hx.boards("FAKE://host:1") == ["info"] and hx.watch("fake://h") == "watcher"
    assert provider.calls == [("open", "S1", "fake://host:1"), ("boards", "FAKE://host:1"), ("watch", "fake://h")]
    assert loads == [1]


@pytest.mark.parametrize("realm", ["other://host", "fake:/host", "fake"])
def test_other_realms_go_to_the_library_as_before(schemes, realm):
    schemes.register_scheme("fake", FakeProvider)
    with pytest.raises(hx.InvalidParameterError, match="Unknown realm"):
        hx.open("", realm=realm)
    with pytest.raises(hx.InvalidParameterError, match="Unknown realm"):
        hx.watch(realm)


@pytest.mark.parametrize("scheme", ["", "grpc://", 7])
def test_a_scheme_is_a_name(schemes, scheme):
    with pytest.raises((ValueError, TypeError)):
        schemes.register_scheme(scheme, FakeProvider)
    assert schemes.schemes() == []


def test_open_and_properties():
    with hx.open("SIMB000002", realm="test") as b:
        assert b.is_open and b.serial == "SIMB000002" and b.model == hx.BoardModel.BR35
        assert b.info.usb_speed is hx.UsbSpeed.HIGH and b.info.has_pll22150
        b.device_id = "renamed"
        assert b.device_id == "renamed"
    assert not b.is_open
    with pytest.raises(hx.DeviceNotOpenError):
        b.serial
    with pytest.raises(ValueError):
        hx.open().device_id = "x" * 33


def test_boards_describes_every_board_of_the_realm():
    found = hx.boards(hx.Realm.LOCAL)
    assert [info.serial for info in found] == ["SIMA000001", "SIMB000002"]
    assert found[0].model_name.startswith("HX-") and found[0].system_flash.page_size == 256
    assert hx.boards() == found


def test_board_wraps_a_compatibility_object():
    dev = hx.hxCDrovel()
    assert dev.OpenBySerial("") == 0
    assert hx.Board(dev).serial == "SIMA000001"
    with pytest.raises(TypeError):
        hx.Board("SIMA000001")


def test_opens_closes_configurations_and_failures_are_logged(caplog):
    with caplog.at_level(logging.DEBUG, logger="hx"):
        with hx.open() as b:
            b.configure(DESIGN)
            with pytest.raises(hx.Error):
                b.read_register(0x400)
    text = caplog.text
    assert "opened SIMA000001" in text and "configured SIMA000001" in text and "closing SIMA000001" in text
    assert "raising FailedError: ReadRegister: Failed" in text


# --- configuration -----------------------------------------------------------------------------

def test_configure_takes_paths_and_bytes(tmp_path):
    design = tmp_path / "design.bit"
    design.write_bytes(DESIGN)
    with hx.open() as b:
        for source in (str(design), design, DESIGN, bytearray(DESIGN), memoryview(DESIGN)):
            b.configure(source)
            assert b.info.design_loaded
        with pytest.raises(hx.FileError) as info:
            b.configure(tmp_path / "missing.bit")
        assert isinstance(info.value, OSError)
        with pytest.raises(hx.InvalidBitstreamError):
            b.configure(b"not a design")
        with pytest.raises(TypeError, match="configure\\(\\): design must be"):
            b.configure(42)


# --- wires, triggers ---------------------------------------------------------------------------

def test_wires_and_triggers_take_index_ints(board):
    board.set_wire_in(Index(1), Index(0xF0F0), mask=Index(0xFF00))
    board.update_wire_ins()
    board.update_wire_outs()
    assert board.wire_in(1) == 0xF000 and board.wire_out(Index(0x21)) == 0xF000
    board.trigger_in(0x40, 3)
    board.update_trigger_outs()
    assert board.is_triggered(0x60, 1 << 3) and not board.is_triggered(0x60, 1) and board.trigger_out(0x60) == 8


@pytest.mark.parametrize("call, error", [
    (lambda b: b.wire_out(0x10), hx.InvalidEndpointError),
    (lambda b: b.wire_out(1 << 40), hx.InvalidEndpointError),
    (lambda b: b.is_triggered(0x20, 1), hx.InvalidEndpointError),
    (lambda b: b.trigger_out(0x80), hx.InvalidEndpointError),
    (lambda b: b.set_wire_in(0x30, 1), hx.InvalidEndpointError),
    (lambda b: b.trigger_in(0x40, 32), hx.InvalidParameterError),
    (lambda b: b.set_wire_in(0, -1), ValueError),
    (lambda b: b.set_wire_in(0, 1 << 32), ValueError),
    (lambda b: b.wire_out("0x20"), TypeError),
    (lambda b: b.wire_out(1.0), TypeError),
])
def test_wire_and_trigger_misuse_raises(board, call, error):
    with pytest.raises(error) as info:
        call(board)
    assert "HalvexLegacy" not in str(info.value) and "argument" not in str(info.value)


def test_calls_without_status_raise_on_a_closed_board(board):
    board.close()
    for call in (lambda: board.wire_out(0x20), lambda: board.is_triggered(0x60, 1), lambda: board.trigger_out(0x60)):
        with pytest.raises(hx.DeviceNotOpenError):
            call()


# --- pipes -------------------------------------------------------------------------------------

@pytest.mark.parametrize("make", [
    bytes, bytearray, lambda d: memoryview(d), lambda d: memoryview(bytearray(b"xxxx" + d))[4:],
    lambda d: array.array("I", d), lambda d: memoryview(d).cast("I"),
], ids=["bytes", "bytearray", "memoryview", "slice", "array", "cast"])
def test_writes_take_any_buffer_reads_fill_any_writable_one(board, make):
    data = bytes(range(64))
    assert board.write_pipe(0x80, make(data)) == 64
    target = array.array("I", bytes(64))
    assert board.read_pipe_into(0xA0, target) == 64 and target.tobytes() == data
    assert board.write_block_pipe(0x80, 16, make(data)) == 64
    assert board.read_block_pipe(0xA0, 16, 64) == data


def test_numpy_arrays_are_buffers(board):
    np = pytest.importorskip("numpy")
    words = np.arange(16, dtype=np.uint32)
    assert board.write_pipe(np.int64(0x80), words) == 64
    back = np.zeros(16, dtype=np.uint32)
    assert board.read_pipe_into(np.uint8(0xA0), back) == 64 and (back == words).all()
    with pytest.raises(ValueError, match="C-contiguous"):
        board.write_pipe(0x80, words[::2])
    with pytest.raises(TypeError, match="writable"):
        board.read_pipe_into(0xA0, np.frombuffer(b"x" * 8, np.uint8))


def test_pipe_failures_raise_their_status(board):
    with pytest.raises(hx.FIFOUnderflowError):
        board.read_pipe(0xA0, 4)
    with pytest.raises(hx.DataAlignmentError):
        board.read_pipe(0xA1, 3)
    with pytest.raises(hx.InvalidEndpointError):
        board.write_pipe(0xA0, b"abcd")
    with pytest.raises(hx.InvalidBlockSizeError):
        board.read_block_pipe(0xA1, 24, 48)
    with pytest.raises(TypeError, match="read_pipe_into\\(\\): buffer must be a writable buffer"):
        board.read_pipe_into(0xA1, b"read-only")
    with pytest.raises(TypeError, match="write_pipe\\(\\): data must be a buffer"):
        board.write_pipe(0x80, [1, 2, 3, 4])
    with pytest.raises(ValueError, match="endpoint"):
        board.read_pipe_into(1 << 40, bytearray(4))
    with pytest.raises(ValueError):
        board.read_pipe(0xA1, -4)


def test_transfers_release_the_interpreter_lock(board, sim):
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)

    thread = threading.Thread(target=count)
    thread.start()
    try:
        before = len(ticks)
        board.read_pipe(0xA1, 64 << 20)
        board.write_pipe(0x81, bytes(64 << 20))
        during = len(ticks) - before
    finally:
        stop.set()
        thread.join()
    assert during > 0


# --- registers, I2C, flash ---------------------------------------------------------------------

def test_registers(board):
    board.write_register(Index(0x10), 0xCAFEF00D)
    assert board.read_register(0x10) == 0xCAFEF00D
    board.write_registers({1: 10, 2: 20})
    board.write_registers([(3, 30), (Index(4), Index(40))])
    assert board.read_registers(range(1, 5)) == [10, 20, 30, 40]
    with pytest.raises(hx.FailedError, match="registers are 0x000 to 0x3FF"):
        board.read_register(0x400)
    with pytest.raises(hx.FailedError, match="entry 1"):
        board.write_registers([(5, 1), (0x400, 1)])
    with pytest.raises(ValueError):
        board.write_register(-1, 0)
    with pytest.raises(TypeError, match="pair"):
        board.write_registers([5])


def test_i2c(board):
    board.i2c_write(0x50, b"\x10hello")       # offset 0x10, then the bytes
    board.i2c_write(0x50, bytes([0x10]))
    assert board.i2c_read(0x50, 5) == b"hello"
    with pytest.raises(hx.I2CNackError):
        board.i2c_read(0x51, 1)
    with pytest.raises(hx.InvalidParameterError):
        board.i2c_write(0x50, b"")


def test_flash_with_progress(board):
    layout = board.info.system_flash
    first = layout.min_user_sector
    address = first * layout.sector_size
    calls = []
    board.flash_erase(first, 2, progress=lambda done, total: calls.append(("erase", done, total)))
    data = bytes(range(256)) * (layout.sector_size // 128)  # two sectors
    board.flash_write(address, data, progress=lambda done, total: calls.append(("write", done, total)))
    assert board.flash_read(address, len(data), progress=lambda done, total: calls.append(("read", done, total))) == data
    assert calls[:2] == [("erase", 1, 2), ("erase", 2, 2)]
    writes = [c for c in calls if c[0] == "write"]
    assert writes[-1] == ("write", len(data), len(data)) and len(writes) > 1
    assert [c[1] for c in writes] == sorted(c[1] for c in writes)
    assert calls[-1] == ("read", len(data), len(data))


def test_flash_refusals(board):
    layout = board.info.system_flash
    address = layout.min_user_sector * layout.sector_size
    with pytest.raises(hx.InvalidParameterError):
        board.flash_erase(0)
    with pytest.raises(hx.InvalidParameterError):
        board.flash_write(address + 1, bytes(256))
    with pytest.raises(hx.InvalidParameterError):     # not a whole page: refused before anything is written
        board.flash_write(address, bytes(300), progress=lambda d, t: None)
    assert board.flash_read(address, 300) == b"\xff" * 300


# --- clock synthesisers ------------------------------------------------------------------------

def test_clock_22393_properties_round_trip_through_the_board(board):
    clock = board.read_clock()
    assert isinstance(clock, hx.Clock22393) and clock.reference == 48
    clock.plls[0].set(50, 12)
    out = clock.outputs[0]
    out.source = hx.ClockSource22393.PLL0_0
    out.divider = 4
    out.enabled = True
    board.write_clock(clock)
    live = board.read_clock()
    assert live.outputs[0].source is hx.ClockSource22393.PLL0_0 and live.outputs[0].frequency == pytest.approx(50)
    assert live.plls[0].frequency == pytest.approx(200) and live.outputs[0].enabled
    with pytest.raises(ValueError):
        out.divider = 200
    with pytest.raises(ValueError):
        clock.plls[1].set(1, 1)
    assert clock.outputs[0].divider == 4
    board.load_default_clock()
    assert board.read_clock().outputs[0].divider != 4 or not board.read_clock().outputs[0].enabled


def test_clock_22150_and_missing_chip_transfers():
    with hx.open("SIMB000002") as b:
        clock = b.read_clock(eeprom=True)
        assert isinstance(clock, hx.Clock22150) and clock.reference == 48
        clock.set_vco(100, 24)
        clock.dividers[0].set(hx.DividerSource22150.VCO, 4)
        clock.outputs[1].source = hx.ClockSource22150.Div1ByN
        assert clock.outputs[1].frequency == pytest.approx(50)
        with pytest.raises(ValueError):
            clock.set_vco(1, 1)
        with pytest.raises(ValueError):
            clock.dividers[1].set(hx.DividerSource22150.Ref, 1000)
        b.write_clock(clock)
        with pytest.raises(hx.UnsupportedFeatureError):
            b.write_clock(hx.Clock22393())
        with pytest.raises(TypeError):
            b.write_clock("clock")


# --- settings, sensors, scripts ----------------------------------------------------------------

def test_settings_are_a_mutable_mapping_saved_to_the_board(board):
    import collections.abc

    settings = board.settings
    assert isinstance(settings, collections.abc.MutableMapping) and len(settings) == 0
    settings["gain"] = Index(3)
    settings["name"] = "left"
    assert dict(settings) == {"gain": 3, "name": "left"} and "gain" in settings
    with pytest.raises(KeyError):
        settings["missing"]
    with pytest.raises(KeyError):
        del settings["missing"]
    with pytest.raises(ValueError):
        settings["gain"] = -1
    with pytest.raises(TypeError):
        settings["gain"] = 1.5
    with pytest.raises(hx.InvalidParameterError):
        settings["long"] = "x" * 256
    settings.save()
    del settings["name"]
    with hx.open() as again:
        assert dict(again.settings) == {"gain": 3, "name": "left"}


def test_sensors_by_name(board):
    sensors = board.sensors()
    assert list(sensors) == ["VCCINT", "VCCO", "FPGA", "FAN"]
    fpga = sensors["FPGA"]
    assert fpga.type is hx.SensorType.TEMPERATURE and fpga.min <= fpga.value <= fpga.max
    with hx.open("SIMB000002") as b:
        assert b.sensors() == {}


def test_lua_script_converts_values_both_ways(board, tmp_path):
    script = board.lua("function echo(...) return ... end\n"
                       "function wire(v) device.SetWireInValue(0, v) device.UpdateWireIns() device.UpdateWireOuts() "
                       "return device.GetWireOutValue(0x20) end")
    assert script.call("echo", 1, True, "text", b"\x00\xff", bytearray(b"ab"), Index(-5)) == \
        (1, True, "text", b"\x00\xff", b"ab", -5)
    assert script.call("wire", 77) == (77,)
    with pytest.raises(hx.ScriptError, match="nothing"):
        script.call("nothing")
    with pytest.raises(hx.ScriptError):
        board.lua("this is not lua")
    with pytest.raises(ValueError):
        script.call("echo", 1 << 40)
    with pytest.raises(TypeError):
        script.call("echo", 1.5)
    lua = tmp_path / "lib.lua"
    lua.write_text("function twice(x) return 2 * x end")
    assert board.lua(path=lua).call("twice", 21) == (42,)


def test_read_only_buffers_for_every_write(board):
    view = memoryview(b"\x00\x01\x02\x03")
    assert view.readonly
    assert board.write_pipe(0x80, view) == 4
    board.i2c_write(0x50, view)
    assert board.lua("function n(b) return #b end").call("n", view) == (4,)
    layout = board.info.system_flash
    board.flash_erase(layout.min_user_sector)
    board.flash_write(layout.min_user_sector * layout.sector_size, bytes(layout.page_size))


def test_reset_profiles(board):
    profile = hx.hxTFPGAResetProfile(magic=0xBE097C3D, doneWaitUS=5)
    board.set_reset_profile(hx.ConfigurationMethod.JTAG, profile)
    assert board.reset_profile(hx.ConfigurationMethod.JTAG) == profile
    with pytest.raises(hx.InvalidResetProfileError):
        board.reset_profile(hx.ConfigurationMethod.NVRAM)
    with hx.open("SIMB000002") as b, pytest.raises(hx.UnsupportedFeatureError):
        b.reset_profile(0)


@pytest.mark.no_sim
def test_a_star_import_adds_the_face_but_keeps_the_builtins_open_and_timeout_error():
    namespace = {}
    exec("from hx import *", namespace)
    assert {"Board", "Error", "Status", "watch", "hxCDrovel", "HX_USBSPEED_SUPER"} <= set(namespace)
    assert "open" not in namespace and "TimeoutError" not in namespace
    assert hx.open is hx.face.board.open and issubclass(hx.TimeoutError, TimeoutError)
