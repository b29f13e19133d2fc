/*
 * Decodes string-table create and update messages into the tables of a StringTableContainer and
 * derives the instance baselines from them. create_string_table and update_string_table check the
 * message size, Snappy-decompress create data when flagged, and pass a BitReader to
 * parse_update_with_limits, which reads each entry's index, key and value. A key may reuse a
 * prefix of one of the last 32 keys read in the same call. total_entries_ stays equal to the sum
 * of all tables' entry counts, so each parse gets the other tables' share as entries_elsewhere.
 * Any change to a table named "instancebaseline" refreshes the baselines.
 */
#include "tarvel/entity/string_tables.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "support/try.hpp"
#include "support/utf8.hpp"
#include "tarvel/demo/snappy_block.hpp"

namespace tarvel {

// Shared empty optionals, so key() and value() can return a reference even when an entry has no
// data.
const std::optional<std::string> StringTableEntry::kNoKey;
const std::optional<std::vector<uint8_t>> StringTableEntry::kNoValue;

namespace {

// A hard cap on one value's bytes, applied on top of the configured user-data limit.
constexpr uint64_t kMaxUserDataBytes = 131'072;
constexpr size_t kMaxKeyBytes = 1024;
// The history keeps 32 keys and only the first 32 bytes of each. A 5-bit prefix length (0 to 31)
// therefore always fits inside one slot.
constexpr size_t kHistorySlots = 32;
constexpr size_t kHistoryBytes = 32;

// The key bytes pass through append_utf8_lossy into the reused scratch buffer and are then copied
// out as a string.
std::string decode_key(std::string_view bytes, std::vector<char>& scratch) {
  scratch.clear();
  vesk::support::append_utf8_lossy(scratch, bytes);
  return std::string(scratch.data(), scratch.size());
}

// The index of an entry written with an explicit index (index bit 0): the last index of this
// message plus the value plus two, so that a value of 0 skips one entry. Updates of
// "ActiveModifiers" in long real matches skip entries after their first one, and only this
// relative reading puts those entries where the game wrote them; for the first entry of a
// message (last index -1) it agrees with reading the value as "index - 1". Kept in this one
// place in case a replay ever says otherwise. 64 bits: the sum can pass 2^32 and is checked
// against the entry limit before use.
int64_t explicit_entry_index(int64_t last_index, uint32_t value) {
  return last_index + static_cast<int64_t>(value) + 2;
}

// A negative size becomes the largest value, so the limit checks cannot treat it as a small size.
uint64_t as_unsigned_size(int32_t v) {
  return v < 0 ? UINT64_MAX : static_cast<uint64_t>(v);
}

// std::from_chars rejects a leading '+', so it is stripped here. A digit must follow it, which
// rejects "+-5". The whole key must be consumed: "12a" gives none, while "-3" gives -3. An
// out-of-range number also gives none.
std::optional<int32_t> parse_class_id(std::string_view key) {
  if (!key.empty() && key.front() == '+') {
    key.remove_prefix(1);
    if (key.empty() || key.front() < '0' || key.front() > '9') return std::nullopt;
  }
  int32_t value = 0;
  const char* end = key.data() + key.size();
  const auto [ptr, ec] = std::from_chars(key.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

Result<void> StringTable::parse_update_with_limits(BitReader& reader, int32_t count,
                                                   uint64_t entry_limit, uint64_t user_data_limit,
                                                   uint64_t entries_elsewhere) {
  if (count < 0) {
    return std::unexpected(
        Error::parse("negative string-table entry count " + std::to_string(count)));
  }
  if (auto ok = check_limit(static_cast<uint64_t>(count), entry_limit, "string table entries");
      !ok) {
    return ok;
  }

  // Starting at -1 makes the first "next" bit yield index 0. An explicit value of 0 as the first
  // entry yields index 1.
  int64_t last_index = -1;
  // Zero-filled for each call, so the history never carries over between messages.
  std::array<std::array<uint8_t, kHistoryBytes>, kHistorySlots> history{};
  uint64_t keys_read = 0;
  std::array<char, kMaxKeyBytes> key_buffer;
  std::vector<char> text_scratch;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> decompressed;

  for (int32_t n = 0; n < count; ++n) {
    auto next_bit = reader.read_bool();
    VESK_TRY(next_bit);
    if (*next_bit) {
      last_index += 1;
    } else {
      auto v = reader.read_uvarint32();
      VESK_TRY(v);
      last_index = explicit_entry_index(last_index, *v);
    }
    // last_index is at least 0 here (either -1 + 1 or at least last + 2), so the cast keeps its
    // value.
    const uint64_t index = static_cast<uint64_t>(last_index);
    // The padding up to the index counts as well. With 10 entries and index 15 the table would
    // hold 16, and 16 plus the other tables' entries must stay within the limit.
    const uint64_t table_size = std::max<uint64_t>(entries.size(), index + 1);
    if (entries_elsewhere + table_size > entry_limit) {
      return std::unexpected(Error::limit_exceeded(entry_limit, entries_elsewhere + table_size,
                                                   "string table entry index"));
    }

    std::optional<std::string> key;
    auto has_key = reader.read_bool();
    VESK_TRY(has_key);
    if (*has_key) {
      auto from_history = reader.read_bool();
      VESK_TRY(from_history);
      size_t prefix = 0;
      if (*from_history) {
        auto position = reader.read_bits(5);
        VESK_TRY(position);
        auto length = reader.read_bits(5);
        VESK_TRY(length);
        // Until 32 keys have been read, the position is the slot itself. After that it counts from
        // the oldest kept key. With 40 keys read, position 3 gives slot 11, which holds key 11,
        // three after the oldest (key 8).
        const size_t slot =
            keys_read >= kHistorySlots ? (keys_read + *position) % kHistorySlots : *position;
        prefix = static_cast<size_t>(*length);
        // The prefix comes from the zero-padded slot, so a prefix longer than the stored key
        // copies zeros.
        std::memcpy(key_buffer.data(), history[slot].data(), prefix);
      }
      // The rest of the key is read after the prefix and is bounded by the remaining buffer space.
      auto stored = reader.read_string_into(std::span<char>(key_buffer).subspan(prefix));
      VESK_TRY(stored);
      const size_t key_length = prefix + *stored;
      auto& slot = history[keys_read % kHistorySlots];
      // Zero-filled first, so a shorter key leaves no bytes of the slot's previous key.
      slot.fill(0);
      std::memcpy(slot.data(), key_buffer.data(), std::min(key_length, kHistoryBytes));
      ++keys_read;
      key = decode_key(std::string_view(key_buffer.data(), key_length), text_scratch);
    }

    std::optional<std::vector<uint8_t>> value;
    auto has_value = reader.read_bool();
    VESK_TRY(has_value);
    if (*has_value) {
      // A fixed-size value is read as bits/8 whole bytes plus the leftover bits, which go into the
      // next byte. The buffer is max(size, bit_bytes) long and the value keeps its first `size`
      // bytes. For size 2 and 12 bits: one byte is read, then 4 bits land in raw[1], and the value
      // is 2 bytes.
      if (user_data_fixed_size) {
        const uint64_t size = as_unsigned_size(user_data_size);
        const uint64_t bits = as_unsigned_size(user_data_size_bits);
        const uint64_t bit_bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
        if (auto ok = check_limit(size, user_data_limit, "string-table fixed user data"); !ok) {
          return ok;
        }
        if (auto ok = check_limit(bit_bytes, user_data_limit, "string-table fixed user data bits");
            !ok) {
          return ok;
        }
        const uint64_t length = std::max(size, bit_bytes);
        if (length > kMaxUserDataBytes) {
          return std::unexpected(Error::parse("string-table fixed user data (" +
                                              std::to_string(size) + " bytes / " +
                                              std::to_string(bits) + " bits) exceeds " +
                                              std::to_string(kMaxUserDataBytes) + " bytes"));
        }
        raw.assign(static_cast<size_t>(length), 0);
        auto whole = reader.read_bytes(std::span<uint8_t>(raw.data(), bits / 8));
        VESK_TRY(whole);
        if (bits % 8 != 0) {
          auto tail = reader.read_bits(static_cast<uint32_t>(bits % 8));
          VESK_TRY(tail);
          raw[bits / 8] = static_cast<uint8_t>(*tail);
        }
        value.emplace(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(size));
      } else {
        bool compressed = false;
        // Flag bit 0 means every sized value carries its own compression bit.
        if ((flags & 1) != 0) {
          auto bit = reader.read_bool();
          VESK_TRY(bit);
          compressed = *bit;
        }
        uint64_t size = 0;
        // The byte count comes either from a ubitvar or from a fixed 17-bit field, depending on
        // the table.
        if (using_varint_bitcounts) {
          auto v = reader.read_ubitvar();
          VESK_TRY(v);
          size = *v;
        } else {
          auto v = reader.read_bits(17);
          VESK_TRY(v);
          size = *v;
        }
        if (auto ok = check_limit(size, user_data_limit, "string-table user data"); !ok) return ok;
        if (size > kMaxUserDataBytes) {
          return std::unexpected(Error::parse("string-table user data size " +
                                              std::to_string(size) + " exceeds " +
                                              std::to_string(kMaxUserDataBytes) + " bytes"));
        }
        raw.resize(static_cast<size_t>(size));
        auto bytes = reader.read_bytes(raw);
        VESK_TRY(bytes);
        if (compressed) {
          // The decompressed size is bounded by the same user-data limit as the raw size.
          if (auto ok =
                  decompress_snappy(raw, user_data_limit, "decompressed string-table user data",
                                    decompressed, kStringTableWording);
              !ok) {
            return ok;
          }
          value.emplace(decompressed.begin(), decompressed.end());
        } else {
          value.emplace(raw.begin(), raw.end());
        }
      }
    }

    // Entry data is immutable and shared, so an update builds new Data. A part the message leaves
    // out is inherited from the old entry. An entry given neither key nor value stays as it was
    // but is still recorded as changed.
    if (index < entries.size()) {
      StringTableEntry& entry = entries[static_cast<size_t>(index)];
      if (key || value) {
        auto data = std::make_shared<StringTableEntry::Data>();
        data->key = key ? std::move(key) : entry.key();
        data->value = value ? std::move(value) : entry.value();
        entry = StringTableEntry(std::move(data));
      }
    } else {
      // Indexes skipped over become empty entries (null data).
      entries.resize(static_cast<size_t>(index));
      auto data = std::make_shared<StringTableEntry::Data>();
      data->key = std::move(key);
      data->value = std::move(value);
      entries.emplace_back(std::move(data));
    }
    changed.push_back(static_cast<uint32_t>(index));
  }
  return {};
}

// Linear scan in creation order, so the first table with a duplicate name wins.
const StringTable* StringTableContainer::find(std::string_view name) const {
  for (const auto& table : tables_) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

Result<void> StringTableContainer::create_string_table(StringTableCreate create,
                                                       const DecodeLimits& limits) {
  if (auto ok =
          check_limit(create.string_data.size(), limits.string_table_data, "string-table data");
      !ok) {
    return ok;
  }
  // Every table costs memory in every session copy, so the count of tables shares the bound.
  if (auto ok =
          check_limit(tables_.size() + 1, limits.string_table_entries, "string table entries");
      !ok) {
    return ok;
  }
  // Declared outside the branch so that `data` stays valid while the table is parsed.
  std::vector<uint8_t> decompressed;
  std::span<const uint8_t> data = create.string_data;
  if (create.data_compressed) {
    if (auto ok =
            decompress_snappy(create.string_data, limits.decompressed_string_table_data,
                              "decompressed string-table data", decompressed, kStringTableWording);
        !ok) {
      return ok;
    }
    data = decompressed;
  }
  StringTable table;
  table.name = std::move(create.name);
  table.user_data_size = create.user_data_size;
  table.user_data_size_bits = create.user_data_size_bits;
  table.flags = create.flags;
  table.user_data_fixed_size = create.user_data_fixed_size;
  table.using_varint_bitcounts = create.using_varint_bitcounts;
  BitReader reader(data);
  if (auto ok =
          table.parse_update_with_limits(reader, create.num_entries, limits.string_table_entries,
                                         limits.string_table_user_data, total_entries_);
      !ok) {
    return ok;
  }
  // Reached only on success. A failed create discards the table, so its entries are never counted.
  total_entries_ += table.entries.size();
  // Tested before the move, because the table's name is moved into tables_.
  const bool baseline = table.name == "instancebaseline";
  tables_.push_back(std::move(table));
  if (baseline) update_instance_baselines();
  return {};
}

Result<void> StringTableContainer::update_string_table(std::span<const uint8_t> string_data,
                                                       int32_t table_id,
                                                       int32_t num_changed_entries,
                                                       const DecodeLimits& limits) {
  if (auto ok = check_limit(string_data.size(), limits.string_table_data, "string-table data");
      !ok) {
    return ok;
  }
  if (table_id < 0) {
    return std::unexpected(
        Error::parse("invalid negative string table ID " + std::to_string(table_id)));
  }
  if (static_cast<uint64_t>(table_id) >= tables_.size()) {
    return std::unexpected(
        Error::parse("string table update for non-existent table " + std::to_string(table_id)));
  }
  StringTable& table = tables_[static_cast<size_t>(table_id)];
  // The table's own count is subtracted so the parse sees only the other tables' entries. It is
  // used again after the parse to rebuild the running total.
  const uint64_t before = table.entries.size();
  BitReader reader(string_data);
  auto result =
      table.parse_update_with_limits(reader, num_changed_entries, limits.string_table_entries,
                                     limits.string_table_user_data, total_entries_ - before);
  // Entries written before a failure stay, so the running count follows the table either way.
  total_entries_ = total_entries_ - before + table.entries.size();
  if (!result) return result;
  if (table.name == "instancebaseline") update_instance_baselines();
  return {};
}

Result<void> StringTableContainer::snapshot_entry(size_t table_id, uint64_t index,
                                                  std::optional<std::string> key,
                                                  std::optional<std::span<const uint8_t>> value,
                                                  const DecodeLimits& limits) {
  if (table_id >= tables_.size()) {
    return std::unexpected(
        Error::parse("string table update for non-existent table " + std::to_string(table_id)));
  }
  StringTable& table = tables_[table_id];
  // For an existing entry only a present value matters: the key of the message is ignored and the
  // old key is kept.
  if (index < table.entries.size()) {
    if (!value) return {};
    auto data = std::make_shared<StringTableEntry::Data>();
    StringTableEntry& entry = table.entries[static_cast<size_t>(index)];
    data->key = entry.key();
    data->value.emplace(value->begin(), value->end());
    entry = StringTableEntry(std::move(data));
    table.changed.push_back(static_cast<uint32_t>(index));
    return {};
  }
  // Here index >= the table's size, so the table grows to index + 1 entries. The total swaps the
  // old size for that.
  const uint64_t total = total_entries_ - table.entries.size() + index + 1;
  if (total > limits.string_table_entries) {
    return std::unexpected(
        Error::limit_exceeded(limits.string_table_entries, total, "string table entry index"));
  }
  table.entries.resize(static_cast<size_t>(index));
  auto data = std::make_shared<StringTableEntry::Data>();
  data->key = std::move(key);
  if (value) data->value.emplace(value->begin(), value->end());
  table.entries.emplace_back(std::move(data));
  table.changed.push_back(static_cast<uint32_t>(index));
  total_entries_ = total;
  return {};
}

// Entries without a key or value, or whose key is not a class id, are skipped. A later entry with
// the same class id replaces an earlier one. A slot whose value is unchanged keeps its existing
// shared data. Slots are never cleared, even when an entry is emptied.
void StringTableContainer::update_instance_baselines() {
  const StringTable* table = find("instancebaseline");
  if (table == nullptr) return;
  for (const auto& entry : table->entries) {
    const auto& data = entry.data();
    if (!data || !data->key || !data->value) continue;
    const auto class_id = parse_class_id(*data->key);
    if (!class_id) continue;
    auto& slot = baselines_[*class_id];
    if (slot && slot->value == data->value) continue;
    slot = data;
  }
}

std::optional<std::span<const uint8_t>> StringTableContainer::instance_baseline(
    int32_t class_id) const {
  const auto it = baselines_.find(class_id);
  if (it == baselines_.end()) return std::nullopt;
  // The span points into Data kept alive by baselines_. It stays valid until that class's slot is
  // replaced.
  return std::span<const uint8_t>(*it->second->value);
}

// Meant to be called once per tick, after consumers have read `changed`.
void StringTableContainer::clear_changes() {
  for (auto& table : tables_) table.changed.clear();
}

}  // namespace tarvel
