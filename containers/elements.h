// What differs between the four containers: the element kind, its type strings and descriptors,
// and how one element crosses to and from Python. Everything else is written once, over T.
#pragma once
#include "containers/sequence.h"
#include "types/types.h"
#include "runtime/convert.h"
#include "runtime/protocol.h"
#include "runtime/proxy_object.h"
#include "runtime/record_heap.h"
#include "runtime/registry.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace hx {

// --- element kinds ------------------------------------------------------------------------------
// Each owner of an element kind declares it where it lives: its class name, its element type
// string, the typing of an element and the descriptors of its container and allocator types.
template <>
struct Kind<std::string> {
    static constexpr FixedString name = "hxStrings";
    static constexpr FixedString element = "std::string";
    static constexpr FixedString typing = "str";
    static constexpr int container = types::StringVector;
    static constexpr int allocator = types::StringAllocator;
};

template <class T>
inline constexpr bool kIsRecord = std::is_trivially_copyable_v<T>;
template <class T>
inline constexpr bool kIsText = std::is_same_v<T, std::string>;
// An element of another class (a script value): its value form is a new object of its own.
template <class T>
inline constexpr bool kIsObject = !kIsRecord<T> && !kIsText<T>;

// The native type strings, made from the element type string by one rule.
template <class T>
struct Names {
    static constexpr auto vector = FixedString("std::vector< ") + Kind<T>::element + " >";
    static constexpr auto withAllocator =
        FixedString("std::vector< ") + Kind<T>::element + ",std::allocator< " + Kind<T>::element + " > >";
    static constexpr auto containerQuery =
        FixedString("std::vector<") + Kind<T>::element + ",std::allocator< " + Kind<T>::element + " > > *";
    static constexpr auto elementQuery = Kind<T>::element + " *";
};

// --- descriptors --------------------------------------------------------------------------------
// Looks `name` up once per process and remembers it. Safe when several threads arrive together:
// a thread that finds the lookup in progress waits for it with the interpreter lock released.
TypeDescriptor *LookupOnce(std::atomic<TypeDescriptor *> &slot, const char *name);

template <class T>
TypeDescriptor *ContainerDescriptor() {
    static std::atomic<TypeDescriptor *> slot{nullptr};
    return LookupOnce(slot, Names<T>::containerQuery.s);
}

template <class T>
TypeDescriptor *ElementDescriptor() {
    static std::atomic<TypeDescriptor *> slot{nullptr};
    return LookupOnce(slot, Names<T>::elementQuery.s);
}

// --- element arguments --------------------------------------------------------------------------
// A record or script value: a wrapped object of the element's type. None is a null reference
// (and fails the dispatch test); anything else a wrong type.
template <class T, FixedString Type>
struct ElementArg {
    const T *pointer = nullptr;
    KeepAlive keep;
    bool found = false;  // a wrapped object of the element's type
    static constexpr const char *type = Type.s;
    static constexpr Typing typing{Kind<T>::typing.s};
    int convert(PyObject *o) {
        if (o == Py_None) return kNullReference;
        TypeDescriptor *descriptor = ElementDescriptor<T>();
        void *address = nullptr;
        if (!descriptor || ConvertPointer(o, &address, descriptor, 0, &keep.object) != 0) return kTypeError;
        found = true;
        if (!address) return kNullReference;
        pointer = static_cast<const T *>(address);
        return kOk;
    }
    static bool check(PyObject *o) {
        if (o == Py_None) return false;
        TypeDescriptor *descriptor = ElementDescriptor<T>();
        void *address;
        return descriptor && ConvertPointer(o, &address, descriptor, 0) == 0;
    }
    bool passesTest(int, PyObject *) const { return found; }
    const T &get() const { return *pointer; }
};

// A string: the text conversion; None passes the dispatch test and is then a null reference.
template <FixedString Type>
struct ElementArg<std::string, Type> : StdStringAs<Type, true> {
    const std::string &get() const { return this->value; }
};

// --- the container as the object of a method ----------------------------------------------------
// Converts a wrapped container of the class only (None is refused with the argument's TypeError);
// the dispatch test is SequenceToContainer's check, as for every container parameter. The object
// as given is remembered: element references carry it as their container.
template <class T, FixedString Type>
struct ContainerObject {
    Sequence<T> *pointer = nullptr;
    KeepAlive keep;
    static constexpr const char *type = Type.s;
    static constexpr Typing typing{"object"};
    int convert(PyObject *o) {
        void *address = nullptr;
        if (ConvertPointer(o, &address, ModuleType(Kind<T>::container), 0, &keep.object) != 0 || !address)
            return kTypeError;
        pointer = static_cast<Sequence<T> *>(address);
        return kOk;
    }
    static bool check(PyObject *o) { return SequenceArgument<T>::check(o); }
    Sequence<T> *operator->() const { return pointer; }
    Sequence<T> &operator*() const { return *pointer; }
};
template <class T, FixedString Type>
using SelfArg = WithObject<ContainerObject<T, Type>>;

