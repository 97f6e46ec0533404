// Wrapped-pointer objects, the registry of wrapped types and pointer conversion.
//
// The records below are shared with every module of the binding family through the runtime
// capsule, so their layout is part of the family's binary interface.
#pragma once
#include "runtime/python.h"

#include <cstddef>

namespace hx {

struct TypeDescriptor;
struct ClassBinding;

using CastFunction = void *(*)(void *address, int *newMemory);

struct CastEntry {
    TypeDescriptor *source;  // a type whose pointers are accepted
    CastFunction convert;    // address adjustment, or null for none
    CastEntry *next;
    CastEntry *prev;
};

struct TypeDescriptor {
    const char *mangledName;  // unique key, e.g. "_p_hxTDeviceInfo"
    const char *prettyName;   // readable names separated by '|', or null
    void *dynamicCast;        // always null here
    CastEntry *castList;      // accepted types; the first entry is the type itself
    ClassBinding *binding;    // set by registration
    int ownsBinding;
};

struct ClassBinding {
    PyObject *classObject;
    PyObject *newCallable;
    PyObject *newArguments;
    PyObject *destroyCallable;
    int destroyTakesTuple;
    int implicitConversion;
    PyTypeObject *nativeType;
};

struct TypeTable {
    TypeDescriptor **entries;         // resolved descriptors, sorted by mangled name, null-ended
    std::size_t count;
    TypeTable *nextTable;             // circular list of the family's tables
    TypeDescriptor **initialEntries;  // this module's own descriptors
    CastEntry **initialCasts;         // per descriptor, cast entries ending with a null source
    void *clientData;
};

// The host object carrying one native address.
struct SwigPyObject {
    PyObject_HEAD
    void *pointer;
    TypeDescriptor *descriptor;
    int own;
    PyObject *next;
};

struct SwigPyPacked {
    PyObject_HEAD
    void *data;
    TypeDescriptor *descriptor;
    std::size_t size;
};

// Flags of NewPointerObject.
enum : int { kOwn = 1, kBare = 2, kInPlace = 4 };
// Flags of ConvertPointer.
enum : int { kDisown = 1 };

// --- process-wide state of this module's copy of the runtime -----------------------------------
PyObject *ThisName();       // interned "this"
PyObject *ContainerName();  // interned "__swig_container"
PyTypeObject *SwigPyObjectType();
PyTypeObject *SwigPyPackedType();
extern PyTypeObject *swigPyObjectType;  // set once at start-up, for the inline test below

// Once the interpreter has released the runtime at shut-down, owned objects that die after it
// cannot reach their destructors any more, which is no leak worth reporting: ProcessState's
// runtimeReleased (runtime/process.h), one for the whole family.

// --- wrapped-pointer objects ------------------------------------------------------------------
bool IsForeignSwigPyObject(PyObject *object);
inline bool IsSwigPyObject(PyObject *object) {
    return Py_TYPE(object) == swigPyObjectType || IsForeignSwigPyObject(object);
}
bool IsSwigPyPacked(PyObject *object);
PyObject *NewPlainObject(void *pointer, TypeDescriptor *descriptor, int own);
PyObject *NewPackedObject(const void *data, std::size_t size, TypeDescriptor *descriptor);
const char *ReadableName(const TypeDescriptor *descriptor);  // last '|' alternative

// --- views and their anchors ------------------------------------------------------------------
// A view is a wrapped pointer into memory that something else owns: a container's element, a
// record's nested field, an iterator that another wrapped object owns. Right after it in its chain
// stands an anchor, a wrapped object of a private type that keeps that owner alive: it holds a
// resource pin (released with the anchor) and/or a strong reference to the owner's wrapped object.
// Anchors belong to their view, not to the chain a program sees: append() and a second _swiginit
// put objects after them, next() and repr skip them. A view never frees what it points into (a
// delete_ function only makes it forget its address), and a view whose owner was deleted
// converts to nothing.
struct AnchorHold {
    void (*release)(void *resource);  // run when the anchor goes, or null
    void *resource;
    PyObject *owner;  // strong reference to the owner's wrapped object, or null
};
// A new anchor adopting `hold` (the owner reference included); null with MemoryError set on failure
// (the hold is then released).
PyObject *NewAnchor(const AnchorHold &hold);
extern PyTypeObject *swigPyAnchorType;  // set with the wrapped-pointer type
inline bool IsAnchor(PyObject *object) { return Py_TYPE(object) == swigPyAnchorType; }
// Puts `anchor` (a new reference, consumed) right after `view` in its chain.
void AttachAnchor(SwigPyObject *view, PyObject *anchor);
inline bool IsView(const SwigPyObject *object) { return object->next && IsAnchor(object->next); }
// True while every owner a view depends on still carries its address.
bool ViewAlive(const SwigPyObject *view);
// The wrapped object that owns what `object` points at: the last owner of its views, or itself.
SwigPyObject *RootOwner(SwigPyObject *object);

// Objects of the interpreter's own value types (of exactly those types) never carry a native
// address: no conversion to a pointer needs to look at them.
inline bool IsPlainValue(PyObject *object) {
    PyTypeObject *type = Py_TYPE(object);
    return type == &PyLong_Type || type == &PyBool_Type || type == &PyFloat_Type || type == &PyUnicode_Type ||
           type == &PyBytes_Type || type == &PyTuple_Type || type == &PyList_Type || type == &PyDict_Type;
}

// --- registry and conversion ------------------------------------------------------------------
// Joins `table` to the family's shared runtime (creating the capsule when this module is first).
void InitTypeTable(TypeTable *table);
TypeDescriptor *TypeQuery(const char *name);
// How many modules' tables the family's runtime holds; it grows when a module joins.
std::size_t RuntimeTableCount();
SwigPyObject *FindWrappedObject(PyObject *object);  // borrowed: held by the instance
PyObject *FindWrappedReference(PyObject *object);   // the same, as a new reference
// 0 on success (address stored), -1 on failure. Never raises. An object whose address was
// forgotten (deleted explicitly) converts only with the disown flag, so that a second delete does
// nothing; a view whose owner was deleted does not convert. When the host object was reached
// through "this" attributes and `keep` is given, a reference to it is stored there, so that a
// host object made on the fly (a "this" property) stays alive while its address is used.
int ConvertPointer(PyObject *object, void **address, TypeDescriptor *descriptor, int flags,
                   PyObject **keep = nullptr, SwigPyObject **matched = nullptr);
PyObject *NewPointerObject(void *address, TypeDescriptor *descriptor, int flags);
// A view of `address`: a wrapped object owning nothing, with an anchor adopting `hold` right after
// it, wrapped as NewPointerObject wraps results. The instance also gets the attribute
// "__swig_container", the object whose memory it shows, when `container` is given. Null with an
// error set on failure (the hold is then released); None for a null address.
PyObject *NewViewObject(void *address, TypeDescriptor *descriptor, const AnchorHold &hold, PyObject *container);

// Registration and instance initialisation entries of the method table.
PyObject *RegisterClass(TypeDescriptor *descriptor, PyObject *argument);
PyObject *SwigInit(PyObject *self, PyObject *args);
// What an X_swiginit entry does: `object` becomes "this" of `self`, or is appended to the chain of
// the host object `self` already has. False with an error set on failure.
bool InitInstance(PyObject *self, PyObject *object);

}  // namespace hx
