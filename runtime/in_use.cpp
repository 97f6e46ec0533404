#include "runtime/in_use.h"

#include <algorithm>

namespace hx {

InUseTable::InUseTable() : uses_(first_), free_(0), capacity_(kFirstCapacity) {
    for (std::size_t i = 0; i < capacity_; ++i) Free(first_[i], i + 1 < capacity_ ? i + 1 : kNone);
}

InUseTable::Entry InUseTable::Grow() {
    std::size_t grown = capacity_ * 2;
    Use *uses = new Use[grown];  // std::bad_alloc leaves the table as it was
    std::copy(uses_, uses_ + capacity_, uses);
    for (std::size_t i = capacity_; i < grown; ++i) Free(uses[i], i + 1 < grown ? i + 1 : kNone);
    if (uses_ != first_) delete[] uses_;
    uses_ = uses;
    Entry entry = capacity_;
    capacity_ = grown;
    return entry;
}

bool InUseTable::UsedBy(void *address, const void *thread, bool others) const {
    for (std::size_t i = 0; i < capacity_; ++i) {
        const Use &use = uses_[i];
        if (use.thread && use.address == address && (!others || use.thread != thread)) return true;
    }
    return false;
}

std::size_t InUseTable::InFlight() const {
    return static_cast<std::size_t>(std::count_if(uses_, uses_ + capacity_, [](const Use &u) { return u.thread; }));
}

bool InUseTable::HandOver(void *address, Destruction destroy, const void *thread) {
    for (const HandedOver &h : handedOver_)
        if (h.address == address) return true;  // handed over already (through another wrapper of it)
    // Unused, or used only by this thread's own calls (a callback of theirs): destroyed at once.
    if (!UsedBy(address, thread, true)) return false;
    handedOver_.push_back(HandedOver{address, destroy});
    return true;
}

void InUseTable::RunHandedOver(void *address) {
    auto found = std::find_if(handedOver_.begin(), handedOver_.end(),
                              [address](const HandedOver &h) { return h.address == address; });
    if (found == handedOver_.end() || UsedBy(address, nullptr, false)) return;
    Destruction destroy = found->destroy;
    handedOver_.erase(found);  // first: the destruction may run calls that mark and unmark
    destroy(address);
}

}  // namespace hx
