"""The four sequence containers: every message of the one template per class,
dispatch orders, indexing and slicing against Python list semantics, element forms, the vector
operations, script-value handles, and the faults the containers guard against (stale element
references, self-assignment, empty containers, huge requests)."""

import ctypes
import gc

import pytest

import _hx
import hx
import simctl
from hx.compat import containers as hxc
from helpers import overload_message

SIM = simctl.Sim()


# --- element kinds ------------------------------------------------------------------------------

def address(obj):
    return int(getattr(obj, "this", obj))


def handle(obj):
    """The library handle inside a script value object (None for a null handle)."""
    return ctypes.c_void_p.from_address(address(obj)).value


def handle_number(h):
    n = ctypes.c_int()
    return n.value if h and SIM.lib.hxScriptValue_GetAsInt(h, ctypes.byref(n)) else None


_values = []


def script_value(i):
    """A wrapped script value holding the number i: an element of a keeper container whose
    handles were made by the simulator (there is no script value class in Python yet)."""
    if not _values:
        keeper = hxc.hxCScriptValues(64)
        for k in range(64):
            ctypes.c_void_p.from_address(address(keeper[k])).value = SIM.lib.hxScriptValue_NewInt(k)
        _values.append(keeper)
    return _values[0][i]


def dispose(value):
    """Releases a script value copy handed out in value form (its class is not registered)."""
    destroy = getattr(_hx, "delete_hxCScriptValue", None)
    if destroy is not None:
        destroy(value)
    else:
        SIM.lib.hxScriptValue_Destruct(handle(value))
        getattr(value, "this", value).disown()


class Kind:
    def __init__(self, name, element, size, make, key, copy_key=None):
        self.name, self.element, self.size = name, element, size
        self.cls = getattr(hxc, name)
        self.make, self.key = make, key
        self.copy_key = copy_key or key  # reads an element given in value form (and releases it)
        self.max_size = (2 ** 64 - 1) // size
        self.beyond_memory = 2 ** 63 // size + 1  # a length whose bytes no address space holds
        self.names = {"N": name, "T": element, "V": "std::vector< %s >" % element,
                      "A": "std::vector< %s,std::allocator< %s > >" % (element, element)}

    def __repr__(self):
        return self.name

    def flat(self, method):
        return getattr(_hx, "%s_%s" % (self.name, method))

    def text(self, template):
        return template.format(**self.names)

    def filled(self, n):
        return self.cls([self.make(i) for i in range(n)])

    def keys(self, container):
        """Element keys read in place (by index: no copies)."""
        return [self.key(container[i]) for i in range(len(container))]


def _script_copy_key(value):
    key = handle_number(handle(value))
    dispose(value)
    return key


KINDS = [
    Kind("hxStrings", "std::string", 32, lambda i: "s%d" % i, lambda s: int(s[1:]) if s else None),
    Kind("hxCScriptValues", "Halvex::ScriptValue", 8, script_value, lambda v: handle_number(handle(v)),
         _script_copy_key),
    Kind("hxDeviceSensors", "hxTDeviceSensor", 360, lambda i: hx.hxTDeviceSensor(id=i), lambda s: s.id),
    Kind("hxTRegisterEntries", "hxTRegisterEntry", 8, lambda i: hx.hxTRegisterEntry(address=i),
         lambda e: e.address),
]
RECORDS = [k for k in KINDS if k.element.startswith("hxT")]
BY_REFERENCE = [k for k in KINDS if k.name != "hxStrings"]


def other_kind(kind):
    return KINDS[(KINDS.index(kind) + 2) % len(KINDS)]


def overload_text(name, lines):
    return overload_message(name, *lines)


# --- messages, one template for the four classes ------------------------------------------------

