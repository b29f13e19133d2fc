// A field path built from its components, first to last, for the field-path tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tarvel/entity/field_path.hpp"

namespace tarvel_test {

inline tarvel::FieldPath path_of(const std::vector<uint8_t>& components) {
  tarvel::FieldPath p;
  p.components = {0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < components.size(); ++i) p.components[i] = components[i];
  p.last = components.size() - 1;
  return p;
}

}  // namespace tarvel_test
