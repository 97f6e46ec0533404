// SwigPyObject and SwigPyPacked: the host objects that carry native addresses into Python.
#include "runtime/registry.h"

#include "runtime/hot.h"
#include "runtime/proxy_object.h"
#include "runtime/process.h"
#include "runtime/references.h"
#include "runtime/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace hx {
namespace {

void FreeHostObject(PyObject *object) { FreeObjectOfType(object, PyObject_Free); }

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
// Accepted types, and types refused once whose name cannot change (static types: bool, None's
// type, slices, ...), so that a conversion meeting their objects does not read their name again.
struct TypeVerdicts {
    ForeignTypes accepted, refused;
};
TypeVerdicts foreignObjectTypes, foreignPackedTypes;

long TypeAttributeAsLong(PyTypeObject *type, const char *name) {
    OwnedRef value(PyObject_GetAttrString(reinterpret_cast<PyObject *>(type), name));
    if (!value) {
        PyErr_Clear();
        return -1;
    }
    long result = PyLong_Check(value.get()) ? PyLong_AsLong(value.get()) : -1;
    value.reset();
    if (result == -1 && PyErr_Occurred()) PyErr_Clear();
    return result;
}

bool HasLayoutOf(PyTypeObject *type, const char *name, std::size_t size, TypeVerdicts &verdicts) {
    unsigned long flags = PyType_GetFlags(type);
    if (flags & Py_TPFLAGS_BASETYPE) return false;  // every Python class
    if (verdicts.accepted.contains(type)) return true;
    if (verdicts.refused.contains(type)) return false;
    OwnedRef typeName(PyObject_GetAttrString(reinterpret_cast<PyObject *>(type), "__name__"));
    if (!typeName) {
        PyErr_Clear();
        return false;
    }
    bool sameName = PyUnicode_Check(typeName.get()) && PyUnicode_CompareWithASCIIString(typeName.get(), name) == 0;
    typeName.reset();
    if (!sameName) {
        if (!(flags & Py_TPFLAGS_HEAPTYPE)) verdicts.refused.add(type);
        return false;
    }
    if (TypeAttributeAsLong(type, "__dictoffset__") != 0) return false;
    if (TypeAttributeAsLong(type, "__itemsize__") != 0) return false;
    long basic = TypeAttributeAsLong(type, "__basicsize__");
    if (basic < 0 || static_cast<std::size_t>(basic) < size) return false;
    verdicts.accepted.add(type);
    return true;
}

// --- SwigPyObject -----------------------------------------------------------------------------
SwigPyObject *AsObject(PyObject *o) { return reinterpret_cast<SwigPyObject *>(o); }

// --- faces ------------------------------------------------------------------------------------
constexpr const char *kFaceName = "_p_hx__Face";
}  // namespace

void FreeObjectOfType(PyObject *object, void (*release)(void *)) {
    // From 3.8 on, instances of heap types hold a reference to their type.
    static const bool referencesType = InterpreterAtLeast(3, 8);
    PyTypeObject *type = Py_TYPE(object);
    release(object);
    if (referencesType) Py_DECREF(reinterpret_cast<PyObject *>(type));
}

TypeDescriptor faceType = {kFaceName, "hx::Face *", nullptr, nullptr, nullptr, 0};

bool IsForeignFace(const SwigPyObject *object) {
    const TypeDescriptor *d = object->descriptor;
    return d && d->mangledName && std::strcmp(d->mangledName, kFaceName) == 0;
}

PyObject *FaceOf(PyObject *instance) {
    ElementObject *element = AsElement(reinterpret_cast<SwigPyObject *>(instance));
    if (element->face) {
        Py_INCREF(element->face);
        return element->face;
    }
    PyObject *face = NewPlainObject(instance, &faceType, 0);
    if (!face) return nullptr;
    Py_INCREF(instance);
    element->face = face;
    element->proxy.hadFace = 1;
    return face;
}

namespace {

// --- anchors ----------------------------------------------------------------------------------
// An anchor has the layout of every member of a chain (a wrapped object of a type no conversion
// asks for, whose address is its hold), with the hold right behind it.
TypeDescriptor anchorType = {"_p_hx__Anchor", "hx::Anchor *", nullptr, nullptr, nullptr, 0};

struct Anchor {
    SwigPyObject object;
    AnchorHold hold;
};

void ReleaseAnchor(SwigPyObject *anchor) {
    auto *hold = static_cast<AnchorHold *>(anchor->pointer);
    anchor->pointer = nullptr;
    if (hold) ReleaseHold(*hold);
}

// The last anchor of the run right after `object` (or `object` itself): where a program's chain
// continues.
SwigPyObject *ChainTail(SwigPyObject *object) {
    while (object->next && IsAnchor(object->next)) object = reinterpret_cast<SwigPyObject *>(object->next);
    return object;
}

// The first object after `object` that is no anchor, or null.
PyObject *VisibleNext(SwigPyObject *object) { return ChainTail(object)->next; }

// Appending an object whose chain leads back to this one would make the chain endless.
bool ChainReaches(PyObject *start, SwigPyObject *target) {
    for (PyObject *o = start; o; o = Resolve(o)->next)
        if (Resolve(o) == target) return true;
    return false;
}

// Releasing a chain: the objects behind the first are released one after another, never from inside
// the release of the one before, so a chain of any length needs no more stack than one object.
thread_local bool releasingChain = false;
thread_local std::vector<PyObject *> *chainsToRelease = nullptr;

void AnchorDealloc(PyObject *self) {
    SwigPyObject *anchor = AsObject(self);
    PyObject *next = anchor->next;
    anchor->next = nullptr;
    ReleaseAnchor(anchor);
    FreeHostObject(self);
    if (next) ReleaseChain(next);
}

}  // namespace

