/*
 * Allocates and frees record memory, and measures how much of an array field lies beyond an
 * address. Records with array fields enter a process-wide map keyed by start address, which the
 * lookup searches; one mutex guards it.
 */
#include "runtime/record_heap.h"

#include "runtime/process.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace hx {

// Only records with array fields are registered: no other memory is ever a source that holds a
// whole array, so it needs no entry (and costs no registry work).
void *AllocateRecord(std::size_t size, const ArrayRegion *arrays, std::size_t arrayCount) {
    // A zero size still requests one byte, so null can only mean failure.
    void *record = std::calloc(1, size ? size : 1);
    if (!record) throw std::bad_alloc();
    if (!arrayCount) return record;
    try {
        RecordRegistry &registry = Process().records;
        std::lock_guard<std::mutex> guard(registry.lock);
        registry.records[reinterpret_cast<std::uintptr_t>(record)] = RecordRegistry::Registered{size, arrays, arrayCount};
    } catch (...) {
        std::free(record);
        throw;
    }
    return record;
}

void FreeRecord(void *record, bool withArrays) {
    if (record && withArrays) {
        RecordRegistry &registry = Process().records;
        std::lock_guard<std::mutex> guard(registry.lock);
        // Erased before the memory is freed: otherwise another thread could be given the same
        // address and lose its new entry here.
        registry.records.erase(reinterpret_cast<std::uintptr_t>(record));
    }
    std::free(record);
}

std::size_t BytesAvailable(const void *address) {
    auto key = reinterpret_cast<std::uintptr_t>(address);
    RecordRegistry &registry = Process().records;
    std::lock_guard<std::mutex> guard(registry.lock);
    auto &records = registry.records;
    // The first record starting beyond the address; only its predecessor can contain it.
    auto it = records.upper_bound(key);
    if (it == records.begin()) return 0;
    --it;
    if (key >= it->first + it->second.size) return 0;
    std::size_t at = key - it->first;
    for (std::size_t i = 0; i < it->second.arrayCount; ++i) {
        const ArrayRegion &array = it->second.arrays[i];
        // With offset 16, size 32 and `at` 20, 28 bytes remain.
        if (at >= array.offset && at < array.offset + array.size) return array.offset + array.size - at;
    }
    return 0;
}

}  // namespace hx
