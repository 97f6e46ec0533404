// The containers of the two record kinds: hxTRegisterEntries and hxDeviceSensors.
#include "containers/instantiate.h"
#include "device/device_methods.h"
#include "device/record_kinds.h"

namespace hx {

HX_CONTAINER_CLASS(hxTRegisterEntry, RegisterVectorMethods)
HX_CONTAINER_CLASS(hxTDeviceSensor, SensorVectorMethods)

}  // namespace hx
