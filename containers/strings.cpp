// The containers of texts, hxStrings: the element kind the containers floor knows itself.
#include "containers/container_methods.h"
#include "containers/instantiate.h"

namespace hx {

HX_CONTAINER_INSTANTIATE(std::string)

MethodList StringVectorMethods() {
    MethodList out;
    VectorMethods<std::string>::Add(out);
    return out;
}

}  // namespace hx
