// Halvex::Buffer: a byte buffer of the device library, owning its handle (null for a buffer made
// without arguments). Copies are new handles with the same bytes.
#pragma once
#include "device/handle.h"
#include "library/hxDrovel.h"

#include <cstddef>
#include <new>
#include <stdexcept>

namespace Halvex {

class Buffer {
  public:
    static constexpr std::size_t kMaxSize = 0xFFFFFFFEu;

    Buffer() = default;
    // Throws std::out_of_range "Buffer size is too big." above kMaxSize.
    explicit Buffer(std::size_t size) : handle_(Made(size)) {}
    // Adopts a handle the library produced.
    static Buffer Adopt(hxBuffer_HANDLE adopted) {
        Buffer b;
        b.handle_.Adopt(adopted);
        return b;
    }
    // A buffer without a handle copies to none; a copy the library cannot make throws
    // std::bad_alloc (OwnedHandle).

    hxBuffer_HANDLE handle() const { return handle_; }
    bool IsEmpty() const { return hxBuffer_IsEmpty(handle_) != 0; }
    std::size_t GetSize() const { return hxBuffer_GetSize(handle_); }
    // Byte access; an index not below the size throws std::out_of_range "Buffer index out of range.".
    unsigned char Get(std::size_t index) const { return *Address(index); }
    void Set(std::size_t index, unsigned char value) { *Address(index) = value; }

  private:
    static hxBuffer_HANDLE Made(std::size_t size) {
        if (size > kMaxSize) throw std::out_of_range("Buffer size is too big.");
        hxBuffer_HANDLE made = hxBuffer_Construct(static_cast<UINT32>(size));
        if (!made) throw std::bad_alloc();  // a buffer the library does not make
        return made;
    }
    unsigned char *Address(std::size_t index) const {
        if (index >= GetSize()) throw std::out_of_range("Buffer index out of range.");
        unsigned char *data = hxBuffer_GetData(handle_);
        if (!data) throw std::out_of_range("Buffer index out of range.");
        return data + index;
    }

    OwnedHandle<hxBuffer_HANDLE, hxBuffer_Destruct, hxBuffer_Copy> handle_;
};

}  // namespace Halvex
