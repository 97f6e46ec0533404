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

// Set once the interpreter has released the runtime at shut-down: owned objects that die after it
// cannot reach their destructors any more, which is no leak worth reporting.
extern bool runtimeReleased;

// --- wrapped-pointer objects ------------------------------------------------------------------
bool IsForeignSwigPyObject(PyObject *object);
inline bool IsSwigPyObject(PyObject *object) {
    return Py_TYPE(object) == swigPyObjectType || IsForeignSwigPyObject(object);
}
bool IsSwigPyPacked(PyObject *object);
PyObject *NewPlainObject(void *pointer, TypeDescriptor *descriptor, int own);
PyObject *NewPackedObject(const void *data, std::size_t size, TypeDescriptor *descriptor);
const char *ReadableName(const TypeDescriptor *descriptor);  // last '|' alternative

// --- registry and conversion ------------------------------------------------------------------
// Joins `table` to the family's shared runtime (creating the capsule when this module is first).
void InitTypeTable(TypeTable *table);
TypeDescriptor *TypeQuery(const char *name);
// How many modules' tables the family's runtime holds; it grows when a module joins.
std::size_t RuntimeTableCount();
SwigPyObject *FindWrappedObject(PyObject *object);  // borrowed: held by the instance
PyObject *FindWrappedReference(PyObject *object);   // the same, as a new reference
// 0 on success (address stored), -1 on failure. Never raises. When the host object was reached
// through "this" attributes and `keep` is given, a reference to it is stored there, so that a
// host object made on the fly (a "this" property) stays alive while its address is used.
int ConvertPointer(PyObject *object, void **address, TypeDescriptor *descriptor, int flags,
                   PyObject **keep = nullptr, SwigPyObject **matched = nullptr);
PyObject *NewPointerObject(void *address, TypeDescriptor *descriptor, int flags);

// Registration and instance initialisation entries of the method table.
PyObject *RegisterClass(TypeDescriptor *descriptor, PyObject *argument);
PyObject *SwigInit(PyObject *self, PyObject *args);

}  // namespace hx
