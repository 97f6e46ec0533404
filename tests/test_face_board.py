"""The PEP 8 face: hx.open, hx.boards and hx.Board raise on every failure and take any buffer."""

import array
import gc
import logging
import mmap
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


def forged(function, args, state=None):
    """A pickle that calls ``function(*args)`` and then sets ``state``, as crafted data may."""
    import pickle

    class Forged:
        def __reduce__(self):
            return (function, args) if state is None else (function, args, state)

    return pickle.dumps(Forged())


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
    assert (error.code, error.name, error.operation) == (hx.Status.FAILED, "Failed", "ReadFromPipeOut")
    assert error.message == "Failed (no FPGA design loaded)"  # the operation is not repeated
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
    assert hx.Status.DEVICE_NOT_OPEN == -8


@pytest.mark.parametrize("enumeration, prefix", [
    ("BoardModel", "hxCDrovel_brd"), ("Product", "HX_PRODUCT_"), ("Interface", "HX_INTERFACE_"),
    ("UsbSpeed", "HX_USBSPEED_"), ("FpgaVendor", "hxFPGAVENDOR_"), ("SensorType", "hxDEVICESENSOR_"),
    ("ConfigurationMethod", "HX_FPGACONFIGURATIONMETHOD_"), ("ClockSource22150", "hxCPLL22150_ClkSrc_"),
    ("DividerSource22150", "hxCPLL22150_DivSrc_"), ("ClockSource22393", "hxCPLL22393_ClkSrc_"),
])
def test_each_enumeration_names_its_constant_group(enumeration, prefix):
    import _hx

    group = {name[len(prefix):]: value for name, value in vars(_hx).items() if name.startswith(prefix)}
    cls = getattr(hx, enumeration)
    assert sorted(int(m) for m in cls) == sorted(set(group.values()))
    for spelling, value in group.items():
        member = cls[spelling]  # the constant's own spelling names the member too
        assert member == value and member.name.isupper() and cls[member.name] is member
        assert member.name.replace("_", "") == spelling.upper().replace("_", "") or enumeration == "BoardModel"


@pytest.mark.parametrize("enumeration, member, upper", [
    ("Status", "NoError", "NO_ERROR"), ("Status", "I2CRestrictedAddress", "I2C_RESTRICTED_ADDRESS"),
    ("Status", "FIFOUnderflow", "FIFO_UNDERFLOW"), ("BoardModel", "Unknown", "UNKNOWN"),
    ("BoardModel", "AL50rev2", "AL50_REV2"), ("ClockSource22150", "Div1ByN", "DIV1_BY_N"),
    ("ClockSource22150", "Div2By4", "DIV2_BY4"), ("DividerSource22150", "VCO", "VCO"),
    ("ClockSource22393", "PLL0_180", "PLL0_180"),
])
def test_members_are_upper_case_with_the_library_spelling_as_an_alias(enumeration, member, upper):
    cls = getattr(hx, enumeration)
    assert getattr(cls, member) is getattr(cls, upper) and getattr(cls, member).name == upper
    assert str(getattr(cls, upper)) == upper and upper in [m.name for m in cls]
    assert member == upper or member not in [m.name for m in cls]  # an alias is not listed twice


def test_every_member_of_every_enumeration_is_upper_case():
    for name in hx.face.enums.__all__:
        assert all(member.name.isupper() for member in getattr(hx, name)), name


@pytest.mark.parametrize("spelling", ["test", "TEST", "Test"])
def test_realms_take_their_names_in_any_case(spelling):
    assert hx.Realm(spelling) is hx.Realm.TEST
    assert [info.serial for info in hx.boards(spelling)] == [info.serial for info in hx.boards("test")]
    with hx.open("", realm=spelling) as board:
        assert board.serial == hx.boards("test")[0].serial


