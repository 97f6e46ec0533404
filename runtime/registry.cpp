// The registry of wrapped types: joining the family's shared runtime, lookups by name, pointer
// conversion, wrapping of native results, class registration and instance initialisation.
#include "runtime/registry.h"

#include "runtime/hot.h"
#include "runtime/process.h"
#include "runtime/protocol.h"
#include "runtime/proxy_object.h"
#include "runtime/this_slot.h"

#include <cstdint>
#include <cstring>

namespace hx {

namespace {

// PyCapsule_Import splits this at the dot into a module and an attribute, and also compares it
// with the capsule's own name. It must therefore stay in step with the module and attribute names
// used in InitTypeTable.
constexpr const char *kCapsuleName = "swig_runtime_data4.type_pointer_capsule";

PyObject *thisName = nullptr;
TypeTable *runtimeHead = nullptr;  // the family's first table, found through the capsule

// Maps a queried name to an unnamed capsule around its descriptor. Misses are not stored, so a
// name that fails now can still be found after another module has joined.
PyObject *TypeCache() {
    static PyObject *cache = PyDict_New();
    return cache;
}

// A failed import leaves `runtimeHead` null and no error pending, so the next call tries again. A
// successful one is remembered for good.
TypeTable *ImportRuntime() {
    if (!runtimeHead) {
        void *pointer = PyCapsule_Import(kCapsuleName, 0);
        if (!pointer) PyErr_Clear();
        runtimeHead = static_cast<TypeTable *>(pointer);
    }
    return runtimeHead;
}

void CapsuleDestructor(PyObject *capsule) {
    auto *table = static_cast<TypeTable *>(PyCapsule_GetPointer(capsule, kCapsuleName));
    if (!table) {
        PyErr_Clear();
        return;
    }
    for (std::size_t i = 0; i < table->count; ++i) {
        TypeDescriptor *type = table->entries[i];
        if (!type || !type->ownsBinding || !type->binding) continue;
        ClassBinding *binding = type->binding;
        Py_CLEAR(binding->newCallable);
        Py_CLEAR(binding->newArguments);
        Py_CLEAR(binding->destroyCallable);
    }
    Py_XDECREF(ThisName());
    thisName = nullptr;
    Process().runtimeReleased = true;
}

// Binary search of one table by mangled name (byte order).
TypeDescriptor *SearchTable(const TypeTable *table, const char *name) {
    // The range still to search is [low, high), and the entries must be sorted by strcmp. For the
    // names A, C, E and the query E, the middle is 1 (C), so low becomes 2, and the next middle,
    // 2, matches.
    std::size_t low = 0, high = table->count;
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        const TypeDescriptor *entry = table->entries[middle];
        // An empty entry counts as lying past the end of the sorted names, so the search goes on
        // to its left.
        if (!entry || !entry->mangledName) {
            high = middle;
            continue;
        }
        int order = std::strcmp(name, entry->mangledName);
        if (order == 0) return table->entries[middle];
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

TypeDescriptor *SearchOtherTables(const TypeTable *self, const char *name) {
    // The tables form a ring, so the walk ends on coming back to `self`. Skipping `self` matters
    // in InitTypeTable, which calls this while that table's own entries are not yet filled in.
    for (TypeTable *t = self->nextTable; t && t != self; t = t->nextTable)
        if (TypeDescriptor *found = SearchTable(t, name)) return found;
    return nullptr;
}

// Blank-insensitive comparison of one readable alternative [begin, end) with a query.
bool SameReadableName(const char *begin, const char *end, const char *query) {
    const char *q = query;
    const char *qend = query + std::strlen(query);
    for (;;) {
        while (begin != end && *begin == ' ') ++begin;
        while (q != qend && *q == ' ') ++q;
        // Blanks were skipped on both sides first, so trailing ones do not count. "int *" equals
        // "int*", but "int" differs from "int *" because the query still has its star left.
        if (begin == end || q == qend) return begin == end && q == qend;
        if (*begin != *q) return false;
        ++begin;
        ++q;
    }
}

// The readable name may list alternatives separated by bars, and one match is enough. For "A|B *"
// and the query "B*", A fails, the pointer moves past the bar, and the second alternative matches.
bool MatchesReadable(const TypeDescriptor *type, const char *query) {
    const char *pretty = type->prettyName;
    if (!pretty) return false;
    for (;;) {
        const char *bar = std::strchr(pretty, '|');
        const char *end = bar ? bar : pretty + std::strlen(pretty);
        if (SameReadableName(pretty, end, query)) return true;
        if (!bar) return false;
        pretty = bar + 1;
    }
}

// The entry itself becomes the list node, so it must not be in another list already: both of its
// links are overwritten.
void InsertCast(TypeDescriptor *type, CastEntry *cast) {
    cast->prev = nullptr;
    cast->next = type->castList;
    if (type->castList) type->castList->prev = cast;
    type->castList = cast;
}

// Sources are compared by name rather than by address, since two modules can each carry a
// descriptor for the same type.
bool HasCastFrom(const TypeDescriptor *type, const char *sourceName) {
    for (const CastEntry *c = type->castList; c; c = c->next)
        if (c->source && std::strcmp(c->source->mangledName, sourceName) == 0) return true;
    return false;
}

// Finds the cast entry accepting `source` and moves it to the front of the list.
CastEntry *CastCheck(const char *sourceName, TypeDescriptor *type) {
    for (CastEntry *c = type->castList; c; c = c->next) {
        if (!c->source || std::strcmp(c->source->mangledName, sourceName) != 0) continue;
        // Not being the front, `c` has a predecessor, so `c->prev` can be followed. The neighbours
        // are joined before the links of `c` change: finding C in A, B, C leaves C, A, B. Even a
        // lookup therefore writes to the descriptor's list.
        if (c != type->castList) {
            c->prev->next = c->next;
            if (c->next) c->next->prev = c->prev;
            c->next = type->castList;
            c->prev = nullptr;
            type->castList->prev = c;
            type->castList = c;
        }
        return c;
    }
    return nullptr;
}

// Bounds the chain of "this" attributes, so that an object whose "this" leads back to itself ends
// in null rather than an endless loop.
constexpr int kMaxThisDepth = 64;

}  // namespace

// Follows "this" attributes to the host object; returns a new reference or null (no error set).
// A face gives its instance; an instance that is its own wrapped object is the host itself.
PyObject *FindWrappedReference(PyObject *object) {
    PyObject *current = object;  // borrowed from the caller at the first level
    PyObject *held = nullptr;    // the reference owned for the levels below
    for (int depth = 0; depth < kMaxThisDepth; ++depth) {
        // Python classes are subclassable, which a host object never is: skip the test for them.
        if (Py_TYPE(current) == swigPyObjectType ||
            (!(PyType_GetFlags(Py_TYPE(current)) & Py_TPFLAGS_BASETYPE) && IsForeignSwigPyObject(current))) {
            SwigPyObject *host = Resolve(current);
            auto *found = reinterpret_cast<PyObject *>(host);
            Py_INCREF(found);
            Py_XDECREF(held);
            return found;
        }
        if (CarriesItsOwnThis(current)) {
            if (!held) Py_INCREF(current);
            return current;
        }
        PyObject *attribute = ReadThis(current);
        Py_XDECREF(held);
        if (!attribute) {
            PyErr_Clear();
            return nullptr;
        }
        held = current = attribute;
    }
    Py_XDECREF(held);
    return nullptr;
}

namespace {

void AttachBinding(TypeDescriptor *type, ClassBinding *binding) {
    type->binding = binding;
    // The binding is passed on to types that convert to this one without a conversion function,
    // that is, at the same address. Types that already have a binding keep it, which also ends the
    // recursion when casts form a cycle, as the binding is set before descending.
    for (CastEntry *c = type->castList; c; c = c->next)
        if (!c->convert && c->source && c->source != type && !c->source->binding)
            AttachBinding(c->source, binding);
}

ClassBinding *CreateClassBinding(PyObject *cls) {
    auto *binding = new ClassBinding{};
    Py_INCREF(cls);
    binding->classObject = cls;
    // For a real class `newCallable` stays null, which sends MakeInstance down its direct route.
    // For other objects `__new__` is looked up once here and kept with a ready argument tuple. The
    // binding owns a reference to whatever it stores.
    if (PyType_Check(cls)) {
        Py_INCREF(cls);
        binding->newArguments = cls;
    } else {
        binding->newCallable = PyObject_GetAttrString(cls, "__new__");
        if (binding->newCallable) {
            binding->newArguments = PyTuple_Pack(1, cls);
        } else {
            PyErr_Clear();
            Py_INCREF(cls);
            binding->newArguments = cls;
        }
    }
    binding->destroyCallable = PyObject_GetAttrString(cls, "__swig_destroy__");
    if (!binding->destroyCallable) PyErr_Clear();
    // A built-in declared METH_O takes the object itself as its argument. A Python function, or a
    // built-in with other flags, is marked as needing an argument tuple.
    if (binding->destroyCallable)
        binding->destroyTakesTuple =
            !(PyCFunction_Check(binding->destroyCallable) && (PyCFunction_GetFlags(binding->destroyCallable) & METH_O));
    return binding;
}

PyObject *EmptyTuple() {
    static PyObject *empty = PyTuple_New(0);
    return empty;
}

// Creates the object without running `__init__`; the caller stores "this" itself. Returns a new
// reference, or null with the error from the creating call.
PyObject *MakeInstance(ClassBinding *binding) {
    if (binding->newCallable) return PyObject_Call(binding->newCallable, binding->newArguments, nullptr);
    PyObject *cls = binding->classObject;
    auto *type = reinterpret_cast<PyTypeObject *>(cls);
    // PyType_GetSlot accepts only heap types in the older interpreters this interface covers, so
    // static types take the slower call below. There the class is passed explicitly because
    // `__new__` is a static method.
    if (PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE) {
        auto create = reinterpret_cast<newfunc>(PyType_GetSlot(type, Py_tp_new));
        if (create) return create(type, EmptyTuple(), nullptr);
    }
    return PyObject_CallMethod(cls, "__new__", "O", cls);
}

}  // namespace

PyObject *ThisName() {
    if (!thisName) thisName = PyUnicode_InternFromString("this");
    return thisName;
}

PyObject *ContainerName() {
    static PyObject *name = PyUnicode_InternFromString("__swig_container");
    return name;
}

HX_READ_BY_EVERY_CALL TypeDescriptor **moduleTypes = nullptr;

void InitTypeTable(TypeTable *table) {
    moduleTypes = table->entries;
    bool first = false;
    if (!table->nextTable) {
        table->nextTable = table;
        first = true;
    }
    TypeTable *head = ImportRuntime();
    if (!head) {
        PyObject *module = PyImport_AddModule("swig_runtime_data4");  // borrowed
        PyObject *capsule = PyCapsule_New(table, kCapsuleName, CapsuleDestructor);
        if (module && capsule) {
            if (PyModule_AddObject(module, "type_pointer_capsule", capsule) == 0) {
                runtimeHead = table;
            } else {
                Py_DECREF(capsule);
            }
        } else {
            Py_XDECREF(capsule);
        }
        if (PyErr_Occurred()) PyErr_Clear();
    } else {
        TypeTable *t = head;
        do {
            if (t == table) return;  // already part of the runtime
            t = t->nextTable;
        } while (t && t != head);
        table->nextTable = head->nextTable;
        head->nextTable = table;
    }
    if (!first) return;

    bool others = table->nextTable != table;
    for (std::size_t i = 0; i < table->count; ++i) {
        TypeDescriptor *own = table->initialEntries[i];
        TypeDescriptor *resolved = others ? SearchOtherTables(table, own->mangledName) : nullptr;
        if (resolved) {
            if (own->binding) resolved->binding = own->binding;
        } else {
            resolved = own;
        }
        for (CastEntry *cast = table->initialCasts[i]; cast->source; ++cast) {
            TypeDescriptor *found = others ? SearchOtherTables(table, cast->source->mangledName) : nullptr;
            if (found) {
                if (resolved == own) {
                    cast->source = found;
                    InsertCast(resolved, cast);
                } else if (!HasCastFrom(resolved, found->mangledName)) {
                    InsertCast(resolved, cast);
                }
            } else {
                InsertCast(resolved, cast);
            }
        }
        table->entries[i] = resolved;
    }
    table->entries[table->count] = nullptr;
}

TypeDescriptor *TypeQuery(const char *name) {
    PyObject *key = PyUnicode_FromString(name);
    if (!key) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject *cached = PyDict_GetItem(TypeCache(), key);  // borrowed
    if (cached) {
        Py_DECREF(key);
        // The null name must match the one given to PyCapsule_New below, or the pointer is
        // refused.
        return static_cast<TypeDescriptor *>(PyCapsule_GetPointer(cached, nullptr));
    }
    TypeDescriptor *found = nullptr;
    // Mangled names are tried first in all tables, as a binary search is cheap. Only if that fails
    // does the second loop compare readable names entry by entry. Both loops stop on returning to
    // the head.
    if (TypeTable *head = ImportRuntime()) {
        TypeTable *t = head;
        do {
            found = SearchTable(t, name);
            t = t->nextTable;
        } while (!found && t && t != head);
        for (t = head; !found;) {
            for (std::size_t i = 0; i < t->count && !found; ++i)
                if (t->entries[i] && MatchesReadable(t->entries[i], name)) found = t->entries[i];
            t = t->nextTable;
            if (!t || t == head) break;
        }
    }
    if (found) {
        PyObject *capsule = PyCapsule_New(found, nullptr, nullptr);
        if (capsule) {
            PyDict_SetItem(TypeCache(), key, capsule);
            Py_DECREF(capsule);
        }
        // Failing to cache the result is harmless: the descriptor is still returned, and the next
        // query searches again.
        PyErr_Clear();
    }
    Py_DECREF(key);
    return found;
}

std::size_t RuntimeTableCount() {
    TypeTable *head = ImportRuntime();
    if (!head) return 0;
    std::size_t count = 0;
    TypeTable *t = head;
    do {
        ++count;
        t = t->nextTable;
    } while (t && t != head);
    return count;
}

SwigPyObject *FindWrappedObject(PyObject *object) {
    PyObject *found = FindWrappedReference(object);
    if (!found) return nullptr;
    Py_DECREF(found);  // the instance keeps it alive
    return reinterpret_cast<SwigPyObject *>(found);
}

int ConvertPointer(PyObject *object, void **address, TypeDescriptor *type, int flags, PyObject **keep,
                   SwigPyObject **matched) {
    if (object == Py_None) {
        *address = nullptr;
        return 0;
    }
    SwigPyObject *sobj;
    PyObject *held = nullptr;
    // A host object given directly is not referenced: it may be one being released, whose
    // destroy function is converting it right now.
    PyTypeObject *objectType = Py_TYPE(object);
    PyObject *direct;
    if (objectType == swigPyObjectType) {
        sobj = Resolve(object);
    } else if ((direct = KnownThis(object)) == object) {
        // the common case of a record: an instance that is its own wrapped object, which needs no
        // further look when it is of the type asked for and depends on no owner
        sobj = reinterpret_cast<SwigPyObject *>(object);
        if ((sobj->descriptor == type || !type) && !AsElement(sobj)->hold.owner &&
            !(sobj->next && IsAnchor(sobj->next))) {
            if (!sobj->pointer && !(flags & kDisown)) return -1;
            *address = sobj->pointer;
            if (flags & kDisown) sobj->own = 0;
            if (matched) *matched = sobj;
            return 0;
        }
    } else if (direct && Py_TYPE(direct) == swigPyObjectType) {
        // the common case of the other classes: a proxy instance whose "this" slot holds one of
        // our host objects
        Py_INCREF(direct);
        held = direct;
        sobj = Resolve(direct);
    } else if (IsPlainValue(object)) {
        return -1;
    } else if (!(PyType_GetFlags(objectType) & Py_TPFLAGS_BASETYPE) && IsForeignSwigPyObject(object)) {
        sobj = Resolve(object);
    } else {
        held = FindWrappedReference(object);
        if (!held) return -1;
        sobj = reinterpret_cast<SwigPyObject *>(held);
    }
    int status = -1;
    for (; sobj; sobj = sobj->next ? Resolve(sobj->next) : nullptr) {
        if (!type || sobj->descriptor == type) {
            *address = sobj->pointer;
            status = 0;
            break;
        }
        if (!sobj->descriptor) continue;
        if (CastEntry *cast = CastCheck(sobj->descriptor->mangledName, type)) {
            int newMemory = 0;
            *address = cast->convert ? cast->convert(sobj->pointer, &newMemory) : sobj->pointer;
            status = 0;
            break;
        }
    }
    // An object whose address was forgotten (deleted explicitly) converts only for another delete,
    // which then does nothing; a view converts while its owners still carry their addresses.
    if (status == 0 && !(flags & kDisown) && (!sobj->pointer || (IsView(sobj) && !ViewAlive(sobj)))) status = -1;
    if (status == 0 && (flags & kDisown)) sobj->own = 0;
    if (status == 0 && matched) *matched = sobj;
    if (status == 0 && keep && held)
        *keep = held;
    else
        Py_XDECREF(held);
    return status;
}

namespace {

// A new instance of the binding's class whose "this" is `sobj` (a new reference, consumed).
PyObject *InstanceHolding(ClassBinding *binding, PyObject *sobj) {
    PyObject *instance = MakeInstance(binding);
    if (instance && !StoreThis(instance, sobj)) Py_CLEAR(instance);
    Py_DECREF(sobj);
    return instance;
}

// The host object of a result: of the class's own native type when it has one (then it is the
// result itself), otherwise a plain one. Null with an error set, or None for a native type that
// could not be allocated.
PyObject *NewHostObject(void *address, TypeDescriptor *type, ClassBinding *binding, int own) {
    if (binding && binding->nativeType) {
        PyObject *native = PyType_GenericAlloc(binding->nativeType, 0);
        if (!native) {
            PyErr_Clear();
            Py_RETURN_NONE;
        }
        auto *sobj = reinterpret_cast<SwigPyObject *>(native);
        sobj->pointer = address;
        sobj->descriptor = type;
        sobj->own = own;
        sobj->next = nullptr;
        return native;
    }
    return NewPlainObject(address, type, own);
}

}  // namespace

PyObject *NewPointerObject(void *address, TypeDescriptor *type, int flags) {
    if (!address) Py_RETURN_NONE;
    ClassBinding *binding = type ? type->binding : nullptr;
    PyObject *sobj = NewHostObject(address, type, binding, flags & kOwn);
    // The host object is already the final result if it is null, has no class, is of the class's
    // native type (or the None standing in for it), or was asked for bare.
    if (!sobj || !binding || binding->nativeType || (flags & kBare)) return sobj;
    return InstanceHolding(binding, sobj);
}

PyObject *NewViewObject(void *address, TypeDescriptor *type, const AnchorHold &hold, PyObject *container) {
    if (address) {
        bool made = false;
        PyObject *view = NewRecordView(RecordKindOf(type, 0), address, hold, container, made);
        if (made) return view;
    }
    PyObject *anchor = NewAnchor(hold);
    if (!anchor) return nullptr;
    if (!address) {
        Py_DECREF(anchor);
        Py_RETURN_NONE;
    }
    ClassBinding *binding = type ? type->binding : nullptr;
    PyObject *sobj = NewHostObject(address, type, binding, 0);
    if (!sobj || sobj == Py_None) {
        Py_DECREF(anchor);
        return sobj;
    }
    AttachAnchor(reinterpret_cast<SwigPyObject *>(sobj), anchor);
    PyObject *view = binding && !binding->nativeType ? InstanceHolding(binding, sobj) : sobj;
    // A bare wrapped object has no attributes; its anchor alone keeps what it shows alive then.
    if (view && container && PyObject_SetAttr(view, ContainerName(), container) != 0) PyErr_Clear();
    return view;
}

PyObject *RegisterClass(TypeDescriptor *type, PyObject *argument) {
    PyObject *cls = argument;
    if (PyTuple_Check(argument)) {
        PyObject *items[1];
        if (!UnpackArguments(argument, "swigregister", 1, 1, items)) return nullptr;
        cls = items[0];
    }
    if (!InstallNativeMethods(cls)) return nullptr;
    AdoptReportingMetaclass(cls);
    AttachBinding(type, CreateClassBinding(cls));
    type->ownsBinding = 1;
    NoteRegisteredClass(type, cls);
    Py_RETURN_NONE;
}

bool InitInstance(PyObject *self, PyObject *object) {
    if (PyObject *existing = FindWrappedReference(self)) {
        // our own host objects append here; another module's append as that module says
        bool ours = Py_TYPE(existing) == swigPyObjectType || OwnHost(existing);
        PyObject *result = ours ? (AppendToChain(reinterpret_cast<SwigPyObject *>(existing), object) ? Py_None : nullptr)
                                : PyObject_CallMethod(existing, "append", "O", object);
        if (ours) Py_XINCREF(result);
        Py_DECREF(existing);
        Py_XDECREF(result);
        return result != nullptr;
    }
    return StoreThis(self, object);
}

PyObject *SwigInit(PyObject *, PyObject *args) {
    PyObject *items[2];
    if (!UnpackArguments(args, "swiginit", 2, 2, items)) return nullptr;
    if (!InitInstance(items[0], items[1])) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace hx
