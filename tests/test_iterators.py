"""Container iterators: Python iteration, movement of open and closed, forward and reverse
positions, comparison and distance, the operator functions, ownership of the wrapped iterator,
and iterators that outlive or walk past their container's elements."""

import gc

import pytest

import _hx
import hx
from hx.compat import containers as hxc
from hx.compat import SwigPyIterator
from test_containers import KINDS

pytestmark = pytest.mark.no_sim


def entries(n=3):
    return hxc.hxTRegisterEntries([hx.hxTRegisterEntry(address=i) for i in range(n)])


def at(it):
    return it.value().address


@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_python_iteration_yields_each_element_then_stops(kind):
    c = kind.filled(3)
    assert [kind.copy_key(v) for v in c] == [0, 1, 2]
    it = iter(c)
    assert iter(it) is it and isinstance(it, SwigPyIterator)
    for _ in range(3):
        kind.copy_key(next(it))
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    with pytest.raises(StopIteration):
        it.value()
    assert [kind.copy_key(v) for v in kind.cls()] == []


def test_closed_iterators_move_within_their_range():
    it = iter(entries())
    assert [it.next().address, it.next().address, it.previous().address] == [0, 1, 1]
    assert at(it) == 1
    with pytest.raises(StopIteration):
        it.incr(5)  # the steps made before the end remain
    with pytest.raises(StopIteration):
        it.value()
    it.decr(3)
    with pytest.raises(StopIteration):
        it.previous()
    assert at(it) == 0


def test_a_closed_iterator_keeps_its_container_and_range():
    c = entries()
    it = iter(c)
    c.append(hx.hxTRegisterEntry(address=3))
    del c
    gc.collect()
    assert [e.address for e in it] == [0, 1, 2]  # elements appended later are not visited


def test_open_iterators_and_reverse_positions():
    c = entries()
    b, e, rb, re = c.begin(), c.end(), c.rbegin(), c.rend()
    assert at(rb) == 2 and at(rb.incr(2)) == 0 and at(c.rbegin().advance(1)) == 1
    assert c.rend() == c.rbegin().advance(3) and rb != re
    assert at(b.incr()) == 1 and at(b.decr()) == 0 and at(b.advance(2)) == 2 and at(b.advance(-2)) == 0
    assert (b.distance(e), e.distance(b), e - b, c.rbegin().distance(re)) == (3, -3, 3, 3)
    assert b.equal(iter(c)) and b == iter(c) and not b.equal(e)
    for position in (e, re):
        with pytest.raises(StopIteration):
            position.value()


def test_operators_move_copies_that_go_forward_only():
    c = entries()
    b = c.begin()
    b2 = b + 2
    assert at(b2) == 2 and at(b) == 0 and b2.thisown
    for bad in (lambda: b + 0, lambda: b - 1, lambda: b + "x", lambda: b - "x", lambda: b2 - 1):
        with pytest.raises(TypeError):  # NotImplemented from the wrapper
            bad()
    assert at((b + 1) - -1) == 2
    it = c.begin()
    it += 1
    it -= 1
    assert at(it) == 0
    copy = it.copy()
    with pytest.raises(StopIteration):
        copy -= 1
    for move in (lambda: copy.decr(), lambda: copy.decr(0), lambda: copy.previous(), lambda: copy.advance(0)):
        with pytest.raises(StopIteration):
            move()


def test_iterators_of_different_kinds_never_compare_equal():
    c, other = entries(), hxc.hxStrings("ab")
    b, rb = c.begin(), c.rbegin()
    assert (b == rb, b != rb, b == other.begin(), b == 5, b != None) == (False, True, False, False, True)
    for call in (lambda: b.distance(rb), lambda: b.equal(other.begin())):
        with pytest.raises(RuntimeError) as caught:  # the native exception, wrapped
            call()
        native = caught.value.args[0]
        assert "std::invalid_argument" in repr(native) and not native.own()
    with pytest.raises(TypeError) as caught:  # NotImplemented both ways: Python's own operator error
        rb - b
    assert str(caught.value) == "unsupported operand type(s) for -: '%s' and '%s'" % (type(rb).__name__, type(b).__name__)
    with pytest.raises(RuntimeError):
        _hx.SwigPyIterator_distance(c.begin(), entries().begin())  # another container of the class
    assert c.begin() != entries().begin()


