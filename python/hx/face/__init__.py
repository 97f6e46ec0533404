"""The PEP 8 face: ``hx.open()`` gives an ``hx.Board`` whose methods raise ``hx.Error``
subclasses on failure; ``hx.boards()``, ``hx.watch()``, the enumerations (``hx.Status``,
``hx.BoardModel``, ...), the clock configurations, settings, sensors and Lua scripts.

Its modules, each public for the command line and the remote boards: ``enums`` (generated; their
kinds in ``groups``), ``errors``, ``args`` (the argument checks), ``endpoints`` (the endpoint
addresses by kind), ``realms`` (the realms of boards and their providers), ``clock``,
``settings``, ``script``, ``board`` and ``hotplug`` (``hx.watch``). The package ``hx`` gives every name of ``__all__`` below under its own
(``hx.Board`` is ``hx.face.board.Board``).
"""

from . import board, clock, enums, errors, hotplug, script, settings
from .board import *  # noqa: F401,F403
from .clock import *  # noqa: F401,F403
from .enums import *  # noqa: F401,F403
from .errors import *  # noqa: F401,F403
from .script import *  # noqa: F401,F403
from .settings import *  # noqa: F401,F403
from .hotplug import *  # noqa: F401,F403

__all__ = (enums.__all__ + errors.__all__ + board.__all__ + clock.__all__ + settings.__all__ + script.__all__
           + hotplug.__all__)
