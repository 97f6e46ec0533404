// Director exceptions and the director base.
#include "services/director.h"

namespace Swig {

DirectorException::DirectorException(PyObject *error, const char *prefix, const char *suffix) : message(prefix) {
    if (suffix && *suffix) {
        message += ' ';
        message += suffix;
    }
    hx::LockedScope locked;
    if (!PyErr_Occurred()) PyErr_SetString(error, message.c_str());
}

DirectorException::~DirectorException() = default;

Director::Director(PyObject *self_) : self(self_) {
    if (!self) return;
    hx::LockedScope locked;
    weakSelf = PyWeakref_NewRef(self, nullptr);
    if (!weakSelf) {
        // Nothing would tell the director that such an object is gone, so it keeps it alive.
        PyErr_Clear();
        Py_INCREF(self);
        heldSelf = true;
    }
}

Director::~Director() {
    if (disowned || weakSelf || heldSelf) {
        hx::LockedScope locked;
        Py_CLEAR(weakSelf);
        if (disowned) Py_DECREF(self);
        if (heldSelf) Py_DECREF(self);
    }
    ownedObjects.clear();
}

void Director::Disown() const {
    if (disowned) return;
    // `self` may be gone already (it need not be the object that holds this director): then there
    // is nothing left to keep alive. The reference taken here is the one disown keeps.
    if (!AcquireSelf()) return;
    disowned = true;
}

bool Director::IsSelf(PyObject *object) const {
    PyObject *alive = AcquireSelf();
    Py_XDECREF(alive);
    return alive && alive == object;
}

PyObject *Director::AcquireSelf() const {
    if (!self) return nullptr;
    if (!weakSelf) {
        Py_INCREF(self);
        return self;
    }
    PyObject *alive = PyWeakref_GetObject(weakSelf);  // borrowed; None once released
    if (!alive || alive == Py_None) {
        PyErr_Clear();
        return nullptr;
    }
    Py_INCREF(alive);
    return alive;
}

}  // namespace Swig
