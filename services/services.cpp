// The device services' part of the method table: settings and sensors, enumeration, directors and
// connection monitoring, scripting.
#include "services/service_methods.h"

namespace hx {

MethodList ServiceMethods() {
    MethodList out;
    AddSettingsMethods(out);
    AddEnumerationMethods(out);
    AddMonitorMethods(out);
    AddScriptingMethods(out);
    return out;
}

}  // namespace hx
