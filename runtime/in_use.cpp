#include "in_use.h"

#include "runtime/python.h"

#include <vector>

namespace hx {
namespace {

struct Use {
    void *address;
    unsigned long thread;  // the thread whose calls these are
    int calls;
    Destruction destroy;   // handed over by a delete_ on another thread while these calls ran
};

// Few calls release the lock at once, so a short list searched from the end serves.
std::vector<Use> &Uses() {
    static std::vector<Use> *uses = new std::vector<Use>();  // outlives every call, also at exit
    return *uses;
}

Use *Find(void *address, unsigned long thread) {
    auto &uses = Uses();
    for (auto it = uses.rbegin(); it != uses.rend(); ++it)
        if (it->address == address && it->thread == thread) return &*it;
    return nullptr;
}

// A use of the address by a thread other than `thread`.
Use *FindElsewhere(void *address, unsigned long thread) {
    auto &uses = Uses();
    for (auto it = uses.rbegin(); it != uses.rend(); ++it)
        if (it->address == address && it->thread != thread) return &*it;
    return nullptr;
}

}  // namespace

void MarkInUse(void *address) {
    unsigned long thread = PyThread_get_thread_ident();
    if (Use *use = Find(address, thread))
        ++use->calls;
    else
        Uses().push_back(Use{address, thread, 1, nullptr});
}

void UnmarkInUse(void *address) {
    unsigned long thread = PyThread_get_thread_ident();
    Use *use = Find(address, thread);
    if (!use || --use->calls > 0) return;
    Destruction destroy = use->destroy;
    auto &uses = Uses();
    *use = uses.back();
    uses.pop_back();
    if (!destroy) return;
    if (Use *other = FindElsewhere(address, thread))
        other->destroy = destroy;  // another thread still uses it: the destruction waits for that one
    else
        destroy(address);
}

bool HandOverDestruction(void *address, Destruction destroy) {
    unsigned long thread = PyThread_get_thread_ident();
    Use *use = FindElsewhere(address, thread);
    if (!use) return false;  // unused, or used only by this thread's own calls (a callback of theirs)
    for (auto &each : Uses())
        if (each.address == address && each.destroy) return true;  // already handed over once
    use->destroy = destroy;
    return true;
}

}  // namespace hx
