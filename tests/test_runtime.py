"""Module start-up, wrapped-pointer objects, the type registry and pointer conversion."""

import ctypes
import gc
import os
import re
import subprocess
import sys
import textwrap

import pytest

import _hx
import _hxfamily as family
import hx

pytestmark = pytest.mark.no_sim


def constants():
    return [(n, v) for n, v in vars(_hx).items() if isinstance(v, (int, str)) and not n.startswith("__")]


# --- constants ----------------------------------------------------------------------------------

def header_facts():
    """The library headers' facts: {name: value} of their plain defines and enumerators, and the
    rows of the two tables of library/hxmodels.h, in order."""
    library = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "library")
    text = "".join(open(os.path.join(library, name)).read() for name in ("hxDrovel.h", "hxmodels.h"))
    values = {name: int(value, 0) for name, value in re.findall(r"#define (\w+) \(?(?:\(UINT32\))?(0x[0-9A-F]+|\d+)U?\)?\n", text)}
    values.update({name: int(value) for name, value in re.findall(r"\b(hx\w+) = (-?\d+)\b", text)})
    models = re.findall(r"X\((\d+), (\w+), (\w+), \"[^\"]*\"\)", text)
    statuses = re.findall(r"X\((-?\d+), (\w+), \"[^\"]*\"\)", text)
    return values, [(int(n), suffix, brd) for n, suffix, brd in models], [(int(v), name) for v, name in statuses]


def test_every_constant_has_its_header_value_in_the_documented_order():
    values, models, statuses = header_facts()
    items = constants()
    names = [n for n, _ in items]
    got = dict(items)
    assert len(items) == len(got) == 256
    assert [n for n, v in items if isinstance(v, str)] == ["hxREALM_LOCAL", "hxREALM_TEST"]
    # a constant under the header's own name, and the upper-case copies of the header's groups
    for name, value in got.items():
        if name in values and name != "hxFPGARESETPROFILE_MAGIC":
            assert value == values[name], name
    for upper, lower in (("HX_USBSPEED_", "hxUSBSPEED_"), ("HX_INTERFACE_", "hxDEVICEINTERFACE_"),
                         ("HX_FPGACONFIGURATIONMETHOD_", "hxFPGACONFIGURATIONMETHOD_")):
        copies = [n for n in names if n.startswith(upper)]
        assert copies and all(got[n] == values[lower + n[len(upper):]] for n in copies), upper
    assert got["hxFPGARESETPROFILE_MAGIC"] == values["hxFPGARESETPROFILE_MAGIC"] - (1 << 32)  # as a C int
    # the tables: each group contiguous, in the table's order, beside its unknown and OEM values
    for prefix in ("HX_PRODUCT_", "hxPRODUCT_"):
        start = names.index(prefix + "UNKNOWN")
        assert items[start:start + len(models) + 2] == (
            [(prefix + "UNKNOWN", 0)] + [(prefix + suffix, n) for n, suffix, _ in models]
            + [(prefix + "OEM_START", values["HX_PRODUCT_OEM_START_VALUE"])])
    start = names.index("hxCDrovel_brdUnknown")
    assert items[start:start + len(models) + 1] == [("hxCDrovel_brdUnknown", 0)] + [
        ("hxCDrovel_brd" + brd, n) for n, _, brd in models]
    start = names.index("hxCDrovel_NoError")
    assert items[start:start + len(statuses)] == [("hxCDrovel_" + name, v) for v, name in statuses]
    # the groups in the documented order: limits, speeds, interfaces, products, configuration
    # methods, vendors, sensors, clock sources, board models, statuses, realms
    firsts = ["hxFPGACONFIGURATIONMETHOD_NVRAM", "HX_MAX_DEVICEID_LENGTH", "HX_USBSPEED_UNKNOWN",
              "HX_INTERFACE_UNKNOWN", "HX_PRODUCT_UNKNOWN", "hxPRODUCT_UNKNOWN", "HX_FPGACONFIGURATIONMETHOD_NVRAM",
              "hxFPGAVENDOR_UNKNOWN", "hxDEVICESENSOR_INVALID", "hxCPLL22150_ClkSrc_Ref", "hxCPLL22393_ClkSrc_Ref",
              "hxCDrovel_brdUnknown", "hxCDrovel_NoError", "hxREALM_LOCAL"]
    assert [names.index(n) for n in firsts] == sorted(names.index(n) for n in firsts)
    assert names[0] == firsts[0] and names[-1] == "hxREALM_TEST"


