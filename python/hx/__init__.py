"""Python interface of the hxDrovel FPGA board library.

Two faces in one package:

- the PEP 8 face: ``hx.open()`` gives an ``hx.Board`` whose methods raise ``hx.Error`` subclasses
  on failure; ``hx.boards()``, ``hx.watch()``, enumerations such as ``hx.Status`` and
  ``hx.BoardModel``, any buffer and any ``__index__`` int accepted;
- the compatibility classes, as programs written for the class layer expect them:
  ``hx.hxCDrovel`` and the records such as ``hx.hxTDeviceInfo``, status codes as ints. Every
  constant of the library is available under its own name (``hx.HX_USBSPEED_SUPER``,
  ``hx.hxCDrovel_Timeout``, ``hx.hxREALM_TEST``).

Opens, closes, configurations and every raised failure are logged at debug level through
``logging.getLogger("hx")``.
"""

from ._loading import load_extension as _load_extension

_load_extension()  # a clear ImportError when the device library is missing

from ._proxy import Proxy, ProxyType
from ._records import *  # noqa: F401,F403
from ._records import __all__ as _records_all
from ._device import *  # noqa: F401,F403
from ._device import __all__ as _device_all
from ._containers import *  # noqa: F401,F403
from ._containers import __all__ as _containers_all
from ._services import *  # noqa: F401,F403
from ._services import __all__ as _services_all
from ._enums import *  # noqa: F401,F403
from ._enums import __all__ as _enums_all
from ._errors import *  # noqa: F401,F403
from ._errors import __all__ as _errors_all
from ._board import *  # noqa: F401,F403
from ._board import __all__ as _board_all
from ._clock import *  # noqa: F401,F403
from ._clock import __all__ as _clock_all
from ._settings import *  # noqa: F401,F403
from ._settings import __all__ as _settings_all
from ._script import *  # noqa: F401,F403
from ._script import __all__ as _script_all
from ._watch import *  # noqa: F401,F403
from ._watch import __all__ as _watch_all

from . import _realms

# Realms of board servers go to hx.remote, imported (with grpc) only when such a realm is used.
for _scheme in ("grpc", "grpcs", "unix"):
    _realms.register(_scheme, "hx.remote")
del _scheme

from ._library import *  # noqa: F401,F403
from ._library import CONSTANTS as _CONSTANTS, FUNCTIONS as _FUNCTIONS

__version__ = "0.1.0"

# hx.open and hx.TimeoutError stay out of a star import, which would hide the built-ins of those names.
_FACE = [name for name in list(_enums_all) + list(_errors_all) + list(_board_all) + list(_clock_all)
         + list(_settings_all) + list(_script_all) + list(_watch_all) if name not in ("open", "TimeoutError")]

__all__ = ["Proxy", "ProxyType"] + _FACE + list(_records_all) + list(_device_all) + list(_containers_all) + list(_services_all) + list(_FUNCTIONS) + list(_CONSTANTS)
