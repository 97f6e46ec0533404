// Storage blocks and the class layer's container.
//
// Slot discipline: positions [0, size) hold live elements; the other slots of a block are dead.
// Live elements are created in dead slots by construction and changed by assignment. Destroying
// an element never leaves a released resource behind in its slot: records keep their bytes and a
// script value is emptied (its handle is released and the slot keeps a null handle), so an element
// reference that still points into the block reads a harmless value, never freed memory or a
// destroyed handle. Strings are never referenced from Python, so their dead slots are raw memory.
//
// The member definitions of Sequence<T>: included where an element kind's containers are
// instantiated (`template class Sequence<T>;`), by the kind's owner.
#pragma once
#include "containers/sequence.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace hx {

namespace sequence_slots {

// --- element slots ------------------------------------------------------------------------------
template <class T>
constexpr bool kBytewise = std::is_trivially_copyable_v<T>;  // the two record kinds

template <class T>
void ConstructDefault(T *p, std::size_t n) {
    if constexpr (kBytewise<T>) {
        if (n) std::memset(static_cast<void *>(p), 0, n * sizeof(T));
    } else {
        for (std::size_t i = 0; i < n; ++i) ::new (static_cast<void *>(p + i)) T();
    }
}

template <class T>
void DestroyOne(T *p) noexcept {
    if constexpr (HandleElement<T>) {
        T released(p->release());  // the slot keeps a null handle
    } else if constexpr (!kBytewise<T>) {
        p->~T();
    }
}

template <class T>
void Destroy(T *p, std::size_t n) noexcept {
    if constexpr (!kBytewise<T>)
        for (std::size_t i = 0; i < n; ++i) DestroyOne(p + i);
}

// Copies into dead slots; on failure the slots built so far are destroyed again.
template <class T>
void ConstructCopies(T *p, const T *source, std::size_t n) {
    if constexpr (kBytewise<T>) {
        if (n) std::memcpy(static_cast<void *>(p), source, n * sizeof(T));
    } else {
        std::size_t i = 0;
        try {
            for (; i < n; ++i) ::new (static_cast<void *>(p + i)) T(source[i]);
        } catch (...) {
            Destroy(p, i);
            throw;
        }
    }
}

template <class T>
void ConstructFill(T *p, const T &value, std::size_t n) {
    std::size_t i = 0;
    try {
        for (; i < n; ++i) ::new (static_cast<void *>(p + i)) T(value);
    } catch (...) {
        Destroy(p, i);
        throw;
    }
}

// Moves live elements into dead slots of another block; the sources become dead. A script value
// hands its handle over, so moving storage makes no library call.
template <class T>
void Relocate(T *to, T *from, std::size_t n) noexcept {
    if constexpr (kBytewise<T>) {
        if (n) std::memcpy(static_cast<void *>(to), from, n * sizeof(T));
    } else if constexpr (HandleElement<T>) {
        for (std::size_t i = 0; i < n; ++i) ::new (static_cast<void *>(to + i)) T(from[i].release());
    } else {
        static_assert(std::is_nothrow_move_constructible_v<T>);
        for (std::size_t i = 0; i < n; ++i) {
            ::new (static_cast<void *>(to + i)) T(std::move(from[i]));
            from[i].~T();
        }
    }
}

// Moving inside one block is element assignment (for script values a new handle per moved
// element, the overwritten one released).
template <class T>
void MoveDown(T *to, T *from, std::size_t n) {  // to < from
    if constexpr (kBytewise<T>) {
        if (n) std::memmove(static_cast<void *>(to), from, n * sizeof(T));
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = std::move(from[i]);
    }
}

template <class T>
void MoveUp(T *to, T *from, std::size_t n) {  // to > from
    if constexpr (kBytewise<T>) {
        if (n) std::memmove(static_cast<void *>(to), from, n * sizeof(T));
    } else {
        for (std::size_t i = n; i-- > 0;) to[i] = std::move(from[i]);
    }
}

template <class T>
void ConstructMoved(T *to, T *from, std::size_t n) {  // into dead slots of the same block
    if constexpr (kBytewise<T>) {
        if (n) std::memcpy(static_cast<void *>(to), from, n * sizeof(T));
    } else {
        std::size_t i = 0;
        try {
            for (; i < n; ++i) ::new (static_cast<void *>(to + i)) T(std::move(from[i]));
        } catch (...) {
            Destroy(to, i);
            throw;
        }
    }
}

// A block of `capacity` slots that is released unless handed over.
template <class T>
struct FreshBlock {
    StorageBlock *block = nullptr;
    T *slots = nullptr;
    explicit FreshBlock(std::size_t capacity) {
        if (capacity > Sequence<T>::max_size()) throw std::length_error("vector too long");
        block = StorageBlock::Allocate(capacity * sizeof(T));
        slots = static_cast<T *>(block->slots());
    }
    FreshBlock(const FreshBlock &) = delete;
    FreshBlock &operator=(const FreshBlock &) = delete;
    ~FreshBlock() {
        if (block) block->Release();
    }
};

// Puts a filled fresh block in the place of the container's storage with its capacity; the old
// block is released (it lives on while element references still hold it).
template <class T, class Core>
void AdoptBlock(Core &core, FreshBlock<T> &fresh, std::size_t capacity) {
    StorageBlock *old = core.block;
    core.slots = fresh.slots;
    core.block = std::exchange(fresh.block, nullptr);
    core.capacity = capacity;
    if (old) old->Release();
}

}  // namespace sequence_slots
using namespace sequence_slots;

