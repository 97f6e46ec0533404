// What the owner of an element kind includes in the one file that instantiates the kind's
// containers, naming the function that lists the container class's flat functions:
//
//   HX_CONTAINER_CLASS(hxTRegisterEntry, RegisterVectorMethods)
#pragma once
#include "containers/conversion_impl.h"
#include "containers/sequence_impl.h"
#include "containers/vectors.h"

#define HX_CONTAINER_INSTANTIATE(Element)                                  \
    template class Sequence<Element>;                                      \
    template struct SequenceArgument<Element>;                             \
    template struct ContainerArgument<Element>;                            \
    template PyObject *ContainerToTuple<Element>(const Element *, std::size_t);

#define HX_CONTAINER_CLASS(Element, MethodsFunction) \
    HX_CONTAINER_INSTANTIATE(Element)                \
    MethodList MethodsFunction() {                   \
        MethodList out;                              \
        VectorMethods<Element>::Add(out);            \
        return out;                                  \
    }
