// Halvex::Buffer: a byte buffer of the device library, owning its handle (null for a buffer made
// without arguments). Copies are new handles with the same bytes.
#pragma once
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
    explicit Buffer(std::size_t size) {
        if (size > kMaxSize) throw std::out_of_range("Buffer size is too big.");
        handle_ = hxBuffer_Construct(static_cast<UINT32>(size));
        if (!handle_) throw std::bad_alloc();  // a buffer the library does not make
    }
    // Adopts a handle the library produced.
    static Buffer Adopt(hxBuffer_HANDLE adopted) {
        Buffer b;
        b.handle_ = adopted;
        return b;
    }
    // A buffer without a handle copies to none; a copy the library cannot make throws std::bad_alloc.
    Buffer(const Buffer &other) : handle_(Copied(other.handle_)) {}
    Buffer(Buffer &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    // The copy is made before the old handle is released, so assigning a buffer to itself keeps it.
    Buffer &operator=(const Buffer &other) {
        hxBuffer_HANDLE copy = Copied(other.handle_);
        hxBuffer_Destruct(handle_);
        handle_ = copy;
        return *this;
    }
    ~Buffer() { hxBuffer_Destruct(handle_); }

    hxBuffer_HANDLE handle() const { return handle_; }
    bool IsEmpty() const { return hxBuffer_IsEmpty(handle_) != 0; }
    std::size_t GetSize() const { return hxBuffer_GetSize(handle_); }
    // Byte access; an index not below the size throws std::out_of_range "Buffer index out of range.".
    unsigned char Get(std::size_t index) const { return *Address(index); }
    void Set(std::size_t index, unsigned char value) { *Address(index) = value; }

  private:
    static hxBuffer_HANDLE Copied(hxBuffer_HANDLE source) {
        hxBuffer_HANDLE copy = hxBuffer_Copy(source);
        if (!copy && source) throw std::bad_alloc();
        return copy;
    }
    unsigned char *Address(std::size_t index) const {
        if (index >= GetSize()) throw std::out_of_range("Buffer index out of range.");
        unsigned char *data = hxBuffer_GetData(handle_);
        if (!data) throw std::out_of_range("Buffer index out of range.");
        return data + index;
    }

    hxBuffer_HANDLE handle_ = nullptr;
};

}  // namespace Halvex
