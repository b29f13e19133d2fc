/*
 * Encodes protobuf wire-format fields into a growing byte buffer. Each field method writes a key
 * through `key`, then its payload as a varint, as fixed-width little-endian bytes or as a
 * length-prefixed run, and returns the writer so calls can chain. Nested messages and packed runs
 * are built in a separate writer or buffer first, because their byte length must be known before
 * their bytes are copied in.
 */
#include "proto_writer.hpp"

#include <bit>
#include <cstring>

namespace forge {

// Seven bits go in each byte, and every byte except the last has its high bit set. For example,
// 300 becomes 0xAC 0x02, and any value below 128 takes one byte.
void append_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

uint64_t zigzag32(int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  // The shift happens in 32 bits, so -1 becomes 1, 1 becomes 2 and -2 becomes 3, and every result
  // fits in 32 bits.
  return (u << 1) ^ (value < 0 ? 0xFFFFFFFFu : 0u);
}

uint64_t zigzag64(int64_t value) {
  uint64_t u = static_cast<uint64_t>(value);
  return (u << 1) ^ (value < 0 ? ~uint64_t{0} : 0u);
}

ProtoWriter& ProtoWriter::key(uint32_t tag, WireType type) {
  // The shift is done in 64 bits so that large tags cannot overflow; tag 1 with Varint gives the
  // single byte 0x08.
  append_varint(out_, (uint64_t{tag} << 3) | static_cast<uint8_t>(type));
  return *this;
}

ProtoWriter& ProtoWriter::uint(uint32_t tag, uint64_t value) {
  key(tag, WireType::Varint);
  append_varint(out_, value);
  return *this;
}

ProtoWriter& ProtoWriter::int32(uint32_t tag, int32_t value) {
  // -1 becomes 0xFFFFFFFFFFFFFFFF, which needs ten varint bytes.
  return uint(tag, static_cast<uint64_t>(static_cast<int64_t>(value)));
}

ProtoWriter& ProtoWriter::sint32(uint32_t tag, int32_t value) {
  return uint(tag, zigzag32(value));
}

ProtoWriter& ProtoWriter::boolean(uint32_t tag, bool value) {
  return uint(tag, value ? 1 : 0);
}

ProtoWriter& ProtoWriter::float32(uint32_t tag, float value) {
  return fixed32(tag, std::bit_cast<uint32_t>(value));
}

ProtoWriter& ProtoWriter::fixed32(uint32_t tag, uint32_t value) {
  key(tag, WireType::ThirtyTwoBit);
  // Bytes are written least significant first, whatever the host's byte order.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}

ProtoWriter& ProtoWriter::fixed64(uint32_t tag, uint64_t value) {
  key(tag, WireType::SixtyFourBit);
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}

ProtoWriter& ProtoWriter::bytes(uint32_t tag, std::span<const uint8_t> value) {
  key(tag, WireType::LengthDelimited);
  append_varint(out_, value.size());
  out_.insert(out_.end(), value.begin(), value.end());
  return *this;
}

ProtoWriter& ProtoWriter::string(uint32_t tag, std::string_view value) {
  // The characters are copied as bytes, with no terminator.
  return bytes(tag, std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
}

ProtoWriter& ProtoWriter::message(uint32_t tag, const ProtoWriter& nested) {
  // This copies the nested writer's bytes as they are now; later writes to that writer do not
  // reach this field.
  return bytes(tag, nested.data());
}

ProtoWriter& ProtoWriter::packed(uint32_t tag, std::span<const uint64_t> values) {
  std::vector<uint8_t> run;
  // An empty span still writes the key and a zero length.
  for (uint64_t v : values) append_varint(run, v);
  return bytes(tag, run);
}

ProtoWriter& ProtoWriter::raw(std::span<const uint8_t> bytes) {
  // No key is written here, so the caller must supply any key the bytes need.
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace forge
