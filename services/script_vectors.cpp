// The containers of script values: hxCScriptValues.
#include "containers/instantiate.h"
#include "services/script_value_kind.h"
#include "services/service_methods.h"

namespace hx {

HX_CONTAINER_CLASS(Halvex::ScriptValue, ScriptValueVectorMethods)

}  // namespace hx
