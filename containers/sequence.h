// The sequence containers of the binding (hxStrings, hxCScriptValues, hxDeviceSensors,
// hxTRegisterEntries) as the class layer sees them, and the argument and result types through
// which other flat functions exchange containers with Python. The code is generic over the
// element kind; each owner declares its kind (containers/elements.h) and instantiates it.
//
// Arguments
//   SequenceOf<Element, "Type">  a `std::vector<Element> const &` parameter. Accepts a wrapped
//                                container of that element kind (used in place, no copy) or any
//                                Python sequence of convertible items (converted once into a
//                                temporary that lives until the call returns). None gives the
//                                invalid-null-reference ValueError, anything else the argument's
//                                TypeError. check() is the dispatch test (None passes, items are
//                                only tested, nothing is built).
//   ContainerOf<Element, "Type"> a non-const `std::vector<Element> &` parameter: a wrapped
//                                container of exactly that class only. None gives the
//                                invalid-null-reference ValueError, anything else TypeError.
//   Both: `.get()` returns the container, a `hx::Sequence<Element>` (const for SequenceOf). It is
//   not a std::vector but offers what callers need of one: size(), empty(), data() (contiguous
//   elements; for records the array the device library reads or fills), operator[], begin()/end()
//   as element pointers, and ToVector() for a std::vector copy.
//
//   Example (device/drovel.cpp):
//     [](Device d, const SequenceOf<hxTRegisterEntry, "hxTRegisterEntries const &"> &entries) {
//         return d->WriteRegisters(entries.get().size(), entries.get().data()); }
//
// Results
//   TupleOf<Element>{std::vector<Element>{...}}  becomes a new tuple (ContainerToTuple): str for
//   std::string (UTF-8, "surrogateescape"; a string of 2^31 bytes or more raises OverflowError),
//   a new owned object of the element's registered class holding a copy for records and script
//   values. More than 2147483647 elements raise OverflowError "sequence size not valid in python".
//
// Element kinds: std::string (here), hxTDeviceSensor and hxTRegisterEntry (device/record_kinds.h),
// Halvex::ScriptValue (services/script_value_kind.h).
#pragma once
#include "runtime/convert.h"
#include "runtime/fixed_string.h"
#include "runtime/protocol.h"
#include "runtime/python.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace hx {

// An element that owns one library handle (a script value, say): copying it makes a new handle,
// `release()` gives the handle up and leaves the element empty, and `T(handle)` adopts one.
template <class T>
concept HandleElement = requires(T t) { T(t.release()); };

// --- storage ------------------------------------------------------------------------------------
// One allocation holding a container's elements. Blocks are reference counted: the container holds
// one reference to its current block, and every element reference handed to Python holds another,
// so a block outlives the container's use of it (reallocation, swap, destruction) for as long as
// element references point into it. Slots the container no longer uses never hold a released
// resource: a destroyed script value leaves a null handle behind, a record its last bytes. The
// count changes only with the interpreter lock held, as every action on a container runs.
class StorageBlock {
  public:
    static StorageBlock *Allocate(std::size_t slotBytes);  // throws std::bad_alloc
    void *slots() noexcept { return reinterpret_cast<char *>(this) + kHeader; }
    void Acquire() noexcept { ++references_; }
    void Release() noexcept;  // frees the memory with the last reference; runs no destructor

    static constexpr std::size_t kHeader = alignof(std::max_align_t);

  private:
    StorageBlock() = default;
    std::size_t references_ = 1;
};
static_assert(sizeof(StorageBlock) <= StorageBlock::kHeader);

// The class layer's container: contiguous elements with std::vector's operations and growth rule.
// Positions are indices. Requests beyond max_size() throw std::length_error, exhausted memory
// std::bad_alloc; a reallocating operation that fails leaves the container as it was.
template <class T>
class Sequence {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    // The container's state, shared with its iterators (which hold it weakly).
    struct Core {
        T *slots = nullptr;
        std::size_t size = 0;
        std::size_t capacity = 0;
        StorageBlock *block = nullptr;
    };

    Sequence();
    explicit Sequence(size_type count);
    Sequence(size_type count, const T &value);
    Sequence(const Sequence &other);
    Sequence &operator=(const Sequence &other);
    ~Sequence();

    size_type size() const noexcept { return core_->size; }
    size_type capacity() const noexcept { return core_->capacity; }
    bool empty() const noexcept { return core_->size == 0; }
    static constexpr size_type max_size() noexcept { return static_cast<size_type>(-1) / sizeof(T); }
    T *data() noexcept { return core_->slots; }
    const T *data() const noexcept { return core_->slots; }
    T &operator[](size_type i) noexcept { return core_->slots[i]; }
    const T &operator[](size_type i) const noexcept { return core_->slots[i]; }
    T *begin() noexcept { return core_->slots; }
    T *end() noexcept { return core_->slots + core_->size; }
    const T *begin() const noexcept { return core_->slots; }
    const T *end() const noexcept { return core_->slots + core_->size; }
    std::vector<T> ToVector() const { return std::vector<T>(begin(), end()); }

