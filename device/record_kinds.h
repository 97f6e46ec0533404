// The two records that travel in containers, as element kinds of the containers floor:
// hxTRegisterEntries (register batches) and hxDeviceSensors (sensor readings).
#pragma once
#include "containers/elements.h"
#include "library/hxDrovel.h"
#include "types/types.h"

namespace hx {

template <>
struct Kind<hxTRegisterEntry> {
    static constexpr FixedString name = "hxTRegisterEntries";
    static constexpr FixedString element = "hxTRegisterEntry";
    static constexpr FixedString typing = "hxTRegisterEntry";
    static constexpr int container = types::RegisterEntryVector;
    static constexpr int allocator = types::RegisterEntryAllocator;
};
template <>
struct Kind<hxTDeviceSensor> {
    static constexpr FixedString name = "hxDeviceSensors";
    static constexpr FixedString element = "hxTDeviceSensor";
    static constexpr FixedString typing = "hxTDeviceSensor";
    static constexpr int container = types::SensorVector;
    static constexpr int allocator = types::SensorAllocator;
};

HX_CONTAINER_EXTERN(hxTRegisterEntry)
HX_CONTAINER_EXTERN(hxTDeviceSensor)

}  // namespace hx
