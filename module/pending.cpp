// Subsystems whose flat functions are not in the table yet.
#include "module/methods.h"

namespace hx {
MethodList DeviceMethods() { return {}; }
MethodList PllMethods() { return {}; }
MethodList ContainerMethods() { return {}; }
MethodList ServiceMethods() { return {}; }
}  // namespace hx
