// Comparing what the parser decoded with the forge's ground truth: field values bit for
// bit, whole entities, whole entity states and string tables. Each comparison returns
// the differences as text (empty when equal), so a failing test names the entity and
// the field.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/demo/parser.hpp"
#include "match.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/parser_state.hpp"

namespace forge_match_test {

// Renders a decoded value as its kind number and payload. Each float appears both in decimal and
// as its bit pattern, because to_string's six decimals can hide a difference.
inline std::string text_of(const tarvel::FieldValue& v) {
  using K = tarvel::FieldValueKind;
  std::string kind = std::to_string(static_cast<int>(v.kind()));
  const auto floats = [](std::initializer_list<float> fs) {
    std::string s;
    for (float f : fs)
      s += " " + std::to_string(f) + "/" + std::to_string(std::bit_cast<uint32_t>(f));
    return s;
  };
  switch (v.kind()) {
    case K::Bool:
      return kind + ":" + std::to_string(*v.get_if<K::Bool>());
    case K::I32:
      return kind + ":" + std::to_string(*v.get_if<K::I32>());
    case K::I64:
      return kind + ":" + std::to_string(*v.get_if<K::I64>());
    case K::U32:
      return kind + ":" + std::to_string(*v.get_if<K::U32>());
    case K::U64:
      return kind + ":" + std::to_string(*v.get_if<K::U64>());
    case K::F32:
      return kind + ":" + floats({*v.get_if<K::F32>()});
    case K::Bytes:
      return kind + ":'" + std::string(v.get_if<K::Bytes>()->begin(), v.get_if<K::Bytes>()->end()) +
             "'";
    case K::Vector3: {
      auto p = *v.get_if<K::Vector3>();
      return kind + ":" + floats({p.x, p.y, p.z});
    }
    case K::QAngle: {
      auto p = *v.get_if<K::QAngle>();
      return kind + ":" + floats({p.pitch, p.yaw, p.roll});
    }
    // Kinds not listed above print only their kind number.
    default:
      return kind;
  }
}

// Renders a truth value as its kind number and integer, then each float with its bits, then its
// bytes when there are any.
inline std::string text_of(const forge::Value& v) {
  std::string s = std::to_string(static_cast<int>(v.kind)) + ":" + std::to_string(v.integer);
  for (float f : v.floats)
    s += " " + std::to_string(f) + "/" + std::to_string(std::bit_cast<uint32_t>(f));
  if (!v.bytes.empty()) s += " '" + v.bytes + "'";
  return s;
}

// Equal kinds and payloads; floats by bit pattern.
inline bool same_value(const forge::Value& want, const tarvel::FieldValue& got) {
  using K = tarvel::FieldValueKind;
  // The kinds are compared by number, which relies on both enums using the same numbering.
  if (static_cast<int>(want.kind) != static_cast<int>(got.kind())) return false;
  const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  const auto same_floats = [&](std::initializer_list<float> fs) {
    if (fs.size() != want.floats.size()) return false;
    size_t i = 0;
    for (float f : fs)
      if (bits(f) != bits(want.floats[i++])) return false;
    return true;
  };
  switch (got.kind()) {
    case K::Bool:
      // Any nonzero integer counts as true.
      return (want.integer != 0) == *got.get_if<K::Bool>();
    case K::I32:
      return want.integer == *got.get_if<K::I32>();
    case K::I64:
      return want.integer == *got.get_if<K::I64>();
    case K::U32:
      // Unsigned kinds are compared through as_u64.
      return want.as_u64() == *got.get_if<K::U32>();
    case K::U64:
      return want.as_u64() == *got.get_if<K::U64>();
    case K::F32:
      return same_floats({*got.get_if<K::F32>()});
    case K::Bytes: {
      const auto& b = *got.get_if<K::Bytes>();
      return want.bytes == std::string(b.begin(), b.end());
    }
    case K::Vector2: {
      auto p = *got.get_if<K::Vector2>();
      return same_floats({p.x, p.y});
    }
    case K::Vector3: {
      auto p = *got.get_if<K::Vector3>();
      return same_floats({p.x, p.y, p.z});
    }
    case K::Vector4: {
      auto p = *got.get_if<K::Vector4>();
      return same_floats({p.x, p.y, p.z, p.w});
    }
    case K::QAngle: {
      auto p = *got.get_if<K::QAngle>();
      return same_floats({p.pitch, p.yaw, p.roll});
    }
    case K::FloatList: {
      const auto& list = *got.get_if<K::FloatList>();
      if (list.size() != want.floats.size()) return false;
      for (size_t i = 0; i < list.size(); ++i)
        if (bits(list[i]) != bits(want.floats[i])) return false;
      return true;
    }
  }
  // Any kind not handled above counts as unequal.
  return false;
}

using ExpectedState = std::map<int32_t, forge::TruthEntity>;

// Applies one written tick (its changes, then its keyframe's re-creations) to `state`.
inline void apply_tick(ExpectedState& state, const forge::TruthTick& tick) {
  // Created replaces the slot with an active entity holding only the change's fields. Updated and
  // Entered reactivate the entity and overwrite the listed fields while keeping the others, and
  // they are ignored for an empty slot. Left keeps the fields but marks the entity inactive, and
  // Deleted empties the slot.
  auto apply = [&](const forge::TruthChange& c) {
    switch (c.kind) {
      case forge::ChangeKind::Created: {
        forge::TruthEntity e{c.index, c.serial, c.class_id, c.class_name, true, {}};
        for (const forge::TruthField& f : c.fields) e.fields[f.path] = f;
        state[c.index] = std::move(e);
        break;
      }
      case forge::ChangeKind::Updated:
      case forge::ChangeKind::Entered: {
        auto it = state.find(c.index);
        if (it == state.end()) break;
        it->second.active = true;
        for (const forge::TruthField& f : c.fields) it->second.fields[f.path] = f;
        break;
      }
      case forge::ChangeKind::Left:
        if (auto it = state.find(c.index); it != state.end()) it->second.active = false;
        break;
      case forge::ChangeKind::Deleted:
        state.erase(c.index);
        break;
    }
  };
  // The keyframe's re-creations come last, so they overwrite what the tick's own changes left.
  for (const forge::TruthChange& c : tick.changes) apply(c);
  for (const forge::TruthChange& c : tick.keyframe_changes) apply(c);
}

// Differences between one expected entity and the decoded one (null: missing).
inline void compare_entity(const forge::TruthEntity& want, const tarvel::Entity* got,
                           std::vector<std::string>& out) {
  const std::string where = "#" + std::to_string(want.index) + " " + want.class_name;
  if (!got) {
    out.push_back(where + ": missing");
    return;
  }
  // A missing decoded class name is reported as "?".
  if (!got->class_name || *got->class_name != want.class_name)
    out.push_back(where + ": class " + (got->class_name ? *got->class_name : "?"));
  if (got->id.serial != want.serial)
    out.push_back(where + ": serial " + std::to_string(got->id.serial));
  if (got->active != want.active) out.push_back(where + ": active " + std::to_string(got->active));
  // The loop below visits only the expected fields, so extra decoded fields show up only through
  // this count.
  if (got->fields.size() != want.fields.size())
    out.push_back(where + ": " + std::to_string(got->fields.size()) + " fields, want " +
                  std::to_string(want.fields.size()));
  for (const auto& [path, field] : want.fields) {
    // path.key() converts the truth's field path into the decoded container's key.
    const tarvel::FieldValue* v = got->fields.find(path.key());
    if (!v)
      out.push_back(where + "." + field.name + ": missing, want " + text_of(field.value));
    else if (!same_value(field.value, *v))
      out.push_back(where + "." + field.name + ": " + text_of(*v) + ", want " +
                    text_of(field.value));
  }
}

// Differences over every slot.
inline std::vector<std::string> compare_state(const ExpectedState& want,
                                              const tarvel::EntityContainer& got) {
  std::vector<std::string> out;
  // Only expected slots are compared entity by entity; extra decoded entities show up only through
  // the occupied count below.
  for (const auto& [index, e] : want) compare_entity(e, got.find(index), out);
  uint64_t occupied = 0;
  // Counts every filled slot, whatever the index.
  for (const auto& slot : got.slots) occupied += slot.has_value();
  if (occupied != want.size())
    out.push_back(std::to_string(occupied) + " occupied slots, want " +
                  std::to_string(want.size()));
  return out;
}

// Differences between two decoded entity containers (every slot, every field).
inline std::vector<std::string> compare_decoded(const tarvel::EntityContainer& want,
                                                const tarvel::EntityContainer& got) {
  std::vector<std::string> out;
  // Runs over the longer slot list, so a slot that exists on only one side is also compared.
  const size_t n = std::max(want.slots.size(), got.slots.size());
  for (size_t i = 0; i < n; ++i) {
    const tarvel::Entity* a = want.find(static_cast<int64_t>(i));
    const tarvel::Entity* b = got.find(static_cast<int64_t>(i));
    const std::string where = "#" + std::to_string(i);
    if (!a || !b) {
      // An entity present only in `want` is "missing"; one present only in `got` is "unexpected".
      if (a || b) out.push_back(where + (a ? ": missing" : ": unexpected"));
      continue;
    }
    // This line assumes both entities have a class name, because it dereferences both.
    if (*a->class_name != *b->class_name || a->id.serial != b->id.serial ||
        a->active != b->active || a->class_id != b->class_id)
      out.push_back(where + ": identity differs");
    if (a->fields.size() != b->fields.size()) out.push_back(where + ": field count differs");
    a->fields.for_each([&](tarvel::FieldKey key, const tarvel::FieldValue& v) {
      const tarvel::FieldValue* w = b->fields.find(key);
      // Values are compared through their text, so floats compare by bit pattern.
      if (!w || text_of(*w) != text_of(v))
        out.push_back(where + " key " + std::to_string(key) + ": " + (w ? text_of(*w) : "missing") +
                      ", want " + text_of(v));
    });
  }
  return out;
}

// Joins at most n lines for a failure message and counts the remainder: 15 lines with n = 12 give
// 12 lines and "... 3 more".
inline std::string first_lines(const std::vector<std::string>& lines, size_t n = 12) {
  std::string s;
  for (size_t i = 0; i < lines.size() && i < n; ++i) s += lines[i] + "\n";
  if (lines.size() > n) s += "... " + std::to_string(lines.size() - n) + " more\n";
  return s;
}

}  // namespace forge_match_test