def test_errors_pickle_and_repr():
    import pickle

    error = pickle.loads(pickle.dumps(hx.FIFOOverflowError("full", -17, "WriteToPipeIn")))
    assert type(error) is hx.FIFOOverflowError and str(error) == "WriteToPipeIn: full [-17]"
    assert repr(error) == "FIFOOverflowError('full', -17, 'WriteToPipeIn')"
    error.note = "kept"
    assert pickle.loads(pickle.dumps(error)).note == "kept"
    missing = pickle.loads(pickle.dumps(hx.BoardNotFoundError("gone", operation="Op", serials=["A", "B"])))
    assert (missing.serials, missing.code, str(missing)) == (("A", "B"), hx.Status.DEVICE_NOT_OPEN, "Op: gone [-8]")


@pytest.mark.parametrize("cls, status", [
    (hx.Error, hx.Status.FAILED), (hx.TimeoutError, hx.Status.TIMEOUT), (hx.FileError, hx.Status.FILE_ERROR),
    (hx.ScriptError, hx.Status.FAILED), (hx.BoardNotFoundError, hx.Status.DEVICE_NOT_OPEN),
    (hx.InvalidParameterError, hx.Status.INVALID_PARAMETER),
])
def test_an_error_made_by_hand_has_its_class_status(cls, status):
    error = cls("took too long")
    assert error.code is status and error.code.name == status.name and str(error) == "took too long [%d]" % status
    assert cls("other", hx.Status.FAILED).code is hx.Status.FAILED


@pytest.mark.parametrize("args, field", [
    ((5,), "message"), ((b"text",), "message"), (("text", "-1"), "code"), (("text", 1.5), "code"),
    (("text", -1, None), "operation"),
])
def test_an_error_refuses_fields_of_another_type(args, field):
    with pytest.raises(TypeError, match="Error\\(\\): %s must be" % field):
        hx.Error(*args)


@pytest.mark.parametrize("args, state, error", [
    ((5, -1, "Op"), None, "message must be a str"), (("text", "-1", "Op"), None, "code must be an int"),
    (("text",), {"message": 5}, "cannot set 'message'"), (("text",), {"code": "x"}, "cannot set 'code'"),
    (("text",), {"operation": []}, "cannot set 'operation'"),
    (("text",), ["message"], "must be a dict"),
])
def test_a_crafted_error_pickle_is_refused_naming_the_field(args, state, error):
    import pickle

    with pytest.raises((TypeError, ValueError), match=error):
        pickle.loads(forged(hx.FailedError, args, state))


def test_messages_never_repeat_the_operation(board, sim):
    for call, operation in [(lambda: board.read_pipe(0xA0, 4), "ReadFromPipeOut"),
                            (lambda: board.read_register(0x400), "ReadRegister"),
                            (lambda: board.i2c_read(0x51, 1), "ReadI2C")]:
        with pytest.raises(hx.Error) as info:
            call()
        assert info.value.operation == operation and not info.value.message.startswith(operation)
        assert str(info.value).startswith(operation + ": ") and str(info.value).count(operation) == 1


def status_failure(text, status=None):
    """A flat function that raises RuntimeError `text`, carrying `status` as the native side does."""
    def raising(*args):
        error = RuntimeError(text)
        if status is not None:
            error.status = status
        raise error
    return raising


# The face learns a class-layer failure's status from the exception's `status`, never from its
# text: a RuntimeError without one (whatever its text) is no status of the library and propagates.
STATUS_FAILURES = [
    ("hxCDrovel_ReadRegister", lambda b: b.read_register(0), hx.DeviceNotOpenError),
    ("hxCDrovel_GetDeviceSensors", lambda b: b.sensors(), hx.DeviceNotOpenError),
    ("hxCDeviceSettings_Save", lambda b: b.settings.save(), hx.DeviceNotOpenError),
    ("hxCDeviceSettings_List", lambda b: list(b.settings), hx.DeviceNotOpenError),
    ("hxCDeviceSettings_Delete", lambda b: b.settings.__delitem__("k"), KeyError),
    ("hxCDeviceSettings_GetInt", lambda b: b.settings["k"], KeyError),
    ("hxCDrovel_CreateLuaScriptEngine", lambda b: b.lua(), hx.UnsupportedFeatureError),
]