# (call, exception, message template); `c` is a container of the kind, `o` one of another kind.
ARGUMENT_ERRORS = [
    (lambda k, c, o: k.flat("__len__")(None), TypeError, "in method '{N}___len__', argument 1 of type '{V} const *'"),
    (lambda k, c, o: k.flat("size")(o), TypeError, "in method '{N}_size', argument 1 of type '{V} const *'"),
    (lambda k, c, o: k.flat("clear")([]), TypeError, "in method '{N}_clear', argument 1 of type '{V} *'"),
    (lambda k, c, o: k.flat("append")(c, 5), TypeError,
     "in method '{N}_append', argument 2 of type '{V}::value_type const &'"),
    (lambda k, c, o: k.flat("push_back")(c, None), ValueError,
     "invalid null reference in method '{N}_push_back', argument 2 of type '{V}::value_type const &'"),
    (lambda k, c, o: k.flat("assign")(c, 1, None), ValueError,
     "invalid null reference in method '{N}_assign', argument 3 of type '{V}::value_type const &'"),
    (lambda k, c, o: k.flat("__delslice__")(c, "0", 1), TypeError,
     "in method '{N}___delslice__', argument 2 of type '{V}::difference_type'"),
    (lambda k, c, o: k.flat("__getslice__")(c, 0, 2 ** 63), OverflowError,
     "in method '{N}___getslice__', argument 3 of type '{V}::difference_type'"),
    (lambda k, c, o: k.flat("reserve")(c, -1), OverflowError,
     "in method '{N}_reserve', argument 2 of type '{V}::size_type'"),
    (lambda k, c, o: k.flat("swap")(c, None), ValueError,
     "invalid null reference in method '{N}_swap', argument 2 of type '{V} &'"),
    (lambda k, c, o: k.flat("swap")(c, []), TypeError, "in method '{N}_swap', argument 2 of type '{V} &'"),
    (lambda k, c, o: k.flat("swap")(c, o), TypeError, "in method '{N}_swap', argument 2 of type '{V} &'"),
    (lambda k, c, o: getattr(_hx, "new_" + k.name)(None), ValueError,
     "invalid null reference in method 'new_{N}', argument 1 of type '{V} const &'"),
    (lambda k, c, o: k.flat("__setitem__")(c, slice(0, 1), None), ValueError,
     "invalid null reference in method '{N}___setitem__', argument 3 of type '{A} const &'"),
    (lambda k, c, o: k.flat("__getitem__")([k.make(0)], 0), TypeError,
     "in method '{N}___getitem__', argument 1 of type '{V} const *'"),  # passes dispatch, fails conversion
    (lambda k, c, o: k.flat("__getslice__")(c, 0), TypeError, "{N}___getslice__ expected 3 arguments, got 2"),
    (lambda k, c, o: k.flat("append")(c), TypeError, "{N}_append expected 2 arguments, got 1"),
    (lambda k, c, o: k.flat("pop")(k.cls()), IndexError, "pop from empty container"),
    (lambda k, c, o: k.flat("front")(k.cls()), IndexError, "front of empty container"),
    (lambda k, c, o: k.flat("back")(k.cls()), IndexError, "back of empty container"),
    (lambda k, c, o: k.flat("pop_back")(k.cls()), IndexError, "pop_back from empty container"),
    (lambda k, c, o: k.flat("__getitem__")(c, 3), IndexError, "index out of range"),
    (lambda k, c, o: k.flat("__getitem__")(c, slice(None, None, 0)), ValueError, "slice step cannot be zero"),
    (lambda k, c, o: k.flat("__setitem__")(c, slice(None, None, 2), [k.make(0)]), ValueError,
     "attempt to assign sequence of size 1 to extended slice of size 2"),
]


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("call, exception, template", ARGUMENT_ERRORS)
def test_argument_and_operation_errors(kind, call, exception, template):
    c, o = kind.filled(3), other_kind(kind).filled(1)
    with pytest.raises(exception) as caught:
        call(kind, c, o)
    assert str(caught.value) == kind.text(template)
    assert kind.keys(c) == [0, 1, 2]  # nothing changed


