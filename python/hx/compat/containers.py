"""The sequence containers (vectors of native elements) and their iterators.

Each container is a mutable Python sequence backed by a native vector::

    entries = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=1, data=5)])
    entries.append(hx.hxTRegisterEntry(address=2))
    entries[0].data = 7          # an element taken by index is the element itself, in place
    tail = entries[1:]           # a slice is a new, independent container
    for entry in entries:        # iteration yields independent copies
        print(entry.address)

A container is built from any iterable of its elements, from a count of default elements, or from a
count and an element. The native vector operations (``reserve``, ``capacity``, ``insert`` and
``erase`` at iterator positions, ``begin``/``end``/``rbegin``/``rend``, ...) are available under their
native names.
"""

from __future__ import annotations

from typing import Any, Iterable

import _hx

from .._native import slot_base as _slot_base
from .objects import SequenceMixin
from .proxy import NativeMethod, Proxy, overloads, register

__all__ = ["hxStrings", "hxCScriptValues", "hxDeviceSensors", "hxTRegisterEntries", "SwigPyIterator"]


# Each class below lists a native base first (hx._slot_base): its special-method slots call
# the class's flat functions directly, so iteration, indexing, len() and truth run no method lookup
# and no method call of their own; the flat functions' conversions, messages and results are kept.
class SwigPyIterator(_slot_base("hx.SwigPyIteratorSlots", {"__next__": _hx.SwigPyIterator___next__}), Proxy):
    """A position in a container, and a Python iterator over the elements from there on.

    ``value()`` reads the element at the position; ``incr``/``decr``/``advance`` and ``+=``/``-=`` move
    the position; ``it + n`` and ``it - n`` give moved copies (copies move forward only);
    ``end - begin`` is the number of steps between two positions.
    """

    def __init__(self, *args: Any, **kwargs: Any):
        raise TypeError("iterators are made by containers (iter(c), c.begin(), c.end(), ...)")

    value = NativeMethod(_hx.SwigPyIterator_value, "", "The element at the position (a copy).")
    incr = NativeMethod(_hx.SwigPyIterator_incr, "n=1", "Moves n steps forward; the same iterator.")
    decr = NativeMethod(_hx.SwigPyIterator_decr, "n=1", "Moves n steps back; the same iterator.")
    distance = NativeMethod(_hx.SwigPyIterator_distance, "other", "The steps from this position to other's.")
    equal = NativeMethod(_hx.SwigPyIterator_equal, "other", "True when both are at the same position.")
    copy = NativeMethod(_hx.SwigPyIterator_copy, "", "A forward-only copy at the same position.")
    next = NativeMethod(_hx.SwigPyIterator_next, "", "The element at the position, then one step forward.")
    previous = NativeMethod(_hx.SwigPyIterator_previous, "", "One step back, then the element there.")
    advance = NativeMethod(_hx.SwigPyIterator_advance, "n", "Moves n steps (back when n <= 0).")
    __iadd__ = NativeMethod(_hx.SwigPyIterator___iadd__, "n", "Moves n steps forward.")
    __isub__ = NativeMethod(_hx.SwigPyIterator___isub__, "n", "Moves n steps back.")

    def __iter__(self) -> SwigPyIterator:
        return self

    def __eq__(self, other: object) -> bool:
        return _hx.SwigPyIterator___eq__(self, other)

    def __ne__(self, other: object) -> bool:
        return _hx.SwigPyIterator___ne__(self, other)

    __hash__ = None

    def __add__(self, n):
        return _hx.SwigPyIterator___add__(self, n)

    def __sub__(self, other):
        return _hx.SwigPyIterator___sub__(self, other)


register(SwigPyIterator)

# Arguments passed to the native side as they are; any other iterable is collected into a list.
_DIRECT = (int, list, tuple, str)


def _collected(value):
    if value is None or isinstance(value, _DIRECT) or hasattr(value, "this"):
        return value
    try:
        return list(value)
    except TypeError:
        return value  # not iterable: the native call reports it


class _Vector(Proxy):
    """Base of the four containers; the methods are bound to each class's flat functions."""

    def __repr__(self):
        if not hasattr(self, "this"):
            return Proxy.__repr__(self)
        # Elements by index: records and script values are shown in place, without copies.
        return "%s([%s])" % (type(self).__name__, ", ".join(repr(self[i]) for i in range(len(self))))


# The special methods the native base of each container carries: len(c), bool(c), c[i] (element i in
# place, strings a copy; c[i:j:k] a new container) and iter(c) (independent copies of the elements,
# keeping the container alive).
_SLOTS = ("__len__", "__bool__", "__getitem__", "__iter__")

