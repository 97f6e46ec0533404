// Device settings and sensors. HalvexLegacy::hxCDeviceSettings (also Halvex::DeviceSettings) owns
// one settings handle of the library; every operation turns a failing status into
// std::runtime_error "Error %d". The setting-name list and the sensor list are library objects used
// inside one call only, each owned by its thin class for that call.
#pragma once
#include "device/drovel.h"
#include "device/handle.h"
#include "library/hxDrovel.h"
#include "services/errors.h"

#include <cstring>
#include <string>
#include <vector>

namespace HalvexLegacy {

class hxCDeviceSettingNames {
  public:
    hxCDeviceSettingNames() : handle_(hxDeviceSettingNames_Construct()) {}
    hxCDeviceSettingNames(const hxCDeviceSettingNames &) = delete;
    hxCDeviceSettingNames &operator=(const hxCDeviceSettingNames &) = delete;

    hxDeviceSettingNames_HANDLE Handle() const { return handle_; }
    int GetCount() const { return hxDeviceSettingNames_GetCount(handle_); }
    // The name's text as the library keeps it; null when there is none.
    const char *Get(int index) const { return hxDeviceSettingNames_Get(handle_, index); }

  private:
    Halvex::OwnedHandle<hxDeviceSettingNames_HANDLE, hxDeviceSettingNames_Destruct> handle_;
};

class hxCDeviceSensors {
  public:
    hxCDeviceSensors() : handle_(hxDeviceSensors_Construct()) {}
    hxCDeviceSensors(const hxCDeviceSensors &) = delete;
    hxCDeviceSensors &operator=(const hxCDeviceSensors &) = delete;

    hxDeviceSensors_HANDLE Handle() const { return handle_; }
    int GetCount() const { return hxDeviceSensors_GetSensorCount(handle_); }
    hxTDeviceSensor Get(int index) const { return hxDeviceSensors_GetSensor(handle_, index); }

  private:
    Halvex::OwnedHandle<hxDeviceSensors_HANDLE, hxDeviceSensors_Destruct> handle_;
};

class hxCDeviceSettings {
  public:
    static constexpr int kStringBuffer = 256;  // a string value and its terminator

    hxCDeviceSettings() : handle_(hxDeviceSettings_Construct()) {}
    hxCDeviceSettings(const hxCDeviceSettings &) = delete;
    hxCDeviceSettings &operator=(const hxCDeviceSettings &) = delete;

    hxDeviceSettings_HANDLE Handle() const { return handle_; }

    std::string GetString(const std::string &key) const {
        char buffer[kStringBuffer] = {};
        Halvex::Impl::CheckStatus(hxDeviceSettings_GetString(handle_, key.c_str(), kStringBuffer, buffer));
        return std::string(buffer, strnlen(buffer, sizeof buffer - 1));  // at most 255 bytes, even unterminated
    }
    UINT32 GetInt(const std::string &key) const {
        UINT32 value = 0;
        Halvex::Impl::CheckStatus(hxDeviceSettings_GetInt(handle_, key.c_str(), &value));
        return value;
    }
    void SetString(const std::string &key, const std::string &value) {
        Halvex::Impl::CheckStatus(hxDeviceSettings_SetString(handle_, key.c_str(), value.c_str()));
    }
    void SetInt(const std::string &key, UINT32 value) {
        Halvex::Impl::CheckStatus(hxDeviceSettings_SetInt(handle_, key.c_str(), value));
    }
    // The setting names, in the library's order.
    std::vector<std::string> List() const {
        hxCDeviceSettingNames names;
        Halvex::Impl::CheckStatus(hxDeviceSettings_List(handle_, names.Handle()));
        int count = Halvex::Impl::CheckCount(names.GetCount());
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            const char *name = names.Get(i);
            if (!name) Halvex::Impl::CheckStatus(hxCDrovel_Failed);  // a name the library does not have
            out.emplace_back(name);
        }
        return out;
    }
    void Delete(const std::string &key) { Halvex::Impl::CheckStatus(hxDeviceSettings_Delete(handle_, key.c_str())); }
    void Save() { Halvex::Impl::CheckStatus(hxDeviceSettings_Save(handle_)); }

  private:
    Halvex::OwnedHandle<hxDeviceSettings_HANDLE, hxDeviceSettings_Destruct> handle_;
};

}  // namespace HalvexLegacy

namespace Halvex {
using DeviceSettings = HalvexLegacy::hxCDeviceSettings;
using DeviceSettingNames = HalvexLegacy::hxCDeviceSettingNames;
using DeviceSensors = HalvexLegacy::hxCDeviceSensors;

// The device's part of settings and sensors (methods of the device object in the library's
// terms): attach a settings object to the board, and read all sensor records at once.
inline int GetDeviceSettings(HalvexLegacy::hxCDrovel &device, HalvexLegacy::hxCDeviceSettings &settings) {
    return hxDrovel_GetDeviceSettings(device.Handle(), settings.Handle());
}
inline std::vector<hxTDeviceSensor> GetDeviceSensors(HalvexLegacy::hxCDrovel &device) {
    HalvexLegacy::hxCDeviceSensors sensors;
    Impl::CheckStatus(hxDrovel_GetDeviceSensors(device.Handle(), sensors.Handle()));
    int count = Impl::CheckCount(sensors.GetCount());
    std::vector<hxTDeviceSensor> out;
    for (int i = 0; i < count; ++i) out.push_back(sensors.Get(i));
    return out;
}
}  // namespace Halvex
