// The "this" slot cache: how the runtime reads and stores "this" of proxy instances quickly.
//
// Reading "this" of a proxy instance is the hot step of most calls. When a class keeps "this" in
// a slot and uses the generic attribute lookup, the slot's descriptor is remembered per class
// and read directly (at the slot's offset in the instance, once found), which gives the same
// result as the full lookup in a fraction of the time.
//
// The invariant: a remembered entry answers for its type only while the type still reads "this"
// the way it did when the entry was filled, that is
//   - the type's metaclass reports every attribute set or deleted on its classes (the package's
//     proxy classes, hx.ProxyType) and no change has been reported since the entry was checked, or
//   - the type still has the generic attribute lookup and its "this" is still the remembered
//     member descriptor (checked on every use for any other class);
// otherwise the entry is filled again from the type. An entry holds references to its type and
// descriptor, so a remembered address is never another type's. Objects that cannot carry "this"
// at all (instances of built-in types whose attributes cannot change, without an instance
// dictionary and without "this" in their type) are remembered per type too, so that asking them
// costs no raised and cleared AttributeError. The cache is binding memory: it is read and
// written only with the interpreter lock held.
#pragma once
#include "runtime/python.h"

namespace hx {

// "this" of `object` as getattr gives it (new reference), or null: with an error set, or without
// one for an object that has none (one that cannot carry "this", or whose "this" slot is empty).
PyObject *ReadThis(PyObject *object);
// What the "this" slot of `object` holds (borrowed), when the cache knows where that slot lies and
// the class still reads "this" there; `object` itself when it is its own wrapped object; null
// otherwise (no error set). The hot step of conversions.
PyObject *KnownThis(PyObject *object);
// True when `object` is its own wrapped object (a record instance the binding made,
// runtime/proxy_object.h); remembers the answer's basis for its type, as KnownThis reads it.
bool CarriesItsOwnThis(PyObject *object);
// Sets "this" of `instance` to `value`, as setattr does; false with an error set on failure.
bool StoreThis(PyObject *instance, PyObject *value);
// Trusts the classes of a metaclass that promises to report their changes (registration).
void AdoptReportingMetaclass(PyObject *cls);

}  // namespace hx
