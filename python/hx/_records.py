"""The records exchanged with the device library: every field is a property."""

import _hx

from ._objects import RecordMixin
from ._proxy import NativeMethod, Proxy, register

__all__ = ["hxTDeviceInfo", "hxTFlashLayout", "hxTFPGAResetProfile", "hxTRegisterEntry",
           "hxTTriggerEntry", "hxTDeviceMatchInfo", "hxTDeviceSensor"]

# Fields shown by repr, per record; the array fields of a reset profile are left out.
_FIELDS = {
    "hxTDeviceInfo": (
        "deviceID", "serialNumber", "productName", "productID", "deviceInterface", "usbSpeed",
        "deviceMajorVersion", "deviceMinorVersion", "hostInterfaceMajorVersion",
        "hostInterfaceMinorVersion", "isPLL22150Supported", "isPLL22393Supported",
        "isDrovelEnabled", "wireWidth", "triggerWidth", "pipeWidth", "registerAddressWidth",
        "registerDataWidth", "flashSystem", "flashFPGA", "hasFMCEEPROM", "hasResetProfiles",
        "fpgaVendor", "interfaceCount", "interfaceIndex", "configuresFromSystemFlash",
        "hasQuadConfigFlash"),
    "hxTFlashLayout": ("sectorCount", "sectorSize", "pageSize", "minUserSector", "maxUserSector"),
    "hxTFPGAResetProfile": (
        "magic", "configFileLocation", "configFileLength", "doneWaitUS", "resetWaitUS",
        "registerWaitUS", "padBytes1", "wireInValues", "registerEntryCount", "registerEntries",
        "triggerEntryCount", "triggerEntries", "padBytes2"),
    "hxTRegisterEntry": ("address", "data"),
    "hxTTriggerEntry": ("address", "mask"),
    "hxTDeviceMatchInfo": ("productName", "productBaseID", "productID", "usbVID", "usbPID", "pciDID"),
    "hxTDeviceSensor": ("id", "type", "name", "description", "min", "max", "step", "value"),
}
_ARRAYS = {"padBytes1", "wireInValues", "registerEntries", "triggerEntries", "padBytes2"}


class _Record(Proxy):
    _fields = ()

    def __repr__(self):
        return "%s(%s)" % (type(self).__name__,
                           ", ".join("%s=%r" % (f, getattr(self, f)) for f in self._fields if f not in _ARRAYS))


def _record(name):
    fields = _FIELDS[name]
    namespace = {"_record": name, "_fields": fields, "__doc__": "The %s record." % name,
                 "__init__": NativeMethod(getattr(_hx, "new_" + name), "**fields",
                                          "A zero-filled record; keyword arguments set the fields they name.")}
    for field in fields:
        namespace[field] = property(getattr(_hx, "%s_%s_get" % (name, field)), getattr(_hx, "%s_%s_set" % (name, field)),
                                    doc="The %s field." % field)
    cls = type(name, (RecordMixin, _Record), namespace)
    cls.__module__ = "hx"
    return register(cls)


hxTDeviceInfo = _record("hxTDeviceInfo")
hxTFlashLayout = _record("hxTFlashLayout")
hxTFPGAResetProfile = _record("hxTFPGAResetProfile")
hxTRegisterEntry = _record("hxTRegisterEntry")
hxTTriggerEntry = _record("hxTTriggerEntry")
hxTDeviceMatchInfo = _record("hxTDeviceMatchInfo")
hxTDeviceSensor = _record("hxTDeviceSensor")
