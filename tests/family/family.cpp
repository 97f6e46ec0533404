// A second extension module of the binding family, built only for the tests. It shares the
// runtime capsule with _hx and knows a few of its types, so the tests can show that descriptors,
// class bindings and wrapped-pointer objects are shared between the family's modules. It also has
// the tests' instruments: a gate that holds calls in flight, and a probe of the interpreter lock
// at every library call.
#include "library/hxsim.h"
#include "runtime/convert.h"
#include "runtime/protocol.h"
#include "runtime/registry.h"
#include "runtime/type_list.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>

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
enum : int { kDevice, kValue, kChar, kWidget, kEntry, kString, kCount };

TypeList<kCount> types({
    {"_p_HalvexLegacy__hxCDrovel", "HalvexLegacy::hxCDrovel *"},
    {"_p_Halvex__ScriptValue", "Halvex::ScriptValue *"},
    {"_p_char", "char *"},
    {"_p_familyWidget", "family::Widget *"},
    {"_p_hxTRegisterEntry", "hxTRegisterEntry *"},
    {"_p_std__string", "std::string *"},
});

// A std::string this module owns, handed out as a borrowed wrapped "std::string *".
std::string wrappedText;

using EntryPtr = Ptr<Entry, "hxTRegisterEntry *", kEntry>;
// A device object of _hx, known here by its type name only (what the module reads of it: its
// first byte, which a destroyed object no longer has).
struct DeviceBytes {
    unsigned char first;
};
using DevicePtr = Self<DeviceBytes, "HalvexLegacy::hxCDrovel *", kDevice>;
// A script value of _hx, likewise: the library handle it holds.
struct ValueHandle {
    void *handle;
};
using ValuePtr = Self<ValueHandle, "Halvex::ScriptValue *", kValue>;

// A gate that calls without the interpreter lock wait at until the test opens it, so that a test
// knows how many calls are in flight at a moment of its choosing, without sleeping.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool open = true;

    void Pass() {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        --waiting;
    }
    bool AwaitWaiting(int count, int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return waiting >= count; });
    }
    void Set(bool state) {
        std::lock_guard<std::mutex> lock(mutex);
        open = state;
        changed.notify_all();
    }
};
Gate gate;

// The lock probe: the library functions the thread that started it called while it is on, in
// order, each with whether that thread held the interpreter lock, seen through the simulated library's call hook (library/hxsim.h;
// the test gives the address of its hxsim_SetCallHook, which it reaches through ctypes). The
// interpreter's own answer, PyGILState_Check, lies outside the stable interface: it is looked up at
// run time (every interpreter from 3.7 on exports it).
struct LockProbe {
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> calls;
    int (*lockHeld)() = nullptr;
    void (*setHook)(hxsim_CallHook) = nullptr;
    std::thread::id thread;  // whose calls are recorded

    static void Record(const char *function);
};
LockProbe probe;

void LockProbe::Record(const char *function) {
    if (std::this_thread::get_id() != probe.thread) return;  // a library thread's delivery, say
    bool held = probe.lockHeld() != 0;
    std::lock_guard<std::mutex> lock(probe.mutex);
    probe.calls.emplace_back(function, held);
}

PyMethodDef methods[] = {
    // An owned register entry as a class instance when _hx's proxy class is registered.
    Flat<"new_entry", Released, [](UInt32 address, UInt32 data) {
        return WrappedAs<kEntry>{NewEntry(address, data), kOwn};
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
        return WrappedAs<kString>{&wrappedText, 0};
    }>(),
    // A type only this module knows: registration, ownership and the leak message.
    Flat<"new_widget", Held, []() { return WrappedAs<kWidget>{NewEntry(1, 2), kOwn}; }>(),
    Flat<"delete_widget", Held, [](Disowned<Entry, "family::Widget *", kWidget> w) { std::free(w.pointer); }>(),
    Register<"widget_swigregister", kWidget>(),
    // The gate: calls that wait at it (the lock released, their objects in use), the test's wait
    // for a number of them (true once that many wait, false after `ms` milliseconds), and the
    // test's opening and closing of it.
    Flat<"gate_device", Released, [](DevicePtr d) {
        gate.Pass();
        return int(*static_cast<volatile unsigned char *>(&d->first));
    }>(),
    Flat<"gate_value", Released, [](ValuePtr v) {
        gate.Pass();
        return Size{reinterpret_cast<std::uintptr_t>(*static_cast<void *volatile *>(&v->handle))};
    }>(),
    Flat<"gate_buffer", Released, [](const WritableBuffer &b) {
        gate.Pass();
        return b.length;
    }>(),
    Flat<"gate_delete_entry", Released, [](Disowned<Entry, "hxTRegisterEntry *", kEntry> e) {
        gate.Pass();
        std::free(e.pointer);
    }>(),
    Flat<"lock_probe_start", Held, [](Size setHook) {
        probe.lockHeld = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "PyGILState_Check"));
        if (!probe.lockHeld) throw std::runtime_error("the interpreter exports no PyGILState_Check");
        if (!setHook.value) throw std::invalid_argument("no hxsim_SetCallHook given");
        {
            std::lock_guard<std::mutex> lock(probe.mutex);
            probe.calls.clear();
            probe.thread = std::this_thread::get_id();
        }
        probe.setHook = reinterpret_cast<void (*)(hxsim_CallHook)>(static_cast<std::uintptr_t>(setHook.value));
        probe.setHook(&LockProbe::Record);
    }>(),
    // [(library function, whether the lock was held), ...] since the start; the probe is off after.
    Flat<"lock_probe_stop", Held, []() -> PyObject * {
        if (probe.setHook) probe.setHook(nullptr);
        std::vector<std::pair<std::string, bool>> calls;
        {
            std::lock_guard<std::mutex> lock(probe.mutex);
            calls.swap(probe.calls);
        }
        OwnedRef list(PyList_New(0));
        for (const auto &[function, held] : calls) {
            OwnedRef item(list ? Py_BuildValue("(sO)", function.c_str(), held ? Py_True : Py_False) : nullptr);
            if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
        }
        return list.release();
    }>(),
    Flat<"gate_await", Released, [](Int count, Int ms) { return gate.AwaitWaiting(count, ms); }>(),
    Flat<"gate_close", Held, []() { gate.Set(false); }>(),
    Flat<"gate_open", Held, []() { gate.Set(true); }>(),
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
