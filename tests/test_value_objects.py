"""Script values are their own wrapped objects: one Python object carrying its value, owned (the
constructor, iteration, pop, a script's results) or shown in a container (an element by index),
with no second wrapped object; an owned value goes with its instance. What programs written for
the class layer do with them keeps working: "this" (a SwigPyObject face of the instance),
ownership, deletes, chains, "this" replaced, attributes and weak references, subclasses, classes
registered for the type with a destroy function of their own or none (the leak message), other
modules of the family, and values in use by calls without the lock, which outlive every way an
instance can let them go."""

import ctypes
import gc
import re
import sys
import threading
import weakref

import pytest

import _hx
import _hxfamily as family
import hx
from helpers import join_all

FACE = r"<Swig Object of type 'std::vector< Halvex::ScriptValue >::value_type \*' at 0x[0-9a-f]+>"


def destroyed(sim):
    """The values destroyed so far, once every unreachable object is collected."""
    gc.collect()
    return sim.call_count("hxScriptValue_Destruct")


def handle(value):
    """The library handle of the value an instance carries (the class layer's value is that handle)."""
    return ctypes.c_void_p.from_address(int(value.this)).value


# What the constructor is given, and the library call that makes the value.
MAKERS = {
    "int": (lambda: (5,), "hxScriptValue_NewInt"),
    "bool": (lambda: (True,), "hxScriptValue_NewBool"),
    "text": (lambda: ("text",), "hxScriptValue_NewString"),
    "buffer": (lambda: (hx.hxBuffer(3),), "hxScriptValue_NewBuffer"),
    "copy": (lambda: (hx.hxCScriptValue(5),), "hxScriptValue_Copy"),
}


@pytest.mark.parametrize("maker", list(MAKERS))
def test_a_value_is_one_object_that_takes_its_value_with_it(sim, maker):
    arguments, library = MAKERS[maker][0](), MAKERS[maker][1]
    gc.collect()
    made, before = sim.call_count(library), destroyed(sim)
    value = hx.hxCScriptValue(*arguments)
    assert sim.call_count(library) == made + 1 and value.thisown is True
    face = value.this
    assert type(face).__name__ == "SwigPyObject" and re.fullmatch(FACE, repr(face)) and value.this is face
    assert _hx.hxCScriptValue_IsNumber(face) == _hx.hxCScriptValue_IsNumber(value) == (maker in ("int", "copy"))
    del face, value
    gc.collect()
    assert destroyed(sim) == before + 1


def test_flat_functions_and_other_modules_take_the_instance_and_its_face():
    value = hx.hxCScriptValue(7)
    holder = type("Holder", (), {})()
    holder.this = value.this  # a "this" that is a face stands for its instance
    assert _hx.hxCScriptValue_GetNumber(holder) == _hx.hxCScriptValue_GetNumber(value.this) == 7
    assert family.gate_value(value) == family.gate_value(value.this) == handle(value) != 0
    assert hx.hxCScriptValues([value, value.this])[1].GetNumber() == 7


def test_a_plain_value_is_made_outside_the_collectors_lists_where_the_base_sees_every_attribute_set():
    value = hx.hxCScriptValue(1)
    try:
        object.__setattr__(hx.hxCScriptValue(), "probe", 1)
        native = False
    except TypeError:
        native = sys.version_info >= (3, 9)
    assert gc.is_tracked(value) is not native
    value.tag = object()
    assert gc.is_tracked(value)


@pytest.mark.parametrize("arguments", [(2 ** 31,), (1.5,), (1, 2), (object(),)])
def test_the_class_refuses_what_the_constructor_function_refuses(arguments):
    with pytest.raises(TypeError) as flat:
        _hx.new_hxCScriptValue(*arguments)
    with pytest.raises(TypeError) as made:
        hx.hxCScriptValue(*arguments)
    assert str(made.value) == str(flat.value)
    with pytest.raises(TypeError, match=r"^hxCScriptValue\(\) takes no keyword arguments$"):
        hx.hxCScriptValue(value=5)


