"""Realms of boards: the device library's own ("local", "test", "" for all of them) and realms
that a scheme names ("grpc://host:port"), served by a provider registered for that scheme.

``hx.open``, ``hx.boards`` and ``hx.watch`` ask ``provider(realm, ...)`` first: a realm of a
registered scheme goes to its provider; any other realm goes to the library, which refuses a realm
it does not know with its own text (``hx.InvalidParameterError``). A provider is registered as a
loader, called once on the first use of its scheme, so that what serves a scheme is imported only
when a program reaches a realm of it.
"""

from typing import Any, Callable, Dict, List, Optional

from ..compat import hxCDrovelDevices
from ..compat.types import Protocol  # type: ignore[attr-defined]
from .args import text
from .enums import Realm, Status
from .errors import InvalidParameterError, failure

__all__ = ["RealmProvider", "register_scheme", "provider", "schemes", "library_realm", "library_devices"]


class RealmProvider(Protocol):
    """What serves the realms of a scheme: the same calls as ``hx.open``, ``hx.boards`` and
    ``hx.watch``, given the whole realm ("grpc://host:port")."""

    def open(self, serial: str, realm: str, **options: Any) -> Any: ...

    def boards(self, realm: str) -> List[Any]: ...

    def watch(self, realm: str) -> Any: ...


_loaders: Dict[str, Callable[[], RealmProvider]] = {}
_providers: Dict[str, RealmProvider] = {}


def register_scheme(scheme: str, loader: Callable[[], RealmProvider]) -> None:
    """Serves the realms "``scheme``://..." by the provider ``loader()`` gives on first use."""
    scheme = text(scheme, "scheme", "register_scheme").lower()
    if not scheme or "://" in scheme:
        raise ValueError("register_scheme(): a scheme is a name such as 'grpc', not %r" % scheme)
    _loaders[scheme] = loader
    _providers.pop(scheme, None)


def schemes() -> List[str]:
    """The schemes registered, in order."""
    return list(_loaders)


def provider(realm: Optional[str], function: str) -> Optional[RealmProvider]:
    """The provider of a realm of a registered scheme, for ``function``; None for any other realm
    (the library's) and for None (every realm of the library)."""
    if realm is None:
        return None
    scheme, separator, _ = text(realm, "realm", function).partition("://")
    if not separator:
        return None
    scheme = scheme.lower()
    if scheme not in _loaders:
        return None
    if scheme not in _providers:
        _providers[scheme] = _loaders[scheme]()
    return _providers[scheme]


def library_realm(realm: Optional[str], function: str) -> str:
    """The library's name of a realm: one of ``hx.Realm`` in any case ("TEST" is "test"), "" for
    None (every realm), any other name as it is (for the library to accept or refuse)."""
    if realm is None:
        return ""
    name = text(realm, "realm", function)
    try:
        return Realm(name).value
    except ValueError:
        return name


def library_devices(realm: Optional[str], function: str) -> hxCDrovelDevices:
    """The library's boards of a realm (None or "": every realm), for ``function``; a realm the
    library does not know raises ``hx.InvalidParameterError`` with the library's text."""
    realm = library_realm(realm, function)
    try:
        return hxCDrovelDevices(realm)
    except RuntimeError as error:
        raise failure("DrovelDevices", Status.INVALID_PARAMETER, message=str(error), cls=InvalidParameterError) from None
