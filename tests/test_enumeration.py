"""Device enumeration: the board list of a realm, its alias class, and the devices opened from it."""

import gc

import pytest

import _hx
import hx
from hx.compat import DrovelDevices, hxCDrovelDevices
from test_method_table import convention
from helpers import overload_message

pytestmark = pytest.mark.usefixtures("quiet_collector")


LIST = "Halvex::DrovelDevices const *"
NEW_PROTOTYPES = ("Halvex::DrovelDevices::DrovelDevices(std::string const &)",
                  "Halvex::DrovelDevices::DrovelDevices()")
ALIAS_PROTOTYPES = ("DrovelDevices::DrovelDevices(std::string const &)", "DrovelDevices::DrovelDevices()")
OPEN_PROTOTYPES = ("Halvex::DrovelDevices::Open(std::string const &) const", "Halvex::DrovelDevices::Open() const")





@pytest.mark.no_sim
@pytest.mark.parametrize("kind, names", [
    ("one", ["delete_hxCDrovelDevices", "hxCDrovelDevices_GetCount", "hxCDrovelDevices_swigregister",
             "delete_DrovelDevices", "DrovelDevices_swigregister"]),
    ("tuple", ["new_hxCDrovelDevices", "hxCDrovelDevices_GetSerial", "hxCDrovelDevices_Open",
               "hxCDrovelDevices_swiginit", "new_DrovelDevices", "DrovelDevices_swiginit"]),
])
def test_calling_conventions(kind, names):
    assert {name: convention(getattr(_hx, name)) for name in names} == {name: kind for name in names}


@pytest.mark.parametrize("cls", [hxCDrovelDevices, DrovelDevices])
@pytest.mark.parametrize("realm, passed", [(None, '""'), ("", '""'), ("local", '"local"'), ("test", '"test"')])
def test_lists_the_realm(sim, cls, realm, passed):
    devices = cls() if realm is None else cls(realm)
    assert sim.last_call("hxDrovelDevices_Construct") == passed + ",ptr"
    assert (devices.GetCount(), len(devices)) == (2, 2)
    assert [devices.GetSerial(0), devices.GetSerial(1)] == list(devices) == ["SIMA000001", "SIMB000002"]


def test_serial_outside_the_list_is_empty():
    devices = hxCDrovelDevices("test")
    assert devices.GetSerial(2) == devices.GetSerial(-1) == ""


@pytest.mark.parametrize("serial, passed, board", [(None, '""', "SIMA000001"), ("SIMB000002", '"SIMB000002"', "SIMB000002")])
def test_open_gives_a_new_owned_open_device(sim, serial, passed, board):
    devices = hxCDrovelDevices("test")
    first = _hx.hxCDrovelDevices_Open(devices) if serial is None else devices.Open(serial)
    assert sim.last_call("hxDrovelDevices_Open") == "ptr," + passed
    second = devices.Open(board)
    assert isinstance(first, hx.hxCDrovel) and first.thisown
    assert int(first.this) != int(second.this)
    assert first.IsOpen() and first.GetSerialNumber() == board


def test_open_of_an_unknown_board_is_none():
    assert hxCDrovelDevices("test").Open("NOSUCH") is None


def test_devices_outlive_the_list_and_are_released_with_their_wrapper(sim):
    lists, devices_destroyed = sim.call_count("hxDrovelDevices_Destruct"), sim.call_count("hxDrovel_Destruct")
    devices = hxCDrovelDevices("test")
    dev = devices.Open("SIMA000001")
    del devices
    assert sim.call_count("hxDrovelDevices_Destruct") == lists + 1
    assert dev.IsOpen() and dev.GetWireOutValue(0x20) == 0
    del dev
    assert sim.call_count("hxDrovel_Destruct") == devices_destroyed + 1


@pytest.mark.parametrize("realm, text", [("bogus", "Unknown realm 'bogus'"), ("LOCAL", "Unknown realm 'LOCAL'")])
def test_unknown_realm_raises_the_library_text(sim, realm, text):
    with pytest.raises(RuntimeError) as e:
        hxCDrovelDevices(realm)
    assert str(e.value) == text
    assert sim.call_count("hxError_Free") == 1
    assert sim.call_count("hxDrovelDevices_Destruct") == 0


def test_construction_failure_frees_the_error_object(sim):
    sim.override("hxDrovelDevices_Construct", 0)
    with pytest.raises(RuntimeError, match="^simulated failure in hxDrovelDevices_Construct$"):
        DrovelDevices("test")
    assert sim.call_count("hxError_GetMessage") == sim.call_count("hxError_Free") == 1


def test_context_manager_releases_the_list(sim):
    with hxCDrovelDevices("test") as devices:
        dev = devices.Open("SIMA000001")
    assert sim.call_count("hxDrovelDevices_Destruct") == 1
    assert "no native object" in repr(devices)
    with pytest.raises(TypeError):
        devices.GetCount()
    assert dev.IsOpen()


