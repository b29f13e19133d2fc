// The hero-stat result: row order and the compact JSON text.
#include "game/hero_stats/hero_stat_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

// Tests that StatResult::finish orders rows, that to_json writes compact JSON with a fixed key
// order and null for absent or NaN values, and that stat_unit gives each stat its unit. The row
// helper builds a current-mode "calculated" row with no diagnostic, taking the unit and ruleset
// from the stat itself, so the tests only vary tick, steam id, hero, stat and value. The JSON test
// then overrides mode, status and diagnostic on one copy of such a row.
StatRow row(std::int32_t tick, std::optional<std::uint64_t> steam, std::int64_t hero, HeroStat stat,
            std::optional<double> value = 1.0) {
  return StatRow{.mode = StatMode::current,
                 .tick = tick,
                 .steam_id = steam,
                 .hero_id = hero,
                 .stat = stat,
                 .value = value,
                 .unit = stat_unit(stat),
                 .ruleset = stat.rule().id,
                 .status = "calculated",
                 .diagnostic = std::nullopt};
}

TEST(StatResult, FinishSortsByTickSteamIdHeroAndStat) {
  StatResult result;
  // The rows are listed out of order on purpose. The row with no steam id but hero 9 must come
  // before steam id 4 with hero 2, and steam id 4 with hero 2 must come before steam id 5 with
  // hero 1. This shows that tick outranks steam id, steam id outranks hero, and a missing steam id
  // ranks first.
  result.rows = {row(20, 5, 1, HeroStat::stamina),
                 row(10, 5, 1, HeroStat::stamina),
                 row(10, std::nullopt, 9, HeroStat::stamina),
                 row(10, 5, 1, HeroStat::clip_size),
                 row(10, 4, 2, HeroStat::stamina),
                 row(10, 5, 1, HeroStat::clip_size, 2.0)};
  // finish() reorders the rows in place. Within tick 10, steam id 5, hero 1, clip_size comes
  // before stamina. The two clip_size rows differ only in value and come out 1.0 then 2.0, which
  // is also the order they were added.
  result.finish();
  std::string order;
  // The key leaves out the hero id. std::to_string prints doubles with six decimals, hence
  // "1.000000", and every row here has a value for *r.value to read.
  for (const StatRow& r : result.rows) {
    order += std::to_string(r.tick) + ":" + (r.steam_id ? std::to_string(*r.steam_id) : "-") + ":" +
             std::string(r.stat.name()) + ":" + std::to_string(*r.value) + " ";
  }
  EXPECT_EQ(order,
            "10:-:stamina:1.000000 10:4:stamina:1.000000 10:5:clip_size:1.000000 "
            "10:5:clip_size:2.000000 10:5:stamina:1.000000 20:5:stamina:1.000000 ");
}

TEST(StatResult, WritesCompactJsonInFieldOrder) {
  StatResult result;
  result.metadata = StatMetadata{.mode = StatMode::baseline,
                                 .data_version = "6100",
                                 .snapshot_version = "6100",
                                 .source_commit = "abc",
                                 .rulesets = {&HeroStat(HeroStat::clip_size).rule()}};
  StatRow unresolved = row(7, std::nullopt, 3, HeroStat::gravity_scale, std::nullopt);
  unresolved.mode = StatMode::baseline;
  unresolved.status = "unresolved";
  unresolved.diagnostic = "tick 7 player without a Steam ID hero 3 gravity_scale: \"no\"";
  // finish() is not called, so the values appear in the order added here, with the unresolved
  // baseline row second.
  result.rows = {row(7, 11, 3, HeroStat::clip_size, 28.0), unresolved,
                 row(7, 11, 3, HeroStat::move_speed, 0.00001),
                 row(7, 11, 3, HeroStat::stamina, 1e16),
                 row(7, 11, 3, HeroStat::dash_speed, std::numeric_limits<double>::quiet_NaN())};
  result.contributions.push_back(Contribution{.mode = StatMode::baseline,
                                              .tick = 7,
                                              .steam_id = std::nullopt,
                                              .hero_id = 3,
                                              .stat = HeroStat::clip_size,
                                              .input = "clip_size",
                                              .kind = "base",
                                              .value = -0.5,
                                              .source = "weapon_a",
                                              .definition_path = "abilities/weapon_a",
                                              .modifier_serial = 12});
  // The expected text pins number formatting: 28.0 keeps its ".0", 0.00001 stays in plain
  // decimals, 1e16 becomes 1e+16, and NaN becomes null just as a missing value does. The quote
  // inside the diagnostic is escaped. Each row keeps its own mode while metadata says baseline.
  // Each ruleset in metadata is written as stat, id, version and documented_on.
  const std::string expected =
      R"({"values":[)"
      R"({"mode":"current","tick":7,"steam_id":11,"hero_id":3,"stat":"clip_size","value":28.0,"unit":"rounds","ruleset":"clip_size.v1","status":"calculated","diagnostic":null},)"
      R"({"mode":"baseline","tick":7,"steam_id":null,"hero_id":3,"stat":"gravity_scale","value":null,"unit":"multiplier","ruleset":"gravity_scale.v1","status":"unresolved","diagnostic":"tick 7 player without a Steam ID hero 3 gravity_scale: \"no\""},)"
      R"({"mode":"current","tick":7,"steam_id":11,"hero_id":3,"stat":"move_speed","value":0.00001,"unit":"m/s","ruleset":"move_speed.v1","status":"calculated","diagnostic":null},)"
      R"({"mode":"current","tick":7,"steam_id":11,"hero_id":3,"stat":"stamina","value":1e+16,"unit":"points","ruleset":"stamina.v1","status":"calculated","diagnostic":null},)"
      R"({"mode":"current","tick":7,"steam_id":11,"hero_id":3,"stat":"dash_speed","value":null,"unit":"m/s","ruleset":"dash_speed.v1","status":"calculated","diagnostic":null}],)"
      R"("contributions":[{"mode":"baseline","tick":7,"steam_id":null,"hero_id":3,"stat":"clip_size","input":"clip_size","kind":"base","value":-0.5,"source":"weapon_a","definition_path":"abilities/weapon_a","modifier_serial":12}],)"
      R"("metadata":{"mode":"baseline","data_version":"6100","snapshot_version":"6100","source_commit":"abc","rulesets":[{"stat":"clip_size","id":"clip_size.v1","version":1,"documented_on":"2026-09-27"}]}})";
  EXPECT_EQ(result.to_json(), expected);
}

TEST(StatUnits, OnePerStat) {
  // Some units are shared: melee_distance and melee_lifesteal are both "%", and stamina_cooldown
  // and air_dash_duration are both "s".
  const std::pair<HeroStat, std::string_view> cases[] = {
      {HeroStat::clip_size, "rounds"},
      {HeroStat::melee_distance, "%"},
      {HeroStat::falloff_end, "m"},
      {HeroStat::heavy_melee_damage, "damage"},
      {HeroStat::gravity_scale, "multiplier"},
      {HeroStat::stamina, "points"},
      {HeroStat::stamina_cooldown, "s"},
      {HeroStat::air_dash_duration, "s"},
      {HeroStat::sprint_speed, "m/s"},
      {HeroStat::melee_lifesteal, "%"},
  };
  // Streaming the stat name into the failure message tells which of the ten cases failed.
  for (const auto& [stat, unit] : cases) EXPECT_EQ(stat_unit(stat), unit) << stat.name();
}

}  // namespace
}  // namespace vesk
