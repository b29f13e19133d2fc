#include "value.hpp"

#include <bit>

namespace forge {

// Gives each value kind a printable name, and compares values exactly, field by field.
const char* value_kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::Bool:
      return "Bool";
    case ValueKind::I32:
      return "I32";
    case ValueKind::I64:
      return "I64";
    case ValueKind::U32:
      return "U32";
    case ValueKind::U64:
      return "U64";
    case ValueKind::F32:
      return "F32";
    case ValueKind::Bytes:
      return "Bytes";
    case ValueKind::Vector2:
      return "Vector2";
    case ValueKind::Vector3:
      return "Vector3";
    case ValueKind::Vector4:
      return "Vector4";
    case ValueKind::FloatList:
      return "FloatList";
    case ValueKind::QAngle:
      return "QAngle";
  }
  // Reached only for a kind outside the enumerators.
  return "?";
}

bool operator==(const Value& a, const Value& b) {
  // Kind, integer, bytes and float count must all match before any float is looked at.
  if (a.kind != b.kind || a.integer != b.integer || a.bytes != b.bytes ||
      a.floats.size() != b.floats.size())
    return false;
  for (size_t i = 0; i < a.floats.size(); ++i)
    if (std::bit_cast<uint32_t>(a.floats[i]) != std::bit_cast<uint32_t>(b.floats[i])) return false;
  return true;
}

}  // namespace forge
