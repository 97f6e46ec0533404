// Storage of records handed to Python. Every record the binding allocates that is large enough to
// hold an array field is registered with its size, so an array field can be copied from a source
// address only when the memory behind that address really holds the whole array.
#pragma once
#include <cstddef>

namespace hx {

void *AllocateRecord(std::size_t size);  // zero-filled; throws std::bad_alloc
void *CopyRecord(const void *source, std::size_t size);
void FreeRecord(void *record);
// Bytes from `address` to the end of the registered record holding it; 0 when none does.
std::size_t BytesAvailable(const void *address);

}  // namespace hx