PROTOTYPES = {
    "__getitem__": ["{V}::__getitem__(PySliceObject *)", "{V}::__getitem__({V}::difference_type) const"],
    "__setitem__": ["{V}::__setitem__(PySliceObject *,{A} const &)", "{V}::__setitem__(PySliceObject *)",
                    "{V}::__setitem__({V}::difference_type,{V}::value_type const &)"],
    "__delitem__": ["{V}::__delitem__({V}::difference_type)", "{V}::__delitem__(PySliceObject *)"],
    "__setslice__": ["{V}::__setslice__({V}::difference_type,{V}::difference_type)",
                     "{V}::__setslice__({V}::difference_type,{V}::difference_type,{A} const &)"],
    "new": ["{V}::vector()", "{V}::vector({V} const &)", "{V}::vector({V}::size_type)",
            "{V}::vector({V}::size_type,{V}::value_type const &)"],
    "resize": ["{V}::resize({V}::size_type)", "{V}::resize({V}::size_type,{V}::value_type const &)"],
    "insert": ["{V}::insert({V}::iterator,{V}::value_type const &)",
               "{V}::insert({V}::iterator,{V}::size_type,{V}::value_type const &)"],
    "erase": ["{V}::erase({V}::iterator)", "{V}::erase({V}::iterator,{V}::iterator)"],
}

# (dispatcher, arguments after the container, or all arguments for "new"; count error first)
NO_MATCH = [
    ("__getitem__", lambda k, c: (c, "0")),
    ("__getitem__", lambda k, c: (c, 2 ** 63)),  # an index outside 64 bits does not match
    ("__setitem__", lambda k, c: (c, "0", k.make(0))),
    ("__delitem__", lambda k, c: (c, 1.0)),
    ("__setslice__", lambda k, c: (c, 0, "1")),
    ("new", lambda k, c: (-1,)),
    ("new", lambda k, c: (5,) * 2),
    ("new", lambda k, c: ([k.make(0), 5],)),
    ("resize", lambda k, c: (c, -1)),
    ("insert", lambda k, c: (c, 0, k.make(0))),
    ("insert", lambda k, c: (c, c.rbegin(), k.make(0))),  # a reverse position
    ("insert", lambda k, c: (c, other_kind(k).cls().begin(), k.make(0))),  # another class's iterator
    ("erase", lambda k, c: (c, None)),
    ("erase", lambda k, c: (c, c.begin(), c.rbegin())),
]


def dispatcher(kind, name):
    return getattr(_hx, "new_" + kind.name) if name == "new" else kind.flat(name)


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("name, arguments", NO_MATCH)
def test_dispatchers_list_their_prototypes(kind, name, arguments):
    c = kind.filled(2)
    full = "new_" + kind.name if name == "new" else "%s_%s" % (kind.name, name)
    with pytest.raises(TypeError) as caught:
        dispatcher(kind, name)(*arguments(kind, c))
    assert str(caught.value) == overload_text(full, [kind.text(l) for l in PROTOTYPES[name]])


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("name, most", [("__getitem__", 2), ("__setitem__", 3), ("__delitem__", 2),
                                        ("__setslice__", 4), ("new", 2), ("resize", 3), ("insert", 4),
                                        ("erase", 3)])
def test_dispatcher_count_errors_carry_the_prototypes(kind, name, most):
    full = "new_" + kind.name if name == "new" else "%s_%s" % (kind.name, name)
    with pytest.raises(TypeError) as caught:
        dispatcher(kind, name)(*range(most + 1))
    assert str(caught.value) == ("%s expected at most %d arguments, got %d\nAdditional information:\n" %
                                 (full, most, most + 1)) + overload_text(
        full, [kind.text(l) for l in PROTOTYPES[name]])


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_element_none_in_item_assignment(kind):
    c = kind.filled(1)
    if kind.name == "hxStrings":  # the text check lets None through to the null reference
        with pytest.raises(ValueError, match=r"^invalid null reference in method 'hxStrings___setitem__', "
                                             r"argument 3 of type 'std::vector< std::string >::value_type const &'$"):
            c[0] = None
    else:  # records and script values refuse None at dispatch
        with pytest.raises(TypeError, match="^Wrong number or type of arguments for overloaded function"):
            c[0] = None


# --- indexing and slicing -----------------------------------------------------------------------

