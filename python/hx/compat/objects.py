"""Records and containers as Python objects: value equality, copies, pickling, the list protocol.

``RecordMixin`` gives the record classes (``hxTDeviceInfo``, ...) equality by field values, copies
(``copy.copy``/``copy.deepcopy``) that own new native memory, and pickling by field values.
``SequenceMixin`` makes the containers ``collections.abc.MutableSequence`` objects: ``index``,
``count``, ``remove``, ``reverse``, ``insert(i, x)`` with an int position, ``pop(i)``, equality
with lists of equal elements, copies that own a new native vector and pickling by elements.

A pickle's state is checked as it is loaded: a record's must name each of its fields with a value
the field takes, a container's must be a list of its elements; anything else raises TypeError or
ValueError naming what is wrong.
"""

from __future__ import annotations

import abc
import collections.abc
import operator
import struct
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Tuple

from .._native import profile_bytes as _profile_bytes, profile_write as _profile_write
from .proxy import ProxyType, overloads

if TYPE_CHECKING:
    from typing import TypeVar

    T = TypeVar("T")  # a container's element, in the typing of the containers' methods

__all__ = ["RecordMixin", "SequenceMixin"]

# The array fields of a reset profile, by offset in the record, element format and count.
PROFILE_ARRAYS = {
    "padBytes1": (24, "I", 28),
    "wireInValues": (136, "I", 32),
    "registerEntries": (268, "II", 256),
    "triggerEntries": (2320, "II", 32),
    "padBytes2": (2576, "B", 1520),
}


def _array_values(raw: bytes, field: str) -> Any:
    offset, element, count = PROFILE_ARRAYS[field]
    if element == "B":
        return raw[offset:offset + count]
    values = struct.unpack_from("<%dI" % (count * len(element)), raw, offset)
    return values if len(element) == 1 else tuple(zip(values[0::2], values[1::2]))


def _array_bytes(field: str, value: Any) -> bytes:
    _, element, count = PROFILE_ARRAYS[field]
    kind = "bytes" if element == "B" else "32-bit unsigned ints" if len(element) == 1 else "pairs of 32-bit unsigned ints"
    try:
        if element == "B":
            data = bytes(value)
        elif len(element) == 1:
            data = struct.pack("<%dI" % count, *value)
        else:
            data = struct.pack("<%dI" % (2 * count), *(number for pair in value for number in pair))
    except (struct.error, TypeError, ValueError, OverflowError):
        raise ValueError("%s holds %d %s, not %s" % (field, count, kind, _shown(value))) from None
    if len(data) != count * struct.calcsize("<" + element):
        raise ValueError("%s holds %d %s" % (field, count, kind))
    return data


def _shown(value: Any) -> str:
    text = repr(value)
    return text if len(text) <= 60 else "%s of %d characters" % (type(value).__name__, len(text))


# The value types a field of another type takes from a state: a float field an int, an int field a bool
_WIDENED = frozenset([(float, int), (int, bool)])


def _rebuild(cls: type, state: Dict[str, Any]) -> Any:
    """A record of class ``cls`` with the fields of ``state`` (what unpickling a record calls)."""
    if not (isinstance(cls, type) and issubclass(cls, RecordMixin)):
        raise TypeError("a record's pickle names %s, which is no record class" % _shown(cls))
    record = cls()
    record._load_state(state)
    return record


# Stands for a NaN field when records are compared: a field that holds NaN in both records is the
# same value (a record equals itself and its copies), as a list holding one NaN object equals itself.
_NAN = object()


def _comparable(state: Dict[str, Any]) -> Dict[str, Any]:
    return {field: _comparable(value) if isinstance(value, dict)
            else _NAN if isinstance(value, float) and value != value else value
            for field, value in state.items()}


