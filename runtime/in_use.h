// Addresses that calls running without the interpreter lock are using.
//
// A call that releases the lock marks the native objects it was given before it releases it and
// unmarks them once it holds the lock again. A delete_ on one thread of an address that calls on
// other threads are using does not destroy the object under them: it hands the destruction over,
// and the last of those calls runs it after unmarking. So another thread can delete an object at
// any moment without a call in progress reaching freed memory, whatever the number of calls in
// flight. A delete_ made on the thread of the call itself (from a callback the call runs, as the
// monitor loop does) destroys at once: the library takes that case itself (a manager deleted by
// its own callback ends its loop).
//
// There is one table per process (runtime/process.h), whichever module of the binding family a
// call or a delete comes through. It is read and changed only with the interpreter lock held.
// Each call in flight holds one entry per object it was given; an entry stays where it is until
// its call unmarks it, so a call finds its own entries by index. Free entries form a list (the
// last freed is taken first), so marking and unmarking take a few instructions and a call on one
// thread keeps using the same entry; the table doubles when every entry is taken.
// It is never freed: a daemon thread's call that ends at interpreter exit may still reach it.
#pragma once

#include <cstddef>
#include <vector>
#if !defined(__x86_64__) && !defined(__aarch64__)
#include <pthread.h>
#endif

namespace hx {

using Destruction = void (*)(void *address);

// Who is calling: the thread's own control block, the same whichever module asks and read in one
// instruction where the platform has it.
inline const void *CurrentThread() {
#if defined(__x86_64__) || defined(__aarch64__)
    return __builtin_thread_pointer();
#else
    return reinterpret_cast<const void *>(pthread_self());
#endif
}

class InUseTable {
  public:
    using Entry = std::size_t;

    InUseTable();
    InUseTable(const InUseTable &) = delete;
    InUseTable &operator=(const InUseTable &) = delete;

    // One use of `address` (null is allowed, and never deleted) by the calling thread. Throws
    // std::bad_alloc when the table cannot grow; the call then does not run.
    [[gnu::always_inline]] Entry Mark(void *address, const void *thread) {
        Entry entry = free_;
        if (entry == kNone) [[unlikely]]
            entry = Grow();
        Use &use = uses_[entry];
        free_ = use.nextFree;
        use.address = address;
        use.thread = thread;
        return entry;
    }
    // Ends that use; the last use of an address whose destruction was handed over runs it.
    [[gnu::always_inline]] void Unmark(Entry entry) {
        Use &use = uses_[entry];
        void *address = use.address;
        use.thread = nullptr;
        use.nextFree = free_;
        free_ = entry;
        if (!handedOver_.empty()) [[unlikely]]
            RunHandedOver(address);
    }

    // True when a call on another thread is using the address: `destroy` then runs when the
    // last call using it is over. Throws std::bad_alloc (nothing handed over) when out of memory.
    bool HandOver(void *address, Destruction destroy, const void *thread);

    // What the table holds (for the tests): entries allocated, uses in flight, destructions pending.
    std::size_t Capacity() const { return capacity_; }
    std::size_t InFlight() const;
    std::size_t Pending() const { return handedOver_.size(); }

  private:
    static constexpr Entry kNone = ~Entry{0};
    static constexpr std::size_t kFirstCapacity = 64;

    struct Use {
        union {
            void *address;   // what a call is using
            Entry nextFree;  // the next free entry after a free one
        };
        const void *thread;  // the calling thread; null for a free entry
    };
    struct HandedOver {
        void *address;
        Destruction destroy;
    };

    static void Free(Use &use, Entry next) {
        use.nextFree = next;
        use.thread = nullptr;
    }
    [[gnu::cold]] Entry Grow();
    [[gnu::cold]] void RunHandedOver(void *address);
    bool UsedBy(void *address, const void *thread, bool others) const;

    // What marking reads first, then the first entries, in the same cache line (the table starts
    // one, runtime/process.h): a call that uses one object touches that line alone.
    Use *uses_;
    Entry free_;
    std::vector<HandedOver> handedOver_;
    Use first_[kFirstCapacity];
    std::size_t capacity_;
};

}  // namespace hx
