// Spirit power, hero base, fire rate and weapon damage on small players whose
// numbers can be followed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "game/hero_stats/player_fixture.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using vesk::testing::entry;

// Spirit power is resolved through this tech-power value type, and the trail records it under the
// input name "spirit_power".
constexpr const char* kTechPower = "MODIFIER_VALUE_TECH_POWER";

// The constructor fills a shared catalog. Each test adds its own modifiers and entries, then calls
// finish before resolving.
class WorkedExamples : public PlayerFixture {
 protected:
  WorkedExamples() {
    // Viewer values name these ids: 1 is a flat spirit-power addition, 2 a spirit-power percentage
    // and 3 a fire-rate adjustment. In the hero, EBulletDamage is 7 plus 0.5 × spirit power, EZero
    // has a zero scale, EWeapon scales by weapon power and ENoScale has no flScale. Each of these
    // drives one case of HeroBaseWithSpiritScaling.
    catalogs.value_type(1, kTechPower)
        .value_type(2, "MODIFIER_VALUE_TECH_POWER_PERCENT")
        .value_type(3, "MODIFIER_VALUE_FIRE_RATE")
        .value_type(4, "MODIFIER_VALUE_WEAPON_POWER");
    // Level 1 is a standard level-up worth 20 spirit power; no shop bonuses.
    catalogs.hero(R"({"record_key":"hero_x","hero_id":1,"definition":{
        "m_mapLevelInfo":{"1":{"m_bUseStandardUpgrade":true}},
        "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_TECH_POWER":20},
        "m_mapStartingStats":{"EBulletDamage":"7"},
        "m_mapScalingStats":{"EBulletDamage":{"eScalingStat":"ETechPower","flScale":0.5},
                             "EZero":{"eScalingStat":"ETechPower","flScale":0},
                             "EWeapon":{"eScalingStat":"EWeaponPower","flScale":1},
                             "ENoScale":{"eScalingStat":"ETechPower"}}}})");
    // A flat 30 at the post_multiplier stage, added after the percentage multiplier so it is not
    // scaled.
    catalogs.modifier(R"({"record_key":"mod_post","modifier_id":300,"stat_changes":[
        {"stat":"MODIFIER_VALUE_TECH_POWER","value":30,"calculation_stage":"post_multiplier",
         "definition_path":"mod_post/value"}]})");
    // Two percentages from one modifier. They compound as 1.1 × 1.2 rather than adding to 1.3.
    catalogs.modifier(R"({"record_key":"mod_percent","modifier_id":301,"stat_changes":[
        {"stat":"MODIFIER_VALUE_TECH_POWER_PERCENT","value":10,"definition_path":"mod_percent/a"},
        {"stat":"MODIFIER_VALUE_TECH_POWER_PERCENT","value":20,"definition_path":"mod_percent/b"}]})");
    // Level 1 is marked m_bUseStandardUpgrade, so the level-up 20 depends on a level being given.
    // The "no level" edge clears it and expects a failure.
    inputs.level = 1.0;
  }

  // Rebuilds the resolver and points the inputs at hero 1 and at every entry. Call it again after
  // any change to the catalogs or entries.
  void finish() {
    make();
    inputs.hero = &hero(1);
    // Cleared first so that repeated calls don't list an entry twice.
    inputs.modifiers.clear();
    for (const auto& e : entries) inputs.modifiers.push_back(&e);
  }

  // A deque, so push_back leaves references to existing entries valid and earlier pointers in
  // inputs.modifiers stay usable.
  std::deque<proto::CModifierTableEntry> entries;
  PlayerInputs inputs;
};

