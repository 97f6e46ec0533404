// The benchmark peer: the same device library calls bound with nanobind, a nanobind vector of the
// same register record, the script value of the class layer with the same constructors, a
// connection manager that calls Python overrides, and C++ loops that time a library call without
// any binding in between. Built by bench/run.py into build/bench; never shipped.
#include <nanobind/nanobind.h>
#include <nanobind/stl/bind_vector.h>
#include <nanobind/stl/string.h>
#include <nanobind/trampoline.h>

#include "peer_device.h"
#include "services/buffer.h"
#include "services/script_value.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// Whether a buffer's items are Python objects, which bytes written into it would turn into
// pointers: the common format "B" answered at once, any other one scanned.
bool HoldsObjects(const char *format) {
    return format && !(format[0] == 'B' && format[1] == 0) && std::strchr(format, 'O');
}

// A pipe read into any writable buffer, exported for the call with its format and shape as the
// binding asks for it (a buffer of Python objects is refused), with the interpreter lock released
// around the library call: what the binding does for ReadFromPipeOut.
int ReadFromPipeOut(Device &device, int endpoint, nb::handle buffer) {
    Py_buffer view;
    if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_WRITABLE | PyBUF_FORMAT | PyBUF_ND) != 0)
        throw nb::python_error();
    if (HoldsObjects(view.format)) {
        PyBuffer_Release(&view);
        throw nb::type_error("a buffer of Python objects");
    }
    if (view.len > 0x7FFFFFFF) {
        PyBuffer_Release(&view);
        throw nb::type_error("buffer too large");
    }
    int result;
    {
        nb::gil_scoped_release released;
        result = hxDrovel_ReadFromPipeOut(device.handle(), endpoint, static_cast<int>(view.len),
                                          static_cast<unsigned char *>(view.buf));
    }
    PyBuffer_Release(&view);
    return result;
}

// Seconds taken by `count` reads of `size` bytes from `endpoint`, timed around the library calls
// only (the buffer is allocated and touched before); negative when a read fails.
double ReadLoop(Device &device, int endpoint, int size, int count) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size > 0 ? size : 1]());
    nb::gil_scoped_release released;
    if (hxDrovel_ReadFromPipeOut(device.handle(), endpoint, size, buffer.get()) != size) return -1.0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (hxDrovel_ReadFromPipeOut(device.handle(), endpoint, size, buffer.get()) != size) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds taken by `count` calls of GetWireOutValue(endpoint): the library's own cost per call.
double WireOutLoop(Device &device, int endpoint, int count) {
    volatile UINT32 sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) sink = sink + hxDrovel_GetWireOutValue(device.handle(), endpoint);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using RegisterEntries = std::vector<hxTRegisterEntry>;

// The monitoring record: the library fills it when monitoring starts with it.
struct CallbackInfo {
    hxTCallbackInfo info{-1, 0, 0};
};

// A connection manager whose events call the overrides of a Python subclass: on the library's
// thread when started without a record, inside EnterMonitorLoop on the caller's thread with one.
// Every library call that may wait runs with the interpreter lock released.
class Manager {
  public:
    explicit Manager(const std::string &realm)
        : handle_(hxDrovelManager_ConstructWithCallbacks(this, realm.c_str(), &Added, &Removed)) {}
    virtual ~Manager() {
        nb::gil_scoped_release released;
        hxDrovelManager_Destruct(handle_);
    }
    Manager(const Manager &) = delete;
    Manager &operator=(const Manager &) = delete;

    virtual void OnDeviceAdded(const std::string &) {}
    virtual void OnDeviceRemoved(const std::string &) {}

    int StartMonitoring(CallbackInfo *info) {
        nb::gil_scoped_release released;
        return hxDrovelManager_StartMonitoringWithCBInfo(handle_, info ? &info->info : nullptr);
    }
    int StopMonitoring() {
        nb::gil_scoped_release released;
        return hxDrovelManager_StopMonitoring(handle_);
    }
    int EnterMonitorLoop(const CallbackInfo &info, int timeout) {
        nb::gil_scoped_release released;
        return hxDrovelManager_EnterMonitorLoopWithTimeout(handle_, &info.info, timeout);
    }
    void ExitMonitorLoop(int code) { hxDrovelManager_ExitMonitorLoop(handle_, code); }

