// Native bases whose special-method slots call flat functions of _hx (slots.cpp).
#pragma once
#include "runtime/python.h"

namespace hx {

// slot_base(name, {special method name: flat function}): a new base type whose slots for those
// special methods (__next__, __iter__, __len__, __bool__: flat functions of one object;
// __getitem__: of a positional tuple or array) call the flat functions directly.
PyObject *SlotBase(PyObject *module, PyObject *args);

}  // namespace hx
