// Storage blocks and the class layer's container.
//
// Slot discipline: positions [0, size) hold live elements; the other slots of a block are dead.
// Live elements are created in dead slots by construction and changed by assignment. Destroying
// an element never leaves a released resource behind in its slot: records keep their bytes and a
// script value is emptied (its handle is released and the slot keeps a null handle), so an element
// reference that still points into the block reads a harmless value, never freed memory or a
// destroyed handle. Strings are never referenced from Python, so their dead slots are raw memory.
#include "containers/sequence.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace hx {

StorageBlock *StorageBlock::Allocate(std::size_t slotBytes) {
    if (slotBytes > static_cast<std::size_t>(PTRDIFF_MAX) - kHeader) throw std::bad_alloc();
    void *memory = ::operator new(kHeader + slotBytes, std::nothrow);
    if (!memory) throw std::bad_alloc();
    return ::new (memory) StorageBlock();
}

void StorageBlock::Release() noexcept {
    if (--references_ != 0) return;
    this->~StorageBlock();
    ::operator delete(static_cast<void *>(this));
}

}  // namespace hx
