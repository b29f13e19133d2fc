// Checks of what a forge replay's truth says about vectors (variable arrays), independent of
// any reader: which values of a field set lie in elements at or beyond their vector's length.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "schema.hpp"
#include "truth.hpp"

namespace forge_test {

// The names of the values in `fields` (one entity's complete set) that lie in an element at or
// beyond the length the same set gives its vector (a missing length is 0).
inline std::vector<std::string> elements_beyond_length(
    const forge::Schema& schema, const forge::SerializerNode& serializer,
    const std::vector<forge::TruthField>& fields) {
  std::map<forge::FieldPath, uint64_t> lengths;
  for (const forge::TruthField& f : fields) lengths.emplace(f.path, f.value.as_u64());
  std::vector<std::string> out;
  for (const forge::TruthField& f : fields) {
    forge::PathShape shape;
    if (!schema.encoding_of(serializer, f.path, &shape)) {
      out.push_back(f.name + " (no such field)");
      continue;
    }
    for (unsigned k = 1; k <= f.path.last; ++k) {
      if (((shape.elements >> k) & 1u) == 0) continue;
      forge::FieldPath vector;
      for (unsigned i = 0; i < k; ++i) vector.components[i] = f.path.components[i];
      vector.last = static_cast<uint8_t>(k - 1);
      const auto length = lengths.find(vector);
      if (length == lengths.end() || f.path.components[k] >= length->second) {
        out.push_back(f.name);
        break;
      }
    }
  }
  return out;
}

}  // namespace forge_test
