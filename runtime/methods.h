// Native methods of the proxy classes. A flat function whose first argument is the instance has,
// besides its entry in the method table, a method form: the same conversion and action entered
// with the instance as `self` and the other arguments after it. A proxy class marks a method as
// a forwarder of one flat function (hx._proxy.NativeMethod); registering the class replaces each
// marker by a method descriptor over that form, so that `dev.GetWireOutValue(ep)` runs no Python
// frame and behaves exactly as `_hx.hxCDrovel_GetWireOutValue(dev, ep)`: same conversions, same
// messages (counts include the instance), same result.
//
// (A record class's __init__ is its native base's initialiser instead: runtime/proxy_object.h.)
#pragma once
#include "runtime/python.h"

namespace hx {

struct MethodForm {
    PyCFunction entry;
    int flags;  // METH_NOARGS (the instance alone), METH_FASTCALL, METH_VARARGS, or with METH_KEYWORDS
};

// Remembers the method form of the flat function whose method-table entry is `flat`.
void RememberMethodForm(PyCFunction flat, MethodForm form);

// Replaces the forwarder markers among the attributes `cls` defines by native methods. False with
// an exception set when a marker names no flat function with a method form.
bool InstallNativeMethods(PyObject *cls);

}  // namespace hx
