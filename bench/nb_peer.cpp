// The benchmark peer: the same device library calls bound with nanobind, a nanobind vector of the
// same register record, and C++ loops that time a library call without any binding in between.
// Built by bench/run.py into build/bench; never shipped.
#include <nanobind/nanobind.h>
#include <nanobind/stl/bind_vector.h>
#include <nanobind/stl/string.h>

#include "peer_device.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// A pipe read into any writable buffer, exported for the call, with the interpreter lock released
// around the library call: what the binding does for ReadFromPipeOut.
int ReadFromPipeOut(Device &device, int endpoint, nb::handle buffer) {
    Py_buffer view;
    if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_WRITABLE) != 0) throw nb::python_error();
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
}
