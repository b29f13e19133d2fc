/*
 * Builds the failure values of the protobuf decoder. Each static factory fills only the
 * description, either with fixed text or with text that embeds the offending number or wire-type
 * names. The path is left empty for enclosing messages to extend. wire_type_name supplies the
 * names, and to_string joins the path and the description into one line.
 */
#include "proto/decode_error.hpp"

namespace vesk::proto {

std::string_view wire_type_name(WireType wire_type) {
  switch (wire_type) {
    case WireType::Varint:
      return "Varint";
    case WireType::SixtyFourBit:
      return "SixtyFourBit";
    case WireType::LengthDelimited:
      return "LengthDelimited";
    case WireType::StartGroup:
      return "StartGroup";
    case WireType::EndGroup:
      return "EndGroup";
    case WireType::ThirtyTwoBit:
      return "ThirtyTwoBit";
  }
  // Reached only for a value outside the six enumerators, which an enum class over std::uint8_t
  // can still hold after a cast, e.g. WireType{7}. Every return views a string literal, so callers
  // may keep the result.
  return "?";
}

ProtoDecodeError ProtoDecodeError::invalid_key_value(std::uint64_t key) {
  return {"invalid key value: " + std::to_string(key), {}};
}

ProtoDecodeError ProtoDecodeError::invalid_wire_type_value(std::uint32_t value) {
  return {"invalid wire type value: " + std::to_string(value), {}};
}

ProtoDecodeError ProtoDecodeError::invalid_tag_value() {
  return {"invalid tag value: 0", {}};
}

// Example: found Varint with expected LengthDelimited gives "invalid wire type: Varint (expected
// LengthDelimited)".
ProtoDecodeError ProtoDecodeError::invalid_wire_type(WireType found, WireType expected) {
  std::string text = "invalid wire type: ";
  text += wire_type_name(found);
  text += " (expected ";
  text += wire_type_name(expected);
  text += ')';
  return {std::move(text), {}};
}

ProtoDecodeError ProtoDecodeError::invalid_varint() {
  return {"invalid varint", {}};
}

ProtoDecodeError ProtoDecodeError::buffer_underflow() {
  return {"buffer underflow", {}};
}

ProtoDecodeError ProtoDecodeError::delimited_length_exceeded() {
  return {"delimited length exceeded", {}};
}

ProtoDecodeError ProtoDecodeError::invalid_string() {
  return {"invalid string value: data is not UTF-8 encoded", {}};
}

ProtoDecodeError ProtoDecodeError::recursion_limit() {
  return {"recursion limit reached", {}};
}

ProtoDecodeError ProtoDecodeError::unexpected_end_group() {
  return {"unexpected end group tag", {}};
}

ProtoDecodeError ProtoDecodeError::memory_budget_exceeded() {
  return {"decoded message exceeds memory budget", {}};
}

std::string ProtoDecodeError::to_string() const {
  std::string text = "failed to decode Protobuf message: ";
  // Pairs print in stored order, innermost first. Path {(CGameInfo, dota), (CDemoFileInfo,
  // game_info)} with an invalid varint gives "failed to decode Protobuf message: CGameInfo.dota:
  // CDemoFileInfo.game_info: invalid varint". An empty path leaves just the prefix and the
  // description.
  for (const auto& [message, field] : path) {
    text += message;
    text += '.';
    text += field;
    text += ": ";
  }
  text += description;
  return text;
}

}  // namespace vesk::proto
