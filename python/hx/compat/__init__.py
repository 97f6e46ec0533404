"""The compatibility classes: the device library's classes, records and containers as programs
written for its class layer expect them, with status codes as ints.

``hx.compat.hxCDrovel`` (also ``hx.hxCDrovel``), the records such as ``hxTDeviceInfo``, the
containers such as ``hxTRegisterEntries``, the device services (settings, enumeration,
monitoring, scripting), and every constant and module-level function of the library under its
own name (``HX_USBSPEED_SUPER``, ``hxCDrovel_Timeout``, ``hxREALM_TEST``,
``hxCDrovel_GetErrorString``).
"""

from . import containers, device, library, records, services
from .proxy import Proxy, ProxyType
from .records import *  # noqa: F401,F403
from .device import *  # noqa: F401,F403
from .containers import *  # noqa: F401,F403
from .services import *  # noqa: F401,F403
from .library import *  # noqa: F401,F403

__all__ = ["Proxy", "ProxyType"] + records.__all__ + device.__all__ + containers.__all__ + services.__all__ + library.__all__