BOUNDS = [None, -7, -5, -2, 0, 1, 3, 5, 7]
STEPS = [None, 1, 2, 3, -1, -2, -3]
SLICES = [slice(a, b, s) for a in BOUNDS for b in BOUNDS for s in STEPS]
SLICES += [slice(10 ** 30, None), slice(None, -10 ** 30, -1), slice(None, None, 10 ** 30),
           slice(None, None, -10 ** 30), slice(True, None)]


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_indexing_follows_python(kind):
    c = kind.filled(5)
    for i in range(-5, 5):
        assert kind.key(c[i]) == i % 5
    for i in (-6, 5, 2 ** 63 - 1, -2 ** 63):
        with pytest.raises(IndexError, match="^index out of range$"):
            c[i]
        with pytest.raises(IndexError, match="^index out of range$"):
            del c[i]
    c[-5] = kind.make(9)
    del c[-1]
    assert kind.keys(c) == [9, 1, 2, 3]


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_slicing_reads_like_a_list(kind):
    c, model = kind.filled(5), list(range(5))
    for s in SLICES:
        part = c[s]
        assert type(part) is kind.cls and kind.keys(part) == model[s], s
    assert kind.keys(c) == model


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_slice_assignment_and_deletion_behave_like_a_list(kind):
    for s in SLICES:
        for n in (0, 1, 3, 6):
            model, c = list(range(5)), kind.filled(5)
            source = list(range(20, 20 + n))
            try:
                model[s] = source
                expected = None
            except ValueError as e:
                expected = str(e)
            if expected is None:
                c[s] = [kind.make(k) for k in source]
                assert kind.keys(c) == model, (s, n)
            else:
                with pytest.raises(ValueError) as caught:
                    c[s] = [kind.make(k) for k in source]
                assert str(caught.value) == expected and kind.keys(c) == list(range(5))
        model, c = list(range(5)), kind.filled(5)
        del model[s]
        del c[s]
        assert kind.keys(c) == model, s


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("s", [slice(None), slice(1, 3), slice(4, 0, -2), slice(10, None), slice(None, None, -1)])
def test_a_slice_assigned_from_the_container_itself_behaves_like_a_list(kind, s):
    model, c = list(range(5)), kind.filled(5)
    try:
        model[s] = model
    except ValueError:
        with pytest.raises(ValueError):
            c[s] = c
    else:
        c[s] = c
    assert kind.keys(c) == model


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("member, exception", [("a", TypeError), (1.5, TypeError), (10 ** 30, None)])
def test_slice_members_are_checked_like_a_lists(kind, member, exception):
    c = kind.filled(3)
    for s in (slice(member, None), slice(None, member), slice(None, None, member)):
        try:
            expected = list(range(3))[s]
        except TypeError as e:
            with pytest.raises(TypeError, match="^%s$" % str(e).replace("(", r"\(").replace(")", r"\)")):
                c[s]
            with pytest.raises(TypeError):
                del c[s]
        else:
            assert kind.keys(c[s]) == expected


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_the_two_bound_slice_functions(kind):
    c = kind.filled(5)
    assert kind.keys(kind.flat("__getslice__")(c, -2, 5)) == [0, 1, 2, 3, 4]  # bounds clamp, no offset
    assert kind.keys(kind.flat("__getslice__")(c, 3, 1)) == []
    kind.flat("__setslice__")(c, 1, 3, [kind.make(7)])
    assert kind.keys(c) == [0, 7, 3, 4]
    kind.flat("__setslice__")(c, -9, 1)
    assert kind.keys(c) == [7, 3, 4]
    kind.flat("__delslice__")(c, 2, 99)
    kind.flat("__delslice__")(c, 1, -3)
    assert kind.keys(c) == [7, 3]


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_slices_are_new_containers_with_exact_capacity(kind):
    c = kind.filled(6)
    for s, n in ((slice(1, 4), 3), (slice(None, None, 2), 3), (slice(None, None, -4), 2)):
        part = c[s]
        assert part.capacity() == n == len(part)
        part[0] = kind.make(9)
    assert kind.keys(c) == list(range(6))


# --- element forms ------------------------------------------------------------------------------

@pytest.mark.parametrize("kind", RECORDS, ids=repr)
def test_a_record_taken_by_index_is_the_element_in_place(kind):
    c = kind.filled(2)
    element, last = c[0], c.back()
    assert element.thisown is False and getattr(element, "__swig_container") is c
    setattr(element, "id" if kind.name == "hxDeviceSensors" else "address", 42)
    assert kind.keys(c) == [42, 1] and kind.key(c.front()) == 42 and kind.key(last) == 1
    del c
    gc.collect()
    assert kind.key(element) == 42  # the reference keeps the container alive