// --- Sequence -----------------------------------------------------------------------------------
template <class T>
Sequence<T>::Sequence() : core_(std::make_shared<Core>()) {}

template <class T>
Sequence<T>::Sequence(size_type count) : Sequence() {
    resize(count);
}

template <class T>
Sequence<T>::Sequence(size_type count, const T &value) : Sequence() {
    assign(count, value);
}

template <class T>
Sequence<T>::Sequence(const Sequence &other) : Sequence() {
    const Core &source = *other.core_;
    if (!source.size) return;
    FreshBlock<T> fresh(source.size);
    ConstructCopies(fresh.slots, source.slots, source.size);
    Core &core = *core_;
    core.slots = fresh.slots;
    core.block = std::exchange(fresh.block, nullptr);
    core.size = core.capacity = source.size;
}

template <class T>
Sequence<T> &Sequence<T>::operator=(const Sequence &other) {
    if (this != &other) {
        Sequence copy(other);
        swap(copy);
    }
    return *this;
}

template <class T>
Sequence<T>::~Sequence() {
    Core &core = *core_;
    Destroy(core.slots, core.size);
    if (core.block) core.block->Release();
    core = Core{};
}

template <class T>
StorageBlock *Sequence<T>::PinStorage() const noexcept {
    StorageBlock *block = core_->block;
    if (block) block->Acquire();
    return block;
}

template <class T>
bool Sequence<T>::Holds(const void *address) const noexcept {
    const Core &core = *core_;
    auto *p = static_cast<const char *>(address);
    auto *first = reinterpret_cast<const char *>(core.slots);
    return core.slots && p >= first && p < first + core.capacity * sizeof(T);
}

template <class T>
typename Sequence<T>::size_type Sequence<T>::GrownCapacity(size_type extra) const {
    const size_type size = core_->size;
    if (extra > max_size() - size) throw std::length_error("vector too long");
    size_type grown = size + std::max(size, extra);
    if (grown < size || grown > max_size()) grown = max_size();
    return grown;
}

template <class T>
void Sequence<T>::Reallocate(size_type capacity) {
    FreshBlock<T> fresh(capacity);
    Core &core = *core_;
    Relocate(fresh.slots, core.slots, core.size);
    AdoptBlock(core, fresh, capacity);
}

template <class T>
void Sequence<T>::reserve(size_type count) {
    if (count > max_size()) throw std::length_error("vector too long");
    if (count > core_->capacity) Reallocate(count);
}

template <class T>
void Sequence<T>::clear() noexcept {
    Core &core = *core_;
    Destroy(core.slots, core.size);
    core.size = 0;
}

template <class T>
void Sequence<T>::resize(size_type count) {
    Core &core = *core_;
    if (count <= core.size) {
        Destroy(core.slots + count, core.size - count);
        core.size = count;
        return;
    }
    const size_type extra = count - core.size;
    if (count > core.capacity) {
        const size_type capacity = GrownCapacity(extra);
        FreshBlock<T> fresh(capacity);
        ConstructDefault(fresh.slots + core.size, extra);
        Relocate(fresh.slots, core.slots, core.size);
        AdoptBlock(core, fresh, capacity);
    } else {
        ConstructDefault(core.slots + core.size, extra);
    }
    core.size = count;
}

template <class T>
void Sequence<T>::resize(size_type count, const T &value) {
    Core &core = *core_;
    if (count <= core.size) {
        Destroy(core.slots + count, core.size - count);
        core.size = count;
        return;
    }
    insert(core.size, count - core.size, value);
}

template <class T>
void Sequence<T>::assign(size_type count, const T &value) {
    if (Holds(&value)) {
        const T copy(value);
        assign(count, copy);
        return;
    }
    Core &core = *core_;
    if (count > core.capacity) {
        FreshBlock<T> fresh(count);
        ConstructFill(fresh.slots, value, count);
        Destroy(core.slots, core.size);
        AdoptBlock(core, fresh, count);
        core.size = count;
        return;
    }
    const size_type kept = std::min(count, core.size);
    for (size_type i = 0; i < kept; ++i) core.slots[i] = value;
    if (count > core.size) {
        ConstructFill(core.slots + core.size, value, count - core.size);
    } else {
        Destroy(core.slots + count, core.size - count);
    }
    core.size = count;
}

