// The containers of script values: hxCScriptValues.
#include "containers/instantiate.h"
#include "services/script_value_kind.h"
#include "services/service_methods.h"

namespace hx {

HX_CONTAINER_INSTANTIATE(Halvex::ScriptValue)

MethodList ScriptValueVectorMethods() {
    MethodList out;
    VectorMethods<Halvex::ScriptValue>::Add(out);
    return out;
}

}  // namespace hx
