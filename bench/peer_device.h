// The device object of the benchmark peers: one library handle, owned as the binding's class layer
// owns it, with the calls the peers bind.
#pragma once
#include "hxDrovel.h"

#include <cstddef>
#include <string>

class Device {
  public:
    Device() : handle_(hxDrovel_Construct()) {}
    ~Device() { hxDrovel_Destruct(handle_); }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    int OpenBySerial(const std::string &serial) { return hxDrovel_OpenBySerial(handle_, serial.c_str()); }
    int ConfigureFPGAFromMemory(const void *data, std::size_t size) {
        return hxDrovel_ConfigureFPGAFromMemory(handle_, static_cast<const unsigned char *>(data),
                                                static_cast<UINT32>(size));
    }
    UINT32 GetWireOutValue(int endpoint) { return hxDrovel_GetWireOutValue(handle_, endpoint); }
    hxDrovel_HANDLE handle() const { return handle_; }

  private:
    hxDrovel_HANDLE handle_;
};
