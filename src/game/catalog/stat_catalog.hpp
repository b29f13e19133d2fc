// StatCatalog: the statistics' model of a catalog directory.
//
// Built once per statistics call by from_directory (or from_json_bytes) and
// read-only afterwards. It owns every record:
//   records                modifiers.json records in file order (with
//                          inferred stat changes appended)
//   heroes / abilities / misc  records of the other files by hero_id /
//                          ability_id / misc_id (records without it dropped;
//                          a repeated id fails with "duplicate catalog ID")
//   ability_ids            ability_name -> ability_id (a later record wins)
//   modifier_value_types   abilities.json type id -> name (a later key wins)
//   modifier_states        modifiers.json state name -> id (a name carried
//                          by several ids maps to the lowest)
//   modifier_records       modifier_id / qualified_modifier_id -> positions in
//                          `records`, ascending, each at most once
//   engine_modifier_names  id -> the engine's name, none when the file names
//                          the id differently twice
//   conditional_modifiers  ability id -> its one non-intrinsic modifier
//                          record under its path, none when several
// An ability whose definition has an EvasionPercent property (without
// "m_eProvidedPropertyType") that neither it nor its modifiers declare gets
// an inferred stat change, and so does its one eligible modifier record.
//
// Failures (Io for an unreadable file, Invalid for the rest) come in the
// order: every file read; then per file, in the order heroes, abilities,
// modifiers, misc, its parse ("{kind}.json lacks usable stat definitions:
// {json error}; check `vesk versions` and install a catalog with
// `vesk get VERSION --force`") and its kind ("expected {kind} catalog");
// then "catalogs belong to different snapshots"; then duplicate ability,
// hero and object ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/catalog/record.hpp"
#include "game/hero_stats/calculation_error.hpp"
#include "support/json/json_value.hpp"

namespace vesk {

struct StatCatalog {
  std::string data_version;
  std::string snapshot_version;
  std::string source_commit;
  std::vector<Record> records;
  support::JsonValue generic_data;
  support::JsonValue scaling_class_defaults;
  std::unordered_map<std::int64_t, Record> heroes;
  std::unordered_map<std::uint32_t, Record> abilities;
  std::unordered_map<std::string, std::uint32_t> ability_ids;
  std::unordered_map<std::uint32_t, std::string> modifier_value_types;
  std::unordered_map<std::string, std::uint32_t> modifier_states;
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> modifier_records;
  std::unordered_map<std::uint32_t, std::optional<std::string>> engine_modifier_names;
  std::unordered_map<std::uint32_t, std::optional<std::size_t>> conditional_modifiers;
  std::unordered_map<std::uint32_t, Record> misc;

  static std::expected<StatCatalog, CalculationError> from_directory(
      const std::filesystem::path& directory);
  static std::expected<StatCatalog, CalculationError> from_json_bytes(std::string_view heroes,
                                                                      std::string_view abilities,
                                                                      std::string_view modifiers,
                                                                      std::string_view misc);

  // The record of an active modifier. An owner of 0 or none means no owner.
  // With an owner, a candidate matches when its ability_id is none or equals
  // the owner. Failures (Invalid): "modifier {} has no matching owner",
  // "ambiguous modifier ID {}; an owner is required", "modifier ID {} ({})
  // has no stat definition" (an id only the engine names), "unresolved
  // modifier ID {}".
  std::expected<const Record*, CalculationError> modifier(std::uint32_t modifier_id,
                                                          std::optional<std::uint32_t> owner) const;

  // The same lookup without its message: the record, or null with the reason.
  struct ModifierMatch {
    enum Outcome : std::uint8_t { found, unknown, no_owner, ambiguous };
    const Record* record;
    Outcome outcome;
  };
  ModifierMatch match_modifier(std::uint32_t modifier_id, std::optional<std::uint32_t> owner) const;

  // The one conditional modifier record of an ability, or null.
  const Record* conditional_modifier(std::uint32_t ability_id) const;
};

}  // namespace vesk