class RecordMixin:
    """Value semantics of a record class (its fields are ``_fields``, its arrays read by value)."""

    __slots__ = ()
    _fields: Tuple[str, ...]

    def _state(self) -> Dict[str, Any]:
        state: Dict[str, Any] = {}
        raw: Optional[bytes] = None
        for field in self._fields:
            if field in PROFILE_ARRAYS:
                if raw is None:
                    raw = _profile_bytes(self)
                state[field] = _array_values(raw, field)
                continue
            value = getattr(self, field)
            state[field] = value._state() if isinstance(value, RecordMixin) else value
        return state

    def _load_state(self, state: Dict[str, Any], name: str = "") -> None:
        """Sets every field from ``state``, a dict naming each field once (``name``: the record's
        place, for the messages)."""
        name = name or type(self).__name__
        if not isinstance(state, dict):
            raise TypeError("%s: the state must be a dict of its fields, not %s" % (name, type(state).__name__))
        unknown = [field for field in state if field not in self._fields]
        if unknown:
            raise ValueError("%s has no field %s" % (name, _shown(unknown[0])))
        missing = [field for field in self._fields if field not in state]
        if missing:
            raise ValueError("%s: the state lacks the field %r" % (name, missing[0]))
        for field in self._fields:
            value, place = state[field], "%s.%s" % (name, field)
            if field in PROFILE_ARRAYS:
                try:
                    data = _array_bytes(field, value)
                except ValueError as error:
                    raise ValueError("%s: %s" % (name, error)) from None
                _profile_write(self, PROFILE_ARRAYS[field][0], data)
                continue
            current = getattr(self, field)
            if isinstance(current, RecordMixin):
                current._load_state(value, place)
                continue
            if type(value) is not type(current) and (type(current), type(value)) not in _WIDENED:
                raise TypeError("%s must be %s, not %s" % (place, type(current).__name__, type(value).__name__))
            try:
                setattr(self, field, value)
            except (TypeError, ValueError, OverflowError):
                raise ValueError("%s cannot hold %s" % (place, _shown(value))) from None

    def __eq__(self, other: object) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        return _comparable(self._state()) == _comparable(other._state())

    def __ne__(self, other: object) -> bool:
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    __hash__ = None  # type: ignore[assignment]  # records are mutable

    def __copy__(self) -> Any:
        copied = type(self)()
        for field in self._fields:
            setattr(copied, field, getattr(self, field))  # nested and array fields are copied whole
        return copied

    def __deepcopy__(self, memo: Dict[int, Any]) -> Any:
        return self.__copy__()

    def __reduce__(self) -> Tuple[Any, ...]:
        return (_rebuild, (type(self), self._state()))


class _ProxySequenceType(ProxyType, abc.ABCMeta):
    """The metaclass of the container classes: a proxy class and a collections.abc sequence."""


class SequenceMixin(collections.abc.MutableSequence, metaclass=_ProxySequenceType):  # type: ignore[type-arg]
    """The list protocol of a container class, beside its native vector methods."""

    __slots__ = ()

    def __init_subclass__(cls, **kwargs: Any) -> None:
        super().__init_subclass__(**kwargs)
        # the class's own vector methods (a method marker of the native forms gives its flat function)
        native_insert, native_pop = (getattr(m, "flat", m) for m in (cls.__dict__.get("insert"), cls.__dict__.get("pop")))
        if native_insert is not None:
            @overloads("(self, index: int, value: T) -> None", native=True)
            def insert(self: Any, position: Any, *args: Any) -> Any:
                """insert(i, x) puts x before position i, as a list does; insert(iterator, x) and
                insert(iterator, n, x) are the native vector's insertions at an iterator."""
                if not args or hasattr(position, "this") or len(args) != 1:
                    return native_insert(self, position, *args)
                at = operator.index(position)
                length = len(self)
                at = max(0, min(length, at + length if at < 0 else at))
                self[at:at] = [args[0]]
                return None
            insert.__name__ = "insert"
            setattr(cls, "insert", insert)
        if native_pop is not None:
            def pop(self: Any, index: Optional[int] = None) -> T:
                """Removes the element at ``index`` (the last by default) and returns it, a copy."""
                if index is None:
                    return native_pop(self)
                length = len(self)
                at = operator.index(index)
                if at < 0:
                    at += length
                if not 0 <= at < length:
                    raise IndexError("pop from empty container" if not length else "pop index out of range")
                if at == length - 1:
                    return native_pop(self)
                taken = self[at:at + 1]
                del self[at]
                return native_pop(taken)
            pop.__name__ = "pop"
            setattr(cls, "pop", pop)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, (list, type(self))):
            return NotImplemented
        if len(self) != len(other):
            return False
        return all(a == b for a, b in zip(self, other))

    def __ne__(self, other: object) -> bool:
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    __hash__ = None  # type: ignore[assignment]

    def reverse(self) -> None:
        """Reverses the elements in place."""
        self[:] = self[::-1]

    def __copy__(self) -> Any:
        """A new container, a native vector of its own, with copies of the elements."""
        return type(self)(self)

    def __deepcopy__(self, memo: Dict[int, Any]) -> Any:
        copied = type(self)(self)  # the elements are values: copying them is copying them whole
        memo[id(self)] = copied
        return copied

    def __reduce__(self) -> Tuple[Any, ...]:
        return (_rebuild_container, (type(self), list(self)))


def _rebuild_container(cls: type, elements: List[Any]) -> Any:
    """A container of class ``cls`` holding ``elements`` (what unpickling a container calls)."""
    if not (isinstance(cls, type) and issubclass(cls, SequenceMixin)):
        raise TypeError("a container's pickle names %s, which is no container class" % _shown(cls))
    if not isinstance(elements, list):
        raise TypeError("%s: the state must be a list of its elements, not %s" % (cls.__name__, type(elements).__name__))
    try:
        return cls(elements)
    except TypeError:
        raise TypeError("%s: the state holds an element of another kind" % cls.__name__) from None
