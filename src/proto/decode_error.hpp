// ProtoDecodeError: the one failure value of every protobuf decode.
//
// A description (one of a fixed set of texts) and a path of (message, field)
// pairs, innermost message first: each message whose field failed appends its
// own pair on the way out. Names in the path point at static text.
// to_string() gives "failed to decode Protobuf message: " followed by
// "{message}.{field}: " per pair and then the description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::proto {

enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

std::string_view wire_type_name(WireType wire_type);

struct ProtoDecodeError {
  std::string description;
  std::vector<std::pair<std::string_view, std::string_view>> path;

  static ProtoDecodeError invalid_key_value(std::uint64_t key);
  static ProtoDecodeError invalid_wire_type_value(std::uint32_t value);
  static ProtoDecodeError invalid_tag_value();
  static ProtoDecodeError invalid_wire_type(WireType found, WireType expected);
  static ProtoDecodeError invalid_varint();
  static ProtoDecodeError buffer_underflow();
  static ProtoDecodeError delimited_length_exceeded();
  static ProtoDecodeError invalid_string();
  static ProtoDecodeError recursion_limit();
  static ProtoDecodeError unexpected_end_group();
  static ProtoDecodeError memory_budget_exceeded();

  std::string to_string() const;
};

}  // namespace vesk::proto
