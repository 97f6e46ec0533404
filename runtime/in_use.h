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

#include "runtime/python.h"

#include <cstddef>

namespace hx {

using Destruction = void (*)(void *address);

struct InUse {
    void *address;
    const void *thread;   // the thread state of the thread whose calls these are
    int calls;
    Destruction destroy;  // handed over by a delete_ on another thread while these calls ran
};

// The uses of the moment: as many as calls without the lock run at once, which are few. Plain
// storage, so that it outlives every call, also at interpreter exit.
inline constexpr std::size_t kMostUses = 256;
struct InUseTable {
    std::size_t count;
    InUse uses[kMostUses];
};
extern InUseTable inUse;

// Marks one use of `address` by the thread `thread`; false when the table is full (the call then
// runs unmarked, as it would without this table).
inline bool MarkInUse(void *address, const void *thread) {
    for (std::size_t i = inUse.count; i-- > 0;)
        if (inUse.uses[i].address == address && inUse.uses[i].thread == thread) {
            ++inUse.uses[i].calls;
            return true;
        }
    if (inUse.count == kMostUses) return false;
    inUse.uses[inUse.count++] = InUse{address, thread, 1, nullptr};
    return true;
}

// Unmarks one use; the last use of an address whose destruction was handed over runs it.
void UnmarkInUse(void *address, const void *thread);
// True when a call on another thread is using the address: `destroy` then runs when the last of
// those calls is over.
bool HandOverDestruction(void *address, Destruction destroy);

// Marks the non-null addresses given for the scope's lifetime.
template <std::size_t N>
class UseScope {
public:
    explicit UseScope(void *const (&addresses)[N]) : thread_(PyThreadState_Get()) {
        for (std::size_t i = 0; i < N; ++i) {
            addresses_[i] = addresses[i];
            if (addresses_[i] && !MarkInUse(addresses_[i], thread_)) addresses_[i] = nullptr;
        }
    }
    ~UseScope() {
        for (std::size_t i = N; i-- > 0;)
            if (addresses_[i]) UnmarkInUse(addresses_[i], thread_);
    }
    UseScope(const UseScope &) = delete;
    UseScope &operator=(const UseScope &) = delete;

private:
    const void *thread_;
    void *addresses_[N];
};

}  // namespace hx