def test_alias_is_accepted_by_every_method_but_not_the_other_way_round():
    alias = DrovelDevices("test")
    assert _hx.hxCDrovelDevices_GetCount(alias) == 2
    assert _hx.hxCDrovelDevices_GetSerial(alias, 1) == "SIMB000002"
    assert _hx.hxCDrovelDevices_Open(alias, "SIMA000001").IsOpen()
    with pytest.raises(TypeError) as e:
        _hx.delete_DrovelDevices(hxCDrovelDevices("test"))
    assert str(e.value) == "in method 'delete_DrovelDevices', argument 1 of type 'DrovelDevices *'"


@pytest.mark.parametrize("name, args, error, text", [
    ("new_hxCDrovelDevices", (None,), ValueError,
     "invalid null reference in method 'new_hxCDrovelDevices', argument 1 of type 'std::string const &'"),
    ("new_DrovelDevices", (None,), ValueError,
     "invalid null reference in method 'new_DrovelDevices', argument 1 of type 'std::string const &'"),
    ("new_hxCDrovelDevices", (5,), TypeError, overload_message("new_hxCDrovelDevices", *NEW_PROTOTYPES)),
    ("new_DrovelDevices", (b"test",), TypeError, overload_message("new_DrovelDevices", *ALIAS_PROTOTYPES)),
    ("new_hxCDrovelDevices", ("local", 1), TypeError, "new_hxCDrovelDevices expected at most 1 arguments, got 2"
     "\nAdditional information:\n" + overload_message("new_hxCDrovelDevices", *NEW_PROTOTYPES)),
    ("hxCDrovelDevices_Open", ("L", 5), TypeError, overload_message("hxCDrovelDevices_Open", *OPEN_PROTOTYPES)),
    ("hxCDrovelDevices_Open", (5,), TypeError, overload_message("hxCDrovelDevices_Open", *OPEN_PROTOTYPES)),
    ("hxCDrovelDevices_Open", ("L", "a", "b"), TypeError, "hxCDrovelDevices_Open expected at most 2 arguments, got 3"
     "\nAdditional information:\n" + overload_message("hxCDrovelDevices_Open", *OPEN_PROTOTYPES)),
    ("hxCDrovelDevices_Open", ("L", None), ValueError,
     "invalid null reference in method 'hxCDrovelDevices_Open', argument 2 of type 'std::string const &'"),
    ("hxCDrovelDevices_Open", (None,), TypeError, "in method 'hxCDrovelDevices_Open', argument 1 of type '%s'" % LIST),
    ("hxCDrovelDevices_Open", (None, "x"), TypeError, "in method 'hxCDrovelDevices_Open', argument 1 of type '%s'" % LIST),
    ("hxCDrovelDevices_GetCount", (None,), TypeError, "in method 'hxCDrovelDevices_GetCount', argument 1 of type '%s'" % LIST),
    ("hxCDrovelDevices_GetCount", (hx.hxTDeviceInfo(),), TypeError,
     "in method 'hxCDrovelDevices_GetCount', argument 1 of type '%s'" % LIST),
    ("hxCDrovelDevices_GetSerial", (None, 0), TypeError, "in method 'hxCDrovelDevices_GetSerial', argument 1 of type '%s'" % LIST),
    ("hxCDrovelDevices_GetSerial", ("L", "0"), TypeError, "in method 'hxCDrovelDevices_GetSerial', argument 2 of type 'int'"),
    ("hxCDrovelDevices_GetSerial", ("L", 2 ** 31), OverflowError, "in method 'hxCDrovelDevices_GetSerial', argument 2 of type 'int'"),
    ("hxCDrovelDevices_GetSerial", ("L",), TypeError, "hxCDrovelDevices_GetSerial expected 2 arguments, got 1"),
    ("delete_hxCDrovelDevices", (hx.hxTDeviceInfo(),), TypeError,
     "in method 'delete_hxCDrovelDevices', argument 1 of type 'Halvex::DrovelDevices *'"),
])
def test_argument_errors(name, args, error, text):
    args = [hxCDrovelDevices("test") if a == "L" else a for a in args]
    with pytest.raises(error) as e:
        getattr(_hx, name)(*args)
    assert type(e.value) is error and str(e.value) == text


@pytest.mark.parametrize("name", ["delete_hxCDrovelDevices", "delete_DrovelDevices"])
def test_delete_of_none_destroys_nothing(sim, name):
    assert getattr(_hx, name)(None) is None
    assert sim.call_count("hxDrovelDevices_Destruct") == 0


# --- user programs ------------------------------------------------------------------------------

def test_program_opens_every_board_of_a_realm_and_keeps_them_after_the_list():
    """An inventory script: list the realm's boards, open each, and use them after the list is gone."""
    boards = {}
    devices = hx.DrovelDevices(hx.hxREALM_LOCAL)
    for index in range(devices.GetCount()):
        serial = devices.GetSerial(index)
        board = devices.Open(serial)
        boards[serial] = board
    assert devices.Open("NOSUCHBOARD") is None
    del devices
    assert {s: (b.IsOpen(), b.GetSerialNumber(), b.GetBoardModelString(b.GetBoardModel()))
            for s, b in boards.items()} == {"SIMA000001": (True, "SIMA000001", "HX-CD160 rev2"),
                                            "SIMB000002": (True, "SIMB000002", "HX-BR35")}
    first = hx.hxCDrovelDevices().Open()  # the default realm and the library's first board
    assert first is not None and first.GetSerialNumber() in boards
