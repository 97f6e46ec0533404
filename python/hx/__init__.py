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

# The library's module-level functions, and the static methods of the device object under their
# flat names too (hx.hxCDrovel.GetErrorString and hx.hxCDrovel_GetErrorString are one function).
_FUNCTIONS = ("GetAPIVersionMajor", "GetAPIVersionMinor", "GetAPIVersionMicro", "GetAPIVersionString",
              "CheckAPIVersion", "hxCDrovel_GetErrorString", "hxCDrovel_GetBoardModelString",
              "hxCDrovel_FindUSBDeviceModel", "hxCDrovel_AddCustomDevice", "hxCDrovel_RemoveCustomDevice",
              "hxCDrovel_GetAPIVersionMajor", "hxCDrovel_GetAPIVersionMinor", "hxCDrovel_GetAPIVersionMicro",
              "hxCDrovel_GetAPIVersionString", "hxCDrovel_CheckAPIVersion")
globals().update({name: getattr(_hx, name) for name in _FUNCTIONS})

__all__ = ["Proxy"] + list(_records_all) + list(_device_all) + list(_containers_all) + list(_services_all) + list(_FUNCTIONS) + sorted(_constants())