@pytest.mark.parametrize("flat, use, mapped", STATUS_FAILURES, ids=[f[0] for f in STATUS_FAILURES])
def test_a_failure_maps_by_the_status_it_carries_only(monkeypatch, board, flat, use, mapped):
    import _hx

    status = -15 if mapped is hx.UnsupportedFeatureError else -8
    if flat == "hxCDeviceSettings_GetInt":
        monkeypatch.setattr(_hx, "hxCDeviceSettings_GetString", status_failure("Error -1", -1))
    monkeypatch.setattr(_hx, flat, status_failure("Error %d" % status, status))
    with pytest.raises(mapped):
        use(board)
    monkeypatch.setattr(_hx, flat, status_failure("Error %d" % status))
    with pytest.raises(RuntimeError, match=r"^Error -\d+$") as info:
        use(board)
    assert type(info.value) is RuntimeError


def test_the_class_layer_s_status_failures_carry_their_status(sim):
    import _hx

    with pytest.raises(RuntimeError) as info:
        _hx.hxCDrovel_ReadRegister(hx.hxCDrovel(), 0)
    assert type(info.value) is RuntimeError and str(info.value) == "Error -8" and info.value.status == -8
    sim.override("hxScriptEngine_ConstructLua", 0)
    with hx.open() as b, pytest.raises(hx.UnsupportedFeatureError):
        b.lua()


def test_an_unknown_status_still_raises_an_error(sim, board):
    sim.override("hxDrovel_UpdateWireIns", -77)
    with pytest.raises(hx.Error) as info:
        board.update_wire_ins()
    assert type(info.value) is hx.Error and info.value.code == -77 and info.value.name == "-77"


# --- opening and enumeration -------------------------------------------------------------------

def test_open_names_the_serial_of_a_missing_board_and_those_there_are():
    with pytest.raises(hx.BoardNotFoundError) as info:
        hx.open("SIMX")
    assert str(info.value) == ("OpenBySerial: no board 'SIMX' to open; the boards there are 'SIMA000001', "
                               "'SIMB000002' [-8]")
    assert info.value.serials == ("SIMA000001", "SIMB000002")
    assert isinstance(info.value, hx.DeviceNotOpenError) and isinstance(info.value, LookupError)
    with pytest.raises(hx.BoardNotFoundError, match="SIMX.*test"):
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


# --- a device object deleted under the board ---------------------------------------------------

BOARD_CALLS = {
    "wire_out": lambda b: b.wire_out(0x20), "wire_out(Index)": lambda b: b.wire_out(Index(0x20)),
    "read_pipe_into": lambda b: b.read_pipe_into(0xA1, bytearray(4)), "read_pipe": lambda b: b.read_pipe(0xA1, 4),
    "write_pipe": lambda b: b.write_pipe(0x80, b"abcd"), "write_pipe(Index)": lambda b: b.write_pipe(Index(0x80), b"abcd"),
    "read_block_pipe": lambda b: b.read_block_pipe(0xA1, 16, 16),
    "write_block_pipe": lambda b: b.write_block_pipe(0x80, 16, bytes(16)),
    "serial": lambda b: b.serial, "model": lambda b: b.model, "device_id": lambda b: b.device_id, "info": lambda b: b.info,
    "timeout": lambda b: setattr(b, "timeout", 1), "configure": lambda b: b.configure(DESIGN),
    "set_wire_in": lambda b: b.set_wire_in(0, 1), "wire_in": lambda b: b.wire_in(0),
    "is_triggered": lambda b: b.is_triggered(0x60, 1), "trigger_out": lambda b: b.trigger_out(0x60),
    "trigger_in": lambda b: b.trigger_in(0x40, 1), "read_register": lambda b: b.read_register(1),
    "read_registers_into": lambda b: b.read_registers_into([1], array.array("I", [0])),
    "write_registers": lambda b: b.write_registers({1: 2}), "i2c_read": lambda b: b.i2c_read(0x50, 1),
    "i2c_write": lambda b: b.i2c_write(0x50, b"x"), "flash_read": lambda b: b.flash_read(0, 4),
    "flash_erase": lambda b: b.flash_erase(16), "read_clock": lambda b: b.read_clock(),
    "settings": lambda b: b.settings, "sensors": lambda b: b.sensors(), "lua": lambda b: b.lua("x = 1"),
    "reset_profile": lambda b: b.reset_profile(0),
}


