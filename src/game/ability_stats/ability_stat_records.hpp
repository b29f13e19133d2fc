// The records of one ability-stat pass (the request, rows, contributions,
// metadata and result) and their compact JSON, shared with the imbue pass
// for the metadata.
//
// JSON: keys in the field order below, absent optionals and non-finite
// floats as null, enumerations by name. The ability result is
// {"values":[rows],"contributions":[...],"metadata":{...}}.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/ability_stats/ability_stat.hpp"
#include "game/catalog/stat_catalog.hpp"
#include "game/hero_stats/resolver.hpp"
#include "game/hero_stats/stat.hpp"
#include "support/json/json_writer.hpp"

namespace vesk {

struct AbilityStatQuery {
  std::vector<std::int32_t> ticks;  // as given, repeats kept
  std::optional<std::vector<std::uint64_t>> steam_ids;
  std::vector<AbilityStat> stats;                       // ascending, no repeats
  std::optional<std::vector<std::uint32_t>> abilities;  // caller's order, repeats kept
  StatMode mode = StatMode::current;
  bool include_items = false;
  bool explain = false;
  bool strict = true;
};

// The name a row shows for an ability or item record: its display name when it has one (even
// empty), else its ability name; absent without a record.
std::optional<std::string> shown_ability_name(const Record* record);

struct AbilityStatRow {
  StatMode mode = StatMode::current;
  std::int32_t tick = 0;
  std::optional<std::uint64_t> steam_id;
  std::int64_t hero_id = 0;
  std::uint32_t ability_id = 0;
  std::optional<std::string> ability_name;
  AbilityStat stat = AbilityStat::cooldown_reduction;
  std::optional<double> value;
  // unit is always "%"; ruleset is stat.ruleset_id()
  std::string_view status;  // "calculated", "partial", "not_applicable" or "unresolved"
  std::optional<std::string> diagnostic;
};

struct AbilityContribution {
  StatMode mode = StatMode::current;
  std::int32_t tick = 0;
  std::optional<std::uint64_t> steam_id;
  std::int64_t hero_id = 0;
  std::uint32_t ability_id = 0;  // the target ability
  AbilityStat stat = AbilityStat::cooldown_reduction;
  std::optional<double> value;
  std::string source;
  std::optional<std::uint32_t> source_ability_id;
  std::optional<std::string> property_name;
  std::string definition_path;
  std::optional<std::uint32_t> modifier_serial;
  Scope scope = Scope::global;
  EffectState state = EffectState::active;
  bool included = false;
  std::optional<std::string> diagnostic;
};

struct AbilityRuleset {
  AbilityStat stat = AbilityStat::cooldown_reduction;
  // id = stat.ruleset_id(), version 1, documented on "2026-09-28"
};

struct AbilityMetadata {
  std::optional<StatMode> mode;  // left out of the JSON when absent
  std::string data_version;
  std::string snapshot_version;
  std::string source_commit;
  std::vector<AbilityRuleset> rulesets;

  // The catalog's three version texts and one ruleset per stat, in order.
  static AbilityMetadata make(const StatCatalog& catalog, std::span<const AbilityStat> stats,
                              std::optional<StatMode> mode);
  // The metadata object; the caller writes its key.
  void write_json(support::JsonWriter& writer) const;
};

struct AbilityStatResult {
  std::vector<AbilityStatRow> rows;
  std::vector<AbilityContribution> contributions;
  AbilityMetadata metadata;

  // Rows and contributions in production order; never sorted.
  std::string to_json() const;
};

}  // namespace vesk
