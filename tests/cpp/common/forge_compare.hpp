// Comparing what the parser decoded from a forge replay with the forge's ground truth, bit for
// bit: field values in the forge's form, whole entity states and string tables.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "game/demo/parser.hpp"
#include "truth.hpp"
#include "value.hpp"

namespace vesk_test {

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

inline std::string describe(const tarvel::FieldValue& v) {
  return describe(forge_value(v));
}

// Every entity of the truth with its identity, activity and every value, and no entity
// beyond them. With `active_only`, dormant entities are left out on both sides.
inline void expect_entities(const tarvel::ParserState& state,
                            const std::map<int32_t, forge::TruthEntity>& truth,
                            bool active_only = false) {
  size_t expected = 0;
  for (const auto& [index, want] : truth) {
    if (active_only && !want.active) continue;
    ++expected;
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
  state.entities.for_each([&](int32_t, const tarvel::Entity& e) {
    if (!active_only || e.active) ++occupied;
  });
  EXPECT_EQ(occupied, expected);
}

// The decoded table `name` holds the truth's entries: the same count, keys and values.
inline void expect_string_table(const tarvel::StringTableContainer& tables, const std::string& name,
                                const std::vector<forge::StringEntry>& want) {
  const tarvel::StringTable* table = tables.find(name);
  ASSERT_NE(table, nullptr) << name;
  ASSERT_EQ(table->entries.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(table->entries[i].key(), want[i].key) << name << " " << i;
    const auto& value = table->entries[i].value();
    ASSERT_EQ(value.has_value(), want[i].value.has_value()) << name << " " << i;
    if (value) {
      EXPECT_EQ(std::string(value->begin(), value->end()), *want[i].value) << name << " " << i;
    }
  }
}

}  // namespace vesk_test