// Builds one expected spirit-power record. The mode, tick and ids are fixed and must equal what
// the fixture's resolver stamps, since the trail is compared record by record.
Contribution spirit_record(std::string kind, std::string source, double value, std::string path,
                           std::optional<std::uint32_t> serial = std::nullopt) {
  return Contribution{.mode = StatMode::current,
                      .tick = 100,
                      .steam_id = 76561198000000001ull,
                      .hero_id = 7,
                      .stat = HeroStat::fire_rate,
                      .input = "spirit_power",
                      .kind = std::move(kind),
                      .value = value,
                      .source = std::move(source),
                      .definition_path = std::move(path),
                      .modifier_serial = serial};
}

TEST_F(WorkedExamples, SpiritPowerAndItsTrail) {
  entries.push_back(entry().serial(1).subclass(300).build());
  entries.push_back(entry().serial(2).subclass(301).build());
  finish();
  // A recorded flat 10 for type 1 from source 900, which the trail lists as modifier:900 at viewer
  // index 0.
  inputs.stat_viewer_values = {{1, 10.0, 900}};
  // The records carry this stat, which is why spirit_record fills in fire_rate.
  resolver->stat = HeroStat::fire_rate;
  auto power = resolver->spirit(inputs);
  ASSERT_TRUE(power) << power.error().to_string();
  // pre 20 + 10, post 30, multiplier 1.1 x 1.2 (compounded, not 1.3).
  EXPECT_DOUBLE_EQ(*power, 69.6);
  // This is exact equality, not a tolerance. The resolver must multiply 1.1 then 1.2, apply that
  // to the pre-multiplier 30, and add the post 30 last, or the last bit may differ.
  EXPECT_EQ(*power, (1.0 * (10.0 / 100 + 1) * (20.0 / 100 + 1)) * 30.0 + 30.0);
  // The base 0 comes first even though the hero declares no ETechPower start. Then come the
  // level-up, the viewer flat and the post flat, and last the two percentages, which carry their
  // entry's serial 2.
  const std::vector<Contribution> trail = {
      spirit_record("base", "hero_x", 0, "heroes/hero_x/m_mapStartingStats/ETechPower"),
      spirit_record("flat", "hero_x", 20,
                    "heroes/hero_x/m_mapStandardLevelUpUpgrades/MODIFIER_VALUE_TECH_POWER"),
      spirit_record("flat", "modifier:900", 10,
                    "m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_flValue"),
      spirit_record("post_multiplier_flat", "mod_post", 30, "mod_post/value", 1),
      spirit_record("percent", "mod_percent", 10, "mod_percent/a", 2),
      spirit_record("percent", "mod_percent", 20, "mod_percent/b", 2),
  };
  EXPECT_EQ(contributions, trail);

  // Without explain the value is the same and nothing is kept.
  make(StatMode::current, false);
  inputs.hero = &hero(1);
  // value() throws on an error result, which fails the test.
  EXPECT_EQ(resolver->spirit(inputs).value(), *power);
  EXPECT_TRUE(contributions.empty());
}

