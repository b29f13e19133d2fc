// Calls into the Python package `vesk`, the services the module relies on: `vesk.hero_names()`,
// `vesk.breakable_names()` and `vesk.data.update()`.
//
// call_package imports the module, takes the attribute and calls it without arguments; any
// exception of the three steps is left set, unchanged.
//
// read_id_names calls `vesk.{function}()`, which must return a dict (a subclass will do;
// anything else is a TypeError), and hands each item, in the dict's order, to `put(key, name)`:
// the value must be a str (else TypeError), and `put` converts the key, returning false with the
// Python error set when it cannot. Needs the interpreter lock.
#pragma once

#include <string_view>

#include "bindings/owned_ref.hpp"
#include "bindings/python.hpp"

namespace vesk::py {

OwnedRef call_package(const char* module_name, const char* function);

template <class Put>
bool read_id_names(const char* function, Put put) {
  OwnedRef result = call_package("vesk", function);
  if (!result) return false;
  if (!PyDict_Check(result.get())) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be cast as 'dict'",
                 Py_TYPE(result.get())->tp_name);
    return false;
  }
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(result.get(), &position, &key, &value)) {
    if (!PyUnicode_Check(value)) {
      PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be converted to 'str'",
                   Py_TYPE(value)->tp_name);
      return false;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (text == nullptr) return false;
    if (!put(key, std::string_view(text, static_cast<std::size_t>(size)))) return false;
  }
  return true;
}

}  // namespace vesk::py
