// A second peer, where pybind11 builds: the device method and function of nb_peer.cpp bound with
// pybind11. Built by bench/run.py into build/bench; never shipped.
#include <pybind11/pybind11.h>

#include "hxDrovel.h"

#include <string>

namespace py = pybind11;

namespace {

class Device {
  public:
    Device() : handle_(hxDrovel_Construct()) {}
    ~Device() { hxDrovel_Destruct(handle_); }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    int OpenBySerial(const std::string &serial) { return hxDrovel_OpenBySerial(handle_, serial.c_str()); }
    int ConfigureFPGAFromMemory(py::bytes data) {
        std::string bytes = data;
        return hxDrovel_ConfigureFPGAFromMemory(handle_, reinterpret_cast<const unsigned char *>(bytes.data()),
                                                static_cast<UINT32>(bytes.size()));
    }
    UINT32 GetWireOutValue(int endpoint) { return hxDrovel_GetWireOutValue(handle_, endpoint); }

  private:
    hxDrovel_HANDLE handle_;
};

}  // namespace

PYBIND11_MODULE(pb_peer, m) {
    py::class_<Device>(m, "Device")
        .def(py::init<>())
        .def("OpenBySerial", &Device::OpenBySerial)
        .def("ConfigureFPGAFromMemory", &Device::ConfigureFPGAFromMemory)
        .def("GetWireOutValue", &Device::GetWireOutValue);
    m.def("get_wire_out_value", [](Device &d, int endpoint) { return d.GetWireOutValue(endpoint); });
}
