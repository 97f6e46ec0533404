// A second peer, where pybind11 builds: the device method and function of nb_peer.cpp bound with
// pybind11. Built by bench/run.py into build/bench; never shipped.
#include <pybind11/pybind11.h>

#include "peer_device.h"

#include <string>

namespace py = pybind11;

PYBIND11_MODULE(pb_peer, m) {
    py::class_<Device>(m, "Device")
        .def(py::init<>())
        .def("OpenBySerial", &Device::OpenBySerial)
        .def("ConfigureFPGAFromMemory", [](Device &d, py::bytes data) {
            std::string bytes = data;
            return d.ConfigureFPGAFromMemory(bytes.data(), bytes.size());
        })
        .def("GetWireOutValue", &Device::GetWireOutValue);
    m.def("get_wire_out_value", [](Device &d, int endpoint) { return d.GetWireOutValue(endpoint); });
}
