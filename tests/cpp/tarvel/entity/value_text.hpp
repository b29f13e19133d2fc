// Exact text forms of decoded values for the decoder tests, so that comparisons see float bit
// patterns (0.0 versus -0.0, NaN payloads).
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tarvel/entity/field_value.hpp"

namespace entity_test {

// Nine significant digits are enough to round-trip any float, and the raw 32-bit pattern follows
// in hex, so 0.0 and -0.0 or two NaNs with different payloads give different text.
inline std::string float_bits(float f) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.9g[%08x]", static_cast<double>(f), std::bit_cast<uint32_t>(f));
  return buf;
}

// "Kind(payload)" with every float shown with its bit pattern.
inline std::string describe(const tarvel::FieldValue& v) {
  using K = tarvel::FieldValue::Kind;
  // Each case dereferences get_if for the kind just matched, so the pointer is not null there.
  switch (v.kind()) {
    case K::Bool:
      return std::string("Bool(") + (*v.get_if<K::Bool>() ? "true" : "false") + ")";
    case K::I32:
      return "I32(" + std::to_string(*v.get_if<K::I32>()) + ")";
    case K::I64:
      return "I64(" + std::to_string(*v.get_if<K::I64>()) + ")";
    case K::U32:
      return "U32(" + std::to_string(*v.get_if<K::U32>()) + ")";
    case K::U64:
      return "U64(" + std::to_string(*v.get_if<K::U64>()) + ")";
    case K::F32:
      return "F32(" + float_bits(*v.get_if<K::F32>()) + ")";
    case K::Bytes: {
      const auto& b = *v.get_if<K::Bytes>();
      // The bytes are copied as raw characters, unescaped.
      return "Bytes(" + std::string(b.begin(), b.end()) + ")";
    }
    case K::Vector2: {
      const auto& p = *v.get_if<K::Vector2>();
      return "Vector2(" + float_bits(p.x) + ", " + float_bits(p.y) + ")";
    }
    case K::Vector3: {
      const auto& p = *v.get_if<K::Vector3>();
      return "Vector3(" + float_bits(p.x) + ", " + float_bits(p.y) + ", " + float_bits(p.z) + ")";
    }
    case K::Vector4: {
      const auto& p = *v.get_if<K::Vector4>();
      return "Vector4(" + float_bits(p.x) + ", " + float_bits(p.y) + ", " + float_bits(p.z) + ", " +
             float_bits(p.w) + ")";
    }
    case K::FloatList: {
      std::string out = "FloatList(";
      // Each float is followed by ';', so an empty list reads "FloatList()".
      for (const float f : *v.get_if<K::FloatList>()) out += float_bits(f) + ";";
      return out + ")";
    }
    case K::QAngle: {
      const auto& a = *v.get_if<K::QAngle>();
      return "QAngle(" + float_bits(a.pitch) + ", " + float_bits(a.yaw) + ", " +
             float_bits(a.roll) + ")";
    }
  }
  // Reached only for a kind value outside the cases above.
  return "?";
}

}  // namespace entity_test
