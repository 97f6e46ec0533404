"""Directors: Python subclasses of DrovelManager overriding its virtual methods, upcalls, disown."""

import gc
import sys
import weakref

import pytest

import _hx
from hx.compat import DrovelManager
from test_method_table import convention
from helpers import overload_message

pytestmark = pytest.mark.usefixtures("quiet_collector")


MANAGER = "Halvex::DrovelManager *"
NEW_PROTOTYPES = ("Halvex::DrovelManager::DrovelManager(std::string const &)",
                  "Halvex::DrovelManager::DrovelManager(PyObject *)")





class Recorder(DrovelManager):
    def __init__(self, *args):
        super().__init__(*args)
        self.calls = []

    def OnDeviceAdded(self, serial):
        self.calls.append(("added", serial))

    def OnDeviceRemoved(self, serial):
        self.calls.append(("removed", serial))


class AddedOnly(DrovelManager):
    def OnDeviceAdded(self, serial):
        return 42  # any result is accepted and ignored


@pytest.mark.no_sim
@pytest.mark.parametrize("kind, names", [
    ("one", ["delete_DrovelManager", "disown_DrovelManager", "DrovelManager_swigregister"]),
    ("tuple", ["new_DrovelManager", "DrovelManager_OnDeviceAdded", "DrovelManager_OnDeviceRemoved",
               "DrovelManager_swiginit"]),
])
def test_calling_conventions(kind, names):
    assert {name: convention(getattr(_hx, name)) for name in names} == {name: kind for name in names}


class TestConstruction:
    def test_the_abstract_class_cannot_be_made(self, sim):
        with pytest.raises(RuntimeError) as e:
            DrovelManager()
        assert str(e.value) == "accessing abstract class or protected constructor"
        assert sim.call_count("hxDrovelManager_ConstructWithCallbacks") == 0

    @pytest.mark.parametrize("realm, passed", [(None, '""'), ("test", '"test"')])
    def test_subclass_passes_the_realm(self, sim, realm, passed):
        Recorder() if realm is None else Recorder(realm)
        assert sim.last_call("hxDrovelManager_ConstructWithCallbacks") == "ptr,%s,ptr,ptr" % passed

    @pytest.mark.parametrize("args, error, text", [
        ((object(), None), ValueError,
         "invalid null reference in method 'new_DrovelManager', argument 2 of type 'std::string const &'"),
        ((object(), 5), TypeError, overload_message("new_DrovelManager", *NEW_PROTOTYPES)),
        ((), TypeError, overload_message("new_DrovelManager", *NEW_PROTOTYPES)),
        ((None, "a", "b"), TypeError, "new_DrovelManager expected at most 2 arguments, got 3"
         "\nAdditional information:\n" + overload_message("new_DrovelManager", *NEW_PROTOTYPES)),
        ((None, ""), RuntimeError, "accessing abstract class or protected constructor"),
    ])
    def test_argument_errors(self, args, error, text):
        with pytest.raises(error) as e:
            _hx.new_DrovelManager(*args)
        assert type(e.value) is error and str(e.value) == text

    def test_the_director_holds_no_counted_reference(self, sim):
        destroyed = sim.call_count("hxDrovelManager_Destruct")
        m = Recorder()
        probe = weakref.ref(m)
        del m
        assert probe() is None
        assert sim.call_count("hxDrovelManager_Destruct") == destroyed + 1

    def test_a_released_python_object_is_called_no_more(self):
        m = Recorder()
        calls, this = m.calls, m.this
        del m
        assert _hx.DrovelManager_OnDeviceAdded(this, "late") is None
        assert calls == []

    def test_an_object_without_weak_references_is_kept_alive_while_the_manager_calls_it(self, sim):
        """Nothing could tell the director that such an object is gone: it holds it instead of
        calling into freed memory, and lets it go with the manager."""
        calls = []

        class Slotted:
            __slots__ = ()

            def OnDeviceAdded(self, serial):
                calls.append(serial)

        target = Slotted()
        before = sys.getrefcount(target)
        manager = _hx.new_DrovelManager(target)
        assert sys.getrefcount(target) == before + 1
        _hx.disown_DrovelManager(manager)  # disown still adds exactly one reference
        assert sys.getrefcount(target) == before + 2
        del target
        _hx.DrovelManager_OnDeviceAdded(manager, "SER9")
        assert calls == ["SER9"]
        probe = Slotted()
        before = sys.getrefcount(probe)
        other = _hx.new_DrovelManager(probe)
        del other
        assert sys.getrefcount(probe) == before


