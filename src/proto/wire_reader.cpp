/*
 * Implements the out-of-line parts of WireReader: multi-byte varints and keys, length-prefixed
 * bytes and strings, little-endian floats, and skipping of fields the decoder does not keep,
 * including nested groups. Every read is checked against the bytes left in the whole input before
 * the cursor moves past them. Failures come back as ProtoDecodeError inside std::expected.
 * is_valid_utf8 is the strict check that read_string applies to every string.
 */
#include "proto/wire_reader.hpp"

#include <bit>
#include <cstring>

#include "support/try.hpp"

namespace vesk::proto {

// Each byte contributes its low 7 bits at shift 7 * i. For example, 0x96 0x01 gives 0x16 | (1 <<
// 7) = 150. The cursor advances as each byte is taken, even when the varint is then rejected, and
// running out of input is reported as an invalid varint.
std::expected<std::uint64_t, ProtoDecodeError> WireReader::read_long_varint() {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (pos_ >= input_.size()) return std::unexpected(ProtoDecodeError::invalid_varint());
    const std::uint8_t byte = input_[pos_++];
    // At shift 63 only bit 0 still fits in 64 bits. Rejecting any tenth byte above 1 also rejects
    // a continuation bit there, so a varint never runs past ten bytes.
    if (i == 9 && byte > 1) return std::unexpected(ProtoDecodeError::invalid_varint());
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return std::unexpected(ProtoDecodeError::invalid_varint());
}

// A valid one-byte key is taken inline by read_key, so this handles longer keys and any invalid
// key. For example, 0x82 0x01 gives 130, which is tag 16 with wire type 2.
std::expected<WireKey, ProtoDecodeError> WireReader::read_long_key() {
  auto key = read_varint();
  VESK_TRY(key);
  // Keys must fit in 32 bits so that the tag fits in its uint32 field.
  if (*key > 0xFFFFFFFFull) return std::unexpected(ProtoDecodeError::invalid_key_value(*key));
  const auto wire = static_cast<std::uint32_t>(*key & 7);
  // The low three bits can hold 0 to 7, and only 0 to 5 name wire types.
  if (wire > 5) return std::unexpected(ProtoDecodeError::invalid_wire_type_value(wire));
  const auto tag = static_cast<std::uint32_t>(*key >> 3);
  // Tag 0 is rejected, as it is in the inline path.
  if (tag == 0) return std::unexpected(ProtoDecodeError::invalid_tag_value());
  return WireKey{tag, static_cast<WireType>(wire)};
}

std::expected<std::size_t, ProtoDecodeError> WireReader::read_length() {
  auto length = read_varint();
  VESK_TRY(length);
  // The length is compared as a 64-bit value before the cast, so it cannot be truncated on a
  // narrow size_t. After the check, the cast is exact.
  if (*length > remaining()) return std::unexpected(ProtoDecodeError::buffer_underflow());
  return static_cast<std::size_t>(*length);
}

std::expected<std::span<const std::uint8_t>, ProtoDecodeError> WireReader::read_bytes() {
  auto length = read_length();
  VESK_TRY(length);
  // The result is a view into the input, valid only as long as the caller's input.
  auto bytes = input_.subspan(pos_, *length);
  pos_ += *length;
  return bytes;
}

std::expected<std::string_view, ProtoDecodeError> WireReader::read_string() {
  auto bytes = read_bytes();
  VESK_TRY(bytes);
  // When this check fails, the cursor has already moved past the bytes.
  if (!is_valid_utf8(*bytes)) return std::unexpected(ProtoDecodeError::invalid_string());
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::expected<float, ProtoDecodeError> WireReader::read_float() {
  if (remaining() < 4) return std::unexpected(ProtoDecodeError::buffer_underflow());
  // The bytes are assembled little-endian by hand, so the result does not depend on host byte
  // order. For example, 00 00 80 3F gives 0x3F800000, which bit_casts to 1.0f.
  const std::uint32_t bits = static_cast<std::uint32_t>(input_[pos_]) |
                             static_cast<std::uint32_t>(input_[pos_ + 1]) << 8 |
                             static_cast<std::uint32_t>(input_[pos_ + 2]) << 16 |
                             static_cast<std::uint32_t>(input_[pos_ + 3]) << 24;
  pos_ += 4;
  return std::bit_cast<float>(bits);
}

Status WireReader::skip_bytes(std::uint64_t count) {
  // The count is compared as uint64 before the cast, so a huge length is refused rather than
  // truncated.
  if (count > remaining()) return std::unexpected(ProtoDecodeError::buffer_underflow());
  pos_ += static_cast<std::size_t>(count);
  return {};
}

Status WireReader::skip_field(WireType wire_type, std::uint32_t tag, std::uint32_t depth) {
  // The depth budget is checked before the wire type, so a depth of 0 fails even for a plain
  // varint.
  if (depth == 0) return std::unexpected(ProtoDecodeError::recursion_limit());
  switch (wire_type) {
    case WireType::Varint: {
      auto value = read_varint();
      VESK_TRY(value);
      return {};
    }
    case WireType::SixtyFourBit:
      return skip_bytes(8);
    case WireType::ThirtyTwoBit:
      return skip_bytes(4);
    case WireType::LengthDelimited: {
      // This reads a plain varint instead of read_length, because skip_bytes makes the same bound
      // check.
      auto length = read_varint();
      VESK_TRY(length);
      return skip_bytes(*length);
    }
    case WireType::StartGroup:
      // Recursion here is bounded by the depth budget, which drops by one per group.
      for (;;) {
        auto key = read_key();
        VESK_TRY(key);
        if (key->wire_type == WireType::EndGroup) {
          // A group must close with its own tag. An end marker with any other tag is an error.
          if (key->tag != tag) return std::unexpected(ProtoDecodeError::unexpected_end_group());
          return {};
        }
        if (auto skipped = skip_field(key->wire_type, key->tag, depth - 1); !skipped) {
          return skipped;
        }
      }
    case WireType::EndGroup:
      return std::unexpected(ProtoDecodeError::unexpected_end_group());
  }
  // This is reached only by a wire type that none of the cases above matches.
  return std::unexpected(
      ProtoDecodeError::invalid_wire_type_value(static_cast<unsigned>(wire_type)));
}

// ASCII bytes advance one at a time. For other lead bytes, the first continuation byte gets a
// per-lead range and the rest must match 10xxxxxx. For example, C3 A9 is accepted, while ED A0 80
// is refused because A0 exceeds 9F.
bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t b0 = bytes[i];
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0, C1 and F5 to FF never start a valid sequence, and neither does a stray continuation byte
    // (80 to BF). All of these reach the final else branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      width = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      width = 3;
      if (b0 == 0xE0) lo = 0xA0;  // overlong
      if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      width = 4;
      if (b0 == 0xF0) lo = 0x90;  // overlong
      if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off by the end of the input is rejected here, before any of its continuation
    // bytes are read.
    if (n - i < width) return false;
    if (bytes[i + 1] < lo || bytes[i + 1] > hi) return false;
    for (std::size_t k = 2; k < width; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += width;
  }
  return true;
}

}  // namespace vesk::proto