def test_board_model_groups_name_the_same_58_models():
    items = constants()
    upper = [(n, v) for n, v in items[22:82]]
    lower = [(n, v) for n, v in items[82:142]]
    boards = [(n, v) for n, v in items[174:233]]
    assert [v for _, v in upper] == [0] + list(range(1, 59)) + [11000]
    assert [v for _, v in lower] == [0] + list(range(1, 59)) + [11000]
    assert [v for _, v in boards] == list(range(0, 59))
    assert [n[len("HX_PRODUCT_"):] for n, _ in upper] == [n[len("hxPRODUCT_"):] for n, _ in lower]
    assert all(n.startswith("hxCDrovel_brd") for n, _ in boards)
    assert len({n for n, _ in boards}) == 59
    # the device object's group names each model as the product groups do, revision letters in
    # lower case: hxCDrovel_brdAL100 beside HX_PRODUCT_AL100, hxCDrovel_brdAL50rev2 beside
    # HX_PRODUCT_AL50_REV2
    models = [n[len("HX_PRODUCT_"):] for n, _ in upper[1:-1]]
    assert [n[len("hxCDrovel_brd"):] for n, _ in boards[1:]] == [m.replace("_REV", "rev") for m in models]
    assert ("hxCDrovel_brdAL100", 5) in boards and ("HX_PRODUCT_AL100", 5) in upper


@pytest.mark.parametrize("name, value", [
    ("hxFPGARESETPROFILE_MAGIC", -1106674627),
    ("hxCPLL22393_ClkSrc_PLL0_0", 2),
    ("hxCPLL22393_ClkSrc_PLL2_180", 7),
    ("hxCPLL22150_ClkSrc_Div2By4", 6),
    ("hxDEVICESENSOR_FAN_RPM", 7),
    ("HX_MAX_DEVICE_SENSOR_DESCRIPTION_LENGTH", 256),
    ("hxCDrovel_InvalidParameter", -20),
    ("hxCDrovel_DataAlignmentError", -18),
    ("HX_INTERFACE_USB3", 3),
    ("hxREALM_LOCAL", "local"),
    ("hxREALM_TEST", "test"),
])
def test_constant_values(name, value):
    assert getattr(_hx, name) == value and type(getattr(_hx, name)) is type(value)
    assert getattr(hx, name) == value


def test_no_22393_clock_source_is_one():
    assert 1 not in [v for n, v in constants() if n.startswith("hxCPLL22393_ClkSrc_")]


def test_module_holds_no_pointer_constants():
    assert not [n for n, v in vars(_hx).items() if type(v).__name__ in ("SwigPyObject", "SwigPyPacked")]


# --- wrapped-pointer objects --------------------------------------------------------------------

@pytest.fixture
def bare():
    """A bare owned wrapped pointer (a register entry record)."""
    return _hx.new_hxTRegisterEntry()


def test_object_type(bare):
    t = type(bare)
    assert t.__name__ == "SwigPyObject"
    assert t.__doc__ == "Swig object carries a C/C++ instance pointer"
    with pytest.raises(TypeError):
        type("Sub", (t,), {})
    with pytest.raises(AttributeError):
        bare.anything = 1
    with pytest.raises(TypeError):
        hash(bare)
    docs = {m: getattr(t, m).__doc__ for m in ("disown", "acquire", "own", "append", "next", "__repr__")}
    assert docs == {"disown": "releases ownership of the pointer", "acquire": "acquires ownership of the pointer",
                    "own": "returns/sets ownership of the pointer", "append": "appends another 'this' object",
                    "next": "returns the next 'this' object", "__repr__": "returns object representation"}


def test_ownership_methods(bare):
    assert bare.own() is True
    assert bare.disown() is None and bare.own() is False
    assert bare.acquire() is None and bare.own() is True
    assert bare.own(0) is True and bare.own() is False
    assert bare.own(1) is False and bare.own() is True
    assert bare.own([]) is True and bare.own() is False
    with pytest.raises(TypeError, match="own expected at most 1"):
        bare.own(1, 2)


