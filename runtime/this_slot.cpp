// The "this" slot cache (see this_slot.h for what it remembers and when that holds).
#include "runtime/this_slot.h"

#include "runtime/protocol.h"
#include "runtime/proxy_object.h"
#include "runtime/registry.h"

#include <cstdint>

namespace hx {
namespace {

// The __setattr__ and __delattr__ of the metaclass that reports class changes, once a registered
// class has shown one (see AdoptReportingMetaclass).
PyObject *reportingSetter = nullptr;
PyObject *reportingDeleter = nullptr;

}  // namespace

ThisSlot thisSlots[kThisSlots];

// True while `type` still reads "this" through the remembered slot descriptor.
bool SlotCurrent(ThisSlot &slot, PyTypeObject *type) {
    if (slot.reported && !slot.stale) return true;
    if (PyType_GetSlot(type, Py_tp_getattro) != reinterpret_cast<void *>(PyObject_GenericGetAttr)) return false;
    PyObject *descriptor = PyObject_GetAttr(reinterpret_cast<PyObject *>(type), ThisName());
    if (!descriptor) {
        PyErr_Clear();
        return false;
    }
    Py_DECREF(descriptor);  // the type keeps it
    if (descriptor != slot.descriptor) return false;
    slot.stale = false;
    return true;
}

namespace {

// Called by a reporting metaclass after an attribute of one of its classes was set or deleted.
PyObject *ClassChanged(PyObject *, PyObject *) {
    for (ThisSlot &slot : thisSlots) slot.stale = true;
    Py_RETURN_NONE;
}

// True when `type`'s metaclass sets and deletes attributes through the reporting methods.
bool ReportsChanges(PyTypeObject *type) {
    if (!reportingSetter) return false;
    PyObject *meta = reinterpret_cast<PyObject *>(Py_TYPE(type));
    PyObject *setter = PyObject_GetAttrString(meta, "__setattr__");
    PyObject *deleter = PyObject_GetAttrString(meta, "__delattr__");
    bool reports = setter == reportingSetter && deleter == reportingDeleter;
    Py_XDECREF(setter);
    Py_XDECREF(deleter);
    PyErr_Clear();
    return reports;
}

// Built-in value types: never a "this", whatever the interpreter version.
bool BuiltinValueType(PyTypeObject *type) {
    static PyTypeObject *const types[] = {&PyLong_Type, &PyBool_Type, &PyFloat_Type, &PyComplex_Type,
                                          &PyUnicode_Type, &PyBytes_Type, &PyByteArray_Type, &PyTuple_Type,
                                          &PyList_Type, &PyDict_Type, &PySet_Type, &PyFrozenSet_Type,
                                          &PySlice_Type, &PyMemoryView_Type, &PyRange_Type};
    for (PyTypeObject *t : types)
        if (t == type) return true;
    return type == Py_TYPE(Py_None) || type == Py_TYPE(Py_Ellipsis) || type == Py_TYPE(Py_NotImplemented);
}

// A type whose instances cannot carry "this": a built-in value type, or (where the interpreter
// lets its slots be read) any type that is not a heap type (so its attributes cannot change), looks
// attributes up the generic way, has no instance dictionary and no "this" of its own.
bool NeverCarriesThis(PyTypeObject *type) {
    if (BuiltinValueType(type)) return true;
    if ((PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE) || !PositionalArrays()) return false;
    if (PyType_GetSlot(type, Py_tp_getattro) != reinterpret_cast<void *>(PyObject_GenericGetAttr)) return false;
    PyObject *offset = PyObject_GetAttrString(reinterpret_cast<PyObject *>(type), "__dictoffset__");
    bool noDictionary = offset && PyLong_Check(offset) && PyLong_AsLong(offset) == 0;
    Py_XDECREF(offset);
    PyObject *own = noDictionary ? PyObject_GetAttr(reinterpret_cast<PyObject *>(type), ThisName()) : nullptr;
    bool found = own != nullptr;
    Py_XDECREF(own);
    PyErr_Clear();
    return noDictionary && !found;
}

bool IsMemberDescriptor(PyObject *object) {
    PyObject *name = PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(object)), "__name__");
    bool member = name && PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "member_descriptor") == 0;
    Py_XDECREF(name);
    PyErr_Clear();
    return member;
}

// The slot's offset, found once from an instance: the one pointer-sized field of the instance's
// fixed part that holds what the slot's descriptor reads.
Py_ssize_t FindSlotOffset(PyTypeObject *type, PyObject *instance, PyObject *value) {
    PyObject *size = PyObject_GetAttrString(reinterpret_cast<PyObject *>(type), "__basicsize__");
    Py_ssize_t basic = size && PyLong_Check(size) ? PyLong_AsSsize_t(size) : 0;
    Py_XDECREF(size);
    PyErr_Clear();
    Py_ssize_t found = 0;
    int matches = 0;
    for (Py_ssize_t at = sizeof(PyObject); at + static_cast<Py_ssize_t>(sizeof(PyObject *)) <= basic;
         at += sizeof(PyObject *)) {
        if (*reinterpret_cast<PyObject **>(reinterpret_cast<char *>(instance) + at) == value) {
            found = at;
            ++matches;
        }
    }
    return matches == 1 ? found : 0;
}