@pytest.mark.parametrize("call", list(BOARD_CALLS.values()), ids=list(BOARD_CALLS))
def test_every_call_on_a_deleted_device_object_raises_device_not_open(call):
    import _hx

    board = hx.open()
    board.configure(DESIGN)
    _hx.delete_hxCDrovel(board.device)
    with pytest.raises(hx.DeviceNotOpenError, match="device object was deleted"):
        call(board)
    assert not board.is_open and repr(board) == "<hx.Board (closed)>"
    board.close()  # nothing left to close
    with board:
        pass


def test_a_board_needs_a_device_object_holding_a_device():
    import _hx

    device = hx.hxCDrovel()
    _hx.delete_hxCDrovel(device)
    with pytest.raises(hx.DeviceNotOpenError):
        hx.Board(device)
    foreign = hx.hxCDrovel.__new__(hx.hxCDrovel)
    with pytest.raises(TypeError, match="Board\\(\\): device must be"):
        hx.Board(foreign)  # no native object at all
    foreign.this = hx.hxCPLL22150().this
    with pytest.raises(TypeError, match="Board\\(\\): device must be an hx.hxCDrovel .*another native object"):
        hx.Board(foreign)


# --- time-outs ---------------------------------------------------------------------------------

@pytest.mark.parametrize("seconds, milliseconds, shown", [
    (2.5, 2500, 2.5), (1.1, 1100, 1.1), (0.0001, 1, 0.001), (0, 1, 0.001), (Index(3), 3000, 3.0),
    (None, 0, None), (float("inf"), 0, None), (2147483.647, 2147483647, 2147483.647),
])
def test_the_timeout_is_in_seconds_and_reaches_the_library(sim, board, seconds, milliseconds, shown):
    assert board.timeout == 10.0  # the library's own after opening
    board.timeout = seconds
    assert board.timeout == shown
    assert sim.last_call("hxDrovel_SetTimeout") == "ptr,%d" % milliseconds


@pytest.mark.parametrize("seconds, error", [
    (-0.001, ValueError), (-1, ValueError), (float("nan"), ValueError), (2147483.648, ValueError), (1e300, ValueError),
    ("1", TypeError), (True, TypeError), ([1], TypeError),
])
def test_a_timeout_below_zero_or_beyond_the_library_is_refused(sim, board, seconds, error):
    with pytest.raises(error, match="Board.timeout must be"):
        board.timeout = seconds
    with pytest.raises(error, match="open\\(\\): timeout"):
        hx.open(timeout=seconds)
    assert board.timeout == 10.0 and sim.call_count("hxDrovel_SetTimeout") == 0


def test_open_sets_the_timeout_only_when_it_differs_from_the_library_s(sim):
    with hx.open() as b:
        assert b.timeout == 10.0 and sim.call_count("hxDrovel_SetTimeout") == 0
    with hx.open(timeout=None) as b:
        assert b.timeout is None and sim.last_call("hxDrovel_SetTimeout") == "ptr,0"
    with hx.open("SIMB000002", realm="test", timeout=0.25) as b:
        assert b.timeout == 0.25 and sim.last_call("hxDrovel_SetTimeout") == "ptr,250"


@pytest.mark.parametrize("read", [lambda b: b.read_pipe(0xA2, 16), lambda b: b.read_block_pipe(0xA2, 16, 64),
                                  lambda b: b.read_pipe_into(0xA2, bytearray(16))],
                         ids=["read_pipe", "read_block_pipe", "read_pipe_into"])
