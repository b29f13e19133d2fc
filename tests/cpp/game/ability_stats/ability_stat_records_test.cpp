// The ability-stat result as compact JSON, and the metadata it shares with
// the imbue result.
#include "game/ability_stats/ability_stat_records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vesk {
namespace {

// Builds a catalog with only its three version strings set, so both tests can hard-code "6100",
// "6101" and "abc" in the expected JSON.
StatCatalog versions() {
  StatCatalog catalog;
  catalog.data_version = "6100";
  catalog.snapshot_version = "6101";
  catalog.source_commit = "abc";
  return catalog;
}

// Writes the metadata on its own through a JsonWriter that appends to out, so it can be checked
// apart from a full result.
std::string metadata_text(const AbilityMetadata& metadata) {
  std::string out;
  support::JsonWriter w(out);
  metadata.write_json(w);
  return out;
}

// With no stats and no mode, the "mode" key is left out entirely rather than written as null, and
// rulesets is an empty array. With a mode, "mode" comes first and one ruleset object follows per
// stat, in the order the stats were passed.
TEST(AbilityMetadata, ModeLeftOutWhenAbsentAndRulesetsInGivenOrder) {
  const StatCatalog catalog = versions();
  // radius_bonus is listed before cooldown_reduction, and the expected output keeps that order, so
  // rulesets follow the argument and are not sorted.
  const AbilityStat stats[] = {AbilityStat::radius_bonus, AbilityStat::cooldown_reduction};
  struct Case {
    const char* name;
    AbilityMetadata metadata;
    std::string expected;
  };
  // Each case pairs a metadata value with its exact compact text, so any added whitespace or moved
  // key fails the comparison.
  const Case cases[] = {
      {"imbue metadata", AbilityMetadata::make(catalog, {}, std::nullopt),
       R"({"data_version":"6100","snapshot_version":"6101","source_commit":"abc","rulesets":[]})"},
      {"ability metadata", AbilityMetadata::make(catalog, stats, StatMode::baseline),
       R"({"mode":"baseline","data_version":"6100","snapshot_version":"6101","source_commit":"abc","rulesets":[)"
       R"({"stat":"radius_bonus","id":"radius_bonus.v1","version":1,"documented_on":"2026-09-28"},)"
       R"({"stat":"cooldown_reduction","id":"cooldown_reduction.v1","version":1,"documented_on":"2026-09-28"}]})"},
  };
  // The case name is streamed into the failure message so a mismatch names its case.
  for (const Case& c : cases) EXPECT_EQ(metadata_text(c.metadata), c.expected) << c.name;
}

// A result is written as one object with values, then contributions, then metadata. Rows are
// written as "values", and each row gains "unit" and "ruleset" keys derived from its stat, because
// the row has no fields for them.
TEST(AbilityStatResult, WritesCompactJsonInFieldOrder) {
  AbilityStatResult result;
  const AbilityStat stats[] = {AbilityStat::duration_bonus};
  // The metadata lists only duration_bonus even though rows below mention other stats, so rulesets
  // come from the stats given to make and not from the rows.
  result.metadata = AbilityMetadata::make(versions(), stats, StatMode::current);
  // 4000000000 is above the signed 32-bit range and must come out as those digits, not wrapped
  // negative. The value 28.0 must print as "28.0", so whole doubles keep their decimal point.
  result.rows.push_back(AbilityStatRow{.mode = StatMode::current,
                                       .tick = 7,
                                       .steam_id = 11,
                                       .hero_id = 3,
                                       .ability_id = 4000000000u,
                                       .ability_name = "Tornado",
                                       .stat = AbilityStat::duration_bonus,
                                       .value = 28.0,
                                       .status = "calculated",
                                       .diagnostic = std::nullopt});
  // An absent steam_id and ability_name become JSON null, and the negative hero_id stays signed.
  // An infinite value is written as null, since JSON has no infinity. The quotes in the diagnostic
  // are escaped.
  result.rows.push_back(AbilityStatRow{.mode = StatMode::current,
                                       .tick = 7,
                                       .steam_id = std::nullopt,
                                       .hero_id = -2,
                                       .ability_id = 5,
                                       .ability_name = std::nullopt,
                                       .stat = AbilityStat::item_cooldown_reduction,
                                       .value = std::numeric_limits<double>::infinity(),
                                       .status = "unresolved",
                                       .diagnostic = "no \"value\""});
  // 0.00001 must print as written, not in exponent form. Scope and state enums are written as
  // their snake_case names, and included as a JSON boolean.
  result.contributions.push_back(AbilityContribution{.mode = StatMode::current,
                                                     .tick = 7,
                                                     .steam_id = 11,
                                                     .hero_id = 3,
                                                     .ability_id = 5,
                                                     .stat = AbilityStat::radius_bonus,
                                                     .value = 0.00001,
                                                     .source = "upgrade_x",
                                                     .source_ability_id = 9,
                                                     .property_name = "TechRadius",
                                                     .definition_path = "abilities/upgrade_x",
                                                     .modifier_serial = 12,
                                                     .scope = Scope::next_cast,
                                                     .state = EffectState::ready,
                                                     .included = true,
                                                     .diagnostic = std::nullopt});
  // An empty definition_path stays "" while empty optionals become null, so only std::nullopt
  // turns into null.
  result.contributions.push_back(AbilityContribution{.mode = StatMode::current,
                                                     .tick = 7,
                                                     .steam_id = std::nullopt,
                                                     .hero_id = 3,
                                                     .ability_id = 5,
                                                     .stat = AbilityStat::cooldown_reduction,
                                                     .value = std::nullopt,
                                                     .source = "stat_viewer",
                                                     .source_ability_id = std::nullopt,
                                                     .property_name = std::nullopt,
                                                     .definition_path = "",
                                                     .modifier_serial = std::nullopt,
                                                     .scope = Scope::unknown,
                                                     .state = EffectState::unresolved,
                                                     .included = false,
                                                     .diagnostic = "bad"});
  // One line with no spaces anywhere, which is what "compact" means here.
  const std::string expected =
      R"({"values":[)"
      R"({"mode":"current","tick":7,"steam_id":11,"hero_id":3,"ability_id":4000000000,"ability_name":"Tornado","stat":"duration_bonus","value":28.0,"unit":"%","ruleset":"duration_bonus.v1","status":"calculated","diagnostic":null},)"
      R"({"mode":"current","tick":7,"steam_id":null,"hero_id":-2,"ability_id":5,"ability_name":null,"stat":"item_cooldown_reduction","value":null,"unit":"%","ruleset":"item_cooldown_reduction.v1","status":"unresolved","diagnostic":"no \"value\""}],)"
      R"("contributions":[)"
      R"({"mode":"current","tick":7,"steam_id":11,"hero_id":3,"ability_id":5,"stat":"radius_bonus","value":0.00001,"source":"upgrade_x","source_ability_id":9,"property_name":"TechRadius","definition_path":"abilities/upgrade_x","modifier_serial":12,"scope":"next_cast","state":"ready","included":true,"diagnostic":null},)"
      R"({"mode":"current","tick":7,"steam_id":null,"hero_id":3,"ability_id":5,"stat":"cooldown_reduction","value":null,"source":"stat_viewer","source_ability_id":null,"property_name":null,"definition_path":"","modifier_serial":null,"scope":"unknown","state":"unresolved","included":false,"diagnostic":"bad"}],)"
      R"("metadata":{"mode":"current","data_version":"6100","snapshot_version":"6101","source_commit":"abc","rulesets":[{"stat":"duration_bonus","id":"duration_bonus.v1","version":1,"documented_on":"2026-09-28"}]}})";
  EXPECT_EQ(result.to_json(), expected);
}

}  // namespace
}  // namespace vesk
