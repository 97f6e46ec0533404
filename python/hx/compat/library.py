"""The library's constants and module-level functions under their own names.

``hx.HX_USBSPEED_SUPER``, ``hx.hxCDrovel_Timeout``, ``hx.hxREALM_TEST``, ...; and the static
methods of the device object under their flat names too (``hx.hxCDrovel_GetErrorString`` is
``hx.hxCDrovel.GetErrorString``).
"""

import _hx

FUNCTIONS = ("GetAPIVersionMajor", "GetAPIVersionMinor", "GetAPIVersionMicro", "GetAPIVersionString",
             "CheckAPIVersion", "hxCDrovel_GetErrorString", "hxCDrovel_GetBoardModelString",
             "hxCDrovel_FindUSBDeviceModel", "hxCDrovel_AddCustomDevice", "hxCDrovel_RemoveCustomDevice",
             "hxCDrovel_GetAPIVersionMajor", "hxCDrovel_GetAPIVersionMinor", "hxCDrovel_GetAPIVersionMicro",
             "hxCDrovel_GetAPIVersionString", "hxCDrovel_CheckAPIVersion")
CONSTANTS = sorted(name for name, value in vars(_hx).items()
                   if not name.startswith("_") and isinstance(value, (int, str)))

globals().update({name: getattr(_hx, name) for name in FUNCTIONS + tuple(CONSTANTS)})

__all__ = list(FUNCTIONS) + CONSTANTS