  private:
    static void Added(void *context, const char *serial) { Deliver(context, serial, &Manager::OnDeviceAdded); }
    static void Removed(void *context, const char *serial) { Deliver(context, serial, &Manager::OnDeviceRemoved); }
    static void Deliver(void *context, const char *serial, void (Manager::*handler)(const std::string &)) {
        nb::gil_scoped_acquire acquired;
        try {
            (static_cast<Manager *>(context)->*handler)(serial);
        } catch (nb::python_error &error) {
            error.discard_as_unraisable("in a connection callback");
        }
    }

    hxDrovelManager_HANDLE handle_;
};

struct PyManager : Manager {
    NB_TRAMPOLINE(Manager, 2);
    void OnDeviceAdded(const std::string &serial) override { NB_OVERRIDE(OnDeviceAdded, serial); }
    void OnDeviceRemoved(const std::string &serial) override { NB_OVERRIDE(OnDeviceRemoved, serial); }
};

}  // namespace

NB_MAKE_OPAQUE(RegisterEntries)

NB_MODULE(nb_peer, m) {
    nb::class_<Device>(m, "Device")
        .def(nb::init<>())
        .def("OpenBySerial", &Device::OpenBySerial)
        .def("ConfigureFPGAFromMemory", [](Device &d, nb::bytes data) { return d.ConfigureFPGAFromMemory(data.data(), data.size()); })
        .def("GetWireOutValue", &Device::GetWireOutValue)
        .def("ReadFromPipeOut", &ReadFromPipeOut)
        .def_prop_ro("handle", [](const Device &d) { return reinterpret_cast<std::uintptr_t>(d.handle()); });
    m.def("get_wire_out_value", [](Device &d, int endpoint) { return d.GetWireOutValue(endpoint); });
    m.def("read_loop", &ReadLoop, "device"_a, "endpoint"_a, "size"_a, "count"_a);
    m.def("wire_out_loop", &WireOutLoop, "device"_a, "endpoint"_a, "count"_a);

    nb::class_<hxTRegisterEntry>(m, "RegisterEntry")
        .def("__init__",
             [](hxTRegisterEntry *e, UINT32 address, UINT32 data) { new (e) hxTRegisterEntry{address, data}; },
             "address"_a = 0, "data"_a = 0)
        .def_rw("address", &hxTRegisterEntry::address)
        .def_rw("data", &hxTRegisterEntry::data);
    nb::bind_vector<RegisterEntries>(m, "RegisterEntries");

    // The constructors in the order the binding tries them.
    using Halvex::Buffer;
    using Halvex::ScriptValue;
    nb::class_<Buffer>(m, "Buffer").def(nb::init<>()).def(nb::init<std::size_t>());
    nb::class_<ScriptValue>(m, "ScriptValue")
        .def(nb::init<>())
        .def("__init__", [](ScriptValue *v, const Buffer &b) { new (v) ScriptValue(ScriptValue::FromBuffer(b)); })
        .def(nb::init<const ScriptValue &>())
        .def("__init__", [](ScriptValue *v, bool b) { new (v) ScriptValue(ScriptValue::FromBool(b)); })
        .def("__init__", [](ScriptValue *v, int i) { new (v) ScriptValue(ScriptValue::FromInt(i)); })
        .def("__init__", [](ScriptValue *v, const char *text) { new (v) ScriptValue(ScriptValue::FromString(text)); })
        .def("GetNumber", &ScriptValue::GetNumber);

    nb::class_<CallbackInfo>(m, "CallbackInfo").def(nb::init<>());
    nb::class_<Manager, PyManager>(m, "Manager")
        .def(nb::init<const std::string &>(), "realm"_a)
        .def("OnDeviceAdded", &Manager::OnDeviceAdded)
        .def("OnDeviceRemoved", &Manager::OnDeviceRemoved)
        .def("StartMonitoring", &Manager::StartMonitoring, "info"_a = nb::none())
        .def("StopMonitoring", &Manager::StopMonitoring)
        .def("EnterMonitorLoop", &Manager::EnterMonitorLoop)
        .def("ExitMonitorLoop", &Manager::ExitMonitorLoop);
}
