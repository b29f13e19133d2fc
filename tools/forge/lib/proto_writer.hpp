// ProtoWriter: the protobuf wire encoder of every message the forge writes.
//
// Fields are appended in call order, each as its key (tag << 3 | wire type) and its
// payload; nothing is reordered or merged, so tests can also write repeated
// occurrences, unusual wire types or out-of-order tags on purpose. Negative int32
// values take the ten-byte sign-extended form, as protobuf writes them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace forge {

enum class WireType : uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

// Base-128 varint, least significant group first.
void append_varint(std::vector<uint8_t>& out, uint64_t value);
uint64_t zigzag32(int32_t value);
uint64_t zigzag64(int64_t value);

class ProtoWriter {
 public:
  ProtoWriter& key(uint32_t tag, WireType type);
  ProtoWriter& uint(uint32_t tag, uint64_t value);   // varint
  ProtoWriter& int32(uint32_t tag, int32_t value);   // varint, sign-extended
  ProtoWriter& sint32(uint32_t tag, int32_t value);  // zigzag varint
  ProtoWriter& boolean(uint32_t tag, bool value);
  ProtoWriter& float32(uint32_t tag, float value);
  ProtoWriter& fixed32(uint32_t tag, uint32_t value);
  ProtoWriter& fixed64(uint32_t tag, uint64_t value);
  ProtoWriter& bytes(uint32_t tag, std::span<const uint8_t> value);
  ProtoWriter& string(uint32_t tag, std::string_view value);
  ProtoWriter& message(uint32_t tag, const ProtoWriter& nested);
  // One length-delimited run of varints (a packed repeated field).
  ProtoWriter& packed(uint32_t tag, std::span<const uint64_t> values);
  // Bytes appended as they are (a hand-made field or a deliberately broken one).
  ProtoWriter& raw(std::span<const uint8_t> bytes);

  const std::vector<uint8_t>& data() const { return out_; }
  std::vector<uint8_t> take() { return std::move(out_); }
  size_t size() const { return out_.size(); }

 private:
  std::vector<uint8_t> out_;
};

}  // namespace forge
