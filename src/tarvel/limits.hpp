// DecodeLimits: the bounds on every size and count the engine reads from a demo.
//
// A size or count v read from the file is compared with its limit L before anything is allocated
// or copied for it: v > L fails with Error::LimitExceeded(L, v, what), so a value equal to its
// limit passes. check_limit() implements that rule; callers compute v in 64 bits first.
//
// Buffers whose size comes from the file are grown with try_reserve(), which turns a refused
// allocation into Error::Reserve(bytes, what) instead of aborting the process.
//
// DecodeLimits is a plain value; copies travel with the demo view, its iterators and frames, and
// the decoding contexts. Two sets compare equal when all sixteen limits are equal, in order.
#pragma once

#include <cstdint>
#include <expected>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "tarvel/error.hpp"

namespace tarvel {

struct DecodeLimits {
  uint64_t encoded_command_body = 67'108'864;
  uint64_t decompressed_command_body = 268'435'456;
  uint64_t inner_packet_message = 67'108'864;
  uint64_t string_table_data = 67'108'864;
  uint64_t decompressed_string_table_data = 268'435'456;
  uint64_t string_table_entries = 1'048'576;
  uint64_t string_table_user_data = 8'388'608;
  uint64_t decoded_field_string = 1'048'576;
  uint64_t network_classes = 65'536;
  uint64_t network_class_id = 65'535;
  uint64_t flattened_serializers = 65'536;
  uint64_t flattened_serializer_fields = 1'048'576;
  uint64_t flattened_serializer_symbols = 1'048'576;
  uint64_t fixed_serializer_array_elements = 65'536;
  uint64_t packet_entity_updates = 16'384;
  uint64_t entity_field_paths = 65'536;

  friend bool operator==(const DecodeLimits&, const DecodeLimits&) = default;
};

// Fails when value > limit. `what` must be a string literal.
inline std::expected<void, Error> check_limit(uint64_t value, uint64_t limit,
                                              std::string_view what) {
  if (value > limit) return std::unexpected(Error::limit_exceeded(limit, value, what));
  return {};
}

// Makes the capacity of `buffer` at least `count` elements without aborting on a refused
// allocation. `what` must be a string literal; the error reports count * sizeof(T) bytes.
template <class T>
std::expected<void, Error> try_reserve(std::vector<T>& buffer, uint64_t count,
                                       std::string_view what) {
  if (count <= buffer.capacity()) return {};
  const uint64_t bytes =
      count > UINT64_MAX / sizeof(T) ? UINT64_MAX : count * static_cast<uint64_t>(sizeof(T));
  if (count > buffer.max_size()) return std::unexpected(Error::reserve(bytes, what));
  try {
    buffer.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::reserve(bytes, what));
  } catch (const std::length_error&) {
    return std::unexpected(Error::reserve(bytes, what));
  }
  return {};
}

}  // namespace tarvel
