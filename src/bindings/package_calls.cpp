/*
 * Imports a module, fetches one attribute and calls it with no arguments, returning the result or
 * the first empty reference.
 */
#include "bindings/package_calls.hpp"

namespace vesk::py {

OwnedRef call_package(const char* module_name, const char* function) {
  OwnedRef module = OwnedRef::steal(PyImport_ImportModule(module_name));
  if (!module) return module;
  OwnedRef callable = OwnedRef::steal(PyObject_GetAttrString(module.get(), function));
  if (!callable) return callable;
  return OwnedRef::steal(PyObject_CallNoArgs(callable.get()));
}

}  // namespace vesk::py
