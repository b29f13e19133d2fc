// Entry point of the extension module `_vesk`: single-phase initialisation,
// one module per process, refused in any interpreter but the first to import it.
#include "bindings/python.hpp"

#include <atomic>
#include <cstdint>

#include "bindings/catalog_names.hpp"
#include "bindings/demo_type.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/guard.hpp"
#include "bindings/names.hpp"
#include "bindings/owned_ref.hpp"

namespace vesk::py {
namespace {

// m_size 0 rather than -1: CPython then calls the init function again on a
// later import (instead of copying a cached module dict), so every import
// passes the interpreter check below.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_vesk",
    "Python bindings for the Vesk Deadlock demo parser.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The interpreter that first imported the module; -1 before that.
std::atomic<std::int64_t> owner_interpreter{-1};

// Filled by the first successful import, under the interpreter lock, and kept
// for the process: the module has no teardown.
PyObject* module_cell = nullptr;

bool add_function(PyObject* module, const PyMethodDef* def) {
  OwnedRef name = OwnedRef::steal(PyModule_GetNameObject(module));
  if (!name) return false;
  // The definitions are static, as the function objects require.
  OwnedRef function =
      OwnedRef::steal(PyCFunction_NewEx(const_cast<PyMethodDef*>(def), nullptr, name.get()));
  return function && PyModule_AddObjectRef(module, def->ml_name, function.get()) == 0;
}

bool module_body(PyObject* module) {
  PyTypeObject* demo = demo_type();
  if (demo == nullptr ||
      PyModule_AddObjectRef(module, "Demo", reinterpret_cast<PyObject*>(demo)) < 0) {
    return false;
  }
  if (!add_function(module, read_catalog_names_function())) return false;
  for (const PyMethodDef& def : fixed_name_functions()) {
    if (!add_function(module, &def)) return false;
  }
  for (const ExceptionKind kind : kExceptionKinds) {
    PyObject* type = exception_type(kind);
    if (type == nullptr || PyModule_AddObjectRef(module, exception_name(kind), type) < 0) {
      return false;
    }
  }
  return true;
}

PyObject* init_module() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) return nullptr;
  std::int64_t expected = -1;
  if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError,
                    "vesk._vesk does not support subinterpreters: it can only be imported in "
                    "the interpreter that imported it first");
    return nullptr;
  }
  if (module_cell != nullptr) return Py_NewRef(module_cell);
  OwnedRef module = OwnedRef::steal(PyModule_Create(&module_def));
  if (!module || !module_body(module.get())) return nullptr;
  module_cell = Py_NewRef(module.get());
  return module.release();
}

}  // namespace
}  // namespace vesk::py

PyMODINIT_FUNC PyInit__vesk(void) { return vesk::py::guarded<vesk::py::init_module>(); }
