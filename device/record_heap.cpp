#include "device/record_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace hx {
namespace {
std::mutex heapLock;
std::map<std::uintptr_t, std::size_t> &Records() {
    static auto *records = new std::map<std::uintptr_t, std::size_t>;
    return *records;
}
}  // namespace

// Only records that can hold an array field are registered: a smaller one is never a source
// that holds a whole array, so it needs no entry (and costs no registry work).
constexpr std::size_t kSmallestArray = 28 * sizeof(std::uint32_t);

void *AllocateRecord(std::size_t size) {
    void *record = std::calloc(1, size ? size : 1);
    if (!record) throw std::bad_alloc();
    if (size < kSmallestArray) return record;
    try {
        std::lock_guard<std::mutex> guard(heapLock);
        Records()[reinterpret_cast<std::uintptr_t>(record)] = size;
    } catch (...) {
        std::free(record);
        throw;
    }
    return record;
}

void *CopyRecord(const void *source, std::size_t size) {
    void *record = AllocateRecord(size);
    std::memcpy(record, source, size);
    return record;
}

void FreeRecord(void *record) {
    if (!record) return;
    {
        std::lock_guard<std::mutex> guard(heapLock);
        Records().erase(reinterpret_cast<std::uintptr_t>(record));
    }
    std::free(record);
}

std::size_t BytesAvailable(const void *address) {
    auto key = reinterpret_cast<std::uintptr_t>(address);
    std::lock_guard<std::mutex> guard(heapLock);
    auto &records = Records();
    auto it = records.upper_bound(key);
    if (it == records.begin()) return 0;
    --it;
    if (key >= it->first + it->second) return 0;
    return it->first + it->second - key;
}

}  // namespace hx
