"""The base of every proxy class: a Python object that carries a native object under "this"."""

import _hx

__all__ = ["Proxy", "register"]


class Proxy:
    """A Python handle on one native object.

    The native object lives in the wrapped pointer stored as ``self.this``; whether releasing
    this handle destroys the native object is its ownership flag, ``thisown``.
    """

    # "this" is a slot, which the binding reads faster than an instance dictionary; subclasses
    # may still add attributes of their own (a container reference, user state).
    __slots__ = ("this", "__swig_container", "__dict__", "__weakref__")

    @property
    def thisown(self):
        """True when releasing this object destroys the native object."""
        return self.this.own()

    @thisown.setter
    def thisown(self, value):
        self.this.own(bool(value))

    def _fields_repr(self):
        return ""

    def __repr__(self):
        try:
            this = self.this
        except AttributeError:
            return "<%s.%s (no native object)>" % (type(self).__module__, type(self).__qualname__)
        fields = self._fields_repr()
        return "<%s.%s%s at 0x%x>" % (type(self).__module__, type(self).__qualname__,
                                      (" " + fields) if fields else "", int(this))


def register(cls, name=None):
    """Registers ``cls`` with its ``_swigregister`` function and gives it its destructor."""
    name = name or cls.__name__
    destroy = getattr(_hx, "delete_" + name, None)
    if destroy is not None and "__swig_destroy__" not in cls.__dict__:
        cls.__swig_destroy__ = destroy
    getattr(_hx, name + "_swigregister")(cls)
    return cls