def test_repr_and_chain(bare):
    pattern = r"<Swig Object of type 'hxTRegisterEntry \*' at 0x[0-9a-f]+>"
    assert re.fullmatch(pattern, repr(bare)) and repr(bare) == bare.__repr__()
    assert bare.next() is None
    other = _hx.new_hxTFlashLayout()
    assert bare.append(other) is None
    assert bare.next() is other
    assert re.fullmatch(pattern + r"<Swig Object of type 'hxTFlashLayout \*' at 0x[0-9a-f]+>", repr(bare))


def test_append_refuses_other_objects_and_cycles(bare):
    with pytest.raises(TypeError, match="^Attempt to append a non SwigPyObject$"):
        bare.append(object())
    other = _hx.new_hxTFlashLayout()
    other.append(bare)
    with pytest.raises(ValueError):
        bare.append(other)
    with pytest.raises(ValueError):
        bare.append(bare)
    assert bare.next() is None


def test_comparison_and_int(bare):
    address = int(bare)
    assert address > 0
    twin = _hx.hxTFPGAResetProfile_registerEntries_get(_hx.new_hxTFPGAResetProfile()).this
    assert (bare == twin) is False and (bare != twin) is True
    entry = _hx.new_hxTRegisterEntry()
    profile = _hx.new_hxTFPGAResetProfile()
    first = _hx.hxTFPGAResetProfile_registerEntries_get(profile).this
    again = _hx.hxTFPGAResetProfile_registerEntries_get(profile).this
    assert first is not again and first == again and not first != again
    assert int(first) == int(again)
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(first, op)(again) is NotImplemented
    with pytest.raises(TypeError):
        first < again
    assert (entry == object()) is False and (entry != 5) is True
    assert entry != bare


def test_leak_message_for_an_unregistered_owned_object(capfd):
    widget = family.new_widget()
    assert widget.own() is True
    del widget
    gc.collect()
    assert capfd.readouterr().out == "swig/python detected a memory leak of type 'family::Widget *', no destructor found.\n"


def test_disowned_object_destroys_nothing(capfd):
    widget = family.new_widget()
    widget.disown()
    del widget
    assert capfd.readouterr().out == ""


