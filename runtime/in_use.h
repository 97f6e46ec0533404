// Addresses that calls running without the interpreter lock are using.
//
// A call that releases the lock marks the native objects it was given before it releases it and
// unmarks them once it holds the lock again. A delete_ on one thread of an address that calls on
// other threads are using does not destroy the object under them: it hands the destruction over,
// and the last of those calls runs it after unmarking. So another thread can delete an object at
// any moment without a call in progress reaching freed memory. A delete_ made on the thread of
// the call itself (from a callback the call runs, as the monitor loop does) destroys at once: the
// library takes that case itself (a manager deleted by its own callback ends its loop).
// Everything here is read and changed with the interpreter lock held.
#pragma once

#include <cstddef>

namespace hx {

using Destruction = void (*)(void *address);

void MarkInUse(void *address);
// Unmarks one use; the last use of an address whose destruction was handed over runs it.
void UnmarkInUse(void *address);
// True when a call on another thread is using the address: `destroy` then runs when the last of
// those calls is over.
bool HandOverDestruction(void *address, Destruction destroy);

// Marks the non-null addresses given for the scope's lifetime.
template <std::size_t N>
class UseScope {
public:
    explicit UseScope(void *const (&addresses)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            if ((addresses_[i] = addresses[i])) MarkInUse(addresses_[i]);
    }
    ~UseScope() {
        for (std::size_t i = 0; i < N; ++i)
            if (addresses_[i]) UnmarkInUse(addresses_[i]);
    }
    UseScope(const UseScope &) = delete;
    UseScope &operator=(const UseScope &) = delete;

private:
    void *addresses_[N];
};

}  // namespace hx
