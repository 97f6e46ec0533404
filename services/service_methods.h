// The flat functions of the device services, one adder per area; services.cpp joins them, and
// module/ joins that list and the script-value containers' into the method table.
#pragma once
#include "runtime/protocol.h"

namespace hx {
MethodList ServiceMethods();             // services.cpp
MethodList ScriptValueVectorMethods();   // script_vectors.cpp
void AddSettingsMethods(MethodList &out);     // settings.cpp
void AddEnumerationMethods(MethodList &out);  // enumeration.cpp
void AddMonitorMethods(MethodList &out);      // monitor.cpp
void AddScriptingMethods(MethodList &out);    // scripting.cpp
}  // namespace hx
