// The containers of the two record kinds: hxTRegisterEntries and hxDeviceSensors.
#include "containers/instantiate.h"
#include "device/device_methods.h"
#include "device/record_kinds.h"

namespace hx {

HX_CONTAINER_INSTANTIATE(hxTRegisterEntry)
HX_CONTAINER_INSTANTIATE(hxTDeviceSensor)

MethodList RegisterVectorMethods() {
    MethodList out;
    VectorMethods<hxTRegisterEntry>::Add(out);
    return out;
}

MethodList SensorVectorMethods() {
    MethodList out;
    VectorMethods<hxTDeviceSensor>::Add(out);
    return out;
}

}  // namespace hx
