// String tables and instance baselines.
//
// A StringTable is a named, indexed list of entries, each with an optional text key and optional
// binary user data, created by a create message and changed by update messages; both carry the
// entries in one bit-packed encoding with a per-call key history (parse_update_with_limits).
// `changed` lists the entry indexes written since the per-tick clearing, in order, repeats kept.
//
// Entries are compact: an empty entry (the padding up to a file-chosen index) is one null
// pointer, and a written entry shares its immutable key and value, so copying a table for a
// playback session allocates no per-entry data. Every table of a container together holds at
// most the entry limit (decode-limit slot 5) entries; reaching past it fails with the per-table
// LimitExceeded text "string table entry index". The number of tables is bounded by that limit
// too.
//
// StringTableContainer keeps the tables in creation order (a table's id is its position) and the
// instance baselines: class id -> default field bytes, rebuilt from the first table named
// "instancebaseline" by update_instance_baselines(). Baselines are never removed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarvel/error.hpp"
#include "tarvel/io/bit_reader.hpp"
#include "tarvel/limits.hpp"

namespace tarvel {

class StringTableEntry {
 public:
  struct Data {
    std::optional<std::string> key;
    std::optional<std::vector<uint8_t>> value;
  };

  StringTableEntry() = default;
  explicit StringTableEntry(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

  bool empty() const { return !data_ || (!data_->key && !data_->value); }
  const std::optional<std::string>& key() const { return data_ ? data_->key : kNoKey; }
  const std::optional<std::vector<uint8_t>>& value() const {
    return data_ ? data_->value : kNoValue;
  }
  const std::shared_ptr<const Data>& data() const { return data_; }

 private:
  static const std::optional<std::string> kNoKey;
  static const std::optional<std::vector<uint8_t>> kNoValue;
  std::shared_ptr<const Data> data_;
};

class StringTable {
 public:
  std::string name;
  std::vector<StringTableEntry> entries;
  std::vector<uint32_t> changed;
  int32_t user_data_size = 0;
  int32_t user_data_size_bits = 0;
  int32_t flags = 0;
  bool user_data_fixed_size = false;
  bool using_varint_bitcounts = false;

  // Reads `count` entries from `reader` into the table. `entries_elsewhere` is the number of
  // entries the other tables of the container hold; with this table's they stay within
  // entry_limit.
  Result<void> parse_update_with_limits(BitReader& reader, int32_t count, uint64_t entry_limit,
                                        uint64_t user_data_limit, uint64_t entries_elsewhere = 0);
};

// What a create message gives: the adapter fills it from CSVCMsg_CreateStringTable.
struct StringTableCreate {
  std::string name;
  std::span<const uint8_t> string_data;
  int32_t num_entries = 0;
  int32_t user_data_size = 0;
  int32_t user_data_size_bits = 0;
  int32_t flags = 0;
  bool user_data_fixed_size = false;
  bool data_compressed = false;
  bool using_varint_bitcounts = false;
};

class StringTableContainer {
 public:
  const std::vector<StringTable>& tables() const { return tables_; }
  // The first table of exactly that name, or nullptr.
  const StringTable* find(std::string_view name) const;

  Result<void> create_string_table(StringTableCreate create, const DecodeLimits& limits);
  Result<void> update_string_table(std::span<const uint8_t> string_data, int32_t table_id,
                                   int32_t num_changed_entries, const DecodeLimits& limits);

  // Rebuilds the baselines from the first "instancebaseline" table; never fails.
  void update_instance_baselines();
  // The baseline bytes of a class, or none.
  std::optional<std::span<const uint8_t>> instance_baseline(int32_t class_id) const;
  size_t baseline_count() const { return baselines_.size(); }

  // Empties every table's changed list, keeping capacities.
  void clear_changes();

  // One entry of a full-packet snapshot for the existing table `table_id`: below the table's
  // entry count, a present value replaces the entry's value (its key stays) and the index is
  // recorded as changed, an absent value changes nothing; at or past the end, the entry is
  // appended as given (padding with empty entries first) and recorded. Fails like an update when
  // the entries of all tables would exceed the entry limit.
  Result<void> snapshot_entry(size_t table_id, uint64_t index, std::optional<std::string> key,
                              std::optional<std::span<const uint8_t>> value,
                              const DecodeLimits& limits);

  // Entries held by all tables together.
  uint64_t total_entries() const { return total_entries_; }

 private:
  std::vector<StringTable> tables_;
  uint64_t total_entries_ = 0;
  std::unordered_map<int32_t, std::shared_ptr<const StringTableEntry::Data>> baselines_;
};

}  // namespace tarvel
