"""The two kinds of enumeration of the face (hx.face.enums, generated from the library's tables):
an int group whose values the library may give without a name, and a str group named in any case."""

import enum
from typing import Optional

__all__ = ["IntGroup", "StrGroup"]


class IntGroup(enum.IntEnum):
    """A group of the library's int constants. A value that no member names still converts
    (``BoardModel(99)``), to a member named by its number, so that an unknown board or a status of
    a newer library never fails a program."""

    @classmethod
    def _missing_(cls, value):  # type: ignore[no-untyped-def]
        if not isinstance(value, int):
            return None
        # an unnamed value of the group, made on demand and named by its number
        member = int.__new__(cls, value)
        member._name_ = str(int(value))
        member._value_ = int(value)
        return member

    def __str__(self) -> str:
        return self._name_


class StrGroup(str, enum.Enum):
    """A group of the library's str constants, whose members are also found by their text in any
    case (``Realm("TEST") is Realm.TEST``)."""

    @classmethod
    def _missing_(cls, value: object) -> Optional["StrGroup"]:
        if isinstance(value, str):
            for member in cls:
                if member.value == value.lower():
                    return member
        return None

    def __str__(self) -> str:
        return str.__str__(self)
