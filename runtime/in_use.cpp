#include "in_use.h"

namespace hx {

InUseTable inUse{};

namespace {

InUse *Find(void *address, const void *thread) {
    for (std::size_t i = inUse.count; i-- > 0;)
        if (inUse.uses[i].address == address && inUse.uses[i].thread == thread) return &inUse.uses[i];
    return nullptr;
}

// A use of the address by a thread other than `thread`.
InUse *FindElsewhere(void *address, const void *thread) {
    for (std::size_t i = inUse.count; i-- > 0;)
        if (inUse.uses[i].address == address && inUse.uses[i].thread != thread) return &inUse.uses[i];
    return nullptr;
}

}  // namespace

void UnmarkInUse(void *address, const void *thread) {
    InUse *use = Find(address, thread);
    if (!use || --use->calls > 0) return;
    Destruction destroy = use->destroy;
    *use = inUse.uses[--inUse.count];
    if (!destroy) return;
    if (InUse *other = FindElsewhere(address, thread))
        other->destroy = destroy;  // another thread still uses it: the destruction waits for that one
    else
        destroy(address);
}

bool HandOverDestruction(void *address, Destruction destroy) {
    const void *thread = PyThreadState_Get();
    InUse *use = FindElsewhere(address, thread);
    if (!use) return false;  // unused, or used only by this thread's own calls (a callback of theirs)
    for (std::size_t i = 0; i < inUse.count; ++i)
        if (inUse.uses[i].address == address && inUse.uses[i].destroy) return true;  // handed over already
    use->destroy = destroy;
    return true;
}

}  // namespace hx
