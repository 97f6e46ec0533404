// The native base of the proxy classes and the record instances that are their own wrapped
// objects (see proxy_object.h).
#include "runtime/proxy_object.h"

#include "runtime/references.h"
#include "runtime/version.h"

#include <structmember.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace hx {
namespace {

// The attribute cache flag is part of the default flags before 3.10, whose class creation counts
// on it in every base of a class with a metaclass of its own; later headers leave it out.
constexpr unsigned long kBaseFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VERSION_TAG;

PyTypeObject *proxyBase = nullptr;

ProxyObject *AsProxy(PyObject *o) { return reinterpret_cast<ProxyObject *>(o); }
ElementObject *AsElementObject(PyObject *o) { return reinterpret_cast<ElementObject *>(o); }

// From 3.9 on a native base can hold the attribute dictionary and the weak references itself, and
// its setattr sees the attributes set: record instances are then made outside the collector's
// lists and tracked once they hold something. Before, the Python class holds the dictionary.
bool NativeAttributes() {
    static const bool value = InterpreterAtLeast(3, 9);
    return value;
}

// Whether every attribute set reaches the base's setattr: an interpreter that lets
// object.__setattr__ pass it by (3.13 does; 3.9 to 3.12 refuse it) could give an instance made
// outside the collector's lists a dictionary it is not told of. Told once, by trying it on an
// instance of the first record class registered; where it passes, instances are tracked from the
// start.
enum class SetattrSeen { Unknown, Always, NotAlways };
SetattrSeen setattrSeen = SetattrSeen::Unknown;

void ProbeSetattr(PyTypeObject *cls) {
    if (setattrSeen != SetattrSeen::Unknown || !NativeAttributes()) return;
    OwnedRef instance(PyType_GenericAlloc(cls, 0));  // tracked, with no record: freed as it is
    OwnedRef generic(PyObject_GetAttrString(reinterpret_cast<PyObject *>(&PyBaseObject_Type), "__setattr__"));
    OwnedRef done(instance && generic ? PyObject_CallFunction(generic.get(), "Osi", instance.get(), "_hx_probe", 0)
                                      : nullptr);
    PyErr_Clear();
    setattrSeen = instance && generic && !done ? SetattrSeen::Always : SetattrSeen::NotAlways;
}

bool UntrackedInstances() { return NativeAttributes() && setattrSeen == SetattrSeen::Always; }

// The base's deallocation gives the instance's reference to its type back (before 3.8 the
// deallocation of the Python class does).
void FreeInstance(PyObject *self) { FreeObjectOfType(self, PyObject_GC_Del); }

PyObject *TypeName(PyObject *self) {
    return PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(self)), "__name__");
}

PyObject *NoThis(PyObject *self) {
    OwnedRef name(TypeName(self));
    if (name) PyErr_Format(PyExc_AttributeError, "'%U' object has no attribute 'this'", name.get());
    return nullptr;
}

// --- "thisown", for every proxy ---------------------------------------------------------------
// The ownership flag of the wrapped object the proxy carries; a "this" that is no wrapped object
// is asked for own() as Python would ask it.
PyObject *GetThisOwn(PyObject *self, void *) {
    if (SwigPyObject *host = FindWrappedObject(self))
        return PyBool_FromLong(Resolve(reinterpret_cast<PyObject *>(host))->own);
    OwnedRef other(PyObject_GetAttr(self, ThisName()));
    return other ? PyObject_CallMethod(other.get(), "own", nullptr) : nullptr;
}

int SetThisOwn(PyObject *self, PyObject *value, void *) {
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "thisown cannot be deleted");
        return -1;
    }
    int truth = PyObject_IsTrue(value);
    if (truth < 0) return -1;
    if (SwigPyObject *host = FindWrappedObject(self)) {
        Resolve(reinterpret_cast<PyObject *>(host))->own = truth ? 1 : 0;
        return 0;
    }
    OwnedRef other(PyObject_GetAttr(self, ThisName()));
    OwnedRef done(other ? PyObject_CallMethod(other.get(), "own", "O", truth ? Py_True : Py_False) : nullptr);
    return done ? 0 : -1;
}