def test_a_read_the_design_never_fills_waits_for_the_timeout_and_raises_the_builtin(read):
    import time

    with hx.open(timeout=0.05) as board:
        board.configure(DESIGN)
        started = time.monotonic()
        with pytest.raises(TimeoutError) as info:
            read(board)
        assert time.monotonic() - started >= 0.05
        assert type(info.value) is hx.TimeoutError and info.value.code is hx.Status.TIMEOUT
        assert board.is_open and board.read_pipe(0xA1, 4) == bytes(4)  # the board goes on


def test_a_close_ends_a_wait_without_limit_in_another_thread():
    board = hx.open(timeout=None)
    board.configure(DESIGN)
    outcome = {}

    def wait():
        try:
            board.read_pipe(0xA2, 16)
        except hx.Error as error:
            outcome["error"] = error

    thread = threading.Thread(target=wait, daemon=True)
    thread.start()
    board.close()  # before the read or during its wait: either way it ends
    thread.join(10)
    assert not thread.is_alive() and type(outcome["error"]) is hx.DeviceNotOpenError


def test_set_timeout_is_deprecated_and_means_milliseconds(sim, board):
    with pytest.warns(DeprecationWarning, match="Board.timeout"):
        board.set_timeout(1500)
    assert board.timeout == 1.5
    with pytest.warns(DeprecationWarning):
        board.set_timeout(0)
    assert board.timeout is None
    with pytest.warns(DeprecationWarning), pytest.raises(ValueError):
        board.set_timeout(-1)


# --- texts -------------------------------------------------------------------------------------

TEXT_CALLS = [
    (lambda b, t: b.settings.__setitem__(t, 5), "key"), (lambda b, t: b.settings.__setitem__("k", t), "value"),
    (lambda b, t: b.settings[t], "key"), (lambda b, t: b.settings.__delitem__(t), "key"),
    (lambda b, t: b.lua("function f(...) return ... end").call("f", t), "argument 1"),
    (lambda b, t: b.lua("function f(...) return ... end").call(t), "name"),
    (lambda b, t: b.lua("x = 1" + t), "code"), (lambda b, t: b.lua("x = 1", path=t), "file"),
    (lambda b, t: b.lua("x = 1").load("y = 2", t), "name"), (lambda b, t: b.lua("x = 1").prepend_path(t), "directory"),
    (lambda b, t: setattr(b, "device_id", t), "device_id"), (lambda b, t: b.configure(t + ".bit"), "design"),
    (lambda b, t: hx.open("SIMA" + t), "serial"), (lambda b, t: hx.open(realm=t), "realm"),
    (lambda b, t: hx.boards(realm=t), "realm"), (lambda b, t: hx.watch(t), "realm"),
    (lambda b, t: hx.emulate_connection("SIMX" + t), "serial"),
]


@pytest.mark.parametrize("bad, reason", [("a\0b", "must not hold a null character"),
                                         ("a\udcffb", "must be text that UTF-8 can encode, and '\\\\udcff' at"),
                                         ("\ud800", "must be text that UTF-8 can encode")],
                         ids=["null", "escaped byte", "lone surrogate"])
@pytest.mark.parametrize("call, parameter", TEXT_CALLS, ids=[str(n) for n in range(len(TEXT_CALLS))])
def test_a_text_the_library_cannot_take_is_refused_naming_the_parameter(board, sim, call, parameter, bad, reason):
    with pytest.raises(ValueError, match="%s %s" % (parameter, reason)):
        call(board, bad)
    assert dict(board.settings) == {} and sim.call_count("hxDeviceSettings_SetString") == 0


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


