"""The records exchanged with the device library: every field is a property."""

import _hx

from .objects import PROFILE_ARRAYS, RecordMixin
from .proxy import NativeMethod, Proxy, register

__all__ = ["hxTDeviceInfo", "hxTFlashLayout", "hxTFPGAResetProfile", "hxTRegisterEntry",
           "hxTTriggerEntry", "hxTDeviceMatchInfo", "hxTDeviceSensor"]


def _field_names(name):
    """The fields of a record in their native order: those the flat functions have getters for."""
    prefix, suffix = name + "_", "_get"
    return tuple(function[len(prefix):-len(suffix)] for function in vars(_hx)
                 if function.startswith(prefix) and function.endswith(suffix))


# repr leaves the array fields of a reset profile out.
_ARRAYS = frozenset(PROFILE_ARRAYS)


class _Record(Proxy):
    _fields = ()

    def __repr__(self):
        return "%s(%s)" % (type(self).__name__,
                           ", ".join("%s=%r" % (f, getattr(self, f)) for f in self._fields if f not in _ARRAYS))


def _record(name):
    fields = _field_names(name)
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
