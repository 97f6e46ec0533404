"""Python interface of the hxDrovel FPGA board library.

Boards are opened through :class:`hxCDrovel`; records such as :class:`hxTDeviceInfo` carry
information to and from the library. Every constant of the library is available under its own
name (``hx.HX_USBSPEED_SUPER``, ``hx.hxCDrovel_Timeout``, ``hx.hxREALM_TEST``).
"""

import _hx

from ._proxy import Proxy
from ._records import *  # noqa: F401,F403
from ._records import __all__ as _records_all
from ._device import *  # noqa: F401,F403
from ._device import __all__ as _device_all
from ._containers import *  # noqa: F401,F403
from ._containers import __all__ as _containers_all
from ._services import *  # noqa: F401,F403
from ._services import __all__ as _services_all

__version__ = "0.1.0"


def _constants():
    return {name: value for name, value in vars(_hx).items()
            if not name.startswith("_") and isinstance(value, (int, str))}


globals().update(_constants())

__all__ = ["Proxy"] + list(_records_all) + list(_device_all) + list(_containers_all) + list(_services_all) + sorted(_constants())
