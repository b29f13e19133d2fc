/*
 * Encodes a run of string-table entries into one bit stream, and records each entry the way a
 * reader would store it. Each entry writes an index, then an optional key, then an optional value.
 * An index is either a continue bit or an offset from the previous one. A key can refer back to
 * one of the last 32 keys of this call. The previous index and the key history exist only for one
 * call.
 */
#include "string_table_writer.hpp"

#include <array>
#include <cstring>

#include "bit_writer.hpp"
#include "demo_writer.hpp"

namespace forge {
namespace {

constexpr size_t kHistory = 32;
constexpr size_t kMinHistoryPrefix = 3;
constexpr size_t kMaxKey = 1024;
constexpr size_t kMaxValue = 131072;

}  // namespace

Result<EncodedEntries> encode_string_entries(const StringTableSpec& table,
                                             std::span<const StringEntry> entries) {
  BitWriter w;
  EncodedEntries out;
  std::array<std::array<char, 32>, kHistory> history{};
  uint64_t keys_read = 0;
  // Starting at -1 makes index 0 the contiguous case for the first entry.
  int64_t last = -1;
  for (const StringEntry& e : entries) {
    if (e.index < 0) return fail("negative string-table index");
    if (e.index <= last) return fail("string-table entries must ascend");
    if (e.index == last + 1) {
      w.write_bit(true);
    } else {
      // An explicit index counts from the last one: index = last + value + 2.
      w.write_bit(false);
      // Example: last 4 and index 9 writes 3; for a first entry (last -1), index 5 writes 4.
      w.write_uvarint32(static_cast<uint32_t>(e.index - last - 2));
    }
    last = e.index;

    w.write_bit(e.key.has_value());
    if (e.key) {
      const std::string& key = *e.key;
      if (key.size() > kMaxKey) return fail("string-table key longer than 1024 bytes");
      if (key.find('\0') != std::string::npos) return fail("string-table key with a NUL byte");
      size_t best_slot = 0, best_len = 0;
      // Until 32 keys have been read, only the filled slots are searched, and slot order equals
      // arrival order.
      size_t known = keys_read < kHistory ? keys_read : kHistory;
      for (size_t s = 0; s < known; ++s) {
        // The shared prefix stops at 31 bytes so that it fits the 5-bit length field.
        size_t n = 0;
        while (n < 31 && n < key.size() && history[s][n] == key[n]) ++n;
        if (n > best_len) {
          best_len = n;
          best_slot = s;
        }
      }
      if (best_len >= kMinHistoryPrefix) {
        w.write_bit(true);
        // The reference counts from the oldest kept key, which sits in slot keys_read % 32 once
        // the ring is full. Example: with 35 keys read and best slot 5, the position is (5 + 32 -
        // 3) % 32 = 2.
        size_t p = keys_read >= kHistory ? (best_slot + kHistory - keys_read % kHistory) % kHistory
                                         : best_slot;
        w.write_bits(p, 5);
        w.write_bits(best_len, 5);
        w.write_string(std::string_view(key).substr(best_len));
      } else {
        w.write_bit(false);
        w.write_string(key);
      }
      // Only keyed entries enter the history, each overwriting the oldest slot; a key longer than
      // 32 bytes keeps just its first 32.
      auto& slot = history[keys_read % kHistory];
      slot.fill(0);
      std::memcpy(slot.data(), key.data(), key.size() < 32 ? key.size() : 32);
      ++keys_read;
    }

    StringEntry stored{e.index, e.key, std::nullopt};
    w.write_bit(e.value.has_value());
    if (e.value) {
      const std::string& value = *e.value;
      if (table.user_data_fixed_size) {
        if (table.user_data_size < 0 || table.user_data_size_bits < 0 ||
            value.size() != static_cast<size_t>(table.user_data_size) ||
            static_cast<uint64_t>(table.user_data_size_bits) > 8 * value.size())
          return fail("value does not match the fixed user-data size of " + table.name);
        // Example: 12 bits writes byte 0 whole, then the low 4 bits of byte 1 under mask 0x0F;
        // `kept` holds exactly those bits, zero elsewhere.
        uint64_t bits = static_cast<uint64_t>(table.user_data_size_bits);
        std::string kept(value.size(), '\0');
        for (uint64_t i = 0; i < bits / 8; ++i) {
          w.write_bits(static_cast<uint8_t>(value[i]), 8);
          kept[i] = value[i];
        }
        if (bits % 8) {
          uint8_t mask = static_cast<uint8_t>((1u << (bits % 8)) - 1);
          uint8_t partial = static_cast<uint8_t>(value[bits / 8]) & mask;
          w.write_bits(partial, static_cast<unsigned>(bits % 8));
          kept[bits / 8] = static_cast<char>(partial);
        }
        stored.value = std::move(kept);
      } else {
        if (value.size() > kMaxValue) return fail("string-table value longer than 131072 bytes");
        std::vector<uint8_t> payload(value.begin(), value.end());
        if (table.flags & 1) {
          std::vector<uint8_t> packed = snappy_compress(payload);
          // The compressed form replaces the payload only when strictly shorter.
          bool compress = packed.size() < payload.size();
          w.write_bit(compress);
          if (compress) payload = std::move(packed);
        }
        // The size counts the payload as written, compressed or not.
        if (table.using_varint_bitcounts)
          w.write_ubitvar(static_cast<uint32_t>(payload.size()));
        else if (payload.size() < (1u << 17))
          w.write_bits(payload.size(), 17);
        else
          return fail("value too long for a 17-bit size");
        w.write_bytes(payload);
        // A reader stores the uncompressed original.
        stored.value = value;
      }
    }
    out.stored.push_back(std::move(stored));
  }
  out.data = w.take();
  return out;
}

}  // namespace forge
