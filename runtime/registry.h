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

// What a view keeps alive (see "views and their anchors" below): a resource pin, released with
// the view, and/or a strong reference to the wrapped object that owns what the view shows.
struct AnchorHold {
    void (*release)(void *resource);  // run when the hold goes, or null
    void *resource;
    PyObject *owner;  // strong reference to the owner's wrapped object, or null
};

// --- proxy instances ----------------------------------------------------------------------------
// Every proxy class derives from one native type (ProxyBaseType, runtime/proxy_object.h) whose
// instances begin with the fields of a wrapped object. A classic instance leaves them empty and
// carries its wrapped object under "this" (`thisSlot`). An instance the binding makes of a record
// class fills them: it is its own wrapped object, its record lies inside it (a view's in the
// memory it shows), and no second object carries its address.
struct ProxyObject {
    SwigPyObject host;   // the instance's own wrapped pointer; no descriptor in a classic instance
    PyObject *thisSlot;  // "this" attached the classic way
    PyObject *container;  // "__swig_container"
    int untracked;       // made outside the collector's lists, tracked once it may be part of a cycle
    unsigned char namedMemory;  // a record instance's memory is registered with its array fields
    unsigned char hadFace;      // a face stood for the instance once: a call may reach it through one
};

// An instance of a record class: the record's storage follows the fields. An instance of a class
// whose objects the class layer makes (a script value) carries its object by address instead, and
// has no storage of its own.
struct ElementObject {
    ProxyObject proxy;
    PyObject *face;   // borrowed: the wrapped object programs see as "this", while one lives
    AnchorHold hold;  // a view's hold on what it shows
    PyObject *dict;   // attributes (where the native base holds them: 3.9 and later)
    PyObject *weaklist;
    alignas(double) unsigned char record[1];  // records hold ints, doubles and texts
};
inline constexpr std::size_t kRecordOffset = offsetof(ElementObject, record);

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
// Frees an object of a heap type whose deallocation is the runtime's (with `release`: PyObject_Free,
// PyObject_GC_Del), giving back the reference it holds to its type where instances hold one.
void FreeObjectOfType(PyObject *object, void (*release)(void *));
PyObject *NewPackedObject(const void *data, std::size_t size, TypeDescriptor *descriptor);
const char *ReadableName(const TypeDescriptor *descriptor);  // last '|' alternative
// `next` (a wrapped object) appended to the chain of `sobj`, as append() does; false with the error
// set when it is no wrapped object or would close a cycle.
bool AppendToChain(SwigPyObject *sobj, PyObject *next);
// Releases the rest of a chain (a reference to `next`, consumed), with no recursion.
void ReleaseChain(PyObject *next);
// Destroys what the owned wrapped object `sobj` carries through its class's destroy function, which
// receives `self`, or reports the leak when the class has none.
void DestroyCarried(SwigPyObject *sobj, PyObject *self);
void ReleaseHold(AnchorHold &hold);  // runs the release and drops the owner, leaving the hold empty

// --- faces ----------------------------------------------------------------------------------------
// A record instance that is its own wrapped object shows programs a face under "this": a wrapped
// object of the SwigPyObject type that stands for the instance (its address, ownership and chain
// are the instance's; repr, comparisons and int() read them), made when "this" is asked for and
// kept while it lives. A face holds its instance alive; the instance knows its face without
// holding it.
extern TypeDescriptor faceType;  // the descriptor of this module's faces
bool IsForeignFace(const SwigPyObject *object);  // a face made by another module of the family
inline bool IsFace(const SwigPyObject *object) {
    if (object->descriptor == &faceType) return true;
    return Py_TYPE(object) != swigPyObjectType && IsForeignFace(object);
}
// What `object` (a wrapped object, possibly a face) stands for: the instance of a face, else itself.
inline SwigPyObject *Resolve(PyObject *object) {
    auto *s = reinterpret_cast<SwigPyObject *>(object);
    return IsFace(s) ? static_cast<SwigPyObject *>(s->pointer) : s;
}
// The face of an instance that is its own wrapped object (a new reference), or null with an error.
PyObject *FaceOf(PyObject *instance);

// --- views and their anchors ------------------------------------------------------------------
// A view is a wrapped pointer into memory that something else owns: a container's element, a
// record's nested field, an iterator that another wrapped object owns. Right after it in its chain
// stands an anchor, a wrapped object of a private type that keeps that owner alive: it holds a
// resource pin (released with the anchor) and/or a strong reference to the owner's wrapped object.
// Anchors belong to their view, not to the chain a program sees: append() and a second _swiginit
// put objects after them, next() and repr skip them. A view never frees what it points into (a
// delete_ function only makes it forget its address), and a view whose owner was deleted
// converts to nothing. A record instance that is its own wrapped object (ElementObject) keeps its
// hold itself, in place of an anchor.
// A new anchor adopting `hold` (the owner reference included); null with MemoryError set on failure
// (the hold is then released).
PyObject *NewAnchor(const AnchorHold &hold);
extern PyTypeObject *swigPyAnchorType;  // set with the wrapped-pointer type
inline bool IsAnchor(PyObject *object) { return Py_TYPE(object) == swigPyAnchorType; }
// Puts `anchor` (a new reference, consumed) right after `view` in its chain.
void AttachAnchor(SwigPyObject *view, PyObject *anchor);
bool IsView(const SwigPyObject *object);
// True when a delete_ of `object` only makes it forget its address: a view, or a record instance
// whose record lies inside it (freed with the instance).
bool CarriesNothingToFree(const SwigPyObject *object);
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
