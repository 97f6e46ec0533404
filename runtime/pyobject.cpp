// SwigPyObject and SwigPyPacked: the host objects that carry native addresses into Python.
#include "runtime/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace hx {
namespace {

// From 3.8 on, instances of heap types hold a reference to their type.
bool InstancesReferenceType() {
    static const bool value = [] {
        int major = 0, minor = 0;
        std::sscanf(Py_GetVersion(), "%d.%d", &major, &minor);
        return major > 3 || (major == 3 && minor >= 8);
    }();
    return value;
}

void FreeHostObject(PyObject *object) {
    PyTypeObject *type = Py_TYPE(object);
    PyObject_Free(object);
    if (InstancesReferenceType()) Py_DECREF(reinterpret_cast<PyObject *>(type));
}

// --- recognition ----------------------------------------------------------------------------
// A type of another module of the family is accepted by name only when it also has the layout of
// a host object: not subclassable, no instance dictionary, an instance that holds the fields.
// Accepted foreign types are remembered (and kept alive) so the check runs once per type.
struct ForeignTypes {
    static constexpr int kSlots = 8;
    PyTypeObject *types[kSlots]{};
    int used = 0;
    bool contains(PyTypeObject *t) const {
        for (int i = 0; i < used; ++i)
            if (types[i] == t) return true;
        return false;
    }
    void add(PyTypeObject *t) {
        if (used == kSlots) return;  // still correct, only slower
        Py_INCREF(reinterpret_cast<PyObject *>(t));
        types[used++] = t;
    }
};
ForeignTypes foreignObjectTypes, foreignPackedTypes;

long TypeAttributeAsLong(PyTypeObject *type, const char *name) {
    PyObject *value = PyObject_GetAttrString(reinterpret_cast<PyObject *>(type), name);
    if (!value) {
        PyErr_Clear();
        return -1;
    }
    long result = PyLong_Check(value) ? PyLong_AsLong(value) : -1;
    Py_DECREF(value);
    if (result == -1 && PyErr_Occurred()) PyErr_Clear();
    return result;
}

bool HasLayoutOf(PyTypeObject *type, const char *name, std::size_t size, ForeignTypes &cache) {
    if (PyType_GetFlags(type) & Py_TPFLAGS_BASETYPE) return false;  // every Python class
    if (cache.contains(type)) return true;
    PyObject *typeName = PyObject_GetAttrString(reinterpret_cast<PyObject *>(type), "__name__");
    if (!typeName) {
        PyErr_Clear();
        return false;
    }
    bool sameName = PyUnicode_Check(typeName) && PyUnicode_CompareWithASCIIString(typeName, name) == 0;
    Py_DECREF(typeName);
    if (!sameName) return false;
    if (TypeAttributeAsLong(type, "__dictoffset__") != 0) return false;
    if (TypeAttributeAsLong(type, "__itemsize__") != 0) return false;
    long basic = TypeAttributeAsLong(type, "__basicsize__");
    if (basic < 0 || static_cast<std::size_t>(basic) < size) return false;
    cache.add(type);
    return true;
}

// --- SwigPyObject -----------------------------------------------------------------------------
SwigPyObject *AsObject(PyObject *o) { return reinterpret_cast<SwigPyObject *>(o); }

void ObjectDealloc(PyObject *self) {
    SwigPyObject *sobj = AsObject(self);
    PyObject *next = sobj->next;
    if (sobj->own == 1) {
        TypeDescriptor *type = sobj->descriptor;
        ClassBinding *binding = type ? type->binding : nullptr;
        PyObject *destroy = binding ? binding->destroyCallable : nullptr;
        if (destroy) {
            PyObject *errType, *errValue, *errTrace;
            PyErr_Fetch(&errType, &errValue, &errTrace);
            PyObject *result;
            if (binding->destroyTakesTuple) {
                PyObject *temporary = NewPlainObject(sobj->pointer, type, 0);
                result = temporary ? PyObject_CallFunctionObjArgs(destroy, temporary, nullptr) : nullptr;
                Py_XDECREF(temporary);
            } else {
                PyCFunction function = PyCFunction_GetFunction(destroy);
                PyObject *boundSelf = PyCFunction_GetSelf(destroy);
                result = function(boundSelf, self);
            }
            if (!result) PyErr_WriteUnraisable(destroy);
            PyErr_Restore(errType, errValue, errTrace);
            Py_XDECREF(result);
        } else if (!runtimeReleased) {
            std::printf("swig/python detected a memory leak of type '%s', no destructor found.\n",
                        type ? ReadableName(type) : "unknown");
            std::fflush(stdout);
        }
    }
    Py_XDECREF(next);
    FreeHostObject(self);
}

PyObject *ObjectRepr(PyObject *self) {
    SwigPyObject *sobj = AsObject(self);
    const char *name = sobj->descriptor ? ReadableName(sobj->descriptor) : "unknown";
    PyObject *repr = PyUnicode_FromFormat("<Swig Object of type '%s' at %p>", name, self);
    if (repr && sobj->next) {
        PyObject *rest = PyObject_Repr(sobj->next);
        PyObject *joined = rest ? PyUnicode_Concat(repr, rest) : nullptr;
        Py_XDECREF(rest);
        Py_DECREF(repr);
        repr = joined;
    }
    return repr;
}

PyObject *ObjectRichCompare(PyObject *a, PyObject *b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !IsSwigPyObject(a) || !IsSwigPyObject(b))
        Py_RETURN_NOTIMPLEMENTED;
    bool equal = AsObject(a)->pointer == AsObject(b)->pointer;
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

PyObject *ObjectInt(PyObject *self) { return PyLong_FromVoidPtr(AsObject(self)->pointer); }

PyObject *ObjectDisown(PyObject *self, PyObject *) {
    AsObject(self)->own = 0;
    Py_RETURN_NONE;
}

PyObject *ObjectAcquire(PyObject *self, PyObject *) {
    AsObject(self)->own = 1;
    Py_RETURN_NONE;
}

PyObject *ObjectOwn(PyObject *self, PyObject *args) {
    PyObject *value = nullptr;
    if (!PyArg_UnpackTuple(args, "own", 0, 1, &value)) return nullptr;
    PyObject *previous = PyBool_FromLong(AsObject(self)->own);
    if (value) {
        int truth = PyObject_IsTrue(value);
        if (truth < 0) {
            Py_DECREF(previous);
            return nullptr;
        }
        AsObject(self)->own = truth ? 1 : 0;
    }
    return previous;
}

// Appending an object whose chain leads back to this one would make the chain endless.
bool ChainReaches(PyObject *start, PyObject *target) {
    for (PyObject *o = start; o; o = AsObject(o)->next)
        if (o == target) return true;
    return false;
}

PyObject *ObjectAppend(PyObject *self, PyObject *next) {
    if (!IsSwigPyObject(next)) {
        PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
        return nullptr;
    }
    if (ChainReaches(next, self)) {
        PyErr_SetString(PyExc_ValueError, "Attempt to append a SwigPyObject that would form a cycle");
        return nullptr;
    }
    Py_INCREF(next);
    PyObject *old = AsObject(self)->next;
    AsObject(self)->next = next;
    Py_XDECREF(old);
    Py_RETURN_NONE;
}

PyObject *ObjectNext(PyObject *self, PyObject *) {
    PyObject *next = AsObject(self)->next;
    if (!next) Py_RETURN_NONE;
    Py_INCREF(next);
    return next;
}

PyMethodDef objectMethods[] = {
    {"disown", ObjectDisown, METH_NOARGS, "releases ownership of the pointer"},
    {"acquire", ObjectAcquire, METH_NOARGS, "acquires ownership of the pointer"},
    {"own", ObjectOwn, METH_VARARGS, "returns/sets ownership of the pointer"},
    {"append", ObjectAppend, METH_O, "appends another 'this' object"},
    {"next", ObjectNext, METH_NOARGS, "returns the next 'this' object"},
    {"__repr__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ObjectRepr)), METH_NOARGS,
     "returns object representation"},
    {nullptr, nullptr, 0, nullptr}};

PyTypeObject *CreateObjectType() {
    static char doc[] = "Swig object carries a C/C++ instance pointer";
    PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void *>(ObjectDealloc)},
                           {Py_tp_repr, reinterpret_cast<void *>(ObjectRepr)},
                           {Py_tp_richcompare, reinterpret_cast<void *>(ObjectRichCompare)},
                           {Py_tp_getattro, reinterpret_cast<void *>(PyObject_GenericGetAttr)},
                           {Py_nb_int, reinterpret_cast<void *>(ObjectInt)},
                           {Py_tp_methods, objectMethods},
                           {Py_tp_doc, doc},
                           {0, nullptr}};
    PyType_Spec spec = {"builtins.SwigPyObject", static_cast<int>(sizeof(SwigPyObject)), 0, Py_TPFLAGS_DEFAULT, slots};
    auto *type = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&spec));
    // The repr slot's wrapper hides the __repr__ method of the table; put the method back.
    PyMethodDef *repr = &objectMethods[5];
    if (PyObject *method = type ? PyDescr_NewMethod(type, repr) : nullptr) {
        PyObject_SetAttrString(reinterpret_cast<PyObject *>(type), "__repr__", method);
        Py_DECREF(method);
    }
    PyErr_Clear();
    return type;
}

