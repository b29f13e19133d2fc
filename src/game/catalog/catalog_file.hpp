// CatalogFile: the envelope of one catalog file, as the stat catalog reads it.
//
// One JSON object (or its array form, members by position in this order):
//   catalog (string), client_version (string), source_commit (string),
//   records (array of Record) -- required;
//   modifier_value_types (object: decimal u32 key -> string),
//   modifier_states (object: decimal u32 key -> string),
//   scaling_class_defaults (any value), generic_data (any value),
//   engine_modifier_names ({records: [{modifier_id, modifier_name}]})
//   -- optional and defaulted (empty / null); the array form may stop after
//   any of them.
// Other members are skipped but must be well-formed JSON; every known member
// is type-checked in every file. A record's members: record_key,
// definition_path (strings), definition (any), stat_changes (array) --
// required; hero_id (i64), ability_id (u32), ability_name, display_name
// (strings), modifier_id, qualified_modifier_id, misc_id (u32) -- optional:
// absent or null in the object form, null in the array form, which always
// has all eleven positions. The engine-name list and its entries have no
// optional members.
// Errors are the JSON reader's messages with their position, e.g.
// "invalid type: string \"x\", expected u32 at line 3 column 20".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/catalog/record.hpp"
#include "support/json/json_value.hpp"

namespace vesk {

struct EngineModifierName {
  std::uint32_t modifier_id = 0;
  std::string modifier_name;
};

struct CatalogFile {
  std::string catalog;
  std::string client_version;
  std::string source_commit;
  std::vector<Record> records;
  // Entries in file order; a repeated id appears once per occurrence.
  std::vector<std::pair<std::uint32_t, std::string>> modifier_value_types;
  std::vector<std::pair<std::uint32_t, std::string>> modifier_states;
  support::JsonValue scaling_class_defaults;
  support::JsonValue generic_data;
  std::vector<EngineModifierName> engine_modifier_names;

  static std::expected<CatalogFile, support::JsonError> parse(std::string_view bytes);
};

}  // namespace vesk
