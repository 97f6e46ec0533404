// The interpreter's stable interface, as this project uses it (3.7 and later).
#pragma once
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03070000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// The old buffer-access calls belong to the stable ABI of every 3.x interpreter; the limited
// interface of 3.7 declares them (deprecated), and they are what it offers for raw buffers.
