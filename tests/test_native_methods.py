"""Native methods of the proxy classes: a NativeMethod marker becomes, at registration, a method
that runs its flat function directly, with the flat function's conversions, messages and result."""

import inspect

import pytest

import _hx
import hx
from hx._proxy import NativeMethod

from test_package import CLASSES


def test_registration_leaves_no_marker_behind():
    for name in CLASSES:
        cls = getattr(hx, name)
        markers = [key for key, value in vars(cls).items() if isinstance(value, NativeMethod)]
        assert markers == [], name
    assert type(vars(hx.hxCDrovel)["GetWireOutValue"]).__name__ == "method_descriptor"
    assert type(vars(hx.hxTRegisterEntries)["__getitem__"]).__name__ == "method_descriptor"


@pytest.fixture
def board():
    dev = hx.hxCDrovel()
    assert dev.OpenBySerial("") == 0
    yield dev
    dev.Close()


def outcome(call):
    try:
        return "result", call()
    except Exception as e:  # noqa: BLE001  (the exception is what is compared)
        return type(e), str(e)


@pytest.mark.parametrize("method, flat, args", [
    ("GetWireOutValue", "hxCDrovel_GetWireOutValue", (0x20,)),
    ("GetWireOutValue", "hxCDrovel_GetWireOutValue", ()),             # too few
    ("GetWireOutValue", "hxCDrovel_GetWireOutValue", (1, 2)),         # too many
    ("GetWireOutValue", "hxCDrovel_GetWireOutValue", ("x",)),         # wrong type
    ("GetWireOutValue", "hxCDrovel_GetWireOutValue", (2 ** 31,)),     # out of range
    ("SetWireInValue", "hxCDrovel_SetWireInValue", (1, 5)),           # overloaded, default mask
    ("SetWireInValue", "hxCDrovel_SetWireInValue", (1, 5, 1, 2, 3)),  # overloaded, too many
    ("SetWireInValue", "hxCDrovel_SetWireInValue", (1, "5")),         # no candidate
    ("IsOpen", "hxCDrovel_IsOpen", ()),
    ("GetWireInValue", "hxCDrovel_GetWireInValue", (1,)),
])
def test_a_native_method_is_its_flat_function_with_the_instance_first(board, method, flat, args):
    assert outcome(lambda: getattr(board, method)(*args)) == outcome(lambda: getattr(_hx, flat)(board, *args))


def test_native_methods_take_positional_arguments_of_their_own_class_only(board):
    with pytest.raises(TypeError):
        board.GetWireOutValue(endpoint=0x20)
    with pytest.raises(TypeError):
        hx.hxCDrovel.GetWireOutValue(hx.hxTRegisterEntry(), 0x20)
    assert hx.Drovel.GetWireOutValue is hx.hxCDrovel.GetWireOutValue  # inherited by the alias class
    assert str(inspect.signature(hx.hxCDrovel.SetWireInValue)) == "(self, endpoint, value, mask=4294967295, /)"
    assert hx.hxCDrovel.GetWireOutValue.__doc__.startswith("The latched value of wire-out")


def test_container_special_methods_are_native():
    entries = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=a) for a in (1, 2, 3)])
    assert len(entries) == 3 and entries[-1].address == 3 and [e.address for e in entries[1:]] == [2, 3]
    assert [e.address for e in entries] == [1, 2, 3] and bool(entries)
    it = iter(entries)
    assert next(it).address == 1 and it.next().address == 2


def make_class(**attributes):
    return type("Probe", (hx.Proxy,), dict(attributes))


def test_a_marker_works_before_its_class_is_registered():
    Probe = make_class(size=NativeMethod(_hx.hxTRegisterEntries_size, "", "The length."))
    probe = Probe()
    probe.this = _hx.new_hxTRegisterEntries(4)
    assert probe.size() == 4


@pytest.mark.parametrize("flat", [_hx.hxCDrovel_GetAPIVersionMajor, len, None])
def test_a_marker_of_no_instance_method_makes_registration_fail(flat):
    Probe = make_class(bad=NativeMethod(flat, "", ""))
    with pytest.raises(TypeError, match="is not a flat function that takes the instance first"):
        _hx.hxTRegisterEntries_swigregister(Probe)
    _hx.hxTRegisterEntries_swigregister(hx.hxTRegisterEntries)  # the real class again


def test_registering_a_class_twice_keeps_its_native_methods():
    _hx.hxCDrovel_swigregister(hx.hxCDrovel)
    dev = hx.hxCDrovel()
    assert dev.IsOpen() is False