// --- SwigPyPacked -----------------------------------------------------------------------------
SwigPyPacked *AsPacked(PyObject *o) { return reinterpret_cast<SwigPyPacked *>(o); }

// "_" followed by two lower-case hex digits per byte, or false when it does not fit `size`.
bool PackedHex(const SwigPyPacked *packed, char *buffer, std::size_t size) {
    if (2 * packed->size + 2 > size) return false;
    static const char digits[] = "0123456789abcdef";
    char *out = buffer;
    *out++ = '_';
    const unsigned char *bytes = static_cast<const unsigned char *>(packed->data);
    for (std::size_t i = 0; i < packed->size; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0xF];
    }
    *out = '\0';
    return true;
}

const char *MangledName(const SwigPyPacked *packed) {
    return packed->descriptor ? packed->descriptor->mangledName : "";
}

PyObject *PackedRepr(PyObject *self) {
    char buffer[1024];
    if (PackedHex(AsPacked(self), buffer, sizeof buffer))
        return PyUnicode_FromFormat("<Swig Packed at %s%s>", buffer, MangledName(AsPacked(self)));
    return PyUnicode_FromFormat("<Swig Packed %s>", MangledName(AsPacked(self)));
}

PyObject *PackedStr(PyObject *self) {
    char buffer[1024];
    if (PackedHex(AsPacked(self), buffer, sizeof buffer))
        return PyUnicode_FromFormat("%s%s", buffer, MangledName(AsPacked(self)));
    return PyUnicode_FromString(MangledName(AsPacked(self)));
}

