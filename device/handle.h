// The one library handle an object of the class layer owns: made by the library or adopted from
// it, destroyed with the object by the library's destructor for it (which takes a null handle too).
// A class whose objects copy names the library's copy function: a copy is then a new handle, made
// before an assigned object releases its old one, so that assigning an object to itself keeps it;
// a copy the library cannot make throws std::bad_alloc. Moving hands the handle over.
#pragma once
#include <new>
#include <type_traits>
#include <utility>

namespace Halvex {

template <class H, auto Destruct, auto Copy = nullptr>
class OwnedHandle {
    static constexpr bool kCopies = !std::is_null_pointer_v<decltype(Copy)>;

  public:
    OwnedHandle() = default;
    explicit OwnedHandle(H adopted) noexcept : handle_(adopted) {}
    ~OwnedHandle() { Destruct(handle_); }

    OwnedHandle(const OwnedHandle &other)
        requires kCopies
        : handle_(Copied(other.handle_)) {}
    OwnedHandle &operator=(const OwnedHandle &other)
        requires kCopies
    {
        H copy = Copied(other.handle_);
        Destruct(handle_);
        handle_ = copy;
        return *this;
    }
    OwnedHandle(OwnedHandle &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedHandle &operator=(OwnedHandle &&other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }

    operator H() const noexcept { return handle_; }
    // Takes a handle the library made for an object that had none.
    void Adopt(H adopted) noexcept {
        Destruct(handle_);
        handle_ = adopted;
    }
    // Gives up the handle without releasing it.
    H Release() noexcept { return std::exchange(handle_, nullptr); }

  private:
    static H Copied(H source) {
        H copy = Copy(source);
        if (!copy && source) throw std::bad_alloc();
        return copy;
    }

    H handle_ = nullptr;
};

}  // namespace Halvex
