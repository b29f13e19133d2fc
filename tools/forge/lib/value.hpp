// forge::Value: one field value, both as a scenario sets it and as a reader decodes it.
//
// The kinds are numbered as a reader's decoded field values are: Bool 0, I32 1, I64 2,
// U32 3, U64 4, F32 5, Bytes 6, Vector2 7, Vector3 8, Vector4 9, FloatList 10, QAngle
// 11. Integers live in `integer` (U64 as its bit pattern), floats in `floats` (one for
// F32, the components otherwise), strings and blobs in `bytes`. Equality compares
// floats by bit pattern, so 0.0 and -0.0 differ and a NaN equals itself: the truth is
// compared bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace forge {

enum class ValueKind : uint8_t {
  Bool = 0,
  I32 = 1,
  I64 = 2,
  U32 = 3,
  U64 = 4,
  F32 = 5,
  Bytes = 6,
  Vector2 = 7,
  Vector3 = 8,
  Vector4 = 9,
  FloatList = 10,
  QAngle = 11,
};

const char* value_kind_name(ValueKind kind);

struct Value {
  ValueKind kind = ValueKind::U64;
  int64_t integer = 0;
  std::vector<float> floats;
  std::string bytes;

  static Value boolean(bool v) { return {ValueKind::Bool, v ? 1 : 0, {}, {}}; }
  static Value i32(int32_t v) { return {ValueKind::I32, v, {}, {}}; }
  static Value i64(int64_t v) { return {ValueKind::I64, v, {}, {}}; }
  static Value u64(uint64_t v) { return {ValueKind::U64, static_cast<int64_t>(v), {}, {}}; }
  static Value f32(float v) { return {ValueKind::F32, 0, {v}, {}}; }
  static Value string(std::string v) { return {ValueKind::Bytes, 0, {}, std::move(v)}; }
  static Value list(ValueKind kind, std::vector<float> v) { return {kind, 0, std::move(v), {}}; }

  uint64_t as_u64() const { return static_cast<uint64_t>(integer); }
  bool is_integer() const {
    return kind == ValueKind::Bool || kind == ValueKind::I32 || kind == ValueKind::I64 ||
           kind == ValueKind::U32 || kind == ValueKind::U64;
  }
  bool is_float_list() const {
    return kind == ValueKind::Vector2 || kind == ValueKind::Vector3 || kind == ValueKind::Vector4 ||
           kind == ValueKind::FloatList || kind == ValueKind::QAngle;
  }
  // Float vectors compare by bit pattern.
  friend bool operator==(const Value& a, const Value& b);
};

}  // namespace forge
