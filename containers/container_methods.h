// The flat functions the containers floor defines itself: those of hxStrings, the container of its
// own element kind (std::string), and those of the iterators common to every container class. The
// owners of the other element kinds add their classes' functions (containers/vectors.h).
#pragma once
#include "runtime/protocol.h"

namespace hx {
MethodList StringVectorMethods();  // strings.cpp
MethodList IteratorMethods();      // iterators.cpp
}  // namespace hx