def test_a_string_taken_by_index_is_a_copy():
    c = hxc.hxStrings(["a", "b"])
    assert c[0] == c.front() == "a" and c.back() == "b" and isinstance(c[0], str)
    assert hxc.hxStrings("ab").pop() == "b"
    assert list(hxc.hxStrings(["é", ""])) == ["é", ""]


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_pop_and_iteration_give_independent_values(kind):
    c = kind.filled(3)
    assert kind.copy_key(c.pop()) == 2 and kind.keys(c) == [0, 1]
    assert [kind.copy_key(v) for v in c] == [0, 1]
    if kind in RECORDS:
        first = next(iter(c))
        assert first.thisown is True
        setattr(first, "id" if kind.name == "hxDeviceSensors" else "address", 77)
        assert kind.keys(c) == [0, 1]


@pytest.mark.parametrize("kind", BY_REFERENCE, ids=repr)
@pytest.mark.parametrize("change", [
    lambda k, c: c.reserve(1000),                      # reallocates
    lambda k, c: [c.append(k.make(9)) for _ in range(10)],
    lambda k, c: c.clear(),
    lambda k, c: k.copy_key(c.pop()),
    lambda k, c: c.resize(0),
    lambda k, c: _hx.__dict__["delete_" + k.name](c),  # destroyed under the reference
])
def test_element_references_outlive_the_storage_they_point_into(kind, change):
    c = kind.filled(3)
    refs = [c[0], c[2], c.front(), c.back()]
    change(kind, c)
    gc.collect()
    live = [address(c[i]) for i in range(len(c))] if c.thisown else []
    for r in refs:
        # The memory is still allocated (the sanitizer build checks): a record keeps its last
        # bytes; a script value no longer owned by the container reads as a null handle.
        key = kind.key(r)
        if kind.name == "hxCScriptValues":
            assert key is None or address(r) in live
        else:
            assert key in (0, 2)


def test_a_swap_moves_element_references_with_the_storage():
    a = hxc.hxTRegisterEntries([hx.hxTRegisterEntry(address=1)])
    b = hxc.hxTRegisterEntries([hx.hxTRegisterEntry(address=2), hx.hxTRegisterEntry(address=3)])
    r = a[0]
    a.swap(b)
    r.data = 11
    assert [(e.address, e.data) for e in b] == [(1, 11)] and [e.address for e in a] == [2, 3]


def test_an_element_reference_outlives_a_container_swapped_away_and_destroyed():
    a = hxc.hxTRegisterEntries([hx.hxTRegisterEntry(address=1, data=5)])
    r = a[0]
    b = hxc.hxTRegisterEntries()
    a.swap(b)
    _hx.delete_hxTRegisterEntries(b)
    gc.collect()
    assert (r.address, r.data) == (1, 5)


# --- vector operations --------------------------------------------------------------------------

