// The one include of the CPython API: sizes as Py_ssize_t in every argument format.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
