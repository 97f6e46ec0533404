// What the owner of an element kind includes in the one file that instantiates the kind's
// containers:
//
//   HX_CONTAINER_INSTANTIATE(hxTRegisterEntry)
//   MethodList RegisterVectorMethods() { MethodList out; VectorMethods<hxTRegisterEntry>::Add(out); return out; }
#pragma once
#include "containers/conversion_impl.h"
#include "containers/sequence_impl.h"
#include "containers/vectors.h"

#define HX_CONTAINER_INSTANTIATE(Element)                                  \
    template class Sequence<Element>;                                      \
    template struct SequenceArgument<Element>;                             \
    template struct ContainerArgument<Element>;                            \
    template PyObject *ContainerToTuple<Element>(const Element *, std::size_t);
