// The flat functions of the device floor; module/ joins them into the method table.
#pragma once
#include "runtime/protocol.h"

namespace hx {
MethodList RecordMethods();          // records.cpp
MethodList DeviceMethods();          // drovel.cpp
MethodList PllMethods();             // pll.cpp
MethodList RegisterVectorMethods();  // record_vectors.cpp
MethodList SensorVectorMethods();    // record_vectors.cpp
}  // namespace hx