char thisOwnDoc[] = "True when releasing this object destroys the native object.";
PyGetSetDef proxyGetSets[] = {{"thisown", GetThisOwn, SetThisOwn, thisOwnDoc, nullptr},
                              {nullptr, nullptr, nullptr, nullptr, nullptr}};

char thisDoc[] = "the wrapped object that carries the native object";
char containerDoc[] = "the object whose memory a view shows, kept alive by it";
PyMemberDef proxyMembers[] = {
    {const_cast<char *>("this"), T_OBJECT_EX, offsetof(ProxyObject, thisSlot), 0, thisDoc},
    {const_cast<char *>("__swig_container"), T_OBJECT_EX, offsetof(ProxyObject, container), 0, containerDoc},
    {nullptr, 0, 0, 0, nullptr}};

// --- the classic proxy ------------------------------------------------------------------------
int ProxyTraverse(PyObject *self, visitproc visit, void *arg) {
    ProxyObject *p = AsProxy(self);
    Py_VISIT(p->thisSlot);
    Py_VISIT(p->container);
    return 0;
}

int ProxyClear(PyObject *self) {
    ProxyObject *p = AsProxy(self);
    Py_CLEAR(p->thisSlot);
    Py_CLEAR(p->container);
    return 0;
}

void ProxyDealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    ProxyClear(self);
    FreeInstance(self);
}

PyTypeObject *CreateProxyBase() {
    static char doc[] = "The native base of every proxy class: the \"this\" and \"__swig_container\" slots.";
    PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void *>(ProxyDealloc)},
                           {Py_tp_traverse, reinterpret_cast<void *>(ProxyTraverse)},
                           {Py_tp_clear, reinterpret_cast<void *>(ProxyClear)},
                           {Py_tp_members, proxyMembers},
                           {Py_tp_getset, proxyGetSets},
                           {Py_tp_doc, doc},
                           {0, nullptr}};
    PyType_Spec spec = {"hx.ProxyBase", static_cast<int>(sizeof(ProxyObject)), 0, kBaseFlags, slots};
    return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&spec));
}

}  // namespace

// --- record kinds -------------------------------------------------------------------------------
struct RecordKind {
    TypeDescriptor *descriptor;
    PyTypeObject *base;
    std::size_t size;
    const ArrayRegion *arrays;
    std::size_t arrayCount;
    void (*destroy)(void *object);  // an object kind's: deletes an object an instance owns; null for records
    PyCFunction deleteEntry;        // and its X_delete function, which `destroy` stands for
    PyObject *registered;  // the class registered for the descriptor, when it derives from `base`
    bool directDestroy;    // the registered class's destroy function is that X_delete function
};