template <class T>
void Sequence<T>::PushBackGrowing(const T &value) {
    Core &core = *core_;
    // The new element is built before the old ones move, so `value` may be one of them.
    const size_type capacity = GrownCapacity(1);
    FreshBlock<T> fresh(capacity);
    ::new (static_cast<void *>(fresh.slots + core.size)) T(value);
    Relocate(fresh.slots, core.slots, core.size);
    AdoptBlock(core, fresh, capacity);
    ++core.size;
}

template <class T>
void Sequence<T>::pop_back() noexcept {
    Core &core = *core_;
    if (!core.size) return;
    --core.size;
    DestroyOne(core.slots + core.size);
}

// The two sources of an insertion: one value repeated, or a run of elements.
template <class T>
struct Repeated {
    const T &value;
    const T &operator[](std::size_t) const { return value; }
    void Construct(T *to, std::size_t, std::size_t n) const { ConstructFill(to, value, n); }
};
template <class T>
struct Run {
    const T *first;
    const T &operator[](std::size_t i) const { return first[i]; }
    void Construct(T *to, std::size_t from, std::size_t n) const { ConstructCopies(to, first + from, n); }
};

template <class T>
template <class Source>
void Sequence<T>::InsertFrom(size_type position, size_type count, const Source &source) {
    if (!count) return;
    Core &core = *core_;
    if (position > core.size) throw std::out_of_range("index out of range");
    if (count <= core.capacity - core.size) {
        T *p = core.slots + position;
        const size_type after = core.size - position;
        if (after > count) {
            ConstructMoved(core.slots + core.size, core.slots + core.size - count, count);
            core.size += count;
            MoveUp(p + count, p, after - count);
            for (size_type i = 0; i < count; ++i) p[i] = source[i];
        } else {
            source.Construct(core.slots + core.size, after, count - after);
            try {
                ConstructMoved(core.slots + core.size + count - after, p, after);
            } catch (...) {
                Destroy(core.slots + core.size, count - after);
                throw;
            }
            core.size += count;
            for (size_type i = 0; i < after; ++i) p[i] = source[i];
        }
        return;
    }
    const size_type capacity = GrownCapacity(count);
    FreshBlock<T> fresh(capacity);
    source.Construct(fresh.slots + position, 0, count);
    Relocate(fresh.slots, core.slots, position);
    Relocate(fresh.slots + position + count, core.slots + position, core.size - position);
    AdoptBlock(core, fresh, capacity);
    core.size += count;
}

template <class T>
void Sequence<T>::insert(size_type position, size_type count, const T &value) {
    if (count && Holds(&value)) {  // the value lives in this container: copy it first
        const T copy(value);
        InsertFrom(position, count, Repeated<T>{copy});
        return;
    }
    InsertFrom(position, count, Repeated<T>{value});
}

template <class T>
void Sequence<T>::insert(size_type position, const T *first, size_type count) {
    InsertFrom(position, count, Run<T>{first});
}

template <class T>
void Sequence<T>::erase(size_type first, size_type last) {
    Core &core = *core_;
    if (first > last || last > core.size) throw std::out_of_range("index out of range");
    const size_type n = last - first;
    if (!n) return;
    MoveDown(core.slots + first, core.slots + last, core.size - last);
    Destroy(core.slots + core.size - n, n);
    core.size -= n;
}

template <class T>
void Sequence<T>::erase_stepped(size_type first, size_type step, size_type count) {
    if (!count) return;
    if (step == 1) {
        erase(first, first + count);
        return;
    }
    Core &core = *core_;
    const size_type lastRemoved = first + (count - 1) * step;
    if (lastRemoved >= core.size) throw std::out_of_range("index out of range");
    size_type write = first;
    for (size_type read = first + 1; read < core.size; ++read) {
        if (read <= lastRemoved && (read - first) % step == 0) continue;
        core.slots[write++] = std::move(core.slots[read]);
    }
    Destroy(core.slots + write, core.size - write);
    core.size = write;
}

template <class T>
void Sequence<T>::replace(size_type first, size_type last, const T *source, size_type count) {
    Core &core = *core_;
    if (first > last || last > core.size) throw std::out_of_range("index out of range");
    const size_type n = last - first;
    if (count > n) {
        const size_type length = core.size - n;
        if (count - n > max_size() - core.size) throw std::length_error("vector too long");
        if (length + count > core.capacity) Reallocate(length + count);
        for (size_type i = 0; i < n; ++i) core.slots[first + i] = source[i];
        insert(last, source + n, count - n);
    } else {
        for (size_type i = 0; i < count; ++i) core.slots[first + i] = source[i];
        erase(first + count, last);
    }
}

template <class T>
void Sequence<T>::swap(Sequence &other) noexcept {
    std::swap(*core_, *other.core_);
}

}  // namespace hx