void FillThisSlot(ThisSlot &slot, PyObject *instance) {
    PyTypeObject *type = Py_TYPE(instance);
    Py_XDECREF(reinterpret_cast<PyObject *>(slot.type));
    Py_CLEAR(slot.descriptor);
    slot.get = nullptr;
    slot.offset = 0;
    slot.probed = false;
    slot.plainSet = false;
    slot.none = false;
    slot.reported = false;
    slot.stale = false;
    Py_INCREF(reinterpret_cast<PyObject *>(type));
    slot.type = type;
    slot.proxy = IsProxyType(type);
    if (NeverCarriesThis(type)) {
        slot.none = true;
        return;
    }
    if (!PositionalArrays()) return;  // slots of built-in types are reachable from 3.10 on
    if (!(PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE)) return;
    if (PyType_GetSlot(type, Py_tp_getattro) != reinterpret_cast<void *>(PyObject_GenericGetAttr)) return;
    slot.plainSet = PyType_GetSlot(type, Py_tp_setattro) == reinterpret_cast<void *>(PyObject_GenericSetAttr);
    PyObject *descriptor = PyObject_GetAttr(reinterpret_cast<PyObject *>(type), ThisName());
    if (descriptor && IsMemberDescriptor(descriptor)) {
        auto get = reinterpret_cast<descrgetfunc>(PyType_GetSlot(Py_TYPE(descriptor), Py_tp_descr_get));
        if (get) {
            slot.descriptor = descriptor;
            slot.get = get;
            slot.reported = ReportsChanges(type);
            descriptor = nullptr;
        }
    }
    Py_XDECREF(descriptor);
    PyErr_Clear();
}

}  // namespace

PyObject *ReadThis(PyObject *object) {
    PyTypeObject *type = Py_TYPE(object);
    ThisSlot &slot = SlotOf(type);
    if (slot.type != type || (slot.get && !SlotCurrent(slot, type))) FillThisSlot(slot, object);
    if (slot.none) return nullptr;
    if (slot.offset) {
        // An empty slot of a current class is what getattr refuses with AttributeError: no "this",
        // told without making that error.
        PyObject *value = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(object) + slot.offset);
        Py_XINCREF(value);
        return value;
    }
    if (slot.get) {
        PyObject *value = slot.get(slot.descriptor, object, reinterpret_cast<PyObject *>(type));
        if (value && !slot.probed) {
            slot.offset = FindSlotOffset(type, object, value);
            slot.probed = true;
        }
        return value;
    }
    return PyObject_GetAttr(object, ThisName());
}

bool CarriesItsOwnThis(PyObject *object) {
    PyTypeObject *type = Py_TYPE(object);
    ThisSlot &slot = SlotOf(type);
    if (slot.type != type || (slot.get && !SlotCurrent(slot, type))) FillThisSlot(slot, object);
    return slot.proxy && reinterpret_cast<ProxyObject *>(object)->host.descriptor;
}

bool StoreThis(PyObject *instance, PyObject *value) {
    PyTypeObject *type = Py_TYPE(instance);
    ThisSlot &slot = SlotOf(type);
    if (slot.type != type || (slot.get && !SlotCurrent(slot, type))) FillThisSlot(slot, instance);
    if (slot.offset && slot.plainSet &&
        PyType_GetSlot(type, Py_tp_setattro) == reinterpret_cast<void *>(PyObject_GenericSetAttr)) {
        // an instance of a class whose "this" slot is known: store it in place
        PyObject **field = reinterpret_cast<PyObject **>(reinterpret_cast<char *>(instance) + slot.offset);
        PyObject *old = *field;
        Py_INCREF(value);
        *field = value;
        Py_XDECREF(old);
        return true;
    }
    if (PyObject_SetAttr(instance, ThisName(), value) != 0) return false;
    if (slot.type == type && slot.get && !slot.probed) {
        // the slot's place, found from what its descriptor now reads, as ReadThis finds it
        if (PyObject *stored = slot.get(slot.descriptor, instance, reinterpret_cast<PyObject *>(type))) {
            slot.offset = FindSlotOffset(type, instance, stored);
            slot.probed = true;
            Py_DECREF(stored);
        } else {
            PyErr_Clear();
        }
    }
    return true;
}

// A metaclass that declares `__hx_reports_changes__` promises to call the runtime back whenever an
// attribute of one of its classes is set or deleted: the registration gives it that callback as
// `__hx_class_changed__` and remembers its two methods, so the classes made by it (and by metaclasses
// derived from it that keep those methods) are trusted between changes.
void AdoptReportingMetaclass(PyObject *cls) {
    if (reportingSetter || !PyType_Check(cls)) return;
    PyObject *meta = reinterpret_cast<PyObject *>(Py_TYPE(cls));
    PyObject *marker = PyObject_GetAttrString(meta, "__hx_reports_changes__");
    int promised = marker ? PyObject_IsTrue(marker) : 0;
    Py_XDECREF(marker);
    static PyMethodDef definition = {"__hx_class_changed__", ClassChanged, METH_NOARGS,
                                     "marks what the runtime remembers of classes for a fresh check"};
    PyObject *callback = promised == 1 ? PyCFunction_NewEx(&definition, nullptr, nullptr) : nullptr;
    if (callback && PyObject_SetAttrString(meta, "__hx_class_changed__", callback) == 0) {
        reportingSetter = PyObject_GetAttrString(meta, "__setattr__");
        reportingDeleter = PyObject_GetAttrString(meta, "__delattr__");
        if (!reportingSetter || !reportingDeleter) {
            Py_CLEAR(reportingSetter);
            Py_CLEAR(reportingDeleter);
        }
    }
    Py_XDECREF(callback);
    PyErr_Clear();
}

}  // namespace hx