def test_a_buffer_above_the_length_its_call_carries_is_refused_naming_the_limit(board, sim, tmp_path):
    """Each kind of buffer is limited by the length the library takes it with (the binding's own
    limits, read from hx._native): a byte stream's signed length (2**31 - 1 bytes), a design's
    unsigned length (2**32 - 1) and a library buffer's, a script value (2**32 - 2). One byte more is
    refused before the library sees it; a sparse file's map takes no memory."""
    path = tmp_path / "sparse"
    with open(str(path), "wb") as f:
        f.truncate(1 << 32)
    with open(str(path), "r+b") as f:
        region = mmap.mmap(f.fileno(), 0)
    script = board.lua("function echo(x) return x end")
    calls = [(lambda data: board.write_pipe(0x80, data), 1 << 31, 0x7FFFFFFF, "hxDrovel_WriteToPipeIn"),
             (board.configure, 1 << 32, 0xFFFFFFFF, "hxDrovel_ConfigureFPGAFromMemory"),
             (lambda data: script.call("echo", data), (1 << 32) - 1, 0xFFFFFFFE, "hxBuffer_Construct")]
    try:
        for call, size, limit, library in calls:
            before = sim.call_count(library)
            view = memoryview(region)[:size]
            with pytest.raises(ValueError, match="holds %d bytes; the library takes at most %d$" % (size, limit)):
                call(view)
            view.release()
            assert sim.call_count(library) == before
    finally:
        gc.collect()
        region.close()


# --- wires, triggers ---------------------------------------------------------------------------

def test_wires_and_triggers_take_index_ints(board):
    board.set_wire_in(1, 0x0F0F)
    board.set_wire_in(Index(1), Index(0xF0F0), mask=Index(0xFF00))  # the bits outside the mask stay
    board.update_wire_ins()
    board.update_wire_outs()
    assert board.wire_in(1) == 0xF00F and board.wire_out(Index(0x21)) == 0xF00F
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


@pytest.mark.parametrize("inside, outside", [(0x20, 0x1F), (0x3F, 0x40)], ids=["low", "high"])
def test_wire_out_endpoints_are_0x20_to_0x3F(board, inside, outside):
    board.set_wire_in(0x00, 0x5A)
    board.update_wire_ins()
    board.write_pipe(0x81, bytes(8))   # wire-out 0x3F counts the bytes pipe-in 0x81 accepted
    board.update_wire_outs()
    assert board.wire_out(inside) == {0x20: 0x5A, 0x3F: 8}[inside]
    assert board.wire_out(Index(inside)) == board.wire_out(inside)
    with pytest.raises(hx.InvalidEndpointError, match="0x20 to 0x3F, not %s" % hex(outside)):
        board.wire_out(outside)


@pytest.mark.parametrize("inside, outside", [(0x60, 0x5F), (0x7F, 0x80)], ids=["low", "high"])
def test_trigger_out_endpoints_are_0x60_to_0x7F(board, inside, outside):
    board.trigger_in(inside - 0x20, 2)   # trigger-in 0x40 + i fires trigger-out 0x60 + i
    board.update_trigger_outs()
    assert board.is_triggered(inside, 1 << 2) and not board.is_triggered(inside, 1)
    assert board.trigger_out(inside) == 1 << 2
    for call in (lambda: board.is_triggered(outside, 1), lambda: board.trigger_out(outside)):
        with pytest.raises(hx.InvalidEndpointError, match="0x60 to 0x7F"):
            call()


@pytest.mark.parametrize("call", [
    lambda b, e: b.wire_out(e), lambda b, e: b.read_pipe_into(e, bytearray(4)), lambda b, e: b.write_pipe(e, b"abcd"),
    lambda b, e: b.read_pipe(e, 4), lambda b, e: b.read_block_pipe(e, 16, 16),
], ids=["wire_out", "read_pipe_into", "write_pipe", "read_pipe", "read_block_pipe"])
def test_an_endpoint_beyond_32_bits_is_refused_before_the_library(board, call):
    with pytest.raises(hx.InvalidEndpointError):
        call(board, 0x7FFFFFFF)  # the largest the library takes: it refuses it itself
    with pytest.raises(ValueError, match="endpoint"):
        call(board, 0x80000000)


