// A second extension module of the binding family, built only for the tests. It shares the
// runtime capsule with _hx and knows two of its types, so the tests can show that descriptors,
// class bindings and wrapped-pointer objects are shared between the family's modules.
#include "runtime/convert.h"
#include "runtime/protocol.h"
#include "runtime/registry.h"

#include <cstdint>

namespace {

using namespace hx;

struct Entry {
    std::uint32_t address;
    std::uint32_t data;
};

enum : int { kChar, kEntry, kWidget, kCount };

TypeDescriptor descriptors[kCount] = {
    {"_p_char", "char *", nullptr, nullptr, nullptr, 0},
    {"_p_hxTRegisterEntry", "hxTRegisterEntry *", nullptr, nullptr, nullptr, 0},
    {"_p_familyWidget", "family::Widget *", nullptr, nullptr, nullptr, 0},
};
CastEntry casts[kCount][2] = {
    {{&descriptors[kChar], nullptr, nullptr, nullptr}, {}},
    {{&descriptors[kEntry], nullptr, nullptr, nullptr}, {}},
    {{&descriptors[kWidget], nullptr, nullptr, nullptr}, {}},
};
TypeDescriptor *initialEntries[kCount] = {&descriptors[0], &descriptors[1], &descriptors[2]};
CastEntry *initialCasts[kCount] = {casts[0], casts[1], casts[2]};
TypeDescriptor *entries[kCount + 1];
TypeTable table = {entries, kCount, nullptr, initialEntries, initialCasts, nullptr};

using EntryPtr = Ptr<Entry, "hxTRegisterEntry *", kEntry>;

PyMethodDef methods[] = {
    // An owned register entry as a class instance when _hx's proxy class is registered.
    Flat<"new_entry", Released, [](UInt32 address, UInt32 data) {
        return Wrapped{new Entry{address, data}, ModuleType(kEntry), kOwn};
    }>(),
    Flat<"entry_data", Released, [](EntryPtr e) { return Unsigned{e ? e->data : 0}; }>(),
    Flat<"delete_entry", Released, [](Disowned<Entry, "hxTRegisterEntry *", kEntry> e) { delete e.pointer; }>(),
    // The resolved descriptor of a shared type, as an address, for identity checks.
    Flat<"descriptor_address", Held, [](const CharPtr &name) {
        return SizeValue{reinterpret_cast<std::uintptr_t>(TypeQuery(name))};
    }>(),
    Flat<"entry_descriptor_address", Held, []() {
        return SizeValue{reinterpret_cast<std::uintptr_t>(ModuleType(kEntry))};
    }>(),
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_hxfamily", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" PyMODINIT_FUNC PyInit__hxfamily(void) {
    ThisName();
    SwigPyObjectType();
    PyObject *module = PyModule_Create(&definition);
    if (!module) return nullptr;
    InitTypeTable(&table);
    return module;
}
