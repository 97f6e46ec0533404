// The interpreter's stable interface, as this project uses it (3.7 and later).
#pragma once
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03070000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Raw buffers are reached through calls resolved at run time by the running interpreter's version
// (runtime/convert.cpp): no header of any version needs to declare them.
