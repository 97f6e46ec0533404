#include "runtime/record_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace hx {
namespace {
struct Registered {
    std::size_t size;
    const ArrayRegion *arrays;
    std::size_t arrayCount;
};
std::mutex heapLock;
std::map<std::uintptr_t, Registered> &Records() {
    static auto *records = new std::map<std::uintptr_t, Registered>;
    return *records;
}
}  // namespace

// Only records with array fields are registered: no other memory is ever a source that holds a
// whole array, so it needs no entry (and costs no registry work).
void *AllocateRecord(std::size_t size, const ArrayRegion *arrays, std::size_t arrayCount) {
    void *record = std::calloc(1, size ? size : 1);
    if (!record) throw std::bad_alloc();
    if (!arrayCount) return record;
    try {
        RegisterRecordMemory(record, size, arrays, arrayCount);
    } catch (...) {
        std::free(record);
        throw;
    }
    return record;
}

void FreeRecord(void *record, bool withArrays) {
    if (record && withArrays) ForgetRecordMemory(record);
    std::free(record);
}

void RegisterRecordMemory(void *record, std::size_t size, const ArrayRegion *arrays, std::size_t arrayCount) {
    std::lock_guard<std::mutex> guard(heapLock);
    Records()[reinterpret_cast<std::uintptr_t>(record)] = Registered{size, arrays, arrayCount};
}

void ForgetRecordMemory(void *record) {
    std::lock_guard<std::mutex> guard(heapLock);
    Records().erase(reinterpret_cast<std::uintptr_t>(record));
}

std::size_t BytesAvailable(const void *address) {
    auto key = reinterpret_cast<std::uintptr_t>(address);
    std::lock_guard<std::mutex> guard(heapLock);
    auto &records = Records();
    auto it = records.upper_bound(key);
    if (it == records.begin()) return 0;
    --it;
    if (key >= it->first + it->second.size) return 0;
    std::size_t at = key - it->first;
    for (std::size_t i = 0; i < it->second.arrayCount; ++i) {
        const ArrayRegion &array = it->second.arrays[i];
        if (at >= array.offset && at < array.offset + array.size) return array.offset + array.size - at;
    }
    return 0;
}

}  // namespace hx
