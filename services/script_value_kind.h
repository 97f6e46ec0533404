// Script values as an element kind of the containers floor: hxCScriptValues.
#pragma once
#include "containers/elements.h"
#include "services/script_value.h"
#include "types/types.h"

namespace hx {

template <>
struct Kind<Halvex::ScriptValue> {
    static constexpr FixedString name = "hxCScriptValues";
    static constexpr FixedString element = "Halvex::ScriptValue";
    static constexpr FixedString typing = "hxCScriptValue";
    static constexpr int container = types::ScriptValueVector;
    static constexpr int allocator = types::ScriptValueAllocator;
};

HX_CONTAINER_EXTERN(Halvex::ScriptValue)

}  // namespace hx