namespace {
constexpr std::size_t kMostKinds = 16;
RecordKind kinds[kMostKinds];
std::size_t kindCount = 0;

RecordKind *KindOf(const TypeDescriptor *descriptor) {
    static RecordKind *last = nullptr;  // constructors and conversions meet one kind over and over
    if (last && last->descriptor == descriptor) return last;
    for (std::size_t i = 0; i < kindCount; ++i)
        if (kinds[i].descriptor == descriptor) return last = &kinds[i];
    return nullptr;
}

// --- record instances -----------------------------------------------------------------------
// Tracks an instance made outside the collector's lists once it holds a reference that may be part
// of a cycle: an attribute, a classic "this", its container, its owner. (A chain holds wrapped
// objects only, which the collector does not see.)
void TrackIfHolding(ElementObject *e) {
    ProxyObject &p = e->proxy;
    if (!p.untracked) return;
    if (!(e->dict || p.container || p.thisSlot || e->hold.owner)) return;
    p.untracked = 0;
    PyObject_GC_Track(reinterpret_cast<PyObject *>(e));
}

// A new instance of `type` (a class deriving from a record base), with no wrapped object yet and
// its record's storage left as it is. Instances of the registered class itself (which adds nothing
// to the base) are made outside the collector's lists where the base sees every attribute set;
// every other is made as Python makes instances.
PyObject *AllocateInstance(PyTypeObject *type, bool registered) {
    if (!registered || !UntrackedInstances()) return PyType_GenericAlloc(type, 0);
    PyObject *self = _PyObject_GC_New(type);  // not tracked; the type referenced (3.8 and later)
    if (!self) return nullptr;
    ElementObject *e = AsElementObject(self);
    e->proxy.host.pointer = nullptr;
    e->proxy.host.descriptor = nullptr;
    e->proxy.host.own = 0;
    e->proxy.host.next = nullptr;
    e->proxy.thisSlot = nullptr;
    e->proxy.container = nullptr;
    e->proxy.untracked = 1;
    e->proxy.namedMemory = 0;
    e->proxy.hadFace = 0;
    e->face = nullptr;
    e->hold = AnchorHold{};
    e->dict = nullptr;
    e->weaklist = nullptr;
    return self;
}

// The allocation slot of the record base of kind K (one function per kind, so that it knows its
// kind without looking it up).
template <std::size_t K>
PyObject *ElementNew(PyTypeObject *type, PyObject *, PyObject *) {
    return AllocateInstance(type, reinterpret_cast<PyObject *>(type) == kinds[K].registered);
}

template <std::size_t... K>
constexpr auto AllocationSlots(std::index_sequence<K...>) {
    return std::array<newfunc, sizeof...(K)>{&ElementNew<K>...};
}
constexpr auto allocationSlots = AllocationSlots(std::make_index_sequence<kMostKinds>{});


// The instance's own record as its wrapped object, owned.
bool HoldOwnRecord(ElementObject *e, const RecordKind &kind, const void *source) {
    if (source)
        std::memcpy(e->record, source, kind.size);
    else if (kind.size % sizeof(std::uint64_t) == 0 && kind.size <= 64)
        for (std::size_t i = 0; i < kind.size / sizeof(std::uint64_t); ++i)
            reinterpret_cast<std::uint64_t *>(e->record)[i] = 0;  // a few stores, no call
    else
        std::memset(e->record, 0, kind.size);
    if (kind.arrayCount) {
        try {
            RegisterRecordMemory(e->record, kind.size, kind.arrays, kind.arrayCount);
        } catch (const std::bad_alloc &) {
            PyErr_NoMemory();
            return false;
        }
        e->proxy.namedMemory = 1;
    }
    SwigPyObject &host = e->proxy.host;
    host.pointer = e->record;
    host.descriptor = kind.descriptor;
    host.own = 1;
    return true;
}

bool HoldsOwnRecord(ElementObject *e) { return e->proxy.host.pointer == e->record; }

// An instance of an object kind that owns the object it carries (not a view: a view holds what it
// shows alive, and owns nothing even when a program says it does).
bool OwnsCarried(const ElementObject *e) {
    const SwigPyObject &host = e->proxy.host;
    return host.own && host.pointer && host.pointer != e->record && !e->hold.release && !e->hold.owner;
}

// Destroys the object an instance owns through its class's destroy function, which is given a
// plain wrapped object of the same address in its place: the instance may be on its way out, and
// a conversion of it could take a reference to it. The instance owns nothing afterwards.
void DestroyOwned(ElementObject *e) {
    SwigPyObject &host = e->proxy.host;
    PyObject *standIn = NewPlainObject(host.pointer, host.descriptor, 1);
    if (standIn) {
        DestroyCarried(reinterpret_cast<SwigPyObject *>(standIn), standIn);
        reinterpret_cast<SwigPyObject *>(standIn)->own = 0;  // it was destroyed (or handed over) once
        Py_DECREF(standIn);
    } else {
        PyErr_WriteUnraisable(reinterpret_cast<PyObject *>(e));  // out of memory: the object stays
    }
    host.pointer = nullptr;
    host.own = 0;
}

// Gives up the instance's own wrapped object: the record it holds is gone, an object it owns
// destroyed (through the class's destroy function, which waits for calls still using it), a
// view's hold released, the chain behind it dropped. The instance is a classic proxy afterwards.
void DropHost(ElementObject *e) {
    SwigPyObject &host = e->proxy.host;
    if (!host.descriptor) return;
    if (OwnsCarried(e)) DestroyOwned(e);
    if (std::exchange(e->proxy.namedMemory, 0)) ForgetRecordMemory(e->record);
    host.pointer = nullptr;
    host.descriptor = nullptr;
    host.own = 0;
    ReleaseHold(e->hold);
    if (PyObject *next = std::exchange(host.next, nullptr)) ReleaseChain(next);
}

int ElementTraverse(PyObject *self, visitproc visit, void *arg) {
    ElementObject *e = AsElementObject(self);
    Py_VISIT(e->dict);
    Py_VISIT(e->hold.owner);
    Py_VISIT(e->proxy.host.next);
    return ProxyTraverse(self, visit, arg);
}

int ElementClear(PyObject *self) {
    ElementObject *e = AsElementObject(self);
    Py_CLEAR(e->dict);
    // A view: what it shows may go with the cycle. What an instance holds or owns stays until it goes.
    if (!HoldsOwnRecord(e) && !OwnsCarried(e)) DropHost(e);
    if (PyObject *next = std::exchange(e->proxy.host.next, nullptr)) ReleaseChain(next);
    return ProxyClear(self);
}

// True for what most instances are when they go: a copy of a record with nothing else to release.
bool PlainCopy(const ElementObject *e) {
    const ProxyObject &p = e->proxy;
    return p.host.pointer == e->record && p.host.own && !p.host.next && !p.thisSlot && !p.container &&
           !p.namedMemory && !e->face && !e->hold.release && !e->hold.owner && !e->dict && !e->weaklist;
}

// And what most views are: an element by reference, pinning the storage it points into and
// holding its container, with nothing else to release.
bool PlainView(const ElementObject *e) {
    const ProxyObject &p = e->proxy;
    return p.host.pointer != e->record && !p.host.own && !p.host.next && !p.thisSlot && !p.namedMemory && !e->face &&
           !e->hold.owner && !e->dict && !e->weaklist;
}

// And what most instances of an object kind are: the owner of the object they carry, with nothing
// else to release and never shown through a face (only a face, or a chain holding one, lets a call
// reach the object without holding the instance, so no call can be using it now).
bool PlainCarrier(const ElementObject *e) {
    const ProxyObject &p = e->proxy;
    return OwnsCarried(e) && !p.host.next && !p.thisSlot && !p.container && !p.hadFace && !e->face && !e->dict &&
           !e->weaklist;
}

void ElementDealloc(PyObject *self) {
    ElementObject *e = AsElementObject(self);
    PyObject_GC_UnTrack(self);
    if (PlainCopy(e)) {
        FreeInstance(self);
        return;
    }
    if (PlainView(e)) {
        if (e->hold.release) e->hold.release(e->hold.resource);
        Py_XDECREF(e->proxy.container);
        FreeInstance(self);
        return;
    }
    if (e->weaklist) PyObject_ClearWeakRefs(self);
    Py_CLEAR(e->dict);
    SwigPyObject &host = e->proxy.host;
    PyObject *next = std::exchange(host.next, nullptr);
    bool leaves = false;  // the record outlives the instance
    if (host.descriptor && host.pointer) {
        if (HoldsOwnRecord(e)) {
            // A record disowned by its program is no longer the instance's to free: it stays where
            // it is, as a disowned record always did.
            leaves = !host.own;
        } else if (OwnsCarried(e)) {
            DestroyOwned(e);  // a view owns nothing to destroy, whatever a program said
        }
    }
    if (!leaves) DropHost(e);
    ReleaseHold(e->hold);
    ProxyClear(self);
    if (next) ReleaseChain(next);
    if (!leaves) FreeInstance(self);
}

// The deallocation slot of the base of kind K: the object an instance of an object kind owns goes
// through the kind's destroy function directly in the common case.
template <std::size_t K>
void KindDealloc(PyObject *self) {
    ElementObject *e = AsElementObject(self);
    if (kinds[K].directDestroy && PlainCarrier(e)) {
        PyObject_GC_UnTrack(self);
        void *object = std::exchange(e->proxy.host.pointer, nullptr);
        kinds[K].destroy(object);
        FreeInstance(self);
        return;
    }
    ElementDealloc(self);
}

template <std::size_t... K>
constexpr auto DeallocationSlots(std::index_sequence<K...>) {
    return std::array<destructor, sizeof...(K)>{&KindDealloc<K>...};
}
constexpr auto deallocationSlots = DeallocationSlots(std::make_index_sequence<kMostKinds>{});

// "this": the instance's face while it is its own wrapped object, else the classic slot.
PyObject *GetThis(PyObject *self, void *) {
    ElementObject *e = AsElementObject(self);
    if (e->proxy.host.descriptor) return FaceOf(self);
    if (!e->proxy.thisSlot) return NoThis(self);
    Py_INCREF(e->proxy.thisSlot);
    return e->proxy.thisSlot;
}

// Setting "this" replaces the wrapped object, as it always did: the instance's own one is given up
// (a record it holds is gone), the new one is carried the classic way. Its own face changes nothing.
int SetThis(PyObject *self, PyObject *value, void *) {
    ElementObject *e = AsElementObject(self);
    if (value && value == e->face) return 0;
    if (!value && !e->proxy.host.descriptor && !e->proxy.thisSlot) {
        NoThis(self);
        return -1;
    }
    DropHost(e);
    Py_XINCREF(value);
    PyObject *old = std::exchange(e->proxy.thisSlot, value);
    Py_XDECREF(old);
    TrackIfHolding(e);
    return 0;
}

// "__swig_container" of a record instance: the base's slot, set through the instance so that an
// instance made outside the collector's lists is tracked once it holds one.
PyObject *GetContainer(PyObject *self, void *) {
    PyObject *container = AsElementObject(self)->proxy.container;
    if (!container) {
        OwnedRef name(TypeName(self));
        if (name) PyErr_Format(PyExc_AttributeError, "'%U' object has no attribute '__swig_container'", name.get());
        return nullptr;
    }
    Py_INCREF(container);
    return container;
}

int SetContainer(PyObject *self, PyObject *value, void *) {
    ElementObject *e = AsElementObject(self);
    if (!value && !e->proxy.container) {
        GetContainer(self, nullptr);
        return -1;
    }
    Py_XINCREF(value);
    PyObject *old = std::exchange(e->proxy.container, value);
    Py_XDECREF(old);
    TrackIfHolding(e);
    return 0;
}

PyObject **DictSlot(PyObject *self) { return &AsElementObject(self)->dict; }

PyObject *GetDict(PyObject *self, void *) {
    PyObject **dict = DictSlot(self);
    if (!*dict && !(*dict = PyDict_New())) return nullptr;
    TrackIfHolding(AsElementObject(self));
    Py_INCREF(*dict);
    return *dict;
}

int SetDict(PyObject *self, PyObject *value, void *) {
    if (!value || !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__dict__ must be set to a dictionary");
        return -1;
    }
    Py_INCREF(value);
    PyObject *old = std::exchange(*DictSlot(self), value);
    Py_XDECREF(old);
    TrackIfHolding(AsElementObject(self));
    return 0;
}

int ElementSetAttr(PyObject *self, PyObject *name, PyObject *value) {
    int status = PyObject_GenericSetAttr(self, name, value);
    TrackIfHolding(AsElementObject(self));
    return status;
}

char dictDoc[] = "the attributes set on the record";
PyGetSetDef elementGetSets[] = {{"this", GetThis, SetThis, thisDoc, nullptr},
                                {"__swig_container", GetContainer, SetContainer, containerDoc, nullptr},
                                {"__dict__", GetDict, SetDict, dictDoc, nullptr},
                                {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyGetSetDef elementGetSetsBefore39[] = {{"this", GetThis, SetThis, thisDoc, nullptr},
                                        {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyMemberDef elementMembers[] = {
    {const_cast<char *>("__dictoffset__"), T_PYSSIZET, offsetof(ElementObject, dict), READONLY, nullptr},
    {const_cast<char *>("__weaklistoffset__"), T_PYSSIZET, offsetof(ElementObject, weaklist), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

}  // namespace

PyTypeObject *ProxyBaseType() {
    if (!proxyBase) proxyBase = CreateProxyBase();
    return proxyBase;
}

void AdoptProxyBase(PyTypeObject *type) {
    if (proxyBase || !type) return;
    Py_INCREF(reinterpret_cast<PyObject *>(type));
    proxyBase = type;
}

// The last type found to be a proxy class is remembered (and kept alive, so that its address stays
// its own): conversions meet the same few classes over and over.
PyTypeObject *lastProxyType = nullptr;

bool IsProxyType(PyTypeObject *type) {
    if (type == lastProxyType) return true;
    if (!proxyBase || !PyType_IsSubtype(type, proxyBase)) return false;
    Py_INCREF(reinterpret_cast<PyObject *>(type));
    PyTypeObject *previous = std::exchange(lastProxyType, type);
    Py_XDECREF(reinterpret_cast<PyObject *>(previous));
    return true;
}

bool IsElementHost(const SwigPyObject *host) {
    PyTypeObject *type = Py_TYPE(host);
    return type != swigPyObjectType && type != swigPyAnchorType && IsProxyType(type);
}

SwigPyObject *OwnHost(PyObject *object) {
    if (!IsProxyType(Py_TYPE(object))) return nullptr;
    SwigPyObject *host = &AsProxy(object)->host;
    return host->descriptor ? host : nullptr;
}

namespace {

PyObject *KindBase(const char *name, TypeDescriptor *descriptor, std::size_t size, const ArrayRegion *arrays,
                   std::size_t arrayCount, void (*destroy)(void *), PyCFunction deleteEntry, initproc init) {
    if (kindCount == kMostKinds) {
        PyErr_SetString(PyExc_RuntimeError, "every record base is taken");
        return nullptr;
    }
    PyTypeObject *root = ProxyBaseType();
    if (!root) return nullptr;
    bool native = NativeAttributes();
    PyType_Slot slots[] = {{Py_tp_new, reinterpret_cast<void *>(allocationSlots[kindCount])},
                           {Py_tp_init, reinterpret_cast<void *>(init)},
                           {Py_tp_dealloc, reinterpret_cast<void *>(deallocationSlots[kindCount])},
                           {Py_tp_traverse, reinterpret_cast<void *>(ElementTraverse)},
                           {Py_tp_clear, reinterpret_cast<void *>(ElementClear)},
                           {Py_tp_getset, native ? elementGetSets : elementGetSetsBefore39},
                           {Py_tp_setattro, reinterpret_cast<void *>(ElementSetAttr)},
                           {Py_tp_members, elementMembers},
                           {0, nullptr}};
    if (!native) slots[6] = {0, nullptr};  // the Python class holds the attributes and weak references
    std::size_t basic = (kRecordOffset + size + sizeof(void *) - 1) / sizeof(void *) * sizeof(void *);
    PyType_Spec spec = {name, static_cast<int>(basic), 0, kBaseFlags, slots};
    OwnedRef bases(PyTuple_Pack(1, reinterpret_cast<PyObject *>(root)));
    PyObject *base = bases ? PyType_FromSpecWithBases(&spec, bases.get()) : nullptr;
    if (!base) return nullptr;
    Py_INCREF(base);  // kept for the life of the process, as the kinds table
    kinds[kindCount++] = {descriptor, reinterpret_cast<PyTypeObject *>(base), size, arrays, arrayCount, destroy,
                          deleteEntry, nullptr, false};
    return base;
}

}  // namespace

PyObject *RecordBase(const char *name, TypeDescriptor *descriptor, std::size_t size, const ArrayRegion *arrays,
                     std::size_t arrayCount, initproc init) {
    return KindBase(name, descriptor, size, arrays, arrayCount, nullptr, nullptr, init);
}

PyObject *ObjectBase(const char *name, TypeDescriptor *descriptor, void (*destroy)(void *object),
                     PyCFunction deleteEntry, initproc init) {
    return KindBase(name, descriptor, 0, nullptr, 0, destroy, deleteEntry, init);
}

void NoteRegisteredClass(TypeDescriptor *descriptor, PyObject *cls) {
    RecordKind *kind = KindOf(descriptor);
    if (!kind) return;
    bool derives = PyType_Check(cls) && PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(cls), kind->base);
    if (derives) ProbeSetattr(reinterpret_cast<PyTypeObject *>(cls));
    kind->registered = derives ? cls : nullptr;  // the binding holds the class
    // An object goes through the kind's destroy function only where the class would call the
    // X_delete function it stands for; any other destroy function of the class is called (and a
    // class without one reports the leak), as for every wrapped object.
    PyObject *destroy = descriptor->binding ? descriptor->binding->destroyCallable : nullptr;
    kind->directDestroy = derives && kind->destroy && destroy && PyCFunction_Check(destroy) &&
                          PyCFunction_GetFunction(destroy) == kind->deleteEntry;
}

const RecordKind *RecordKindOf(const TypeDescriptor *descriptor, std::size_t size) {
    const RecordKind *kind = KindOf(descriptor);
    return kind && (!size || kind->size == size) ? kind : nullptr;
}

PyObject *NewRecordObject(const RecordKind *kind, const void *record, bool &made) {
    ClassBinding *binding = kind ? kind->descriptor->binding : nullptr;
    made = binding && kind->registered && binding->classObject == kind->registered;
    if (!made) return nullptr;
    PyObject *self = AllocateInstance(reinterpret_cast<PyTypeObject *>(kind->registered), true);
    if (!self) return nullptr;
    if (!HoldOwnRecord(AsElementObject(self), *kind, record)) {
        Py_DECREF(self);
        return nullptr;
    }
    return self;
}

PyObject *NewRecordView(const RecordKind *kind, void *address, const AnchorHold &hold, PyObject *container,
                        bool &made) {
    ClassBinding *binding = kind ? kind->descriptor->binding : nullptr;
    made = binding && kind->registered && binding->classObject == kind->registered;
    if (!made) return nullptr;
    PyObject *self = AllocateInstance(reinterpret_cast<PyTypeObject *>(kind->registered), true);
    if (!self) {
        AnchorHold dropped = hold;
        ReleaseHold(dropped);
        return nullptr;
    }
    ElementObject *e = AsElementObject(self);
    e->hold = hold;
    e->proxy.host.pointer = address;
    e->proxy.host.descriptor = kind->descriptor;
    e->proxy.host.own = 0;
    Py_XINCREF(container);
    e->proxy.container = container;
    TrackIfHolding(e);
    return self;
}

namespace {
// True when `self` can become its own wrapped object of the kind: an instance of its base that has
// no wrapped object yet.
bool Unattached(PyObject *self, const RecordKind &kind) {
    PyTypeObject *type = Py_TYPE(self);
    if (reinterpret_cast<PyObject *>(type) != kind.registered && !PyType_IsSubtype(type, kind.base)) return false;
    const ElementObject *e = AsElementObject(self);
    return !e->proxy.host.descriptor && !e->proxy.thisSlot;
}
}  // namespace

int InitRecordInPlace(PyObject *self, const RecordKind *kind, void **record) {
    if (!kind || !Unattached(self, *kind)) return 0;
    ElementObject *e = AsElementObject(self);
    if (!HoldOwnRecord(e, *kind, nullptr)) return -1;
    *record = e->record;
    return 1;
}

PyObject *ToPython(Carried carried) {
    const RecordKind *kind = KindOf(carried.type);
    if (kind && kind->destroy && Unattached(carried.self, *kind)) {
        SwigPyObject &host = AsElementObject(carried.self)->proxy.host;
        host.pointer = carried.object;
        host.descriptor = carried.type;
        host.own = 1;
        Py_RETURN_NONE;
    }
    PyObject *made = NewPointerObject(carried.object, carried.type, kOwn | kBare);
    if (!made) {
        carried.destroy(carried.object);
        return nullptr;
    }
    bool done = InitInstance(carried.self, made);
    Py_DECREF(made);  // the instance holds it now, or it goes with the object it owns
    if (!done) return nullptr;
    Py_RETURN_NONE;
}

void RefuseKeywords(PyObject *self) {
    OwnedRef name(TypeName(self));
    if (name) PyErr_Format(PyExc_TypeError, "%U() takes no keyword arguments", name.get());
}

PyObject *NewCarrierObject(const RecordKind *kind, void *owned, bool &made) {
    ClassBinding *binding = kind ? kind->descriptor->binding : nullptr;
    made = kind && kind->destroy && binding && kind->registered && binding->classObject == kind->registered;
    if (!made) return nullptr;
    PyObject *self = AllocateInstance(reinterpret_cast<PyTypeObject *>(kind->registered), true);
    if (!self) {
        kind->destroy(owned);
        return nullptr;
    }
    SwigPyObject &host = AsElementObject(self)->proxy.host;
    host.pointer = owned;
    host.descriptor = kind->descriptor;
    host.own = 1;
    return self;
}

}  // namespace hx