# --- ownership and deletes ---------------------------------------------------------------------------

def test_ownership_is_the_instances_and_a_disowned_value_stays(sim):
    value = hx.hxCScriptValue(3)
    value.this.disown()
    assert value.thisown is False and value.this.own() is False
    value.thisown = True
    assert value.this.own(0) is True and value.thisown is False
    kept, before = handle(value), destroyed(sim)
    del value
    gc.collect()
    assert destroyed(sim) == before  # the program took the value over, as it always could
    sim.lib.hxScriptValue_Destruct(sim.lib.hxScriptValue_Copy(kept))  # the handle is still alive


@pytest.mark.parametrize("through", ["instance", "face"])
def test_a_deleted_value_refuses_later_calls(sim, through):
    value = hx.hxCScriptValue(3)
    before = destroyed(sim)
    assert _hx.delete_hxCScriptValue(value if through == "instance" else value.this) is None
    assert destroyed(sim) == before + 1 and value.thisown is False and int(value.this) == 0
    with pytest.raises(TypeError, match=r"^in method 'hxCScriptValue_GetNumber', argument 1 of type "
                                        r"'Halvex::ScriptValue const \*'$"):
        value.GetNumber()
    assert _hx.delete_hxCScriptValue(value) is None  # a second delete does nothing
    del value
    gc.collect()
    assert destroyed(sim) == before + 1


# --- chains and "this" ---------------------------------------------------------------------------------

def test_a_chain_hangs_on_the_instance():
    value = hx.hxCScriptValue(5)
    value.this.append(_hx.new_hxBuffer(4))
    assert _hx.hxBuffer_GetSize(value) == 4 and value.GetNumber() == 5  # converts through the chain
    hx.hxCScriptValue.__init__(value, 9)  # a second initialisation appends, as a second _swiginit does
    assert value.GetNumber() == 5 and _hx.hxCScriptValue_GetNumber(value.this.next()) == 9


def test_this_set_by_a_program_replaces_the_value(sim):
    value = hx.hxCScriptValue(1)
    before = destroyed(sim)
    value.this = _hx.new_hxCScriptValue(2)
    assert destroyed(sim) == before + 1 and value.GetNumber() == 2 and value.thisown is True
    del value.this
    with pytest.raises(AttributeError):
        value.this
    hx.hxCScriptValue.__init__(value, 3)  # a value of its own again
    assert value.GetNumber() == 3 and value.this is value.this


# --- attributes, weak references, the collector, subclasses --------------------------------------------

def test_attributes_weak_references_and_cycles(sim):
    value = hx.hxCScriptValue(4)
    value.note, value.me = "kept", value
    assert value.note == "kept" and gc.is_tracked(value)
    gone = []
    probe = weakref.ref(value, gone.append)
    before = destroyed(sim)
    del value
    gc.collect()
    assert probe() is None and gone and destroyed(sim) == before + 1


@pytest.mark.parametrize("slots", [None, ("tag",)], ids=["dictionary", "slots"])
def test_subclasses_with_an_initialiser_of_their_own(sim, slots):
    def __init__(self, number, tag):
        super(Tagged, self).__init__(number)
        self.tag = tag

    namespace = {"__init__": __init__}
    if slots:
        namespace["__slots__"] = slots
    Tagged = type("Tagged", (hx.hxCScriptValue,), namespace)
    value = Tagged(6, "t")
    assert (value.GetNumber(), value.tag, isinstance(value, hx.hxCScriptValue)) == (6, "t", True)
    assert type(value.this).__name__ == "SwigPyObject" and value.thisown is True
    before = destroyed(sim)
    del value
    gc.collect()
    assert destroyed(sim) == before + 1


def test_values_of_new_classes_shown_through_a_face_go_once(sim):
    """An instance that goes after a face stood for it is destroyed through the class's destroy
    function, which is given a stand-in: a conversion of the instance itself (one of a class the
    binding has not met yet) would take a reference to an object on its way out."""
    for i in range(20):
        Fresh = type("Fresh%d" % i, (hx.hxCScriptValue,), {})
        value = Fresh(i)
        assert value.this.own() is True
        before = destroyed(sim)
        del value
        assert destroyed(sim) == before + 1


