// A second extension module of the binding family, built only for the tests. It shares the
// runtime capsule with _hx and knows two of its types, so the tests can show that descriptors,
// class bindings and wrapped-pointer objects are shared between the family's modules.
#include "runtime/convert.h"
#include "runtime/protocol.h"
#include "runtime/registry.h"
#include "runtime/type_list.h"

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace hx;

struct Entry {
    std::uint32_t address;
    std::uint32_t data;
};

// Allocated as _hx allocates records, so that either module may free an entry.
Entry *NewEntry(std::uint32_t address, std::uint32_t data) {
    auto *e = static_cast<Entry *>(std::calloc(1, sizeof(Entry)));
    if (!e) throw std::bad_alloc();
    e->address = address;
    e->data = data;
    return e;
}

// In mangled-name order, as the binary search of the type lookup requires.
enum : int { kChar, kWidget, kEntry, kString, kCount };

TypeList<kCount> types({
    {"_p_char", "char *"},
    {"_p_familyWidget", "family::Widget *"},
    {"_p_hxTRegisterEntry", "hxTRegisterEntry *"},
    {"_p_std__string", "std::string *"},
});

// A std::string this module owns, handed out as a borrowed wrapped "std::string *".
std::string wrappedText;

using EntryPtr = Ptr<Entry, "hxTRegisterEntry *", kEntry>;

PyMethodDef methods[] = {
    // An owned register entry as a class instance when _hx's proxy class is registered.
    Flat<"new_entry", Released, [](UInt32 address, UInt32 data) {
        return Wrapped{NewEntry(address, data), ModuleType(kEntry), kOwn};
    }>(),
    Flat<"entry_data", Released, [](EntryPtr e) { return UInt32{e ? e->data : 0}; }>(),
    Flat<"delete_entry", Released, [](Disowned<Entry, "hxTRegisterEntry *", kEntry> e) { std::free(e.pointer); }>(),
    // The resolved descriptor of a shared type, as an address, for identity checks.
    Flat<"descriptor_address", Held, [](const CharPtr &name) {
        return Size{reinterpret_cast<std::uintptr_t>(TypeQuery(name))};
    }>(),
    Flat<"entry_descriptor_address", Held, []() {
        return Size{reinterpret_cast<std::uintptr_t>(ModuleType(kEntry))};
    }>(),
    // A by-value packed object of the bytes given, typed as a widget.
    Flat<"new_packed", Held, [](const ReadableBuffer &b) {
        return NewPackedObject(b.data, b.length, ModuleType(kWidget));
    }>(),
    // A wrapped std::string holding the given text (borrowed: the module keeps the string).
    Flat<"wrapped_string", Held, [](const StdString &text) {
        wrappedText = text.value;
        return Wrapped{&wrappedText, ModuleType(kString), 0};
    }>(),
    // A type only this module knows: registration, ownership and the leak message.
    Flat<"new_widget", Held, []() { return Wrapped{NewEntry(1, 2), ModuleType(kWidget), kOwn}; }>(),
    Flat<"delete_widget", Held, [](Disowned<Entry, "family::Widget *", kWidget> w) { std::free(w.pointer); }>(),
    Register<"widget_swigregister", kWidget>(),
    // Keeps a writable buffer for `ms` milliseconds with the lock released.
    Flat<"hold_buffer", Released, [](const WritableBuffer &b, Int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(int(ms)));
        return b.length;
    }>(),
    // Echo functions: one per argument conversion, returning what the native side received.
    Flat<"echo_int", Held, [](Int v) { return int(v); }>(),
    Flat<"echo_uint32", Held, [](UInt32 v) { return UInt32{v}; }>(),
    Flat<"echo_uint8", Held, [](UInt8 v) { return int(v.value); }>(),
    Flat<"echo_size", Held, [](Size v) { return Size{v}; }>(),
    Flat<"echo_difference", Held, [](Difference v) { return Difference{v}; }>(),
    Flat<"echo_bool", Held, [](Bool v) { return bool(v); }>(),
    Flat<"echo_double", Held, [](Double v) { return double(v); }>(),
    // The bytes received for a text, as a bytes object (None for a null text).
    Flat<"echo_charptr", Held, [](const CharPtr &v) -> PyObject * {
        if (!v.data) Py_RETURN_NONE;
        return PyBytes_FromStringAndSize(v.data, static_cast<Py_ssize_t>(v.size - 1));
    }>(),
    Flat<"echo_string", Held, [](const StdString &v) {
        return PyBytes_FromStringAndSize(v.value.data(), static_cast<Py_ssize_t>(v.value.size()));
    }>(),
    Flat<"echo_string_ref", Held, [](const StdStringRef &v) {
        return PyBytes_FromStringAndSize(v.value.data(), static_cast<Py_ssize_t>(v.value.size()));
    }>(),
    // A text result from native bytes, decoded as results are.
    Flat<"text_from_bytes", Held, [](const ReadableBuffer &b) {
        return std::string(reinterpret_cast<const char *>(b.data), b.length);
    }>(),
    Flat<"null_text", Held, []() { return Text{nullptr}; }>(),
    // Writes `value` into every byte of a writable buffer with the lock released.
    Flat<"fill", Released, [](const WritableBuffer &b, UInt8 value) {
        for (int i = 0; i < b.length; ++i) b.data[i] = static_cast<char>(value.value);
        return b.length;
    }>(),
    Flat<"readable_length", Released, [](const ReadableBuffer &b) { return Size{b.length}; }>(),
    // Holds the lock released for `ms` milliseconds, so other threads can run meanwhile.
    Flat<"sleep_released", Released, [](Int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(int(ms))); }>(),
    Flat<"sleep_held", Held, [](Int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(int(ms))); }>(),
    // A status followed by an output value.
    Flat<"with_output", Held, [](Int status, UInt32 value) { return Outputs{int(status), UInt32{value}}; }>(),
    // Raises the native exception named by `kind` from inside the released region.
    Flat<"throw_native", Released, [](Int kind) -> int {
        switch (int(kind)) {
            case 0: throw std::out_of_range("out of range text");
            case 1: throw std::invalid_argument("invalid argument text");
            case 2: throw swig::stop_iteration();
            case 3: throw std::runtime_error("runtime error text");
            case 4: throw std::logic_error("");
            case 5: throw std::bad_alloc();
            case 6: throw std::length_error("vector too long");
            default: throw 42;
        }
    }>(),
    Overload<"pick", Held, Prototypes<"family::pick(int)", "family::pick(char const *)", "family::pick(int,double)">,
             [](Int) { return 1; }, [](const CharPtr &) { return 2; }, [](Int, Double) { return 3; }>(),
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_hxfamily", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" PyMODINIT_FUNC PyInit__hxfamily(void) { return types.CreateModule(&definition); }
