// Storage of records handed to Python. A record that holds array fields is registered with where
// those arrays lie, so an array field can be copied from a source address only when the memory
// behind that address is an array that holds the whole length being copied.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace hx {

struct ArrayRegion {
    std::size_t offset;  // where an array field begins in its record
    std::size_t size;    // its length in bytes
};

// The live records with array fields, one registry per process (runtime/process.h): a record
// made through one module of the family may be read through another.
struct RecordRegistry {
    struct Registered {
        std::size_t size;
        const ArrayRegion *arrays;
        std::size_t arrayCount;
    };
    std::mutex lock;
    std::map<std::uintptr_t, Registered> records;
};

// Zero-filled; throws std::bad_alloc. A record with array fields names them in `arrays`.
void *AllocateRecord(std::size_t size, const ArrayRegion *arrays = nullptr, std::size_t arrayCount = 0);
// A copy of a record without array fields (a container element); throws std::bad_alloc.
template <class R>
R *CopyRecord(const R &source) {
    void *record = std::malloc(sizeof(R));
    if (!record) throw std::bad_alloc();
    std::memcpy(record, &source, sizeof(R));
    return static_cast<R *>(record);
}
// `withArrays`: the record was allocated naming array fields (only those records are registered).
void FreeRecord(void *record, bool withArrays);
// Bytes from `address` to the end of the array field of a live record that holds it; 0 when
// no array field of a live record does.
std::size_t BytesAvailable(const void *address);

}  // namespace hx
