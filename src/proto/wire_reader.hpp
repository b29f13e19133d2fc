// WireReader: a cursor over the whole byte view handed to a decode.
//
// Every length and fixed-size read is checked against the bytes left in the
// whole input, not against the enclosing nested message: a nested field that
// overruns its message but not the input is caught afterwards by the
// enclosing message as "delimited length exceeded". The reader never moves
// past the end of its input, and it never copies: strings and bytes come back
// as views into the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "proto/decode_error.hpp"

namespace vesk::proto {

using Status = std::expected<void, ProtoDecodeError>;

// The top-level depth budget of every decode.
inline constexpr std::uint32_t kDepthBudget = 100;

struct WireKey {
  std::uint32_t tag;
  WireType wire_type;
};

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> input) : input_(input) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return input_.size() - pos_; }
  bool at_end() const { return pos_ >= input_.size(); }

  // Base-128 varint of at most 10 bytes; the tenth byte may only be 0 or 1.
  std::expected<std::uint64_t, ProtoDecodeError> read_varint();
  // A key varint, checked for its range, wire type and a non-zero tag.
  std::expected<WireKey, ProtoDecodeError> read_key();
  // A length varint that must not exceed the bytes left in the input.
  std::expected<std::size_t, ProtoDecodeError> read_length();
  // A length varint followed by that many bytes.
  std::expected<std::span<const std::uint8_t>, ProtoDecodeError> read_bytes();
  // Like read_bytes, and the bytes must be valid UTF-8.
  std::expected<std::string_view, ProtoDecodeError> read_string();
  std::expected<float, ProtoDecodeError> read_float();

  // Skips one field whose key has been read, at depth budget `depth`.
  Status skip_field(WireType wire_type, std::uint32_t tag, std::uint32_t depth);

 private:
  Status skip_bytes(std::uint64_t count);

  std::span<const std::uint8_t> input_;
  std::size_t pos_ = 0;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace vesk::proto