@pytest.mark.parametrize("call, exception, text", [
    (lambda it: _hx.SwigPyIterator_value(None), TypeError,
     "in method 'SwigPyIterator_value', argument 1 of type 'swig::SwigPyIterator const *'"),
    (lambda it: _hx.SwigPyIterator_next(hxc.hxStrings()), TypeError,
     "in method 'SwigPyIterator_next', argument 1 of type 'swig::SwigPyIterator *'"),
    (lambda it: _hx.SwigPyIterator_distance(it, None), ValueError,
     "invalid null reference in method 'SwigPyIterator_distance', argument 2 of type 'swig::SwigPyIterator const &'"),
    (lambda it: _hx.SwigPyIterator_equal(it, 1), TypeError,
     "in method 'SwigPyIterator_equal', argument 2 of type 'swig::SwigPyIterator const &'"),
    (lambda it: _hx.SwigPyIterator_advance(it, "1"), TypeError,
     "in method 'SwigPyIterator_advance', argument 2 of type 'ptrdiff_t'"),
    (lambda it: _hx.SwigPyIterator___iadd__(it, 2 ** 63), OverflowError,
     "in method 'SwigPyIterator___iadd__', argument 2 of type 'ptrdiff_t'"),
    (lambda it: _hx.SwigPyIterator_incr(it, -1), TypeError,
     "Wrong number or type of arguments for overloaded function 'SwigPyIterator_incr'.\n"
     "  Possible C/C++ prototypes are:\n    swig::SwigPyIterator::incr(size_t)\n    swig::SwigPyIterator::incr()\n"),
    (lambda it: _hx.SwigPyIterator_decr(None), TypeError,
     "Wrong number or type of arguments for overloaded function 'SwigPyIterator_decr'.\n"
     "  Possible C/C++ prototypes are:\n    swig::SwigPyIterator::decr(size_t)\n    swig::SwigPyIterator::decr()\n"),
])
def test_argument_errors(call, exception, text):
    with pytest.raises(exception) as caught:
        call(entries().begin())
    assert str(caught.value) == text


@pytest.mark.parametrize("name", ["__eq__", "__ne__", "__add__", "__sub__"])
def test_operator_functions_answer_not_implemented(name):
    f = getattr(_hx, "SwigPyIterator_" + name)
    it = entries().begin()
    for args in ((it, None), (it, "x"), (None, it), (5, 1), (it, it, it), (it,), ()):
        assert f(*args) is NotImplemented


# --- ownership ----------------------------------------------------------------------------------

def test_a_moved_result_keeps_the_iterator_it_shares_alive():
    c = entries()
    moved = c.begin().incr()  # the owning wrapper is gone at once
    gc.collect()
    assert not moved.thisown and at(moved) == 1
    it = iter(c)
    second = it.advance(1)
    del it
    gc.collect()
    assert at(second) == 1 and at(second.incr()) == 2


def test_in_place_operators_move_ownership_exactly_once():
    c = entries(4)
    it = c.begin()
    original = it
    shared = it.incr()
    it += 1
    assert it.thisown and not original.thisown and not shared.thisown
    del original, it
    gc.collect()
    assert at(shared) == 2  # the new owner lives as long as any wrapper of the iterator
    borrowed = c.begin().incr()
    borrowed += 1  # a wrapper that did not own gives away no ownership
    assert not borrowed.thisown and at(borrowed) == 2


def test_a_failed_in_place_move_leaves_ownership_where_it_was():
    it = iter(entries(1))
    with pytest.raises(StopIteration):
        it += 5
    assert it.thisown
    copy = it.copy()
    with pytest.raises(StopIteration):
        copy -= 1
    assert copy.thisown
    del it, copy
    gc.collect()


def test_deleting_an_iterator_disowns_its_wrapper():
    it = entries().begin()
    _hx.delete_SwigPyIterator(it)
    assert not it.thisown
    _hx.delete_SwigPyIterator(None)


# --- iterators whose container changed ----------------------------------------------------------

@pytest.mark.parametrize("change", [
    lambda c: c.reserve(100),
    lambda c: c.clear(),
    lambda c: c.resize(1),
    lambda c: _hx.delete_hxTRegisterEntries(c),
])
def test_iterators_never_read_outside_the_live_elements(change):
    c = entries()
    iterators = [iter(c), c.begin() + 2, c.end(), c.rbegin(), c.rend(), iter(c).advance(2)]
    change(c)
    gc.collect()
    live = len(c) if c.thisown else 0
    for it in iterators:
        try:
            address = at(it)
        except StopIteration:
            continue
        assert 0 <= address < live
    with pytest.raises(StopIteration):
        for _ in range(5):
            iterators[0].next()


def test_erase_and_insert_refuse_positions_outside_the_container():
    c = entries()
    far = c.end()
    c.clear()
    with pytest.raises(IndexError):
        c.insert(far, hx.hxTRegisterEntry())
    gone = entries()
    position = gone.begin()
    _hx.delete_hxTRegisterEntries(gone)
    with pytest.raises(ValueError):
        c.insert(position, hx.hxTRegisterEntry())
    assert len(c) == 0
