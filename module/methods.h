// The flat functions of each subsystem; module.cpp joins them into the one method table.
#pragma once
#include "runtime/python.h"

#include <vector>

namespace hx {
using MethodList = std::vector<PyMethodDef>;

MethodList RecordMethods();     // device/records.cpp
MethodList DeviceMethods();     // device/drovel.cpp
MethodList PllMethods();        // device/pll.cpp
MethodList ContainerMethods();  // containers/
MethodList ServiceMethods();    // services/

// The whole table, in the order above, ended by a null entry.
const std::vector<PyMethodDef> &MethodTable();
}  // namespace hx
