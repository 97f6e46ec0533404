// The device object as an argument of a flat function, for every floor that takes one.
#pragma once
#include "device/drovel.h"
#include "runtime/convert.h"
#include "types/types.h"

namespace hx {

using Device = Self<HalvexLegacy::hxCDrovel, "HalvexLegacy::hxCDrovel *", types::hxCDrovel>;
using ConstDevice = Self<HalvexLegacy::hxCDrovel, "HalvexLegacy::hxCDrovel const *", types::hxCDrovel>;

}  // namespace hx