TEST_F(WorkedExamples, SpiritPowerEdges) {
  struct Case {
    const char* name;
    std::vector<StatViewerValue> viewer;
    std::optional<double> level;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A -100% percentage zeroes the multiplier, leaving 20 × 0 + 30 = 30 from the post flat, while
  // -100.5 is refused. Two 1e300 percentages give about 1e298 × 1e298, which overflows.
  const Case cases[] = {
      {"only the level-up", {}, 1.0, "20"},
      {"minus 100 percent leaves the post flat", {{2, -100.0, 900}}, 1.0, "30"},
      {"below minus 100 percent", {{2, -100.5, 900}}, 1.0, "invalid spirit-power percentage"},
      {"nan flat value", {{1, nan, 900}}, 1.0, "invalid spirit-power total"},
      {"infinite percentage", {{2, INFINITY, 900}}, 1.0, "invalid spirit-power percentage"},
      {"huge percentages",
       {{2, 1e300, 900}, {2, 1e300, 901}},
       1.0,
       "spirit-power multiplier overflow"},
      {"no level", {}, std::nullopt, "missing replay hero level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entries.clear();
    // Only this row needs the post-multiplier entry, so that its 30 remains after the multiplier
    // reaches zero.
    if (std::string(c.name) == "minus 100 percent leaves the post flat") {
      entries.push_back(entry().serial(1).subclass(300).build());
    }
    finish();
    // Set after finish, which leaves the level and viewer values alone, so each row's values hold.
    inputs.level = c.level;
    inputs.stat_viewer_values = c.viewer;
    EXPECT_EQ(shown(resolver->spirit(inputs)), c.expected);
  }
}

TEST_F(WorkedExamples, SpiritStages) {
  struct Case {
    const char* name;
    const char* stage;
    std::string expected;
    const char* kind;
  };
  // All rows use the level-up 20 and a 10% percentage. With the post stage the result is 20 × 1.1
  // + 2 = 24. With the pre stage it is (20 + 2) × 1.1, which as a double is 24.200000000000003. A
  // null stage counts as pre, and any other text or a number is refused.
  const Case cases[] = {
      {"post", R"("post_multiplier")", "24", "post_multiplier_flat"},
      {"pre", R"("pre_multiplier")", "24.200000000000003", "flat"},
      {"null", "null", "24.200000000000003", "flat"},
      {"other text", R"("later")", R"(unsupported spirit-power stage "later")", nullptr},
      {"number", "1", "unsupported spirit-power stage 1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record key carries the case name, so each row's record is distinct while the modifier id
    // stays 400.
    catalogs.modifier(
        std::string(R"({"record_key":"mod_stage_)") + c.name +
        R"(","modifier_id":400,"stat_changes":[{"stat":"MODIFIER_VALUE_TECH_POWER","value":2,
            "calculation_stage":)" +
        c.stage + R"(},{"stat":"MODIFIER_VALUE_TECH_POWER_PERCENT","value":10}]})");
    entries.clear();
    entries.push_back(entry().serial(5).subclass(400).build());
    finish();
    // (20 + pre) x 1.1 + post; the percentage visit runs after a failed flat visit.
    EXPECT_EQ(shown(resolver->spirit(inputs)), c.expected);
    // The base and the level-up come first, so the third record is this modifier's flat change
    // whenever one is kept.
    ASSERT_GE(contributions.size(), 3u);
    // The percentage is recorded last even when the flat change failed.
    EXPECT_EQ(contributions.back().kind, "percent");
    if (c.kind != nullptr) {
      EXPECT_EQ(contributions[2].kind, c.kind);
    }
    // Reset before the next row so that modifier 400 is defined only once. The rebuilt hero keeps
    // the level-up 20.
    catalogs = vesk_test::CatalogBuilder();
    catalogs.value_type(1, kTechPower).hero(R"({"record_key":"hero_x","hero_id":1,"definition":{
        "m_mapLevelInfo":{"1":{"m_bUseStandardUpgrade":true}},
        "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_TECH_POWER":20}}})");
  }
}

// EBulletDamage resolves to its base 7 plus 0.5 × 20 = 17.
TEST_F(WorkedExamples, HeroBaseWithSpiritScaling) {
  finish();
  struct Case {
    const char* key;
    std::string expected;
  };
  // Spirit power 20 (the level-up alone).
  const Case cases[] = {
      {"EBulletDamage", "17"},
      {"EMissing", "hero has no valid base EMissing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(shown(resolver->hero_base(inputs, c.key, "in", "base")), c.expected);
  }
  // Cleared so that the next call's records are read on their own.
  contributions.clear();
  ASSERT_TRUE(resolver->hero_base(inputs, "EBulletDamage", "in", "base"));
  std::vector<std::string> kinds;
  for (const Contribution& c : contributions) kinds.push_back(c.input + "/" + c.kind);
  // Resolving the base records the base 7, then the spirit-power calculation's own base and flat,
  // then the scaled bonus.
  EXPECT_EQ(kinds, (std::vector<std::string>{"in/base", "spirit_power/base", "spirit_power/flat",
                                             "in/spirit_flat"}));
  EXPECT_EQ(contributions.back().definition_path, "heroes/hero_x/m_mapScalingStats/EBulletDamage");
  // 0.5 × 20 = 10, credited to the hero's scaling entry.
  EXPECT_EQ(contributions.back().value, 10.0);

  // ENothing has no scaling entry, so it adds 0 and records nothing. EWeapon scales by weapon
  // power and is refused. ENoScale lacks flScale and is refused.
  const struct {
    const char* key;
    std::string expected;
    std::size_t recorded;
  } scaled[] = {
      {"EZero", "0", 1},  // recorded, spirit power not computed
      {"ENothing", "0", 0},
      {"EWeapon", "unsupported hero EWeapon scaling stat", 0},
      {"ENoScale", "missing ENoScale scaling coefficient", 0},
  };
  for (const auto& c : scaled) {
    SCOPED_TRACE(c.key);
    contributions.clear();
    EXPECT_EQ(shown(resolver->spirit_scaled_bonus(inputs, c.key, "in", "spirit_flat")), c.expected);
    EXPECT_EQ(contributions.size(), c.recorded);
  }
}

// The expected values follow this arithmetic. The rates 20 + 10 give 30, and the -25 acts as a
// slow. One mod_slow combines with it as 1 − 0.75 × 0.6 = 55%, so 30 − 55 = −25. Two give 30 − 73
// = −43. Three give 30 − 83.8, which is floored at −50.
TEST_F(WorkedExamples, FireRate) {
  catalogs.modifier(R"({"record_key":"mod_rate","modifier_id":500,"stat_changes":[
      {"stat":"MODIFIER_VALUE_FIRE_RATE","value":20,"definition_path":"r/a"},
      {"stat":"MODIFIER_VALUE_FIRE_RATE","value":10,"definition_path":"r/b"},
      {"stat":"MODIFIER_VALUE_FIRE_RATE","value":-25,"definition_path":"r/c"}]})");
  catalogs.modifier(R"({"record_key":"mod_slow","modifier_id":501,"stat_changes":[
      {"stat":"MODIFIER_VALUE_FIRE_RATE_SLOW","value":40}]})");
  entries.push_back(entry().serial(1).subclass(500).build());
  // The expected results after one, two and three mod_slow entries.
  const double slowed[] = {-25, -43, -50};
  for (int slows = 1; slows <= 3; ++slows) {
    SCOPED_TRACE(slows);
    // Each pass adds one more 40% slow and rebuilds, so the resolve sees every slow added so far.
    entries.push_back(entry().serial(10 + slows).subclass(501).build());
    finish();
    auto r = resolver->fire_rate(inputs);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_DOUBLE_EQ(*r, slowed[slows - 1]);
  }
  // Only the last resolve's records remain. The -25 is still kept under the percent kind, followed
  // by one slow per entry.
  std::vector<std::string> kinds;
  for (const Contribution& c : contributions) kinds.push_back(c.kind);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"percent", "percent", "percent", "slow", "slow", "slow"}));

  struct Case {
    const char* name;
    std::vector<StatViewerValue> viewer;
    std::string expected;
  };
  // A recorded -100 is a full slow, giving 0 − 100 floored to −50. Values below −100, and infinite
  // values, are refused.
  const Case cases[] = {
      {"nothing", {}, "0"},
      {"minus 100 percent", {{3, -100.0, 9}}, "-50"},
      {"below minus 100", {{3, -100.5, 9}}, "invalid fire-rate adjustment"},
      {"infinite", {{3, INFINITY, 9}}, "invalid fire-rate adjustment"},
  };
  // Cleared so that the rows see no modifiers, only their recorded value.
  entries.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    finish();
    inputs.stat_viewer_values = c.viewer;
    EXPECT_EQ(shown(resolver->fire_rate(inputs)), c.expected);
  }
  // A 30% slow multiplied by the modifier's stack count: four stacks make 120%, outside the
  // accepted range.
  catalogs.modifier(R"({"record_key":"mod_over","modifier_id":502,"stat_changes":[
      {"stat":"MODIFIER_VALUE_FIRE_RATE_SLOW","value":30,"runtime_count":{"field":"stack_count","source":"modifier"}}]})");
  entries.push_back(entry().serial(3).subclass(502).stack(4).build());
  finish();
  // Clears the last row's infinite value so that only the stacked slow is judged.
  inputs.stat_viewer_values.clear();
  EXPECT_EQ(shown(resolver->fire_rate(inputs)), "fire-rate slow must be between 0 and 100 percent");
}

