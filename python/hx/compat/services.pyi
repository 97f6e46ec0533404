"""Typing of the device services (in ``_typing.pyi``)."""

from ._typing import (hxCDeviceSettings as hxCDeviceSettings, hxCDrovelDevices as hxCDrovelDevices,
    DrovelDevices as DrovelDevices, DrovelManager as DrovelManager, CallbackInfo as CallbackInfo,
    DrovelEmulateTestDeviceConnection as DrovelEmulateTestDeviceConnection, hxBuffer as hxBuffer,
    hxCScriptValue as hxCScriptValue, hxCScriptEngine as hxCScriptEngine)

__all__ = ["hxCDeviceSettings", "hxCDrovelDevices", "DrovelDevices", "DrovelManager", "CallbackInfo",
           "DrovelEmulateTestDeviceConnection", "hxBuffer", "hxCScriptValue", "hxCScriptEngine"]
