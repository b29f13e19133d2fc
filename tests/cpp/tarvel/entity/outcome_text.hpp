// Everything a packet-entities message leaves behind, as text, for comparing two decodings of
// it: the error, the change lists and every entity with its fields in key order.
#pragma once

#include <map>
#include <string>

#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/value_text.hpp"

namespace entity_test {

inline std::string outcome(const tarvel::EntityContainer& entities,
                           const tarvel::Result<void>& result) {
  std::string out = result ? std::string("<ok>") : result.error().to_string();
  out += "\nlive " + std::to_string(entities.live) + "\n";
  for (const tarvel::EntityChange& c : entities.changes) {
    out += "change " + std::to_string(c.id.index) + "/" + std::to_string(c.id.serial) + " class " +
           std::to_string(c.class_id) + " kind " + std::to_string(static_cast<int>(c.kind)) + "\n";
  }
  for (const int32_t i : entities.touched) out += "touched " + std::to_string(i) + "\n";
  entities.for_each([&](int32_t index, const tarvel::Entity& e) {
    out += "entity " + std::to_string(index) + "/" + std::to_string(e.id.serial) + " " +
           *e.class_name + (e.active ? " active" : " dormant");
    std::map<tarvel::FieldKey, std::string> fields;
    e.fields.for_each(
        [&](tarvel::FieldKey key, const tarvel::FieldValue& v) { fields[key] = describe(v); });
    for (const auto& [key, text] : fields) out += " " + std::to_string(key) + "=" + text;
    out += "\n";
  });
  return out;
}

}  // namespace entity_test
