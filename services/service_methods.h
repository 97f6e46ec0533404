// The flat functions of the device services, one adder per area; services.cpp joins them.
#pragma once
#include "module/methods.h"

namespace hx {
void AddSettingsMethods(MethodList &out);     // settings.cpp
void AddEnumerationMethods(MethodList &out);  // enumeration.cpp
void AddMonitorMethods(MethodList &out);      // monitor.cpp
void AddScriptingMethods(MethodList &out);    // scripting.cpp
}  // namespace hx