// Each row rebuilds the catalog with only the hero, whose EFireRate is scaled by spirit power 20.
TEST_F(WorkedExamples, FireRateSpiritScaledBonus) {
  struct Case {
    const char* scale;
    std::string expected;
  };
  // Spirit power 20; the bonus is scale x 20.
  const Case cases[] = {
      {"0.5", "10"},
      {"-1.25", "-25"},  // a negative bonus enters as a slow and comes back out
      {"-4", "-50"},     // -80, floored
      {"-5", "-50"},     // exactly -100 is accepted
      {"-5.025", "invalid fire-rate adjustment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    // Reset so that the previous row's hero record is gone before this row's hero is added.
    catalogs = vesk_test::CatalogBuilder();
    catalogs.hero(std::string(R"({"record_key":"hero_x","hero_id":1,"definition":{
        "m_mapLevelInfo":{"1":{"m_bUseStandardUpgrade":true}},
        "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_TECH_POWER":20},
        "m_mapScalingStats":{"EFireRate":{"eScalingStat":"ETechPower","flScale":)") +
                  c.scale + "}}}}");
    finish();
    EXPECT_EQ(shown(resolver->fire_rate(inputs)), c.expected);
  }
}

// The ability's single change of 4 is multiplied by a count built from two replay fields:
// m_iStacks weighted at 50% and m_iMaxAbilityCharges at weight 1.
TEST_F(WorkedExamples, WeaponDamageOwnedCounters) {
  catalogs.ability(R"({"record_key":"ability_rounds","ability_id":40,"definition_path":"a/rounds",
      "stat_changes":[{"stat":"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE","value":4,
        "definition_path":"a/rounds/effect",
        "runtime_counts":[{"field":"m_iStacks","percent":{"value":50,"definition_path":"a/w"}},
                          {"field":"m_iMaxAbilityCharges"}]}]})");
  // Handle 3 in pawn 2's ability list ties replay ability 3 (id 40) to the player.
  replay.pawn(2).vector("m_CCitadelAbilityComponent.m_vecAbilities", {vesk_test::handle_value(3)});
  replay.ability(3, 40)
      .set("m_iStacks", FieldValue::i32(3))
      .set("m_iMaxAbilityCharges", FieldValue::i32(2));
  finish();
  // Set after finish, since ability(40) needs the build and finish leaves the abilities alone.
  inputs.abilities = {&ability(40)};
  auto r = resolver->weapon_damage(inputs);
  ASSERT_TRUE(r) << r.error().to_string();
  // c = 3 x 50 / 100 + 2 = 3.5; 3.5 x 4 = 14.
  EXPECT_EQ(*r, 14.0);
  // Each count and its weight are recorded before the resulting percentage, in the order the
  // runtime_counts list them.
  EXPECT_EQ(trail(), (std::vector<std::string>{
                         "weapon_damage runtime_count ability_rounds 3 m_iStacks",
                         "weapon_damage runtime_count_percent ability_rounds 50 a/w",
                         "weapon_damage runtime_count ability_rounds 2 m_iMaxAbilityCharges",
                         "weapon_damage percent ability_rounds 14 a/rounds/effect",
                     }));
  // Counts that resolve leave no unmapped note.
  EXPECT_TRUE(resolver->unmapped_inputs.empty());
}

}  // namespace
}  // namespace vesk
