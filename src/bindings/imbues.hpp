// Demo._imbues: the imbue pass behind a thin argument layer (the conversions
// and errors of the stat methods, stat_arguments.hpp).
#pragma once

#include "bindings/python.hpp"

namespace vesk::py {

PyObject* demo_imbues(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace vesk::py
