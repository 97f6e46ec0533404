// The native base of the proxy classes, and the record instances that are their own wrapped
// objects (the layouts are in runtime/registry.h).
//
// ProxyBaseType is the one native type beneath every proxy class: it gives instances the
// "this" and "__swig_container" slots and "thisown". A record class (hx.hxTRegisterEntry, ...)
// also derives from its record base (RecordBase), which holds the record's storage: the binding
// makes the class's instances as their own wrapped objects, each one Python object whose record
// lies inside it (a copy: iteration, pop, tuples, the constructor) or that shows memory something
// else owns (a view: an element taken by index, a nested field). Such an instance
//   - converts to its record's address directly, wherever a flat function takes that record;
//   - shows programs a face under "this" (registry.h), so `this`, `thisown`, `own()`, `disown()`,
//     `acquire()`, `append()`, `next()`, repr, == and int() of "this" behave as they always did;
//   - is made outside the collector's lists and tracked once it holds what may form a cycle: an
//     attribute set on it, its container, the record it shows. (Before 3.9 the native base
//     cannot hold the attribute dictionary, the Python class does, and instances are tracked from
//     the start.)
// A record class registered for its descriptor has its instances made this way; an instance made
// otherwise (by another module of the family, by a program that attaches "this" itself) is a
// classic proxy, as every instance of the other classes is.
//
// A class whose objects the class layer makes and copies itself (hx.hxCScriptValue) stands on an
// object base (ObjectBase) in the same way: its instances are their own wrapped objects too, but
// carry their object by address, owned (the constructor's, iteration's, a script's results) or
// shown in a container (an element taken by index), in place of a proxy holding a second wrapped
// object. An owned object goes with its instance through the kind's destroy function, or through
// the class's destroy function, which takes over where a call may still be using it.
#pragma once
#include "runtime/record_heap.h"
#include "runtime/registry.h"
#include "runtime/typing.h"

#include <cstddef>

namespace hx {

PyTypeObject *ProxyBaseType();  // made with the wrapped-pointer types
// Another module of the family that knows the base of the proxy classes (hx._native) converts their
// instances as the module that made it does.
void AdoptProxyBase(PyTypeObject *type);
bool IsProxyType(PyTypeObject *type);

// The native base of a record class: `size` bytes of storage for the record `descriptor` names,
// whose array fields `arrays` lists (records with arrays are registered, record_heap.h), and the
// class's initialiser `init` (its __init__). A new reference, or null with an error set.
PyObject *RecordBase(const char *name, TypeDescriptor *descriptor, std::size_t size, const ArrayRegion *arrays,
                     std::size_t arrayCount, initproc init);
// The native base of a class whose instances carry one object of the class layer of `descriptor`'s
// type by address: `destroy` deletes an owned one as `deleteEntry` (the C function of the X_delete
// function) does, `init` is the class's initialiser (its __init__, runtime/object_forms.h). A new
// reference, or null with an error set.
PyObject *ObjectBase(const char *name, TypeDescriptor *descriptor, void (*destroy)(void *object),
                     PyCFunction deleteEntry, initproc init);
// Registration: `cls` becomes the class whose instances hold `descriptor`'s records, when it
// derives from that record's base (otherwise results of that type are classic proxies).
void NoteRegisteredClass(TypeDescriptor *descriptor, PyObject *cls);

// The object's own wrapped pointer, when it is one (a record instance the binding made); null
// otherwise. Never raises.
SwigPyObject *OwnHost(PyObject *object);

// The common case of conversion, inline: the address of the record a record instance holds or
// shows, when the instance is of exactly `descriptor`'s type and depends on no owner that may
// have been deleted; null otherwise (ConvertPointer then decides). Never raises.
extern PyTypeObject *lastProxyType;  // the last type found to be a proxy class (IsProxyType)
inline void *RecordAddressOf(PyObject *object, const TypeDescriptor *descriptor) {
    PyTypeObject *type = Py_TYPE(object);
    if (type != lastProxyType && !IsProxyType(type)) return nullptr;
    auto *host = reinterpret_cast<SwigPyObject *>(object);
    if (host->descriptor != descriptor || reinterpret_cast<ElementObject *>(object)->hold.owner) return nullptr;
    if (host->next && IsAnchor(host->next)) return nullptr;
    return host->pointer;
}
inline ElementObject *AsElement(SwigPyObject *host) { return reinterpret_cast<ElementObject *>(host); }
// True when `host` is a record instance (its own wrapped object) rather than a plain wrapped pointer.
bool IsElementHost(const SwigPyObject *host);

// The record kind of `descriptor` (one made with RecordBase) whose records have `size` bytes (any
// size when 0), or null; for callers that make many instances of one kind.
struct RecordKind;
const RecordKind *RecordKindOf(const TypeDescriptor *descriptor, std::size_t size);
// Value form: a new instance of the class registered for the kind holding a copy of the kind's
// record at `record` (zero-filled when null), owned. `made` false (and null, no error) when the
// class registered for it is no record class: the caller then makes a classic proxy. Null with an
// error set when `made` and the instance could not be made.
PyObject *NewRecordObject(const RecordKind *kind, const void *record, bool &made);
// A view of `address` as one instance of the class registered for the kind (see NewViewObject),
// adopting `hold`; `made` false (null, no error, the hold untouched) when that class is no record
// class: the caller then makes a classic view. Null with an error set (the hold released) when
// `made` and the instance could not be made.
PyObject *NewRecordView(const RecordKind *kind, void *address, const AnchorHold &hold, PyObject *container,
                        bool &made);
// __init__ of a record class: the instance gets its own zero-filled record of the kind as its
// wrapped object (its address stored in `record`). 1 when done; 0 (nothing done) when `self` cannot
// hold one: not an instance of the record's base, or it has a wrapped object already; -1 with an
// error set on failure.
int InitRecordInPlace(PyObject *self, const RecordKind *kind, void **record);
// An object of the class layer made for `self`, an instance its class's initialiser is given
// (runtime/object_forms.h), with its type and how to delete it. As a result (with the lock held),
// the instance carries it, owned, as its own wrapped object; an instance that cannot (one with a
// wrapped object already, or no instance of the kind's base) gets a wrapped object owning it, as
// X_swiginit gives it. None, or null with an error set (the object deleted).
struct Carried {
    PyObject *self;
    void *object;
    TypeDescriptor *type;
    void (*destroy)(void *object);
    static constexpr Typing typing{"None"};
};
PyObject *ToPython(Carried carried);
// TypeError "X() takes no keyword arguments" for the class of `self`.
void RefuseKeywords(PyObject *self);
// Value form of an object kind: a new instance of the class registered for the kind, owning the
// object `owned` (adopted). `made` false (null, no error, `owned` not adopted) when that class is
// no class on the kind's base: the caller then makes a classic proxy. Null with an error set (and
// `owned` destroyed) when `made` and the instance could not be made.
PyObject *NewCarrierObject(const RecordKind *kind, void *owned, bool &made);

}  // namespace hx
