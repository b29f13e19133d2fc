/*
 * Serialises a StatResult to JSON through support::JsonWriter and maps each HeroStat to its unit.
 * Rows and contributions both start with the player keys and "stat", then add their own fields.
 * to_json writes values, contributions and metadata in that order. Rows are sorted only once
 * finish has run, and contributions are written in insertion order.
 */
#include "game/hero_stats/hero_stat_records.hpp"

#include <algorithm>
#include <tuple>

#include "support/stable_sort.hpp"

namespace vesk {

namespace {

// Indexed by HeroStat::code(), so each position must hold the unit of the stat whose code it is.
constexpr std::string_view kUnits[HeroStat::kCount] = {
    "rounds", "m/s", "%",   "s", "%",   "m", "m",   "damage", "damage", "%",
    "%",      "%",   "%",   "%", "%",   "%", "%",   "%",      "%",      "multiplier",
    "points", "s",   "m/s", "s", "m/s", "s", "m/s", "m/s",
};

// The keys a row and a contribution begin with: whose value at which tick.
template <class Record>
void write_stat_keys(support::JsonWriter& w, const Record& r) {
  write_player_keys(w, r);
  w.key("stat");
  w.string(r.stat.name());
}

void write_row(support::JsonWriter& w, const StatRow& row) {
  w.begin_object();
  write_stat_keys(w, row);
  w.key("value");
  w.optional_floating(row.value);
  w.key("unit");
  w.string(row.unit);
  w.key("ruleset");
  w.string(row.ruleset);
  w.key("status");
  w.string(row.status);
  w.key("diagnostic");
  // An absent diagnostic is written as null.
  row.diagnostic ? w.string(*row.diagnostic) : w.null();
  w.end_object();
}

}  // namespace

std::string_view stat_unit(HeroStat stat) {
  return kUnits[stat.code()];
}

void write_contribution(support::JsonWriter& w, const Contribution& c) {
  w.begin_object();
  write_stat_keys(w, c);
  w.key("input");
  w.string(c.input);
  w.key("kind");
  w.string(c.kind);
  w.key("value");
  w.floating(c.value);
  w.key("source");
  w.string(c.source);
  w.key("definition_path");
  w.string(c.definition_path);
  w.key("modifier_serial");
  // A contribution with no modifier serial is written as null.
  c.modifier_serial ? w.unsigned_int(*c.modifier_serial) : w.null();
  w.end_object();
}

void StatResult::finish() {
  // Because the sort is stable, rows with equal keys, such as those from a tick requested twice,
  // keep the order in which they were pushed.
  support::stable_sort(rows, [](const StatRow& a, const StatRow& b) {
    return std::tuple(a.tick, a.steam_id, a.hero_id, a.stat) <
           std::tuple(b.tick, b.steam_id, b.hero_id, b.stat);
  });
}

std::string StatResult::to_json() const {
  std::string out;
  support::JsonWriter w(out);
  w.begin_object();
  w.key("values");
  w.begin_array();
  for (const StatRow& row : rows) write_row(w, row);
  w.end_array();
  w.key("contributions");
  w.begin_array();
  for (const Contribution& c : contributions) write_contribution(w, c);
  w.end_array();
  w.key("metadata");
  w.begin_object();
  w.key("mode");
  w.string(metadata.mode.name());
  w.key("data_version");
  w.string(metadata.data_version);
  w.key("snapshot_version");
  w.string(metadata.snapshot_version);
  w.key("source_commit");
  w.string(metadata.source_commit);
  w.key("rulesets");
  w.begin_array();
  // Dereferences the rule pointers that hero_stats_json stored.
  for (const Rule* rule : metadata.rulesets) rule->write_json(w);
  w.end_array();
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace vesk
