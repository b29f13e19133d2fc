// Extra function tables of the test-only module: each test file registers its
// own table from a static constructor, and module init adds them all.
#pragma once
#include "bindings/python.hpp"

#include <vector>

namespace vesk::py::testing {

inline std::vector<PyMethodDef*>& method_tables() {
  static std::vector<PyMethodDef*> tables;
  return tables;
}

struct RegisterMethods {
  explicit RegisterMethods(PyMethodDef* table) { method_tables().push_back(table); }
};

}  // namespace vesk::py::testing