// The appended object replaces what follows this one, except the anchors of a view, which stay.
bool AppendToChain(SwigPyObject *sobj, PyObject *next) {
    if (!IsSwigPyObject(next)) {
        PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
        return false;
    }
    if (ChainReaches(next, sobj)) {
        PyErr_SetString(PyExc_ValueError, "Attempt to append a SwigPyObject that would form a cycle");
        return false;
    }
    SwigPyObject *tail = ChainTail(sobj);
    Py_INCREF(next);
    PyObject *old = tail->next;
    tail->next = next;
    if (old) ReleaseChain(old);
    return true;
}

void DestroyCarried(SwigPyObject *sobj, PyObject *self) {
    TypeDescriptor *type = sobj->descriptor;
    ClassBinding *binding = type ? type->binding : nullptr;
    PyObject *destroy = binding ? binding->destroyCallable : nullptr;
    if (destroy) {
        // An exception being raised while the object goes is kept aside for the destroy call.
        ErrorKeptAside pending;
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
        pending.Restore();
        Py_XDECREF(result);
    } else if (!Process().runtimeReleased) {
        std::printf("swig/python detected a memory leak of type '%s', no destructor found.\n",
                    type ? ReadableName(type) : "unknown");
        std::fflush(stdout);
    }
}

void ReleaseChain(PyObject *next) {
    if (!AsObject(next)->next) {  // the end of a chain releases nothing after it
        Py_DECREF(next);
        return;
    }
    if (releasingChain) {
        if (!chainsToRelease) chainsToRelease = new std::vector<PyObject *>;
        chainsToRelease->push_back(next);  // released by the outer loop below
        return;
    }
    releasingChain = true;
    Py_DECREF(next);
    while (chainsToRelease && !chainsToRelease->empty()) {
        PyObject *o = chainsToRelease->back();
        chainsToRelease->pop_back();
        Py_DECREF(o);
    }
    releasingChain = false;
}

void ReleaseHold(AnchorHold &hold) {
    void (*release)(void *) = std::exchange(hold.release, nullptr);
    if (release) release(hold.resource);
    hold.resource = nullptr;
    Py_CLEAR(hold.owner);
}

namespace {

// A face gives back its instance (which forgets it) and owns nothing itself.
void ReleaseFace(SwigPyObject *face) {
    auto *instance = static_cast<PyObject *>(face->pointer);
    face->pointer = nullptr;
    if (!instance) return;
    ElementObject *element = AsElement(reinterpret_cast<SwigPyObject *>(instance));
    if (element->face == reinterpret_cast<PyObject *>(face)) element->face = nullptr;
    Py_DECREF(instance);
}

void ObjectDealloc(PyObject *self) {
    SwigPyObject *sobj = AsObject(self);
    PyObject *next = sobj->next;
    sobj->next = nullptr;
    if (sobj->descriptor == &faceType) {
        ReleaseFace(sobj);
    } else if (sobj->own == 1 && sobj->pointer) {
        // The destroy function may look at the chain (a view is never freed): give it back.
        sobj->next = next;
        DestroyCarried(sobj, self);
        next = sobj->next;
        sobj->next = nullptr;
    }
    FreeHostObject(self);
    if (next) ReleaseChain(next);
}

// The text of one wrapped object; a record instance that is its own wrapped object shows its own
// address, as its face does.
PyObject *OneRepr(SwigPyObject *sobj) {
    const char *name = sobj->descriptor ? ReadableName(sobj->descriptor) : "unknown";
    return PyUnicode_FromFormat("<Swig Object of type '%s' at %p>", name, static_cast<void *>(sobj));
}

// The chain's texts back to back, anchors left out; a loop, so any length of chain works.
PyObject *ObjectRepr(PyObject *self) {
    OwnedRef parts(PyList_New(0));
    if (!parts) return nullptr;
    for (PyObject *o = self; o && IsSwigPyObject(o); o = VisibleNext(Resolve(o))) {
        OwnedRef one(OneRepr(Resolve(o)));
        if (!one || PyList_Append(parts.get(), one.get()) != 0) return nullptr;
    }
    OwnedRef empty(PyUnicode_FromString(""));
    return empty ? PyUnicode_Join(empty.get(), parts.get()) : nullptr;
}

PyObject *ObjectRichCompare(PyObject *a, PyObject *b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !IsSwigPyObject(a) || !IsSwigPyObject(b))
        Py_RETURN_NOTIMPLEMENTED;
    bool equal = Resolve(a)->pointer == Resolve(b)->pointer;
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

PyObject *ObjectInt(PyObject *self) { return PyLong_FromVoidPtr(Resolve(self)->pointer); }

PyObject *ObjectDisown(PyObject *self, PyObject *) {
    Resolve(self)->own = 0;
    Py_RETURN_NONE;
}

PyObject *ObjectAcquire(PyObject *self, PyObject *) {
    Resolve(self)->own = 1;
    Py_RETURN_NONE;
}

PyObject *ObjectOwn(PyObject *self, PyObject *args) {
    PyObject *value = nullptr;
    if (!PyArg_UnpackTuple(args, "own", 0, 1, &value)) return nullptr;
    SwigPyObject *sobj = Resolve(self);
    PyObject *previous = PyBool_FromLong(sobj->own);
    if (value) {
        int truth = PyObject_IsTrue(value);
        if (truth < 0) {
            Py_DECREF(previous);
            return nullptr;
        }
        sobj->own = truth ? 1 : 0;
    }
    return previous;
}

PyObject *ObjectAppend(PyObject *self, PyObject *next) {
    if (!AppendToChain(Resolve(self), next)) return nullptr;
    Py_RETURN_NONE;
}

PyObject *ObjectNext(PyObject *self, PyObject *) {
    PyObject *next = VisibleNext(Resolve(self));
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

PyTypeObject *CreateAnchorType() {
    PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void *>(AnchorDealloc)}, {0, nullptr}};
    PyType_Spec spec = {"builtins.SwigPyAnchor", static_cast<int>(sizeof(Anchor)), 0, Py_TPFLAGS_DEFAULT, slots};
    auto *type = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&spec));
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

