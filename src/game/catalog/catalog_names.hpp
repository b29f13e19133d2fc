// CatalogNames: the five name maps of a catalog directory.
//
// from_directory reads heroes.json, abilities.json, modifiers.json and
// misc.json (in that order; a failure in one file ends the call before the
// next is opened) through narrow views that take only the name members,
// checks each file's `catalog` kind ("expected {} catalog, found {}"), then
// that all four share heroes.json's client_version and source_commit ("name
// catalogs belong to different snapshots"), then fills the maps:
//   hero_names_by_id       hero_id -> display_name when not empty, else hero_name
//                          (records without hero_id give nothing)
//   ability_names_by_id    ability_id -> ability_name
//   ability_display_names  ability_name -> display_name (when not empty)
//   modifier_names_by_id   modifier_id -> modifier_name and
//                          qualified_modifier_id -> qualified_modifier_name
//   breakable_names_by_id  misc_id -> misc_name, for records whose
//                          definition._class is exactly "citadel_breakable_prop"
// A key given one name twice is fine; two different names fail with
// "conflicting catalog names: {stored} and {new}". Errors are DataError:
// I/O (the file cannot be read), JSON (the reader's message with its
// position) or a message. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "game/data_error.hpp"

namespace vesk {

struct CatalogNames {
  std::unordered_map<std::int64_t, std::string> hero_names_by_id;
  std::unordered_map<std::uint32_t, std::string> ability_names_by_id;
  std::unordered_map<std::string, std::string> ability_display_names;
  std::unordered_map<std::uint32_t, std::string> modifier_names_by_id;
  std::unordered_map<std::uint32_t, std::string> breakable_names_by_id;

  static std::expected<CatalogNames, DataError> from_directory(
      const std::filesystem::path& directory);
};

namespace catalog_names {

// Stores `name` under `key` unless the key already holds a name: the same
// text is kept without error, a different one fails with
// "conflicting catalog names: {stored} and {name}".
template <typename Map, typename Key>
std::expected<void, DataError> insert(Map& map, Key key, std::string name) {
  auto [it, inserted] = map.try_emplace(std::move(key), std::move(name));
  if (inserted || it->second == name) return {};
  return std::unexpected(
      DataError::message("conflicting catalog names: " + it->second + " and " + name));
}

}  // namespace catalog_names

}  // namespace vesk
