// Comparing what the parser decoded from the synthetic match with the forge's ground truth:
// whole entities, whole entity states and two decoded states, field values bit for bit.
// Each comparison returns the differences as text (empty when equal), so that a long walk
// gathers them and a failing test names the entity and the field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/forge_compare.hpp"
#include "game/demo/parser.hpp"
#include "match.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/parser_state.hpp"

namespace forge_match_test {

using vesk_test::describe;
using vesk_test::forge_value;

// Differences between one expected entity and the decoded one (null: missing).
inline void compare_entity(const forge::TruthEntity& want, const tarvel::Entity* got,
                           std::vector<std::string>& out) {
  const std::string where = "#" + std::to_string(want.index) + " " + want.class_name;
  if (!got) {
    out.push_back(where + ": missing");
    return;
  }
  if (!got->class_name || *got->class_name != want.class_name)
    out.push_back(where + ": class " + (got->class_name ? *got->class_name : "?"));
  if (got->id.serial != want.serial)
    out.push_back(where + ": serial " + std::to_string(got->id.serial));
  if (got->active != want.active) out.push_back(where + ": active " + std::to_string(got->active));
  if (got->fields.size() != want.fields.size())
    out.push_back(where + ": " + std::to_string(got->fields.size()) + " fields, want " +
                  std::to_string(want.fields.size()));
  for (const auto& [path, field] : want.fields) {
    const tarvel::FieldValue* v = got->fields.find(path.key());
    if (!v)
      out.push_back(where + "." + field.name + ": missing, want " + describe(field.value));
    else if (forge_value(*v) != field.value)
      out.push_back(where + "." + field.name + ": " + describe(*v) + ", want " +
                    describe(field.value));
  }
}

// Differences over every slot.
inline std::vector<std::string> compare_state(const std::map<int32_t, forge::TruthEntity>& want,
                                              const tarvel::EntityContainer& got) {
  std::vector<std::string> out;
  for (const auto& [index, e] : want) compare_entity(e, got.find(index), out);
  uint64_t occupied = 0;
  for (const auto& slot : got.slots) occupied += slot.has_value();
  if (occupied != want.size())
    out.push_back(std::to_string(occupied) + " occupied slots, want " +
                  std::to_string(want.size()));
  return out;
}

// Follows the truth along a walk: each call moves the cursor to `tick` and gives the indices of
// the entities that the truth's ticks since the last call changed.
class TruthFollower {
 public:
  explicit TruthFollower(const forge::Truth& truth) : truth_(truth), cursor_(truth) {}

  std::set<int32_t> advance_to(int32_t tick) {
    std::set<int32_t> touched;
    cursor_.advance_to(tick);
    while (next_ < truth_.ticks.size() && truth_.ticks[next_].tick <= tick) {
      for (const forge::TruthChange& c : truth_.ticks[next_].changes) touched.insert(c.index);
      ++next_;
    }
    return touched;
  }

  const std::map<int32_t, forge::TruthEntity>& entities() const { return cursor_.entities(); }

 private:
  const forge::Truth& truth_;
  forge::TruthCursor cursor_;
  size_t next_ = 0;
};

// Differences over the slots in `touched` only: each entity as the truth holds it, or gone.
inline void compare_touched(const std::map<int32_t, forge::TruthEntity>& want,
                            const std::set<int32_t>& touched, const tarvel::EntityContainer& got,
                            std::vector<std::string>& out) {
  for (int32_t index : touched) {
    if (auto e = want.find(index); e != want.end())
      compare_entity(e->second, got.find(index), out);
    else if (got.find(index))
      out.push_back("#" + std::to_string(index) + " should be gone");
  }
}

// Differences between two decoded entity containers (every slot, every field).
inline std::vector<std::string> compare_decoded(const tarvel::EntityContainer& want,
                                                const tarvel::EntityContainer& got) {
  std::vector<std::string> out;
  const size_t n = std::max(want.slots.size(), got.slots.size());
  for (size_t i = 0; i < n; ++i) {
    const tarvel::Entity* a = want.find(static_cast<int64_t>(i));
    const tarvel::Entity* b = got.find(static_cast<int64_t>(i));
    const std::string where = "#" + std::to_string(i);
    if (!a || !b) {
      if (a || b) out.push_back(where + (a ? ": missing" : ": unexpected"));
      continue;
    }
    if (*a->class_name != *b->class_name || a->id.serial != b->id.serial ||
        a->active != b->active || a->class_id != b->class_id)
      out.push_back(where + ": identity differs");
    if (a->fields.size() != b->fields.size()) out.push_back(where + ": field count differs");
    a->fields.for_each([&](tarvel::FieldKey key, const tarvel::FieldValue& v) {
      const tarvel::FieldValue* w = b->fields.find(key);
      if (!w || forge_value(*w) != forge_value(v))
        out.push_back(where + " key " + std::to_string(key) + ": " +
                      (w ? describe(*w) : "missing") + ", want " + describe(v));
    });
  }
  return out;
}

inline std::string first_lines(const std::vector<std::string>& lines, size_t n = 12) {
  std::string s;
  for (size_t i = 0; i < lines.size() && i < n; ++i) s += lines[i] + "\n";
  if (lines.size() > n) s += "... " + std::to_string(lines.size() - n) + " more\n";
  return s;
}

}  // namespace forge_match_test
