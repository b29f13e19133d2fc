// Record: one element of a catalog file's `records`, held in memory.
//
// Every file of the catalog directory uses this one shape. `definition` is
// the game's own definition object, kept whole; `stat_changes` the declared
// stat changes (by convention JSON objects; other values are kept and passed
// over by the readers). The optional members are "none" when absent or null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json_value.hpp"

namespace vesk {

struct Record {
  std::string record_key;
  std::string definition_path;
  support::JsonValue definition;
  std::vector<support::JsonValue> stat_changes;
  std::optional<std::int64_t> hero_id;
  std::optional<std::uint32_t> ability_id;
  std::optional<std::string> ability_name;
  std::optional<std::string> display_name;
  std::optional<std::uint32_t> modifier_id;
  std::optional<std::uint32_t> qualified_modifier_id;
  std::optional<std::uint32_t> misc_id;

  // Whether this record is an automatic intrinsic modifier of `owner`: its
  // path is the owner's path, "/m_AutoIntrinsicModifiers/" and an unsigned
  // 64-bit decimal index (an optional "+", digits only, at most 2^64 - 1).
  bool is_intrinsic_modifier_of(const Record& owner) const;

  // Whether one of the definition's "m_vecAbilityUpgrades" entries has a
  // "m_vecPropertyUpgrades" entry whose "m_strPropertyName" is `property`
  // (exact). Elements and members of other types are passed over.
  bool upgrades_property(std::string_view property) const;
};

// Whether `path` is `owner_path`, "/m_AutoIntrinsicModifiers/" and an
// unsigned 64-bit decimal index (an optional "+", digits only).
bool is_intrinsic_path(std::string_view path, std::string_view owner_path);

}  // namespace vesk