@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_capacity_reserve_clear_resize_assign(kind):
    c = kind.cls()
    assert c.empty() and c.size() == 0 and c.capacity() == 0 and not c
    c.reserve(10)
    c.reserve(5)
    assert c.capacity() == 10 and c.size() == 0
    c.assign(3, kind.make(4))
    assert kind.keys(c) == [4, 4, 4] and c.capacity() == 10
    c.clear()
    assert c.empty() and c.capacity() == 10
    c.resize(2, kind.make(5))
    c.resize(4)
    default = kind.key(kind.cls(1)[0])
    assert kind.keys(c) == [5, 5, default, default]
    c.resize(1)
    assert kind.keys(c) == [5] and c.capacity() == 10 and len(c) == c.size() == 1 and bool(c)
    c.assign(12, kind.make(6))
    assert c.capacity() == 12 and kind.keys(c) == [6] * 12


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_construction_forms(kind):
    assert len(kind.cls()) == 0
    assert len(kind.cls(3)) == 3 and kind.cls(3).capacity() == 3
    assert kind.keys(kind.cls(2, kind.make(7))) == [7, 7]
    source = kind.filled(3)
    copy = kind.cls(source)
    copy[0] = kind.make(9)
    assert kind.keys(copy) == [9, 1, 2] and kind.keys(source) == [0, 1, 2] and copy.capacity() == 3
    assert kind.keys(kind.cls(tuple(kind.make(i) for i in range(2)))) == [0, 1]
    assert kind.keys(kind.cls(kind.make(i) for i in range(2))) == [0, 1]  # any iterable, in the proxy
    assert len(kind.cls(True)) == 1  # an int (a bool is one) is a count before it is a sequence


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_insert_and_erase_at_iterator_positions(kind):
    c = kind.cls()
    it = c.insert(c.begin(), kind.make(1))
    assert kind.copy_key(it.value()) == 1 and kind.keys(c) == [1]
    assert c.insert(c.end(), 2, kind.make(2)) is None
    c.insert(c.begin() + 1, kind.make(3))
    assert kind.keys(c) == [1, 3, 2, 2]
    it = c.erase(c.begin())
    assert kind.copy_key(it.value()) == 3 and kind.keys(c) == [3, 2, 2]
    it = c.erase(c.begin() + 1, c.end())
    assert it == c.end() and kind.keys(c) == [3]
    assert c.erase(c.begin(), c.begin()) == c.begin() and len(c) == 1


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("call, exception, text", [
    (lambda k, c, s: c.erase(c.end()), IndexError, "iterator out of range"),
    (lambda k, c, s: c.insert(c.begin() + 3, k.make(1)), IndexError, "iterator out of range"),
    (lambda k, c, s: c.insert(s.begin(), k.make(1)), ValueError, "iterator does not belong to this container"),
    (lambda k, c, s: c.erase(c.end(), c.begin()), ValueError, "iterator range is reversed"),
])
def test_iterator_positions_are_checked(kind, call, exception, text):
    c, stranger = kind.filled(2), kind.filled(3)
    positions = c.begin(), c.end()
    with pytest.raises(exception, match="^%s$" % text):
        call(kind, c, stranger)
    assert kind.keys(c) == [0, 1] and positions[0] == c.begin()


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_the_allocator_is_a_stateless_unowned_object(kind, capfd):
    allocator = kind.flat("get_allocator")(kind.cls())
    assert repr(allocator).startswith("<Swig Object of type '")
    assert not allocator.own()
    del allocator
    gc.collect()
    assert "leak" not in capfd.readouterr().out


@pytest.mark.parametrize("kind", KINDS, ids=repr)
@pytest.mark.parametrize("call, exception", [
    (lambda k, c: c.reserve(k.max_size + 1), OverflowError),
    (lambda k, c: c.resize(k.max_size + 1), OverflowError),
    (lambda k, c: c.resize(k.max_size), MemoryError),
    (lambda k, c: c.assign(k.max_size + 1, k.make(0)), OverflowError),
    (lambda k, c: c.insert(c.begin(), k.max_size, k.make(0)), OverflowError),
    (lambda k, c: k.cls(k.max_size + 1), OverflowError),
    (lambda k, c: k.cls(k.beyond_memory, k.make(0)), MemoryError),
    (lambda k, c: c.reserve(k.beyond_memory), MemoryError),
])
def test_requests_beyond_length_or_memory_raise(kind, call, exception):
    c = kind.filled(2)
    with pytest.raises(exception):
        call(kind, c)
    assert kind.keys(c) == [0, 1]


# --- script value handles -----------------------------------------------------------------------

def handle_calls(sim):
    return sim.call_count("hxScriptValue_Copy"), sim.call_count("hxScriptValue_Destruct")


def test_script_value_handles_are_copied_in_and_released_out(sim):
    values = hxc.hxCScriptValues(3)
    assert handle_calls(sim) == (0, 0) and [handle(values[i]) for i in range(3)] == [None] * 3
    values.append(script_value(5))
    assert handle_calls(sim) == (1, 0)
    values.reserve(100)  # moving storage hands handles over
    assert handle_calls(sim) == (1, 0)
    values[3] = values[3]  # assigned to itself: the new handle is made before the old is released
    assert handle_calls(sim) == (2, 1) and handle_number(handle(values[3])) == 5
    copy = hxc.hxCScriptValues(values)
    assert handle_calls(sim) == (6, 1)
    kept = copy[3]
    copy.pop_back()
    assert handle_calls(sim) == (6, 2) and handle(kept) is None  # no destroyed handle stays behind
    _hx.delete_hxCScriptValues(values)
    assert handle_calls(sim) == (6, 6)
    del copy, kept
    gc.collect()
    assert handle_calls(sim) == (6, 9)


