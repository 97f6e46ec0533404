// The flat functions of settings and sensors. The settings operations release the interpreter
// lock; the two device functions keep it for the library's exchange with the board.
#include "services/settings.h"

#include "device/arguments.h"
#include "device/record_kinds.h"
#include "types/types.h"
#include "runtime/convert.h"
#include "services/service_methods.h"

namespace hx {
namespace {

using HalvexLegacy::hxCDeviceSettings;

using Settings = Self<hxCDeviceSettings, "HalvexLegacy::hxCDeviceSettings *", types::DeviceSettings>;
using SettingsToDelete = Disowned<hxCDeviceSettings, "HalvexLegacy::hxCDeviceSettings *", types::DeviceSettings>;
using SettingsRef = Ref<hxCDeviceSettings, "HalvexLegacy::hxCDeviceSettings &", types::DeviceSettings>;

}  // namespace

void AddSettingsMethods(MethodList &out) {
    out.push_back(Flat<"new_hxCDeviceSettings", Released, []() {
        return NewPointer<types::DeviceSettings>{new hxCDeviceSettings};
    }>());
    out.push_back(Flat<"delete_hxCDeviceSettings", Released, [](SettingsToDelete s) { delete s.pointer; }>());
    out.push_back(Flat<"hxCDeviceSettings_GetString", Released,
                       [](Settings s, const StdStringRef &key) { return s->GetString(key.value); }>());
    out.push_back(Flat<"hxCDeviceSettings_GetInt", Released,
                       [](Settings s, const StdStringRef &key) { return UInt32{s->GetInt(key.value)}; }>());
    out.push_back(Flat<"hxCDeviceSettings_SetString", Released, [](Settings s, const StdStringRef &key, const StdStringRef &value) {
        s->SetString(key.value, value.value);
    }>());
    out.push_back(Flat<"hxCDeviceSettings_SetInt", Released,
                       [](Settings s, const StdStringRef &key, UInt32 value) { s->SetInt(key.value, value); }>());
    out.push_back(Flat<"hxCDeviceSettings_List", Released, [](Settings s) { return TupleOf<std::string>{s->List()}; }>());
    out.push_back(Flat<"hxCDeviceSettings_Delete", Released, [](Settings s, const StdStringRef &key) { s->Delete(key.value); }>());
    out.push_back(Flat<"hxCDeviceSettings_Save", Released, [](Settings s) { s->Save(); }>());
    out.push_back(Register<"hxCDeviceSettings_swigregister", types::DeviceSettings>());
    out.push_back(Init<"hxCDeviceSettings_swiginit">());

    // --- the device's side ----------------------------------------------------------------------
    out.push_back(Flat<"hxCDrovel_GetDeviceSettings", Held,
                       [](Device d, SettingsRef s) { return Halvex::GetDeviceSettings(*d, *s); }>());
    out.push_back(Flat<"hxCDrovel_GetDeviceSensors", Held,
                       [](Device d) { return TupleOf<hxTDeviceSensor>{Halvex::GetDeviceSensors(*d)}; }>());
}

}  // namespace hx
