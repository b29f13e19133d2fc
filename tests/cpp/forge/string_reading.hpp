// An independent reader of string-table entries (index, key with history, fixed or
// variable value, per-value compression), for checking what the forge wrote.
#pragma once

#include <gtest/gtest.h>
#include <snappy.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bit_reading.hpp"
#include "string_table_writer.hpp"

namespace forge_test {

// One decoded entry together with the choices its writer made, so tests can check the encoding and
// not only the result.
struct ReadEntry {
  forge::StringEntry entry;
  bool compressed = false;
  bool from_history = false;
  bool explicit_index = false;  // written as a distance from the last index
  uint64_t history_length = 0;  // bytes taken from the history
  uint64_t keys_before = 0;     // keys read before this entry's, in the same message
};

// Reads `count` entries in order. Each entry is an index bit, a key-present bit with an optional
// key, and a value-present bit with an optional value. The table spec decides which value form is
// read.
inline std::vector<ReadEntry> read_entry_details(std::span<const uint8_t> data, int count,
                                                 const forge::StringTableSpec& table) {
  Bits r(data);
  std::vector<ReadEntry> out;
  std::array<std::array<char, 32>, 32> history{};
  uint64_t keys = 0;
  // Starts at -1 so that index 0 can be written as "previous plus one".
  int64_t last = -1;
  for (int i = 0; i < count; ++i) {
    ReadEntry re;
    forge::StringEntry& e = re.entry;
    re.explicit_index = !r.bit();
    // A cleared bit means a varint distance follows: for example, last 1 and varint 2 give 1 + 2 +
    // 2 = 5.
    last = re.explicit_index ? last + static_cast<int64_t>(r.varint()) + 2 : last + 1;
    e.index = static_cast<int32_t>(last);
    if (r.bit()) {
      std::string key;
      if (r.bit()) {
        re.from_history = true;
        uint64_t p = r.read(5), n = r.read(5);
        re.history_length = n;
        // The 32 history slots form a ring. Before 32 keys, p names a slot directly. After that, p
        // counts from the oldest slot: with 41 keys read and p 12, the slot is (41 + 12) % 32 =
        // 21.
        size_t slot = keys >= 32 ? (keys + p) % 32 : p;
        key.assign(history[slot].data(), n);
      }
      while (char c = static_cast<char>(r.read(8))) key += c;
      re.keys_before = keys;
      auto& h = history[keys % 32];
      // Cleared first so that a shorter key leaves no stale bytes; only the first 32 bytes of a
      // key are kept.
      h.fill(0);
      std::memcpy(h.data(), key.data(), std::min<size_t>(32, key.size()));
      ++keys;
      e.key = key;
    }
    if (r.bit()) {
      std::string raw;
      if (table.user_data_fixed_size) {
        uint64_t bits = static_cast<uint64_t>(table.user_data_size_bits);
        // The buffer holds both user_data_size and every byte the bit count touches. Whole bytes
        // are read first, then any leftover bits go into the next byte, and the result is cut to
        // user_data_size.
        raw.assign(std::max<uint64_t>(static_cast<uint64_t>(table.user_data_size), (bits + 7) / 8),
                   '\0');
        for (uint64_t k = 0; k < bits / 8; ++k) raw[k] = static_cast<char>(r.read(8));
        if (bits % 8) raw[bits / 8] = static_cast<char>(r.read(static_cast<unsigned>(bits % 8)));
        raw.resize(static_cast<size_t>(table.user_data_size));
      } else {
        // The per-value compression bit is present only when flag bit 0 is set.
        re.compressed = (table.flags & 1) ? r.bit() : false;
        // The length is a ubitvar when the table uses varint bit counts, otherwise a plain 17-bit
        // number.
        uint64_t size = table.using_varint_bitcounts ? r.ubitvar() : r.read(17);
        for (uint64_t k = 0; k < size; ++k) raw += static_cast<char>(r.read(8));
        if (re.compressed) {
          std::string plain;
          // EXPECT rather than ASSERT, because this helper returns a value and the caller still
          // receives the raw bytes.
          EXPECT_TRUE(snappy::Uncompress(raw.data(), raw.size(), &plain));
          raw = plain;
        }
      }
      e.value = raw;
    }
    out.push_back(std::move(re));
  }
  return out;
}

inline std::vector<forge::StringEntry> read_entries(std::span<const uint8_t> data, int count,
                                                    const forge::StringTableSpec& table) {
  std::vector<forge::StringEntry> out;
  for (ReadEntry& e : read_entry_details(data, count, table)) out.push_back(std::move(e.entry));
  return out;
}

}  // namespace forge_test
