/*
 * Maps the C++ exception being handled to a Python error by rethrowing it and catching from the
 * most specific type down.
 */
#include "bindings/guard.hpp"

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace vesk::py {

void raise_current_exception() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    // what() is not always UTF-8.
    PyObject* text = PyUnicode_DecodeUTF8(e.what(), static_cast<Py_ssize_t>(std::strlen(e.what())),
                                          "replace");
    if (text != nullptr) {
      PyErr_SetObject(PyExc_SystemError, text);
      // PyErr_SetObject takes its own reference, so the decoded text is released here.
      Py_DECREF(text);
    }
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
  }
}

}  // namespace vesk::py
