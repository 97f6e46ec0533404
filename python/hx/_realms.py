"""Realms beyond this process: ``hx.open``, ``hx.boards`` and ``hx.watch`` hand a realm written as
``SCHEME://...`` to the provider registered for its scheme (the roof registers the board
server's schemes, whose package is imported only when such a realm is used)."""

import importlib
from typing import Any, Callable, Dict, Optional

__all__ = ["register", "provider"]

_PROVIDERS: Dict[str, Callable[[], Any]] = {}


def register(scheme: str, module: str) -> None:
    """Realms ``scheme://...`` go to the module named ``module`` (its ``open``, ``boards``,
    ``watch``), imported on first use."""
    _PROVIDERS[scheme] = lambda: importlib.import_module(module)


def provider(realm: object) -> Optional[Any]:
    """The provider of a realm written with a registered scheme, else None (a realm of the
    library, which refuses one it does not know)."""
    if not isinstance(realm, str) or "://" not in realm:
        return None
    load = _PROVIDERS.get(realm.split("://", 1)[0])
    return None if load is None else load()
