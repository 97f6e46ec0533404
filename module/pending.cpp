// Defaults for subsystems whose flat functions are not built yet: a subsystem that defines its
// own list replaces the weak default here.
#include "module/methods.h"

namespace hx {
[[gnu::weak]] MethodList DeviceMethods() { return {}; }
[[gnu::weak]] MethodList PllMethods() { return {}; }
[[gnu::weak]] MethodList ContainerMethods() { return {}; }
[[gnu::weak]] MethodList ServiceMethods() { return {}; }
}  // namespace hx
