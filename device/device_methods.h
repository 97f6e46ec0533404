// The flat functions of the device floor; module/ joins them into the method table.
#pragma once
#include "runtime/protocol.h"

namespace hx {
MethodList RecordMethods();          // records.cpp
// The native bases of the seven record classes, by record name, added to `bases` (records.cpp);
// once the module's types are joined to the runtime. False with an error set on failure.
bool AddRecordBases(PyObject *bases);
MethodList DeviceMethods();          // drovel.cpp
MethodList PllMethods();             // pll.cpp
MethodList RegisterVectorMethods();  // record_vectors.cpp
MethodList SensorVectorMethods();    // record_vectors.cpp
}  // namespace hx