@pytest.mark.parametrize("call, name", [
    (lambda b: b.read_pipe("0xA1", 4), "read_pipe"), (lambda b: b.read_block_pipe("0xA1", 16, 16), "read_block_pipe"),
    (lambda b: b.read_pipe_into("0xA1", bytearray(4)), "read_pipe_into"), (lambda b: b.wire_out("0x20"), "wire_out"),
    (lambda b: b.read_block_pipe(0xA1, "16", 16), "read_block_pipe"),
])
def test_type_errors_name_the_method_called(board, call, name):
    with pytest.raises(TypeError, match="^%s\\(\\): " % name):
        call(board)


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


@pytest.mark.parametrize("read", [lambda b, a: b.read_pipe_into(0xA1, a), lambda b, a: b.read_block_pipe_into(0xA1, 16, a)],
                         ids=["read_pipe_into", "read_block_pipe_into"])
def test_no_read_fills_a_buffer_of_python_objects(board, read):
    np = pytest.importorskip("numpy")
    objects = np.array(["one", "two"] * 8, dtype=object)
    with pytest.raises(TypeError, match=r"\(\): buffer must be a buffer of bytes or numbers, and this ndarray holds Python objects$"):
        read(board, objects)
    assert objects.tolist() == ["one", "two"] * 8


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


def test_registers_into_any_buffer_of_32_bit_unsigned_items(board):
    np = pytest.importorskip("numpy")
    board.write_registers({n: n * 3 for n in range(8)})
    out = np.zeros((2, 4), dtype=np.uint32)
    assert board.read_registers_into(range(8), out) == 8 and out.ravel().tolist() == [n * 3 for n in range(8)]
    words = array.array("I", bytes(8))
    assert board.read_registers_into(np.array([7, 1], dtype=np.int64), words) == 2 and words.tolist() == [21, 3]
    view = memoryview(bytearray(8)).cast("I")
    board.read_registers_into([2, 3], view)
    assert view.tolist() == [6, 9]
    assert board.read_registers_into([], np.zeros(0, np.uint32)) == 0


@pytest.mark.parametrize("out, error, text", [
    (lambda np: np.zeros(2, np.int32), TypeError, "32-bit unsigned"),
    (lambda np: np.zeros(2, np.uint64), TypeError, "32-bit unsigned"),
    (lambda np: np.zeros(2, ">u4"), TypeError, "32-bit unsigned"),
    (lambda np: np.zeros(3, np.uint32), ValueError, "3 items for 2 addresses"),
    (lambda np: np.zeros(4, np.uint32)[::2], ValueError, "C-contiguous"),
    (lambda np: np.frombuffer(bytes(8), np.uint32), TypeError, "writable"),
    (lambda np: [0, 0], TypeError, "buffer"),
])
def test_registers_into_refuses_what_cannot_hold_them(board, sim, out, error, text):
    np = pytest.importorskip("numpy")
    with pytest.raises(error, match="read_registers_into\\(\\): out .*%s" % text):
        board.read_registers_into([1, 2], out(np))
    assert sim.call_count("hxDrovel_ReadRegisters") == 0


def test_reads_give_bytearrays(board):
    layout = board.info.system_flash
    for data in (board.read_pipe(0xA1, 4), board.i2c_read(0x50, 2), board.flash_read(layout.min_user_sector
                                                                                       * layout.sector_size, 4)):
        assert type(data) is bytearray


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
        clock.outputs[1].source = hx.ClockSource22150.DIV1_BY_N
        assert clock.outputs[1].frequency == pytest.approx(50)
        with pytest.raises(ValueError):
            clock.set_vco(1, 1)
        with pytest.raises(ValueError):
            clock.dividers[1].set(hx.DividerSource22150.REF, 1000)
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


def test_a_script_of_a_closed_board_raises_device_not_open(board, tmp_path):
    script = board.lua("function n() return device.ReadFromPipeOut(4) end")
    board.close()
    lua = tmp_path / "lib.lua"
    lua.write_text("x = 1")
    for call in (lambda: script.call("n"), lambda: script.load("y = 2"), lambda: script.load_file(lua)):
        with pytest.raises(hx.DeviceNotOpenError, match="not open"):
            call()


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