@pytest.mark.parametrize("sequence", [list, tuple])
def test_a_container_built_from_a_sequence_copies_each_value_once(sim, sequence):
    items = sequence(script_value(i) for i in range(3))
    before = handle_calls(sim)
    values = hxc.hxCScriptValues(items)
    after = handle_calls(sim)
    assert (after[0] - before[0], after[1] - before[1]) == (3, 0)
    assert [handle_number(handle(values[i])) for i in range(3)] == [0, 1, 2]


def test_a_popped_script_value_is_a_copy_and_the_element_is_released(sim):
    values = hxc.hxCScriptValues([script_value(7)])
    before = handle_calls(sim)
    assert _script_copy_key(values.pop()) == 7 and len(values) == 0
    after = handle_calls(sim)
    assert (after[0] - before[0], after[1] - before[1]) == (1, 2)  # copy out; element and copy released


def test_inserting_and_erasing_moves_script_values_by_assignment(sim):
    values = hxc.hxCScriptValues([script_value(i) for i in range(4)])
    values.reserve(10)
    before = handle_calls(sim)
    values.erase(values.begin())
    after = handle_calls(sim)
    assert (after[0] - before[0], after[1] - before[1]) == (3, 4)
    assert [handle_number(handle(values[i])) for i in range(3)] == [1, 2, 3]


# --- the Python sequence ------------------------------------------------------------------------

def test_containers_are_python_sequences():
    s = hxc.hxStrings(c for c in "abc")
    assert repr(s) == "hxStrings(['a', 'b', 'c'])" and len(s) == 3 and "b" in s
    assert list(reversed(s)) == ["c", "b", "a"] and list(s[::-1]) == ["c", "b", "a"] and list(s[1:]) == ["b", "c"]
    s[0:2] = "xy"  # a str is a sequence of one-character strings
    s[1:1] = iter(["q"])
    s.extend(["z"])
    del s[-1]
    assert list(s) == ["x", "q", "y", "c"] and s.pop() == "c"
    entries = hxc.hxTRegisterEntries(2, hx.hxTRegisterEntry(address=3, data=4))
    assert repr(entries) == ("hxTRegisterEntries([hxTRegisterEntry(address=3, data=4), "
                             "hxTRegisterEntry(address=3, data=4)])")
    assert set(hxc.__all__) == {"hxStrings", "hxCScriptValues", "hxDeviceSensors", "hxTRegisterEntries",
                                "SwigPyIterator"}


@pytest.mark.no_sim
@pytest.mark.parametrize("call, result, left", [
    (lambda s: s.__getslice__(-2, 2), ["a", "b"], "abcd"),  # negative bounds clamp to 0
    (lambda s: s.__getslice__(3, 10), ["d"], "abcd"),
    (lambda s: s.__setslice__(1, 3, ["x"]), None, "axd"),
    (lambda s: s.__setslice__(1, 3, (c for c in "xyz")), None, "axyzd"),
    (lambda s: s.__setslice__(1, 3), None, "ad"),
    (lambda s: s.__delslice__(-5, 2), None, "cd"),
    (lambda s: s.__nonzero__(), True, "abcd"),
])
def test_the_classic_slice_methods_of_the_proxies(call, result, left):
    s = hxc.hxStrings("abcd")
    out = call(s)
    assert (list(out) if isinstance(out, hxc.hxStrings) else out) == result
    assert "".join(s) == left


# --- programs as users write them ----------------------------------------------------------------

def open_board():
    board = hx.hxCDrovel()
    assert board.OpenBySerial() == hx.hxCDrovel.NoError
    assert board.ConfigureFPGAFromMemory(b"HXSIMBIT user program") == hx.hxCDrovel.NoError
    return board


