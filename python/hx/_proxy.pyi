"""Typing of the base of every proxy class."""

from typing import Any

__all__ = ["Proxy", "register"]

class Proxy:
    this: Any
    """The wrapped pointer carrying the native object."""
    thisown: bool
    """True when releasing this object destroys the native object."""

def register(cls: type, name: str = ...) -> type: ...
