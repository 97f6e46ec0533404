// The module's type table: descriptors, their cast lists, and the table joined to the runtime.
#include "types/types.h"

#include "runtime/registry.h"

namespace hx {
namespace {

TypeDescriptor descriptors[] = {
#define HX_TYPE_DESCRIPTOR(id, mangled, pretty) {mangled, pretty, nullptr, nullptr, nullptr, 0},
    HX_TYPES(HX_TYPE_DESCRIPTOR)
#undef HX_TYPE_DESCRIPTOR
};
static_assert(sizeof descriptors / sizeof descriptors[0] == types::kCount && types::kCount == 50);

void *SameAddress(void *address, int *) { return address; }

// Per type: the casts from other types first, then the type itself; insertion at the head of the
// list at start-up makes the type itself the first entry.
constexpr int kMaxCasts = 3;
CastEntry casts[types::kCount][kMaxCasts];

TypeDescriptor *initialEntries[types::kCount];
CastEntry *initialCasts[types::kCount];
TypeDescriptor *entries[types::kCount + 1];

TypeTable table = {entries, types::kCount, nullptr, initialEntries, initialCasts, nullptr};

bool BuildTable() {
    int used[types::kCount] = {};
#define HX_TYPE_CAST(target, source) \
    casts[types::target][used[types::target]++] = {&descriptors[types::source], SameAddress, nullptr, nullptr};
    HX_TYPE_CASTS(HX_TYPE_CAST)
#undef HX_TYPE_CAST
    for (int i = 0; i < types::kCount; ++i) {
        casts[i][used[i]++] = {&descriptors[i], nullptr, nullptr, nullptr};
        initialEntries[i] = &descriptors[i];
        initialCasts[i] = casts[i];
    }
    return true;
}

}  // namespace

TypeTable *ModuleTypeTable() {
    static bool built = BuildTable();
    (void)built;
    return &table;
}

}  // namespace hx
