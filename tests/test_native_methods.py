"""Native methods of the proxy classes: a NativeMethod marker becomes, at registration, a method
that runs its flat function directly, with the flat function's conversions, messages and result."""

import inspect

import pytest

import _hx
import hx
from hx.compat.proxy import NativeMethod

from test_package import CLASSES


def test_registration_leaves_no_marker_behind():
    for name in CLASSES:
        cls = getattr(hx, name)
        markers = [key for key, value in vars(cls).items() if isinstance(value, NativeMethod)]
        assert markers == [], name
    assert type(vars(hx.hxCDrovel)["GetWireOutValue"]).__name__ == "method_descriptor"
    assert type(vars(hx.hxTRegisterEntries)["append"]).__name__ == "method_descriptor"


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
    ("SetWireInValue", "hxCDrovel_SetWireInValue", (1, 5, 1)),        # overloaded, the most arguments
    ("SetWireInValue", "hxCDrovel_SetWireInValue", (1, 5, 1, 2)),     # overloaded, one too many
    ("SetWireInValue", "hxCDrovel_SetWireInValue", (1, 5, 1, 2, 3)),  # overloaded, too many
    ("SetWireInValue", "hxCDrovel_SetWireInValue", (1, "5")),         # no candidate
    ("IsOpen", "hxCDrovel_IsOpen", ()),
    ("GetWireInValue", "hxCDrovel_GetWireInValue", (1,)),
])
def test_a_native_method_is_its_flat_function_with_the_instance_first(board_a, method, flat, args):
    assert outcome(lambda: getattr(board_a, method)(*args)) == outcome(lambda: getattr(_hx, flat)(board_a, *args))


def test_one_argument_too_many_for_an_overloaded_method_is_counted(board_a):
    with pytest.raises(TypeError) as info:
        board_a.SetWireInValue(1, 5, 1, 2)
    assert str(info.value).startswith("hxCDrovel_SetWireInValue expected at most 4 arguments, got 5\n")
    assert board_a.SetWireInValue(1, 5, 1) == 0


def test_native_methods_take_positional_arguments_of_their_own_class_only(board_a):
    with pytest.raises(TypeError):
        board_a.GetWireOutValue(endpoint=0x20)
    with pytest.raises(TypeError):
        hx.hxCDrovel.GetWireOutValue(hx.hxTRegisterEntry(), 0x20)
    assert hx.Drovel.GetWireOutValue is hx.hxCDrovel.GetWireOutValue  # inherited by the alias class
    assert str(inspect.signature(hx.hxCDrovel.SetWireInValue)) == "(self, endpoint, value, mask=4294967295, /)"
    assert hx.hxCDrovel.GetWireOutValue.__doc__.startswith("The latched value of wire-out")


@pytest.mark.parametrize("cls, shown", [
    (hx.hxTRegisterEntry, "(**fields)"),  # a native __init__
    (hx.hxTDeviceInfo, "(**fields)"),
    (hx.hxCDrovel, "()"),                 # a Python __init__
    (hx.hxStrings, "(*args)"),
])
def test_inspect_shows_the_signature_of_every_proxy_class(cls, shown):
    assert str(inspect.signature(cls)) == shown


def test_container_special_methods_are_native():
    entries = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=a) for a in (1, 2, 3)])
    assert len(entries) == 3 and entries[-1].address == 3 and [e.address for e in entries[1:]] == [2, 3]
    assert [e.address for e in entries] == [1, 2, 3] and bool(entries)
    it = iter(entries)
    assert next(it).address == 1 and it.next().address == 2


CONTAINER_NAMES = ["hxStrings", "hxCScriptValues", "hxDeviceSensors", "hxTRegisterEntries"]


@pytest.mark.parametrize("name", CONTAINER_NAMES)
def test_container_slots_come_from_a_native_base(name):
    cls = getattr(hx, name)
    base = cls.__mro__[1]
    assert base.__name__ == name + "Slots" and base.__module__ == "hx"
    for method in ("__len__", "__bool__", "__getitem__", "__iter__"):
        assert method not in vars(cls) and type(getattr(cls, method)).__name__ == "wrapper_descriptor", method
    assert type(hx.SwigPyIterator.__next__).__name__ == "wrapper_descriptor"


def element(name, i):
    return {"hxStrings": lambda: "s%d" % i, "hxCScriptValues": lambda: hx.hxCScriptValue(i),
            "hxDeviceSensors": lambda: hx.hxTDeviceSensor(id=i),
            "hxTRegisterEntries": lambda: hx.hxTRegisterEntry(address=i)}[name]()


def shown(value):
    return repr(value) if isinstance(value, (str, int, bool)) else type(value).__name__


@pytest.mark.parametrize("name", CONTAINER_NAMES)
@pytest.mark.parametrize("operation, flat, args", [
    (len, "__len__", ()), (bool, "__bool__", ()),
    (lambda c: c[1], "__getitem__", (1,)), (lambda c: c[-3], "__getitem__", (-3,)),
    (lambda c: c[2], "__getitem__", (2,)), (lambda c: c["1"], "__getitem__", ("1",)),
    (lambda c: c[2 ** 64], "__getitem__", (2 ** 64,)), (lambda c: len(c[::2]), None, ()),
    (lambda c: c[::0], "__getitem__", (slice(None, None, 0),)),
])
def test_container_slots_give_what_their_flat_functions_give(name, operation, flat, args):
    c = getattr(hx, name)([element(name, 0), element(name, 1)])
    ours = outcome(lambda: shown(operation(c)))
    if flat is None:
        assert ours == ("result", "1")
    else:
        assert ours == outcome(lambda: shown(getattr(_hx, "%s_%s" % (name, flat))(c, *args)))
    assert outcome(lambda: shown(operation(getattr(hx, name)()))) == outcome(
        lambda: shown(operation(getattr(hx, name)())))  # empty containers too


def test_iteration_through_the_native_slot_ends_as_its_flat_function_does():
    entries = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=a) for a in (5, 6)])
    it = iter(entries)
    assert type(it) is hx.SwigPyIterator and it.__next__().address == 5 and next(it).address == 6
    for call in (lambda: next(it), it.__next__, lambda: _hx.SwigPyIterator___next__(it)):
        with pytest.raises(StopIteration):
            call()
    assert list(it) == [] and [e.address for e in entries] == [5, 6]


@pytest.mark.parametrize("flats, exception, text", [
    ({"__len__": len}, TypeError, "is not a flat function of the calling convention that slot needs"),
    ({"__getitem__": _hx.hxStrings___len__}, TypeError, "is not a flat function of the calling convention"),
    ({"__len__": _hx.hxStrings___getitem__}, TypeError, "is not a flat function of the calling convention"),
    ({"__call__": _hx.hxStrings___len__}, ValueError, "'__call__' is not a special method a native base carries"),
])
def test_a_native_base_refuses_what_its_slots_cannot_call(flats, exception, text):
    from hx import _native
    with pytest.raises(exception, match=text):
        _native.slot_base("hx.Probe", flats)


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
