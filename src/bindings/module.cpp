// Entry point of the extension module `_vesk`.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyModuleDef vesk_module = {
    PyModuleDef_HEAD_INIT, "_vesk", "Python bindings for the Vesk Deadlock demo parser.", -1,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

PyMODINIT_FUNC PyInit__vesk(void) { return PyModule_Create(&vesk_module); }