    void reserve(size_type count);
    void clear() noexcept;
    void resize(size_type count);
    void resize(size_type count, const T &value);
    void assign(size_type count, const T &value);
    // Appending within the capacity is inline: building a container appends once per item.
    void push_back(const T &value) {
        Core &core = *core_;
        if (core.size < core.capacity) [[likely]] {
            ::new (static_cast<void *>(core.slots + core.size)) T(value);
            ++core.size;
            return;
        }
        PushBackGrowing(value);
    }
    void pop_back() noexcept;                                  // the caller checks for empty
    void insert(size_type position, size_type count, const T &value);
    void insert(size_type position, const T *first, size_type count);  // a run of elements
    void erase(size_type first, size_type last);
    void swap(Sequence &other) noexcept;
    // Removes the elements at first, first + step, ... (count of them; step > 0), keeping order.
    void erase_stepped(size_type first, size_type step, size_type count);
    // Replaces positions [first, last) by `count` elements from `source` (not inside this one).
    void replace(size_type first, size_type last, const T *source, size_type count);

    // The current block, with a reference taken for the caller (null when there is none).
    StorageBlock *PinStorage() const noexcept;
    const std::shared_ptr<Core> &core() const noexcept { return core_; }
    // True when `address` lies inside this container's storage.
    bool Holds(const void *address) const noexcept;

  private:
    void PushBackGrowing(const T &value);         // push_back into a larger block
    void Reallocate(size_type capacity);          // moves the elements to a block of that size
    size_type GrownCapacity(size_type extra) const;  // std::vector's rule; throws length_error
    // Inserts `count` elements given by `source` (one value repeated, or a run) before `position`.
    template <class Source>
    void InsertFrom(size_type position, size_type count, const Source &source);
    std::shared_ptr<Core> core_;
};

// The element kinds (containers/elements.h): their class names and typings.
template <class T>
struct Kind;

// --- SequenceToContainer ------------------------------------------------------------------------
template <class Element>
struct SequenceArgument {
    const Sequence<Element> *existing = nullptr;
    std::unique_ptr<Sequence<Element>> temporary;
    KeepAlive keep;

    SequenceArgument() = default;
    SequenceArgument(const SequenceArgument &) = delete;
    SequenceArgument &operator=(const SequenceArgument &) = delete;

    // kOk (a wrapped container, used in place), kNewObject (a temporary built from a sequence),
    // kNullReference (None) or kTypeError.
    int convert(PyObject *object);
    static bool check(PyObject *object);  // never leaves an error set
    const Sequence<Element> &get() const { return existing ? *existing : *temporary; }
    // The container as a new one of the caller's: the temporary itself, else a copy.
    std::unique_ptr<Sequence<Element>> Take() {
        if (temporary) return std::move(temporary);
        return std::make_unique<Sequence<Element>>(*existing);
    }
};

template <class Element, FixedString Type>
struct SequenceOf : SequenceArgument<Element> {
    static constexpr const char *type = Type.s;
    static constexpr auto typingText =
        FixedString("Union[") + Kind<Element>::name + ", Sequence[" + Kind<Element>::typing + "]]";
    static constexpr Typing typing{typingText.s};
};

template <class Element>
struct ContainerArgument {
    Sequence<Element> *pointer = nullptr;
    KeepAlive keep;
    int convert(PyObject *object);        // kOk, kNullReference (None) or kTypeError
    static bool check(PyObject *object);  // a wrapped container of the class
    Sequence<Element> &get() const { return *pointer; }
};

template <class Element, FixedString Type>
struct ContainerOf : ContainerArgument<Element> {
    static constexpr const char *type = Type.s;
    static constexpr Typing typing{Kind<Element>::name.s};
};

// --- ContainerToTuple ---------------------------------------------------------------------------
template <class Element>
struct TupleOf {
    std::vector<Element> values;
    static constexpr auto typingText = FixedString("Tuple[") + Kind<Element>::typing + ", ...]";
    static constexpr Typing typing{typingText.s};
};

template <class Element>
PyObject *ContainerToTuple(const Element *elements, std::size_t count);

template <class Element>
PyObject *ToPython(const TupleOf<Element> &tuple) {
    return ContainerToTuple<Element>(tuple.values.data(), tuple.values.size());
}

// The containers of an element kind are instantiated once, by the kind's owner (containers/
// instantiate.h); the header that declares the kind says so with HX_CONTAINER_EXTERN.
#define HX_CONTAINER_EXTERN(Element)                                              \
    extern template class Sequence<Element>;                                      \
    extern template struct SequenceArgument<Element>;                             \
    extern template struct ContainerArgument<Element>;                            \
    extern template PyObject *ContainerToTuple<Element>(const Element *, std::size_t);
HX_CONTAINER_EXTERN(std::string)

}  // namespace hx
