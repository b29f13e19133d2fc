// The records of one hero-stat pass: the request, the rows, the metadata and
// the result, with the result's compact JSON text.
//
// JSON: keys in the field order below, absent optionals and non-finite floats
// as null, floats in the writer's shortest round-trip layout, enumerations by
// name. The result is {"values":[rows],"contributions":[...],"metadata":{...}}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/hero_stats/resolver.hpp"
#include "game/hero_stats/stat.hpp"

namespace vesk {

struct HeroStatQuery {
  std::vector<std::int32_t> ticks;  // as given, repeats kept
  std::vector<HeroStat> stats;      // ascending, no repeats
  std::optional<std::vector<std::uint64_t>> steam_ids;
  std::optional<std::vector<std::int64_t>> heroes;
  StatMode mode = StatMode::current;
  bool explain = false;
  bool strict = true;
};

struct StatRow {
  StatMode mode = StatMode::current;
  std::int32_t tick = 0;
  std::optional<std::uint64_t> steam_id;
  std::int64_t hero_id = 0;
  HeroStat stat = HeroStat::clip_size;
  std::optional<double> value;
  std::string_view unit;
  std::string_view ruleset;
  std::string_view status;  // "calculated", "partial" or "unresolved"
  std::optional<std::string> diagnostic;
};

struct StatMetadata {
  StatMode mode = StatMode::current;
  std::string data_version;
  std::string snapshot_version;
  std::string source_commit;
  std::vector<const Rule*> rulesets;
};

struct StatResult {
  std::vector<StatRow> rows;
  std::vector<Contribution> contributions;
  StatMetadata metadata;

  // Sorts the rows stably by (tick, steam id with none first, hero id, stat).
  void finish();
  std::string to_json() const;
};

// The unit a stat's value is given in.
std::string_view stat_unit(HeroStat stat);

void write_contribution(support::JsonWriter& writer, const Contribution& contribution);

// The keys every stat record begins with: "mode", "tick", "steam_id" and "hero_id".
template <class Record>
void write_player_keys(support::JsonWriter& w, const Record& r) {
  w.key("mode");
  w.string(r.mode.name());
  w.key("tick");
  w.signed_int(r.tick);
  w.key("steam_id");
  w.optional_unsigned(r.steam_id);
  w.key("hero_id");
  w.signed_int(r.hero_id);
}

}  // namespace vesk
