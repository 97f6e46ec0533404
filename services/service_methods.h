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
// The native base of the script value class, added to `bases` under "hxCScriptValue" (scripting.cpp);
// once the module's types are joined to the runtime. False with an error set on failure.
bool AddScriptingBases(PyObject *bases);
}  // namespace hx