def test_a_subclass_that_attaches_this_the_classic_way_works(sim):
    class Classic(hx.hxCScriptValue):
        def __init__(self):
            _hx.hxCScriptValue_swiginit(self, _hx.new_hxCScriptValue(8))

    value = Classic()
    assert value.GetNumber() == 8 and value.thisown is True and hx.hxCScriptValues([value])[0].GetNumber() == 8
    before = destroyed(sim)
    del value
    gc.collect()
    assert destroyed(sim) == before + 1


def test_the_registered_classs_own_destroy_function_is_called_and_without_one_the_leak_is_reported(sim, capfd):
    base = _hx._proxy_bases["hxCScriptValue"]
    calls = []

    class Logged(hx.hxCScriptValue):
        @staticmethod
        def __swig_destroy__(value):
            calls.append(_hx.hxCScriptValue_GetNumber(value))
            _hx.delete_hxCScriptValue(value)

    Bare = type("Bare", (hx.Proxy, base), {"__init__": base.__init__})
    try:
        _hx.hxCScriptValue_swigregister(Logged)
        before = destroyed(sim)
        Logged(5)
        assert calls == [5] and destroyed(sim) == before + 1
        _hx.hxCScriptValue_swigregister(Bare)
        Bare(6)
        gc.collect()
        assert capfd.readouterr().out == ("swig/python detected a memory leak of type "
                                          "'std::vector< Halvex::ScriptValue >::value_type *', no destructor found.\n")
    finally:
        hx.compat.proxy.register(hx.hxCScriptValue)
    before = destroyed(sim)
    hx.hxCScriptValue(7)
    assert destroyed(sim) == before + 1 and capfd.readouterr().out == ""


# --- values from containers and scripts ------------------------------------------------------------

def test_container_elements_and_copies_are_script_values_of_one_object(sim):
    values = hx.hxCScriptValues([hx.hxCScriptValue(i) for i in range(3)])
    element, copies = values[1], list(values)
    assert type(element) is hx.hxCScriptValue and element.__swig_container is values
    assert element.thisown is False and int(element.this) != int(copies[1].this)
    assert [type(c) for c in copies] == [hx.hxCScriptValue] * 3 and [c.GetNumber() for c in copies] == [0, 1, 2]
    assert copies[1].thisown is True and type(copies[1].this).__name__ == "SwigPyObject"
    _hx.delete_hxCScriptValue(element)  # a view only forgets its address
    assert [v.GetNumber() for v in values] == [0, 1, 2]
    before = destroyed(sim)
    del copies
    gc.collect()
    assert destroyed(sim) == before + 3


# --- values in use by calls without the lock ----------------------------------------------------------

def deleted(value, holder):
    _hx.delete_hxCScriptValue(value)


def replaced(value, holder):
    value.this = _hx.new_hxCScriptValue(1)


def dropped_from_a_chain(value, holder):
    holder.append(_hx.new_hxBuffer(2))  # the face of the value (and the value with it) goes


@pytest.mark.parametrize("let_go", [deleted, replaced, dropped_from_a_chain])
def test_a_value_in_use_by_a_call_without_the_lock_goes_once_the_call_is_over(sim, gate, let_go):
    value, holder = hx.hxCScriptValue(5), _hx.new_hxBuffer(1)
    holder.append(value.this)
    expected, results = handle(value), []
    target = holder if let_go is dropped_from_a_chain else value
    thread = threading.Thread(target=lambda: results.append(family.gate_value(target)))
    thread.start()
    try:
        assert family.gate_await(1, 30000), "the call did not reach the gate"
        before = destroyed(sim)
        let_go(value, holder)
        del value
        gc.collect()
        assert destroyed(sim) == before  # the call is still using it
    finally:
        family.gate_open()
        join_all([thread])
    assert results == [expected] and destroyed(sim) == before + 1
