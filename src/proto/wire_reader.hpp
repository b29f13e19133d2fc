// WireReader: a cursor over the whole byte view handed to a decode.
//
// Every length and fixed-size read is checked against the bytes left in the
// whole input, not against the enclosing nested message: a nested field that
// overruns its message but not the input is caught afterwards by the
// enclosing message as "delimited length exceeded". The reader never moves
// past the end of its input, and it never copies: strings and bytes come back
// as views into the input.
//
// The reader also carries the decode's memory budget, max(1 MiB, 64 x input
// length) bytes: the decoder charges every repeated element it appends
// (sizeof the element) and every string or bytes copy (its length) before
// making it. A repeated element can cost two input bytes yet hundreds of
// decoded ones, so without the budget a crafted body could make one decode
// allocate many gigabytes. Genuine messages stay far below it; the densest,
// game-event keys, take about 17 times their input.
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

// The memory budget of a decode: the larger of a floor and a multiple of its input length.
inline constexpr std::size_t kMemoryBudgetFloor = std::size_t{1} << 20;
inline constexpr std::size_t kMemoryBudgetPerInputByte = 64;

constexpr std::size_t memory_budget(std::size_t input_length) {
  const std::size_t scaled = input_length > SIZE_MAX / kMemoryBudgetPerInputByte
                                 ? SIZE_MAX
                                 : input_length * kMemoryBudgetPerInputByte;
  return scaled > kMemoryBudgetFloor ? scaled : kMemoryBudgetFloor;
}

struct WireKey {
  std::uint32_t tag;
  WireType wire_type;
};

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> input)
      : input_(input), budget_left_(memory_budget(input.size())) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return input_.size() - pos_; }
  bool at_end() const { return pos_ >= input_.size(); }

  // Base-128 varint of at most 10 bytes; the tenth byte may only be 0 or 1. A one-byte varint,
  // the commonest (most keys, small values), is read here without a call.
  std::expected<std::uint64_t, ProtoDecodeError> read_varint() {
    if (pos_ < input_.size() && input_[pos_] < 0x80) return input_[pos_++];
    return read_long_varint();
  }
  // A key varint, checked for its range, wire type and a non-zero tag; a valid one-byte key is
  // read here.
  std::expected<WireKey, ProtoDecodeError> read_key() {
    if (pos_ < input_.size() && input_[pos_] < 0x80) {
      const std::uint32_t key = input_[pos_];
      if ((key & 7) <= 5 && (key >> 3) != 0) {
        ++pos_;
        return WireKey{key >> 3, static_cast<WireType>(key & 7)};
      }
    }
    return read_long_key();
  }
  // A length varint that must not exceed the bytes left in the input.
  std::expected<std::size_t, ProtoDecodeError> read_length();
  // A length varint followed by that many bytes.
  std::expected<std::span<const std::uint8_t>, ProtoDecodeError> read_bytes();
  // Like read_bytes, and the bytes must be valid UTF-8.
  std::expected<std::string_view, ProtoDecodeError> read_string();
  std::expected<float, ProtoDecodeError> read_float();

  // Skips one field whose key has been read, at depth budget `depth`.
  Status skip_field(WireType wire_type, std::uint32_t tag, std::uint32_t depth);

  // Takes `bytes` of decoded storage from the memory budget before it is
  // allocated; fails, taking nothing, when less than that is left.
  Status charge(std::size_t bytes) {
    if (bytes > budget_left_) return std::unexpected(ProtoDecodeError::memory_budget_exceeded());
    budget_left_ -= bytes;
    return {};
  }
  std::size_t budget_left() const { return budget_left_; }

 private:
  std::expected<std::uint64_t, ProtoDecodeError> read_long_varint();
  std::expected<WireKey, ProtoDecodeError> read_long_key();

  Status skip_bytes(std::uint64_t count);

  std::span<const std::uint8_t> input_;
  std::size_t pos_ = 0;
  std::size_t budget_left_;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace vesk::proto
