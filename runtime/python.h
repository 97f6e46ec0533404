// The interpreter's stable interface, as this project uses it (3.7 and later).
#pragma once
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03070000
#endif
#define PY_SSIZE_T_CLEAN
// The modules are built with hidden visibility, and the headers before 3.9 declare module init
// functions without marking them visible: the init functions say so themselves, as 3.9's headers do.
#ifndef PyMODINIT_FUNC
#define PyMODINIT_FUNC extern "C" __attribute__((visibility("default"))) PyObject *
#endif
#include <Python.h>

// Raw buffers are reached through calls resolved at run time by the running interpreter's version
// (runtime/convert.cpp): no header of any version needs to declare them.