# Parameters after the instance and docstring of each method that forwards to one flat function.
_FORWARDERS = {
    "__nonzero__": ("", "True when there are elements."),
    "__delitem__": ("key", "Removes element i, or the elements of a slice."),
    "__getslice__": ("i, j", "A new container of positions i .. j - 1 (bounds clamped, negative ones to 0)."),
    "__delslice__": ("i, j", "Removes positions i .. j - 1 (bounds clamped)."),
    "iterator": ("", "A Python iterator over the elements (independent copies), keeping the container alive."),
    "pop": ("", "Removes the last element and returns it (a copy). IndexError when empty."),
    "append": ("value", "Adds a copy of the element at the end."),
    "empty": ("", "True when there are no elements."),
    "size": ("", "The number of elements."),
    "capacity": ("", "The number of elements the current storage holds."),
    "reserve": ("n", "Makes room for at least n elements (storage never shrinks)."),
    "clear": ("", "Removes every element; the capacity stays."),
    "swap": ("other", "Exchanges the contents with another container of the same class."),
    "get_allocator": ("", "The (stateless) allocator object."),
    "begin": ("", "An iterator at the first element."),
    "end": ("", "An iterator just past the last element."),
    "rbegin": ("", "A reverse iterator at the last element."),
    "rend": ("", "A reverse iterator just before the first element."),
    "front": ("", "The first element, in place (strings: a copy). IndexError when empty."),
    "back": ("", "The last element, in place (strings: a copy). IndexError when empty."),
    "push_back": ("value", "Adds a copy of the element at the end."),
    "pop_back": ("", "Removes the last element. IndexError when empty."),
    "assign": ("n, value", "assign(n, element): the contents become n copies of the element."),
    "resize": ("n, value=...", "resize(n[, element]): shrinks to n elements, or grows with defaults or copies."),
    "insert": ("position, *args", "insert(position, element) returns an iterator at the new element; "
               "insert(position, n, element) inserts n copies. Positions are forward iterators."),
    "erase": ("first, last=...", "erase(position) or erase(first, last); returns an iterator at the position erased."),
}


def _vector(name, element_doc):
    flat = {method: getattr(_hx, "%s_%s" % (name, "iterator" if method == "__iter__" else method))
            for method in _SLOTS + tuple(_FORWARDERS)}
    new, init = getattr(_hx, "new_" + name), getattr(_hx, name + "_swiginit")
    length, setitem, setslice = flat["__len__"], getattr(_hx, name + "___setitem__"), getattr(_hx, name + "___setslice__")

    @overloads("(self) -> None", "(self, values: Iterable[T]) -> None", "(self, n: int) -> None",
               "(self, n: int, value: T) -> None")
    def __init__(self, *args):
        """No argument, a count, a count and an element, or any iterable of elements."""
        if len(args) == 1:
            args = (_collected(args[0]),)
        init(self, new(*args))

    @overloads("(self, key: int, value: T) -> None", "(self, key: slice, value: Iterable[T]) -> None")
    def __setitem__(self, key, value):
        if isinstance(key, slice):
            setitem(self, key, _collected(value))
        else:
            setitem(self, key, value)

    def __setslice__(self, i: int, j: int, *values: Iterable[T]) -> None:
        """Replaces positions i .. j - 1 by the elements of an iterable (by nothing without one)."""
        setslice(self, i, j, *(_collected(v) for v in values))

    def extend(self, values: Iterable[T]) -> None:
        """Appends every element of an iterable."""
        n = length(self)
        setitem(self, slice(n, n), _collected(values))

    namespace = {"__doc__": "A mutable sequence of %s (a native vector)." % element_doc, "__init__": __init__,
                 "__setitem__": __setitem__, "__setslice__": __setslice__, "extend": extend}
    for method, (signature, doc) in _FORWARDERS.items():
        namespace[method] = NativeMethod(flat[method], signature, doc)
    slots = _slot_base("hx.%sSlots" % name, {method: flat[method] for method in _SLOTS})
    cls = type(name, (slots, SequenceMixin, _Vector), namespace)
    cls.__module__ = "hx"
    return register(cls)


hxStrings = _vector("hxStrings", "str")
hxCScriptValues = _vector("hxCScriptValues", "script values")
hxDeviceSensors = _vector("hxDeviceSensors", "hxTDeviceSensor records")
hxTRegisterEntries = _vector("hxTRegisterEntries", "hxTRegisterEntry records")