def test_user_program_register_batches():
    board = open_board()
    batch = hx.hxTRegisterEntries()
    for i in range(4):
        entry = hx.hxTRegisterEntry()
        entry.address, entry.data = 0x100 + i, i * 11
        batch.append(entry)
    assert len(batch) == batch.size() == 4 and batch
    assert board.WriteRegisters(batch) == hx.hxCDrovel.NoError

    readback = hx.hxTRegisterEntries(len(batch))
    for i, entry in enumerate(batch):
        readback[i].address = entry.address  # set in place
    assert board.ReadRegisters(readback) == hx.hxCDrovel.NoError
    assert [r.data for r in readback] == [0, 11, 22, 33]
    assert [r.address for r in readback[::-1]] == [0x103, 0x102, 0x101, 0x100]

    assert board.WriteRegisters([hx.hxTRegisterEntry(address=0x200, data=7),
                                 hx.hxTRegisterEntry(address=0x201, data=8)]) == hx.hxCDrovel.NoError
    assert board.ReadRegister(0x201) == 8
    bad = hx.hxTRegisterEntries(readback)
    bad.insert(bad.begin(), hx.hxTRegisterEntry(address=0x9999))
    assert board.WriteRegisters(bad) == hx.hxCDrovel.Failed

    del readback[1:3]
    last = readback.pop()
    assert (last.data, len(readback), readback.back().data) == (33, 1, 0)
    readback.clear()
    assert readback.empty() and not readback
    board.Close()


def test_user_program_names_and_positions():
    names = hx.hxStrings(["alpha", "beta"])
    names.push_back("gamma")
    names.insert(names.begin(), "zero")
    assert list(names) == ["zero", "alpha", "beta", "gamma"] and names[-1] == "gamma"
    assert "beta" in names and sorted(names)[0] == "alpha"
    assert list(names.__getslice__(1, 3)) == ["alpha", "beta"]
    assert list(reversed(names)) == ["gamma", "beta", "alpha", "zero"]

    it = names.begin()
    it += 2
    assert it.value() == "beta" and names.end() - names.begin() == len(names)
    assert names.rbegin().value() == "gamma"
    found = [n for n in names.iterator() if n.startswith("a") or n.startswith("b")]
    assert found == ["alpha", "beta"]
    names.erase(names.begin(), names.begin() + 2)
    assert list(names) == ["beta", "gamma"]


def test_user_program_sensors_and_script_arguments():
    board = open_board()
    sensors = board.GetDeviceSensors()
    assert isinstance(sensors, tuple) and sensors
    kept = hx.hxDeviceSensors(sensors)
    assert [s.name for s in kept] == [s.name for s in sensors]

    engine = board.CreateLuaScriptEngine()
    engine.LoadScript("function both(a, b) return a + b, a * b end", "user")
    arguments = hx.hxCScriptValues()
    arguments.append(hx.hxCScriptValue(6))
    arguments.push_back(hx.hxCScriptValue(7))
    results = engine.RunScriptFunction("both", arguments)
    assert [r.GetNumber() for r in results] == [13, 42]
    arguments[1] = arguments[0]
    assert [a.GetNumber() for a in arguments] == [6, 6]
    collected = hx.hxCScriptValues(results)
    collected.extend([hx.hxCScriptValue("x")])
    assert collected[-1].GetString() == "x" and collected[0:2][1].GetNumber() == 42
    del engine
    board.Close()


@pytest.mark.no_sim
def test_strings_accept_text_only():
    assert list(hxc.hxStrings(("a", "b"))) == ["a", "b"]
    for bad in ([b"x"], ["a", 1], 5.0):
        with pytest.raises(TypeError, match="^Wrong number or type of arguments for overloaded function 'new_hxStrings'"):
            hxc.hxStrings(bad)


def available_memory():
    try:
        with open("/proc/meminfo") as info:
            for line in info:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


@pytest.mark.no_sim
@pytest.mark.skipif(available_memory() < 20 * 2 ** 30, reason="needs about 16 GiB of free memory")
def test_a_string_of_2_gib_is_refused_by_value_not_handed_out_as_a_pointer():
    strings = hxc.hxStrings(1)
    strings[0] = "a" * 2 ** 31
    for read in (lambda: strings[0], lambda: next(iter(strings)), strings.pop):
        with pytest.raises(OverflowError):
            read()
    assert len(strings) == 0
