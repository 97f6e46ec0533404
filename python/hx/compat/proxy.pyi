"""Typing of the base of every proxy class and of the native-method marker."""

from typing import Any, Callable, Optional, Type, TypeVar

__all__ = ["Proxy", "ProxyType", "register", "NativeMethod", "overloads"]

C = TypeVar("C", bound=type)
F = TypeVar("F", bound=Callable[..., Any])

class NativeMethod:
    flat: Callable[..., Any]
    signature: str
    doc: Optional[str]
    def __init__(self, flat: Callable[..., Any], signature: str = ..., doc: Optional[str] = ...) -> None: ...
    def __get__(self, instance: Any, owner: Optional[type] = ...) -> Any: ...

class ProxyType(type):
    __hx_reports_changes__: bool

class Proxy(metaclass=ProxyType):
    this: Any
    thisown: bool
    def _fields_repr(self) -> str: ...

def register(cls: C, name: Optional[str] = ...) -> C: ...
def overloads(*forms: str, native: bool = ...) -> Callable[[F], F]: ...