def run_isolated(code):
    """Runs `code` in a fresh interpreter (registration changes are process-wide)."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.skipif(not hasattr(sys, "unraisablehook"), reason="no hook for unraisable errors before 3.8")
def test_destroy_callable_of_a_registered_class():
    out = run_isolated("""
        import sys, _hxfamily as family
        seen = []
        sys.unraisablehook = lambda u: seen.append(type(u.exc_value).__name__)
        class Widget:
            __swig_destroy__ = family.delete_widget
        family.widget_swigregister(Widget)
        w = family.new_widget()
        assert type(w) is Widget and w.this.own()
        del w
        class Failing:
            def __swig_destroy__(obj):
                raise ValueError("boom")
        family.widget_swigregister(Failing)
        try:
            raise KeyError("pending")
        except KeyError:
            w = family.new_widget()
            del w
            assert sys.exc_info()[0] is KeyError   # the error state survives the release
        print(seen)
    """)
    assert out.strip() == "['ValueError']"


def test_destroy_callable_taking_a_tuple_receives_a_borrowed_twin():
    out = run_isolated("""
        import _hxfamily as family
        got = []
        class Widget:
            @staticmethod
            def __swig_destroy__(obj):
                got.append((type(obj).__name__, obj.own(), int(obj) == address))
                family.delete_widget(obj)
        family.widget_swigregister(Widget)
        w = family.new_widget()
        address = int(getattr(w, "this", w))
        del w
        print(got)
    """)
    assert out.strip() == "[('SwigPyObject', False, True)]"  # the same address, not owned


@pytest.mark.parametrize("size", [0, 3, 511])
def test_packed_objects_show_their_bytes(size):
    data = bytes(range(size % 256)) if size < 256 else bytes(i % 256 for i in range(size))
    packed = family.new_packed(data)
    assert type(packed).__name__ == "SwigPyPacked"
    text = "_" + data.hex() + "_p_familyWidget"
    assert str(packed) == text and repr(packed) == "<Swig Packed at %s>" % text


def test_long_packed_objects_show_only_their_type():
    packed = family.new_packed(bytes(512))
    assert str(packed) == "_p_familyWidget" and repr(packed) == "<Swig Packed _p_familyWidget>"


# --- registration and instance initialisation --------------------------------------------------

def test_register_argument_rules():
    with pytest.raises(TypeError, match=r"^swigregister expected 1 arguments, got 2$"):
        _hx.hxTTriggerEntry_swigregister((hx.hxTTriggerEntry, 1))
    assert _hx.hxTTriggerEntry_swigregister((hx.hxTTriggerEntry,)) is None


def test_swiginit_sets_then_appends():
    class Holder:
        pass

    h = Holder()
    first, second = _hx.new_hxTRegisterEntry(), _hx.new_hxTFlashLayout()
    assert _hx.hxTRegisterEntry_swiginit(h, first) is None
    assert h.this is first
    assert _hx.hxTFlashLayout_swiginit(h, second) is None
    assert h.this is first and first.next() is second
    with pytest.raises(TypeError, match="^Attempt to append a non SwigPyObject$"):
        _hx.hxTFlashLayout_swiginit(h, 5)
    with pytest.raises(TypeError, match=r"^swiginit expected 2 arguments, got 1$"):
        _hx.hxTFlashLayout_swiginit(h)
    # the chain converts through any of its members
    _hx.hxTFlashLayout_pageSize_set(h, 256)
    _hx.hxTRegisterEntry_data_set(h, 9)
    assert _hx.hxTFlashLayout_pageSize_get(second) == 256 and _hx.hxTRegisterEntry_data_get(first) == 9


def test_every_swiginit_is_one_routine():
    inits = [getattr(_hx, n) for n in dir(_hx) if n.endswith("_swiginit")]
    assert len(inits) >= 7

    class Holder:
        pass

    for init in inits:
        h = Holder()
        obj = _hx.new_hxTRegisterEntry()
        init(h, obj)
        assert h.this is obj


def test_registered_class_is_used_for_results():
    profile = hx.hxTFPGAResetProfile()
    entry = profile.registerEntries
    assert type(entry) is hx.hxTRegisterEntry and entry.this.own() is False
    assert type(hx.hxTDeviceInfo().flashSystem) is hx.hxTFlashLayout


# --- pointer conversion -------------------------------------------------------------------------

def test_conversion_follows_nested_this_attributes():
    class Outer:
        pass

    record = hx.hxTRegisterEntry(data=5)
    outer = Outer()
    outer.this = record
    assert _hx.hxTRegisterEntry_data_get(outer) == 5


@pytest.mark.parametrize("this", [5, "text", None, object()])
def test_foreign_this_attribute_is_a_type_error(this):
    class Odd:
        pass

    odd = Odd()
    odd.this = this
    with pytest.raises(TypeError, match=r"^in method 'hxTRegisterEntry_data_get', argument 1 of type 'hxTRegisterEntry \*'$"):
        _hx.hxTRegisterEntry_data_get(odd)


def test_this_that_is_a_fresh_object_each_time_is_safe():
    class Computed:
        @property
        def this(self):
            entry = _hx.new_hxTRegisterEntry()
            _hx.hxTRegisterEntry_data_set(entry, 7)
            return entry  # referenced by nothing but the call that reads it

    for _ in range(100):
        assert _hx.hxTRegisterEntry_data_get(Computed()) == 7


def slotted_class(kind="plain"):
    if kind == "proxy":  # the package's classes: their metaclass reports every change
        class Slotted(hx.Proxy):
            __slots__ = ()
    else:
        class Slotted:
            __slots__ = ("this",)

    return Slotted


CHANGES = ["property", "getattribute", "delete slot", "delete class slot", "class"]


# (a proxy class's slot belongs to hx.Proxy, which every proxy class shares: it is not deleted here)
@pytest.mark.parametrize("kind, change", [("plain", c) for c in CHANGES] +
                         [("proxy", c) for c in CHANGES if c != "delete class slot"])
def test_a_this_slot_read_after_its_class_changed_is_what_getattr_gives(change, kind):
    Slotted = slotted_class(kind)
    first, second = hx.hxTRegisterEntry(data=1), hx.hxTRegisterEntry(data=2)
    obj = Slotted()
    obj.this = first.this
    for _ in range(3):  # the slot is remembered
        assert _hx.hxTRegisterEntry_data_get(obj) == 1
    if change == "property":
        Slotted.this = property(lambda self: second.this)
    elif change == "getattribute":
        Slotted.__getattribute__ = lambda self, name: second.this if name == "this" else object.__getattribute__(self, name)
    elif change == "delete slot":
        del obj.this
    elif change == "delete class slot":
        del Slotted.this
    else:
        Other = slotted_class(kind)
        Other.this = property(lambda self: second.this)
        obj.__class__ = Other
    expected = getattr(obj, "this", None)
    assert expected is (None if change.startswith("delete") else second.this)
    if expected is None:
        with pytest.raises(TypeError):
            _hx.hxTRegisterEntry_data_get(obj)
    else:
        assert _hx.hxTRegisterEntry_data_get(obj) == 2


def chained(order):
    """A register entry holding 3 and a flash layout whose page size is 256, their wrapped objects
    chained in `order` ("entry" alone, "entry, layout" or "layout, entry"): the first one."""
    entry, layout = _hx.new_hxTRegisterEntry(), _hx.new_hxTFlashLayout()
    _hx.hxTRegisterEntry_data_set(entry, 3)
    _hx.hxTFlashLayout_pageSize_set(layout, 256)
    objects = {"entry": entry, "layout": layout}
    names = order.split(", ")
    for before, after in zip(names, names[1:]):
        objects[before].append(objects[after])
    return objects[names[0]]


@pytest.mark.parametrize("order", ["entry", "entry, layout", "layout, entry"])
@pytest.mark.parametrize("carrier", ["proxy", "wrapped object"])
def test_a_pointer_converts_through_the_chain_of_what_carries_it(carrier, order):
    """Whatever stands first in the chain, each type in it converts, from the first call (which
    fills what the runtime remembers of the class) to the later ones (which read it)."""
    class Proxy(hx.Proxy):
        __slots__ = ()

    first = chained(order)
    obj = Proxy() if carrier == "proxy" else first
    if carrier == "proxy":
        obj.this = first
    for _ in range(3):
        assert _hx.hxTRegisterEntry_data_get(obj) == 3
        if "layout" in order:
            assert _hx.hxTFlashLayout_pageSize_get(obj) == 256
        else:
            with pytest.raises(TypeError, match=r"argument 1 of type 'hxTFlashLayout \*'"):
                _hx.hxTFlashLayout_pageSize_get(obj)


@pytest.mark.parametrize("carrier", ["proxy", "wrapped object"])
def test_a_pointer_deleted_through_another_carrier_is_refused(carrier):
    class Proxy(hx.Proxy):
        __slots__ = ()

    entry = chained("entry")
    obj = Proxy() if carrier == "proxy" else entry
    if carrier == "proxy":
        obj.this = entry
    assert _hx.hxTRegisterEntry_data_get(obj) == 3  # remembered, then
    _hx.delete_hxTRegisterEntry(entry)
    with pytest.raises(TypeError, match=r"^in method 'hxTRegisterEntry_data_get', argument 1 of type"):
        _hx.hxTRegisterEntry_data_get(obj)


@pytest.mark.parametrize("value", [5, 2.5, "text", b"bytes", (1,), [1], {}, 1j, True])
def test_objects_that_cannot_carry_this_are_refused_without_an_attribute_lookup(value):
    with pytest.raises(TypeError, match=r"^in method 'hxTRegisterEntry_data_get', argument 1 of type"):
        _hx.hxTRegisterEntry_data_get(value)
    assert _hx.hxCScriptValue_GetNumber(_hx.new_hxCScriptValue(5)) == 5


def test_this_cycle_does_not_hang():
    class Loop:
        pass

    loop = Loop()
    loop.this = loop
    with pytest.raises(TypeError):
        _hx.hxTRegisterEntry_data_get(loop)


def test_wrong_type_and_look_alike_classes_are_refused():
    class SwigPyObject:  # a Python class with the right name but not the layout
        pass

    for wrong in (_hx.new_hxTFlashLayout(), SwigPyObject(), hx.hxTTriggerEntry()):
        with pytest.raises(TypeError, match=r"argument 1 of type 'hxTRegisterEntry \*'"):
            _hx.hxTRegisterEntry_address_get(wrong)
    with pytest.raises(TypeError, match="non SwigPyObject"):
        _hx.new_hxTRegisterEntry().append(SwigPyObject())


def test_delete_disowns_and_accepts_none():
    entry = _hx.new_hxTRegisterEntry()
    assert _hx.delete_hxTRegisterEntry(entry) is None
    assert entry.own() is False
    assert _hx.delete_hxTDeviceInfo(None) is None
    with pytest.raises(TypeError, match=r"^in method 'delete_hxTDeviceSensor', argument 1 of type 'hxTDeviceSensor \*'$"):
        _hx.delete_hxTDeviceSensor(_hx.new_hxTRegisterEntry())


@pytest.mark.parametrize("make, use", [
    (lambda: hx.hxTRegisterEntry(data=1), lambda e: e.data),
    (lambda: hx.hxTDeviceInfo(), lambda i: i.deviceID),
    (lambda: hx.hxTFPGAResetProfile(), lambda p: p.registerEntries),
])
def test_an_object_deleted_explicitly_is_refused_afterwards(make, use):
    obj = make()
    getattr(_hx, "delete_" + type(obj).__name__)(obj)
    assert obj.thisown is False and int(obj.this) == 0
    with pytest.raises(TypeError, match="argument 1 of type"):
        use(obj)
    assert getattr(_hx, "delete_" + type(obj).__name__)(obj) is None  # a second delete does nothing


# --- the family's shared runtime ----------------------------------------------------------------

def test_capsule_is_shared():
    runtime = sys.modules["swig_runtime_data4"]
    assert type(runtime.type_pointer_capsule).__name__ == "PyCapsule"
    assert "swig_runtime_data4.type_pointer_capsule" in repr(runtime.type_pointer_capsule)


def test_other_modules_objects_are_accepted_and_share_descriptors():
    entry = family.new_entry(4, 7)
    assert type(entry) is hx.hxTRegisterEntry            # the class registered through _hx
    assert type(entry.this) is not type(_hx.new_hxTRegisterEntry())
    assert type(entry.this).__name__ == "SwigPyObject"
    assert entry.address == 4 and _hx.hxTRegisterEntry_data_get(entry.this) == 7
    entry.data = 8
    assert family.entry_data(hx.hxTRegisterEntry(data=3)) == 3
    assert family.entry_data(entry) == 8
    owned = _hx.new_hxTRegisterEntry()
    assert _hx.new_hxTFlashLayout().append(entry.this) is None
    assert family.entry_descriptor_address() == family.descriptor_address("_p_hxTRegisterEntry")
    del owned


@pytest.mark.parametrize("query", [
    "std::vector< hxTDeviceSensor > *", "std::vector<hxTDeviceSensor> *", "std::vector<hxTDeviceSensor>*",
    "std::vector<hxTDeviceSensor,std::allocator< hxTDeviceSensor > > *", "_p_std__vectorT_hxTDeviceSensor_std__allocatorT_hxTDeviceSensor_t_t",
])
def test_type_query_by_mangled_or_readable_name(query):
    assert family.descriptor_address(query) == family.descriptor_address("std::vector< hxTDeviceSensor > *") != 0


@pytest.mark.parametrize("query", ["std::vector< hxTDeviceSensor >", "hxTDeviceSensor", "_p_nothing", "", "x *"])
def test_type_query_misses(query):
    assert family.descriptor_address(query) == 0


@pytest.mark.parametrize("first", ["_hxfamily", "_hx"])
def test_joining_in_either_order(first):
    out = run_isolated("""
        import importlib, sys
        a = importlib.import_module("%s")
        import _hx, _hxfamily, hx
        e = _hxfamily.new_entry(1, 2)
        print(type(e).__name__, _hxfamily.entry_descriptor_address() == _hxfamily.descriptor_address("hxTRegisterEntry *"))
        print(_hx.hxTRegisterEntry_data_get(e))
    """ % first)
    assert out.split() == ["hxTRegisterEntry", "True", "2"]