// --- slices -------------------------------------------------------------------------------------
// A slice object, read with the interpreter lock held. Members follow Python's own rules (None,
// int or anything with __index__; huge values are clamped), so a bad member raises the TypeError
// a list raises. A zero step is remembered and reported by the slice algorithms.
struct SliceArg {
    Py_ssize_t start = 0, stop = 0, step = 1;
    bool zeroStep = false;
    static constexpr const char *type = "PySliceObject *";
    static constexpr Typing typing{"slice"};
    int convert(PyObject *o);
    static bool check(PyObject *o) { return PySlice_Check(o); }
    bool passesTest(int status, PyObject *) const { return status != kTypeError; }  // a slice, badly made
    static bool rejects(PyObject *o) { return !PySlice_Check(o); }
};

// --- Python forms of one element ----------------------------------------------------------------
// Value form: a new owned object holding a copy (records, script values) or a str. Lock held.
// A record is one instance of its class holding the copy inside it (runtime/proxy_object.h), or a
// heap copy behind a classic proxy when its class is registered otherwise.
template <class T>
PyObject *WrapNewRecord(const T &record, TypeDescriptor *descriptor) {
    static const RecordKind *const kind = RecordKindOf(descriptor, sizeof(T));
    bool made = false;
    PyObject *instance = NewRecordObject(kind, &record, made);
    if (made) return instance;
    T *copy;
    try {
        copy = CopyRecord(record);
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    }
    return NewPointerObject(copy, descriptor, kOwn);
}
PyObject *WrapNewObject(void *owned, TypeDescriptor *descriptor);  // adopts it

template <class T>
TypeDescriptor *KnownElementDescriptor() {
    TypeDescriptor *descriptor = ElementDescriptor<T>();
    if (!descriptor) PyErr_SetString(PyExc_RuntimeError, "element type is not known");
    return descriptor;
}

template <class T>
PyObject *ValueToPython(const T &value) {
    if constexpr (kIsText<T>) {
        return FromStdString(value);
    } else {
        TypeDescriptor *descriptor = KnownElementDescriptor<T>();
        if (!descriptor) return nullptr;
        if constexpr (kIsRecord<T>)
            return WrapNewRecord(value, descriptor);
        else
            return WrapNewObject(new T(value), descriptor);
    }
}

// A value-form result copied while the lock is released and wrapped once it is held again.
template <class T>
struct NewElement {
    T value;
    static constexpr Typing typing{Kind<T>::typing.s};
};
template <class T>
    requires kIsObject<T>
struct NewElement<T> {
    std::unique_ptr<T> value;
    static constexpr Typing typing{Kind<T>::typing.s};
};

template <class T>
PyObject *ToPython(NewElement<T> element) {
    if constexpr (kIsObject<T>) {
        TypeDescriptor *descriptor = KnownElementDescriptor<T>();
        if (!descriptor) return nullptr;
        return WrapNewObject(element.value.release(), descriptor);
    } else {
        return ValueToPython(element.value);
    }
}

// Reference form: a borrowed object addressing the element in place. It carries a reference to the
// storage block (in its wrapped object's chain, or held by a record instance itself), so the memory
// it addresses stays allocated as long as the reference exists, and the attribute
// "__swig_container" holding the container object.
class ElementReference {
  public:
    ElementReference(void *address, TypeDescriptor *(*descriptor)(), const RecordKind *kind, PyObject *container,
                     StorageBlock *block)
        : address_(address), descriptor_(descriptor), kind_(kind), container_(container), block_(block) {}
    ElementReference(ElementReference &&other) noexcept
        : address_(other.address_), descriptor_(other.descriptor_), kind_(other.kind_), container_(other.container_),
          block_(std::exchange(other.block_, nullptr)) {}
    ElementReference(const ElementReference &) = delete;
    ElementReference &operator=(const ElementReference &) = delete;
    ~ElementReference() {
        if (block_) block_->Release();
    }
    friend PyObject *ToPython(ElementReference reference);

  private:
    void *address_;
    TypeDescriptor *(*descriptor_)();
    const RecordKind *kind_;  // a record's kind, or null
    PyObject *container_;
    StorageBlock *block_;
};

// The same, typed as an element of kind T.
template <class T>
struct ReferenceOf : ElementReference {
    using ElementReference::ElementReference;
    static constexpr Typing typing{Kind<T>::typing.s};
};

// The element at `position` in reference form (a str copy for strings). Lock released.
template <class T, class Self>
auto ReferenceTo(const Self &self, std::size_t position) {
    if constexpr (kIsText<T>) {
        return std::string((*self)[position]);
    } else {
        const RecordKind *kind = nullptr;
        if constexpr (kIsRecord<T>) {
            static const RecordKind *const known = RecordKindOf(ElementDescriptor<T>(), sizeof(T));
            kind = known;
        }
        return ReferenceOf<T>(&(*self)[position], &ElementDescriptor<T>, kind, self.object, self->PinStorage());
    }
}

}  // namespace hx
