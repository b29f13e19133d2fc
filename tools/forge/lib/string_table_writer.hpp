// String-table entries: the bit-packed encoding of the entries of a create or update
// message, with the per-message key history.
//
// Entries must come in ascending index order; an index that is not the previous one plus
// one is written explicitly, relative to the previous one (index = previous + value + 2,
// previous being -1 for the first entry). A
// key that shares at least three leading bytes with one of the last 32 keys of the same
// message is written as a reference to it plus its remaining bytes. Values of tables
// whose flags have bit 0 are Snappy-compressed when that makes them shorter.
// Fixed-size tables carry `user_data_size_bits` bits of each value; the returned
// values are what a reader stores, the bits beyond those zeroed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.hpp"

namespace forge {

struct StringTableSpec {
  std::string name;
  bool user_data_fixed_size = false;
  int32_t user_data_size = 0;
  int32_t user_data_size_bits = 0;
  int32_t flags = 0;  // bit 0: values may be compressed one by one
  bool using_varint_bitcounts = false;
  bool data_compressed = false;  // the create message's data as one Snappy block
};

struct StringEntry {
  int32_t index = 0;
  std::optional<std::string> key;
  std::optional<std::string> value;
};

struct EncodedEntries {
  std::vector<uint8_t> data;
  std::vector<StringEntry> stored;  // the entries as a reader stores them
};

Result<EncodedEntries> encode_string_entries(const StringTableSpec& table,
                                             std::span<const StringEntry> entries);

}  // namespace forge
