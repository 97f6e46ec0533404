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

import _hx

from ._objects import SequenceMixin
from ._proxy import Proxy, register

__all__ = ["hxStrings", "hxCScriptValues", "hxDeviceSensors", "hxTRegisterEntries", "SwigPyIterator"]


class SwigPyIterator(Proxy):
    """A position in a container, and a Python iterator over the elements from there on.

    ``value()`` reads the element at the position; ``incr``/``decr``/``advance`` and ``+=``/``-=`` move
    the position; ``it + n`` and ``it - n`` give moved copies (copies move forward only);
    ``end - begin`` is the number of steps between two positions.
    """

    def __init__(self, *args, **kwargs):
        raise TypeError("iterators are made by containers (iter(c), c.begin(), c.end(), ...)")

    def value(self):
        return _hx.SwigPyIterator_value(self)

    def incr(self, n=None):
        return _hx.SwigPyIterator_incr(self) if n is None else _hx.SwigPyIterator_incr(self, n)

    def decr(self, n=None):
        return _hx.SwigPyIterator_decr(self) if n is None else _hx.SwigPyIterator_decr(self, n)

    def distance(self, other):
        return _hx.SwigPyIterator_distance(self, other)

    def equal(self, other):
        return _hx.SwigPyIterator_equal(self, other)

    def copy(self):
        return _hx.SwigPyIterator_copy(self)

    def next(self):
        return _hx.SwigPyIterator_next(self)

    def previous(self):
        return _hx.SwigPyIterator_previous(self)

    def advance(self, n):
        return _hx.SwigPyIterator_advance(self, n)

    def __iter__(self):
        return self

    def __next__(self):
        return _hx.SwigPyIterator___next__(self)

    def __eq__(self, other):
        return _hx.SwigPyIterator___eq__(self, other)

    def __ne__(self, other):
        return _hx.SwigPyIterator___ne__(self, other)

    __hash__ = None

    def __iadd__(self, n):
        return _hx.SwigPyIterator___iadd__(self, n)

    def __isub__(self, n):
        return _hx.SwigPyIterator___isub__(self, n)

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


_DOCS = {
    "__getslice__": "__getslice__(i, j): a new container of positions i .. j - 1 (bounds clamped, "
                    "negative ones to 0).",
    "__delslice__": "__delslice__(i, j): removes positions i .. j - 1 (bounds clamped).",
    "iterator": "A Python iterator over the elements (independent copies), keeping the container alive.",
    "pop": "Removes the last element and returns it (a copy). IndexError when empty.",
    "append": "Adds a copy of the element at the end.",
    "empty": "True when there are no elements.",
    "size": "The number of elements.",
    "capacity": "The number of elements the current storage holds.",
    "reserve": "Makes room for at least n elements (storage never shrinks).",
    "clear": "Removes every element; the capacity stays.",
    "swap": "Exchanges the contents with another container of the same class.",
    "get_allocator": "The (stateless) allocator object.",
    "begin": "An iterator at the first element.",
    "end": "An iterator just past the last element.",
    "rbegin": "A reverse iterator at the last element.",
    "rend": "A reverse iterator just before the first element.",
    "front": "The first element, in place (strings: a copy). IndexError when empty.",
    "back": "The last element, in place (strings: a copy). IndexError when empty.",
    "push_back": "Adds a copy of the element at the end.",
    "pop_back": "Removes the last element. IndexError when empty.",
    "assign": "assign(n, element): the contents become n copies of the element.",
    "resize": "resize(n[, element]): shrinks to n elements, or grows with defaults or copies.",
    "insert": "insert(position, element) returns an iterator at the new element; "
              "insert(position, n, element) inserts n copies. Positions are forward iterators.",
    "erase": "erase(position) or erase(first, last); returns an iterator at the position erased.",
}


def _vector(name, element_doc):
    f = {method: getattr(_hx, "%s_%s" % (name, method)) for method in (
        "__len__", "__nonzero__", "__bool__", "__getitem__", "__getslice__", "__setslice__", "__delslice__", "__setitem__", "__delitem__", "pop", "append",
        "empty", "size", "capacity", "reserve", "clear", "swap", "get_allocator", "begin", "end",
        "rbegin", "rend", "front", "back", "push_back", "pop_back", "assign", "resize", "insert",
        "erase", "iterator")}
    new, init = getattr(_hx, "new_" + name), getattr(_hx, name + "_swiginit")
    length, getitem, setitem, delitem = f["__len__"], f["__getitem__"], f["__setitem__"], f["__delitem__"]
    iterate = f["iterator"]

    def __init__(self, *args):
        """No argument, a count, a count and an element, or any iterable of elements."""
        if len(args) == 1:
            args = (_collected(args[0]),)
        init(self, new(*args))

    def __setitem__(self, key, value):
        if isinstance(key, slice):
            setitem(self, key, _collected(value))
        else:
            setitem(self, key, value)

    def __setslice__(self, i, j, *values):
        """Replaces positions i .. j - 1 by the elements of an iterable (by nothing without one)."""
        f["__setslice__"](self, i, j, *(_collected(v) for v in values))

    def extend(self, values):
        """Appends every element of an iterable."""
        n = length(self)
        setitem(self, slice(n, n), _collected(values))

    namespace = {
        "__doc__": "A mutable sequence of %s (a native vector)." % element_doc,
        "__init__": __init__,
        "__len__": lambda self: length(self),
        "__bool__": lambda self: f["__bool__"](self),
        "__nonzero__": lambda self: f["__nonzero__"](self),
        "__getslice__": lambda self, i, j: f["__getslice__"](self, i, j),
        "__setslice__": __setslice__,
        "__delslice__": lambda self, i, j: f["__delslice__"](self, i, j),
        "__getitem__": lambda self, key: getitem(self, key),
        "__setitem__": __setitem__,
        "__delitem__": lambda self, key: delitem(self, key),
        "__iter__": lambda self: iterate(self),
        "extend": extend,
        "iterator": lambda self: iterate(self),
        "pop": lambda self: f["pop"](self),
        "append": lambda self, value: f["append"](self, value),
        "empty": lambda self: f["empty"](self),
        "size": lambda self: f["size"](self),
        "capacity": lambda self: f["capacity"](self),
        "reserve": lambda self, n: f["reserve"](self, n),
        "clear": lambda self: f["clear"](self),
        "swap": lambda self, other: f["swap"](self, other),
        "get_allocator": lambda self: f["get_allocator"](self),
        "begin": lambda self: f["begin"](self),
        "end": lambda self: f["end"](self),
        "rbegin": lambda self: f["rbegin"](self),
        "rend": lambda self: f["rend"](self),
        "front": lambda self: f["front"](self),
        "back": lambda self: f["back"](self),
        "push_back": lambda self, value: f["push_back"](self, value),
        "pop_back": lambda self: f["pop_back"](self),
        "assign": lambda self, n, value: f["assign"](self, n, value),
        "resize": lambda self, *args: f["resize"](self, *args),
        "insert": lambda self, *args: f["insert"](self, *args),
        "erase": lambda self, *args: f["erase"](self, *args),
    }
    for method, doc in _DOCS.items():
        namespace[method].__doc__ = doc
        namespace[method].__name__ = method
    cls = type(name, (SequenceMixin, _Vector), namespace)
    cls.__module__ = "hx"
    return register(cls)


hxStrings = _vector("hxStrings", "str")
hxCScriptValues = _vector("hxCScriptValues", "script values")
hxDeviceSensors = _vector("hxDeviceSensors", "hxTDeviceSensor records")
hxTRegisterEntries = _vector("hxTRegisterEntries", "hxTRegisterEntry records")