void PackedDealloc(PyObject *self) {
    if (IsSwigPyPacked(self)) std::free(AsPacked(self)->data);
    FreeHostObject(self);
}

PyTypeObject *CreatePackedType() {
    static char doc[] = "Swig object carries a C/C++ instance pointer";
    PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void *>(PackedDealloc)},
                           {Py_tp_repr, reinterpret_cast<void *>(PackedRepr)},
                           {Py_tp_str, reinterpret_cast<void *>(PackedStr)},
                           {Py_tp_getattro, reinterpret_cast<void *>(PyObject_GenericGetAttr)},
                           {Py_tp_doc, doc},
                           {0, nullptr}};
    PyType_Spec spec = {"builtins.SwigPyPacked", static_cast<int>(sizeof(SwigPyPacked)), 0, Py_TPFLAGS_DEFAULT, slots};
    auto *type = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&spec));
    return type;
}

}  // namespace

PyTypeObject *swigPyObjectType = nullptr;

PyTypeObject *SwigPyObjectType() {
    static PyTypeObject *type = swigPyObjectType = CreateObjectType();
    return type;
}

PyTypeObject *SwigPyPackedType() {
    static PyTypeObject *type = CreatePackedType();
    return type;
}

bool IsForeignSwigPyObject(PyObject *object) {
    PyTypeObject *type = Py_TYPE(object);
    if (type == SwigPyObjectType()) return true;
    return HasLayoutOf(type, "SwigPyObject", sizeof(SwigPyObject), foreignObjectTypes);
}

bool IsSwigPyPacked(PyObject *object) {
    PyTypeObject *type = Py_TYPE(object);
    if (type == SwigPyPackedType()) return true;
    return HasLayoutOf(type, "SwigPyPacked", sizeof(SwigPyPacked), foreignPackedTypes);
}

PyObject *NewPlainObject(void *pointer, TypeDescriptor *descriptor, int own) {
    SwigPyObject *sobj = PyObject_New(SwigPyObject, SwigPyObjectType());
    if (!sobj) return nullptr;
    sobj->pointer = pointer;
    sobj->descriptor = descriptor;
    sobj->own = own;
    sobj->next = nullptr;
    return reinterpret_cast<PyObject *>(sobj);
}

PyObject *NewPackedObject(const void *data, std::size_t size, TypeDescriptor *descriptor) {
    SwigPyPacked *packed = PyObject_New(SwigPyPacked, SwigPyPackedType());
    if (!packed) return nullptr;
    packed->data = std::malloc(size ? size : 1);
    if (!packed->data) {
        packed->size = 0;
        Py_DECREF(reinterpret_cast<PyObject *>(packed));
        return PyErr_NoMemory();
    }
    if (size) std::memcpy(packed->data, data, size);
    packed->descriptor = descriptor;
    packed->size = size;
    return reinterpret_cast<PyObject *>(packed);
}

const char *ReadableName(const TypeDescriptor *descriptor) {
    const char *pretty = descriptor->prettyName;
    if (!pretty || !*pretty) return descriptor->mangledName;
    const char *last = std::strrchr(pretty, '|');
    return last ? last + 1 : pretty;
}

}  // namespace hx
