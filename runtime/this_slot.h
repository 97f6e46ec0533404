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
#include "runtime/registry.h"

#include <cstddef>
#include <cstdint>

namespace hx {

// What is remembered of one type (the table is read inline by KnownThis, the hot step).
struct ThisSlot {
    PyTypeObject *type = nullptr;
    PyObject *descriptor = nullptr;
    descrgetfunc get = nullptr;
    Py_ssize_t offset = 0;  // where the slot lies in an instance, when known; 0 when not
    bool probed = false;    // the offset was looked for (on the first instance with a "this")
    bool plainSet = false;  // the class stores attributes the generic way
    bool none = false;      // instances never carry "this"
    bool reported = false;  // the class's metaclass reports its changes
    bool stale = false;     // a reporting class changed since the slot was last checked
    bool proxy = false;     // a proxy class: an instance may be its own wrapped object
};
inline constexpr std::size_t kThisSlots = 128;
extern ThisSlot thisSlots[kThisSlots];

// Each type has two places it may be remembered in, so that classes used together (a container,
// its elements, its iterator) do not keep evicting each other: the first place, or the second when
// the first holds another type. A miss is filled into the first place when it is empty, else into
// the second.
inline ThisSlot &SlotOf(PyTypeObject *type) {
    auto key = reinterpret_cast<std::uintptr_t>(type);
    ThisSlot &first = thisSlots[(key >> 5) % kThisSlots];
    if (first.type == type) return first;
    ThisSlot &second = thisSlots[((key >> 5) * 0x9E3779B97F4A7C15ull >> 32) % kThisSlots];
    if (second.type == type || first.type) return second;
    return first;
}
// True while `type` still reads "this" through the remembered slot descriptor.
bool SlotCurrent(ThisSlot &slot, PyTypeObject *type);

// "this" of `object` as getattr gives it (new reference), or null: with an error set, or without
// one for an object that has none (one that cannot carry "this", or whose "this" slot is empty).
PyObject *ReadThis(PyObject *object);
// What the "this" slot of `object` holds (borrowed), when the cache knows where that slot lies and
// the class still reads "this" there; `object` itself when it is its own wrapped object; null
// otherwise (no error set). The hot step of conversions.
inline PyObject *KnownThis(PyObject *object) {
    PyTypeObject *type = Py_TYPE(object);
    ThisSlot &slot = SlotOf(type);
    if (slot.type != type) return nullptr;
    if (slot.proxy && reinterpret_cast<ProxyObject *>(object)->host.descriptor) return object;
    if (!slot.offset) return nullptr;
    PyObject *value = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(object) + slot.offset);
    return value && ((slot.reported && !slot.stale) || SlotCurrent(slot, type)) ? value : nullptr;
}
// The common cases of pointer conversion, inline: `object` is a wrapped object of this module's
// type, a record instance that is its own wrapped object, or an instance of a proxy class that
// reports its changes whose "this" slot holds a wrapped object of this module's type; that wrapped
// object is of exactly `type`, carries its address, stands alone in its chain and depends on no
// owner (so it is no view). It is returned (borrowed: the argument or the instance holds it); null
// when ConvertPointer has to decide, which gives the same answer for every object accepted here.
[[gnu::always_inline]] inline SwigPyObject *KnownHost(PyObject *object, const TypeDescriptor *type) {
    auto *host = reinterpret_cast<SwigPyObject *>(object);
    PyTypeObject *objectType = Py_TYPE(object);
    if (objectType != swigPyObjectType) {
        const ThisSlot &slot = SlotOf(objectType);
        if (slot.type != objectType) return nullptr;
        if (slot.proxy && host->descriptor) {
            const AnchorHold &hold = reinterpret_cast<ElementObject *>(object)->hold;
            if (hold.owner || hold.release) return nullptr;
        } else {
            if (!slot.offset || !slot.reported || slot.stale) return nullptr;
            PyObject *value = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(object) + slot.offset);
            if (!value || Py_TYPE(value) != swigPyObjectType) return nullptr;
            host = reinterpret_cast<SwigPyObject *>(value);
        }
    }
    return host->descriptor == type && host->pointer && !host->next ? host : nullptr;
}
// True when `object` is its own wrapped object (a record instance the binding made,
// runtime/proxy_object.h); remembers the answer's basis for its type, as KnownThis reads it.
bool CarriesItsOwnThis(PyObject *object);
// Sets "this" of `instance` to `value`, as setattr does; false with an error set on failure.
bool StoreThis(PyObject *instance, PyObject *value);
// Trusts the classes of a metaclass that promises to report their changes (registration).
void AdoptReportingMetaclass(PyObject *cls);

}  // namespace hx