class TestUpcalls:
    @pytest.mark.parametrize("method", ["OnDeviceAdded", "OnDeviceRemoved"])
    def test_own_object_calling_the_base_method_is_a_pure_virtual_upcall(self, method):
        m = Recorder()
        with pytest.raises(RuntimeError) as e:
            getattr(_hx, "DrovelManager_" + method)(m, "x")
        assert str(e.value) == "SWIG director pure virtual method called Halvex::DrovelManager::" + method
        assert m.calls == []

    @pytest.mark.parametrize("method, kind", [("OnDeviceAdded", "added"), ("OnDeviceRemoved", "removed")])
    def test_another_object_for_the_same_native_object_calls_the_override(self, method, kind):
        m = Recorder()
        assert getattr(_hx, "DrovelManager_" + method)(m.this, "SER1") is None
        assert m.calls == [(kind, "SER1")]

    def test_null_serial_arrives_as_none(self):
        m = Recorder()
        _hx.DrovelManager_OnDeviceAdded(m.this, None)
        assert m.calls == [("added", None)]

    def test_missing_override_reaches_the_base_and_raises(self):
        m = AddedOnly()
        assert _hx.DrovelManager_OnDeviceAdded(m.this, "x") is None
        with pytest.raises(RuntimeError) as e:
            _hx.DrovelManager_OnDeviceRemoved(m.this, "x")
        assert str(e.value) == "SWIG director pure virtual method called Halvex::DrovelManager::OnDeviceRemoved"

    def test_the_method_is_looked_up_at_each_call(self):
        m = Recorder()
        seen = []
        m.OnDeviceAdded = lambda serial: seen.append(serial)
        _hx.DrovelManager_OnDeviceAdded(m.this, "late")
        assert seen == ["late"] and m.calls == []

    @pytest.mark.parametrize("exception", [ValueError("bad board"), KeyError("k"), SystemExit(3)])
    def test_an_override_exception_is_raised_unchanged(self, exception):
        class Raising(Recorder):
            def OnDeviceAdded(self, serial):
                raise exception

        m = Raising()
        with pytest.raises(type(exception)) as e:
            _hx.DrovelManager_OnDeviceAdded(m.this, "x")
        assert e.value is exception

    @pytest.mark.parametrize("name", ["DrovelManager_OnDeviceAdded", "DrovelManager_OnDeviceRemoved"])
    @pytest.mark.parametrize("args, error, argument, type_", [
        ((None, "x"), TypeError, 1, MANAGER),
        ((object(), "x"), TypeError, 1, MANAGER),
        (("M", 5), TypeError, 2, "char const *"),
        (("M", b"x"), TypeError, 2, "char const *"),
    ])
    def test_argument_errors(self, name, args, error, argument, type_):
        m = Recorder()
        with pytest.raises(error) as e:
            getattr(_hx, name)(*[m if a == "M" else a for a in args])
        assert str(e.value) == "in method '%s', argument %d of type '%s'" % (name, argument, type_)
        assert m.calls == []


class TestDisown:
    def test_disown_takes_one_reference_once(self):
        m = Recorder()
        before = sys.getrefcount(m)
        _hx.disown_DrovelManager(m)
        _hx.disown_DrovelManager(m)
        assert sys.getrefcount(m) == before + 1
        m.this.disown()
        _hx.delete_DrovelManager(m.this)  # deletion drops the director's reference again
        assert sys.getrefcount(m) == before

    def test_dunder_disown_hands_the_object_to_the_native_side(self, sim):
        gc.collect()
        destroyed = sim.call_count("hxDrovelManager_Destruct")
        m = Recorder()
        proxy = m.__disown__()
        probe = weakref.ref(m)
        del m
        gc.collect()
        assert probe() is not None and not probe().thisown
        assert sim.call_count("hxDrovelManager_Destruct") == destroyed
        _hx.DrovelManager_OnDeviceAdded(probe().this, "kept")
        assert proxy.calls == [("added", "kept")]
        _hx.delete_DrovelManager(probe().this)
        gc.collect()
        assert probe() is None
        assert sim.call_count("hxDrovelManager_Destruct") == destroyed + 1

    @pytest.mark.parametrize("order", ["drop, disown, call", "disown, drop, call", "drop, call, disown"])
    def test_a_callback_object_that_is_not_the_holder_may_die_in_any_order(self, order):
        """The object given to new_DrovelManager need not be the one that keeps the manager:
        no order of dropping it, disowning and delivering reaches it once it is gone."""
        calls = []

        class Target:
            def OnDeviceAdded(self, serial):
                calls.append(serial)

        target = Target()
        alive = weakref.ref(target)
        manager = _hx.new_DrovelManager(target)  # a bare wrapped pointer: Target holds nothing
        steps = {"disown": lambda: _hx.disown_DrovelManager(manager),
                 "call": lambda: _hx.DrovelManager_OnDeviceAdded(manager, "S1")}
        for step in order.split(", "):
            if step == "drop":
                del target
                gc.collect()
            else:
                assert steps[step]() is None
        disowned_first = order.startswith("disown")
        assert (alive() is not None) == disowned_first
        assert calls == (["S1"] if disowned_first else [])
        _hx.delete_DrovelManager(manager)
        gc.collect()
        assert alive() is None

    def test_disown_of_none_does_nothing_and_a_wrong_type_is_refused(self):
        assert _hx.disown_DrovelManager(None) is None
        with pytest.raises(TypeError) as e:
            _hx.disown_DrovelManager(object())
        assert str(e.value) == "in method 'disown_DrovelManager', argument 1 of type '%s'" % MANAGER

    def test_delete_of_none_destroys_nothing(self, sim):
        assert _hx.delete_DrovelManager(None) is None
        assert sim.call_count("hxDrovelManager_Destruct") == 0
