// Reading forge replays back through the parser and comparing them with the forge's truth,
// bit for bit: every tick's entities (dormant ones included) and its change records.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/demo/parser.hpp"
#include "truth.hpp"
#include "value.hpp"

namespace roundtrip {

// The forge's form of a decoded value, so that both sides compare with forge::Value's
// bit-pattern equality.
inline forge::Value forge_value(const tarvel::FieldValue& v) {
  using forge::Value;
  using forge::ValueKind;
  using K = tarvel::FieldValueKind;
  const auto& s = v.storage();
  switch (v.kind()) {
    case K::Bool:
      return Value::boolean(std::get<bool>(s));
    case K::I32:
      return {ValueKind::I32, std::get<int32_t>(s), {}, {}};
    case K::I64:
      return {ValueKind::I64, std::get<int64_t>(s), {}, {}};
    case K::U32:
      return {ValueKind::U32, std::get<uint32_t>(s), {}, {}};
    case K::U64:
      return Value::u64(std::get<uint64_t>(s));
    case K::F32:
      return Value::f32(std::get<float>(s));
    case K::Bytes: {
      const auto& b = std::get<tarvel::FieldValue::Bytes>(s);
      return Value::string(std::string(b.begin(), b.end()));
    }
    case K::Vector2: {
      const auto& x = std::get<tarvel::FieldValue::Vector2>(s);
      return Value::list(ValueKind::Vector2, {x.x, x.y});
    }
    case K::Vector3: {
      const auto& x = std::get<tarvel::FieldValue::Vector3>(s);
      return Value::list(ValueKind::Vector3, {x.x, x.y, x.z});
    }
    case K::Vector4: {
      const auto& x = std::get<tarvel::FieldValue::Vector4>(s);
      return Value::list(ValueKind::Vector4, {x.x, x.y, x.z, x.w});
    }
    case K::FloatList:
      return Value::list(ValueKind::FloatList, std::get<tarvel::FieldValue::FloatList>(s));
    case K::QAngle: {
      const auto& x = std::get<tarvel::FieldValue::QAngle>(s);
      return Value::list(ValueKind::QAngle, {x.pitch, x.yaw, x.roll});
    }
  }
  return {};
}

// Floats as their bit patterns, so that a failure shows the exact difference.
inline std::string describe(const forge::Value& v) {
  std::string out = forge::value_kind_name(v.kind);
  if (v.is_integer()) out += " " + std::to_string(v.integer);
  for (float f : v.floats) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.9g(0x%08x)", static_cast<double>(f),
                  std::bit_cast<uint32_t>(f));
    out += buf;
  }
  if (v.kind == forge::ValueKind::Bytes) out += " '" + v.bytes + "'";
  return out;
}

// Every entity of the truth with its identity, activity and every value; nothing more.
inline void expect_entities(const tarvel::ParserState& state,
                            const std::map<int32_t, forge::TruthEntity>& truth) {
  for (const auto& [index, want] : truth) {
    const tarvel::Entity* got = state.entities.find(index);
    ASSERT_NE(got, nullptr) << "entity #" << index << " missing";
    EXPECT_EQ(got->id.serial, want.serial) << "entity #" << index;
    EXPECT_EQ(got->class_id, want.class_id) << "entity #" << index;
    EXPECT_EQ(*got->class_name, want.class_name) << "entity #" << index;
    EXPECT_EQ(got->active, want.active) << "entity #" << index;
    EXPECT_EQ(got->fields.size(), want.fields.size()) << "entity #" << index;
    for (const auto& [path, f] : want.fields) {
      const tarvel::FieldValue* value = got->fields.find(path.key());
      ASSERT_NE(value, nullptr) << "entity #" << index << " " << f.name;
      const forge::Value decoded = forge_value(*value);
      EXPECT_EQ(decoded, f.value) << "entity #" << index << " " << f.name << ": read "
                                  << describe(decoded) << ", wrote " << describe(f.value);
    }
  }
  size_t occupied = 0;
  state.entities.for_each([&](int32_t, const tarvel::Entity&) { ++occupied; });
  EXPECT_EQ(occupied, truth.size());
}

inline std::string change_text(int kind, int32_t index, uint32_t serial, int32_t class_id,
                               const std::string& class_name) {
  static const char* const kNames[] = {"Created", "Updated", "Entered", "Left", "Deleted"};
  return std::string(kind >= 0 && kind < 5 ? kNames[kind] : "?") + " #" + std::to_string(index) +
         " serial " + std::to_string(serial) + " class " + std::to_string(class_id) + " " +
         class_name;
}

inline std::vector<std::string> read_changes(const tarvel::ParserState& state) {
  std::vector<std::string> out;
  for (const tarvel::EntityChange& c : state.entities.changes)
    out.push_back(
        change_text(static_cast<int>(c.kind), c.id.index, c.id.serial, c.class_id, *c.class_name));
  return out;
}

// The changes a reader records in a tick: the packet's, then the full packet's. A reader
// that starts at the full packet had no entities before it, so nothing is deleted there.
inline std::vector<std::string> truth_changes(const forge::TruthTick& tick, bool started_here) {
  std::vector<std::string> out;
  auto add = [&](const forge::TruthChange& c) {
    out.push_back(
        change_text(static_cast<int>(c.kind), c.index, c.serial, c.class_id, c.class_name));
  };
  if (!started_here)
    for (const forge::TruthChange& c : tick.changes) add(c);
  for (const forge::TruthChange& c : tick.keyframe_changes)
    if (!started_here || c.kind != forge::ChangeKind::Deleted) add(c);
  return out;
}

// Walks the replay with the parser from `start` (a keyframe's offset, or none for the end
// of the signon) and compares every visited tick with the truth. Returns the visited ticks.
inline std::vector<int32_t> walk_and_compare(const vesk::Parser& parser, const forge::Truth& truth,
                                             std::optional<uint64_t> start) {
  std::map<int32_t, const forge::TruthTick*> by_tick;
  for (const forge::TruthTick& t : truth.ticks) by_tick[t.tick] = &t;
  forge::TruthCursor cursor(truth);
  std::vector<int32_t> visited;
  auto walked = parser.decode_segment(
      start, INT32_MAX, nullptr, [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) {
        SCOPED_TRACE("tick " + std::to_string(state.tick));
        const bool first = visited.empty();
        visited.push_back(state.tick);
        auto it = by_tick.find(state.tick);
        ASSERT_NE(it, by_tick.end());
        cursor.advance_to(state.tick);
        expect_entities(state, cursor.entities());
        EXPECT_EQ(read_changes(state), truth_changes(*it->second, first && start.has_value()));
      });
  EXPECT_TRUE(walked) << (walked ? "" : walked.error().to_string());
  return visited;
}

// The written ticks from `from` on.
inline std::vector<int32_t> ticks_from(const forge::Truth& truth, int32_t from) {
  std::vector<int32_t> out;
  for (const forge::TruthTick& t : truth.ticks)
    if (t.tick >= from) out.push_back(t.tick);
  return out;
}

}  // namespace roundtrip