HX_READ_BY_EVERY_CALL PyTypeObject *swigPyObjectType = nullptr;
PyTypeObject *swigPyAnchorType = nullptr;

PyTypeObject *SwigPyObjectType() {
    static PyTypeObject *type = [] {
        swigPyAnchorType = CreateAnchorType();
        return swigPyObjectType = CreateObjectType();
    }();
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

PyObject *NewAnchor(const AnchorHold &hold) {
    Anchor *anchor = swigPyAnchorType ? PyObject_New(Anchor, swigPyAnchorType) : nullptr;
    if (!anchor) {
        if (hold.release) hold.release(hold.resource);
        Py_XDECREF(hold.owner);
        if (!PyErr_Occurred()) PyErr_NoMemory();
        return nullptr;
    }
    anchor->hold = hold;
    anchor->object.pointer = &anchor->hold;
    anchor->object.descriptor = &anchorType;
    anchor->object.own = 0;
    anchor->object.next = nullptr;
    return reinterpret_cast<PyObject *>(anchor);
}

void AttachAnchor(SwigPyObject *view, PyObject *anchor) {
    AsObject(anchor)->next = view->next;
    view->next = anchor;
}

namespace {
// The owner the anchors right after `object` name (the last one, when several do), or the one a
// record instance holds itself, or null.
SwigPyObject *AnchorOwner(const SwigPyObject *object) {
    PyObject *owner = nullptr;
    for (PyObject *n = object->next; n && IsAnchor(n); n = AsObject(n)->next)
        if (auto *hold = static_cast<AnchorHold *>(AsObject(n)->pointer); hold && hold->owner) owner = hold->owner;
    if (!owner && IsElementHost(object)) owner = AsElement(const_cast<SwigPyObject *>(object))->hold.owner;
    return owner ? Resolve(owner) : nullptr;
}
// Owners of owners: ownership that moved on (an iterator's in-place operators) makes a short
// line of them. A line longer than this is refused rather than walked.
constexpr int kMostOwners = 1 << 16;
}  // namespace

bool IsView(const SwigPyObject *object) {
    if (object->next && IsAnchor(object->next)) return true;
    if (!IsElementHost(object)) return false;
    const AnchorHold &hold = AsElement(const_cast<SwigPyObject *>(object))->hold;
    return hold.release || hold.owner;
}

bool CarriesNothingToFree(const SwigPyObject *object) {
    if (IsView(object)) return true;
    return IsElementHost(object) && object->pointer == AsElement(const_cast<SwigPyObject *>(object))->record;
}

bool ViewAlive(const SwigPyObject *view) {
    const SwigPyObject *current = view;
    for (int depth = 0; depth < kMostOwners; ++depth) {
        if (!current->pointer) return false;
        const SwigPyObject *owner = AnchorOwner(current);
        if (!owner) return true;
        current = owner;
    }
    return false;
}

SwigPyObject *RootOwner(SwigPyObject *object) {
    for (int depth = 0; depth < kMostOwners; ++depth) {
        SwigPyObject *owner = AnchorOwner(object);
        if (!owner) return object;
        object = owner;
    }
    return object;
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
