// The containers of texts, hxStrings: the element kind the containers floor knows itself.
#include "containers/container_methods.h"
#include "containers/instantiate.h"

namespace hx {

HX_CONTAINER_CLASS(std::string, StringVectorMethods)

}  // namespace hx
