// The one method table: the flat functions of every floor, joined in module.cpp.
#pragma once
#include "containers/container_methods.h"
#include "device/device_methods.h"
#include "services/service_methods.h"

#include <vector>

namespace hx {
// The whole table, ended by a null entry.
const std::vector<PyMethodDef> &MethodTable();
}  // namespace hx
