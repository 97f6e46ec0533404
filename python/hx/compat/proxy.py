"""The base of every proxy class: a Python object that carries a native object under "this"."""

import functools

import _hx

__all__ = ["Proxy", "ProxyType", "register", "NativeMethod", "overloads"]


class NativeMethod:
    """A method that forwards to one flat function of ``_hx``, the instance first::

        GetWireOutValue = NativeMethod(_hx.hxCDrovel_GetWireOutValue, "endpoint", "The latched value ...")

    Registering the class (its ``_swigregister`` function) replaces the marker by a native method
    of the same name, which runs that flat function's conversions directly, with no Python frame:
    positional arguments only, the flat function's messages (argument counts include the
    instance), its result unchanged. ``signature`` lists the parameters after the instance, as
    ``inspect.signature`` shows them; ``doc`` becomes the method's docstring. Until the class is
    registered the marker works the same way from Python.
    """

    __slots__ = ("flat", "signature", "doc")

    def __init__(self, flat, signature="", doc=None):
        self.flat, self.signature, self.doc = flat, signature, doc

    def __get__(self, instance, owner=None):
        if instance is None:
            return self
        return functools.partial(self.flat, instance)


def overloads(*forms, native=False):
    """Declares the forms a Python method of a proxy class takes, for its typing (the generated
    stubs, tools/generate.py), where one annotated signature cannot say it::

        @overloads("(self, key: int, value: T) -> None", "(self, key: slice, value: Iterable[T]) -> None")
        def __setitem__(self, key, value): ...

    Each form is written as a stub writes it after the method's name; in a container's methods
    ``T`` stands for the container's element. ``native`` adds the forms of the flat function the
    method hands its other calls to (the class's flat function of the method's name). The method
    itself is returned unchanged.
    """
    def declare(method):
        method.__typing_forms__ = (forms, native)
        return method
    return declare


class ProxyType(type):
    """The metaclass of the proxy classes: it tells the binding whenever an attribute of one of
    its classes is set or deleted.

    The binding remembers how a class keeps "this" (a slot it reads directly) and trusts that
    memory, without looking at the class again on every call, only for classes that report their
    changes this way. Registering the first class gives the metaclass the binding's callback.
    """

    __hx_reports_changes__ = True

    def __setattr__(cls, name, value):
        type.__setattr__(cls, name, value)
        _class_changed(cls)

    def __delattr__(cls, name):
        type.__delattr__(cls, name)
        _class_changed(cls)

    @property
    def __signature__(cls):
        """The signature of a class whose ``__init__`` is native: that method's, without the
        instance (``inspect.signature`` of 3.13 binds a class's ``__init__`` to the class itself,
        which a native method refuses); for a record class, whose ``__init__`` is its native
        base's initialiser, keyword arguments only (``_init_keywords`` names them). None for any
        other class, which inspect then reads as usual."""
        init = getattr(cls, "__init__", None)
        if type(init) is _MethodDescriptor:
            import inspect

            signature = inspect.signature(init)
            return signature.replace(parameters=list(signature.parameters.values())[1:])
        keywords = getattr(cls, "_init_keywords", None)
        if type(init) is _SlotWrapper and keywords:
            import inspect

            return inspect.Signature([inspect.Parameter(keywords, inspect.Parameter.VAR_KEYWORD)])
        positional = getattr(cls, "_init_positional", None)
        if type(init) is _SlotWrapper and positional:
            import inspect

            return inspect.Signature([inspect.Parameter(positional, inspect.Parameter.VAR_POSITIONAL)])
        return None


_MethodDescriptor = type(str.join)
_SlotWrapper = type(object.__init__)


def _class_changed(cls):
    callback = getattr(type(cls), "__hx_class_changed__", None)
    if callback is not None:
        callback()


class Proxy(_hx._proxy_bases["Proxy"], metaclass=ProxyType):
    """A Python handle on one native object.

    The native object lives in the wrapped pointer stored as ``self.this``; whether releasing
    this handle destroys the native object is its ownership flag, ``thisown``.

    The native base gives every instance the "this" slot (which the binding reads directly), the
    "__swig_container" slot (the object whose memory a view shows) and ``thisown``. Subclasses add
    attributes of their own (a dictionary, weak references) unless they declare ``__slots__``. A
    record class also derives from its record's native base: the binding makes its instances as
    their own wrapped objects, each holding its record (their "this" is a face of the instance).
    """

    __slots__ = ()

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
