// Weapon damage: what is added, what is only noted, and what fails.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <sstream>

#include "game/hero_stats/player_fixture.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using vesk::testing::entry;

// Each test builds its own catalogs and replay through the PlayerFixture members, then resolves
// weapon damage for hero 1.
class WeaponDamage : public PlayerFixture {
 protected:
  // The total and the notes, or the error, for one owned ability and hero.
  std::string run(const std::string& ability_changes, const std::string& ability_definition,
                  const std::string& hero_definition, FieldValue stacks,
                  std::vector<StatViewerValue> viewer = {}) {
    // Reassigning a fresh builder drops the previous case's value types, hero and ability, so each
    // row of the table sees only its own records.
    catalogs = vesk_test::CatalogBuilder();
    // Recorded viewer values refer to these ids: {1, inf, 900} is a weapon-damage increase and {2,
    // 5.0, 900} is weapon power. The definition and change strings are spliced into the JSON
    // unquoted, so each argument must itself be valid JSON.
    catalogs.value_type(1, "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE")
        .value_type(2, "MODIFIER_VALUE_WEAPON_POWER")
        .hero(R"({"record_key":"hero_w","hero_id":1,"definition":)" + hero_definition + "}")
        .ability(R"({"record_key":"ab_w","ability_id":40,"definition":)" + ability_definition +
                 R"(,"stat_changes":)" + ability_changes + "}");
    // Pawn 2's ability list holds handle 3, which ties replay ability entity 3 (ability id 40, the
    // ab_w record) to the player, so its stat changes count as owned.
    replay.pawn(2).vector("m_CCitadelAbilityComponent.m_vecAbilities",
                          {vesk_test::handle_value(3)});
    // m_iStacks is the field the counters fragment names. The value's type varies by case, so an
    // f32 of -0.0 or 2.5 reaches the count checks as well as whole numbers.
    replay.ability(3, 40).set("m_iStacks", std::move(stacks));
    // make must follow all catalog and replay setup, because hero(1) and ability(40) are looked up
    // in what it builds.
    make();
    PlayerInputs inputs;
    inputs.hero = &hero(1);
    inputs.abilities = {&ability(40)};
    inputs.stat_viewer_values = std::move(viewer);
    auto r = resolver->weapon_damage(inputs);
    std::ostringstream out;
    // A success prints only the number, so a total of zero shows as "0".
    if (r) {
      out << *r;
    } else {
      // A failure prints "error: " and the error text in place of a total.
      out << "error: " << r.error().to_string();
    }
    // Notes are appended on either branch, each after "; ", in the order the resolver recorded
    // them. An error row that also left notes would show both.
    for (const auto& note : resolver->unmapped_inputs) out << "; " << note;
    return out.str();
  }
};

TEST_F(WeaponDamage, NotesAndRefusals) {
  // The stat fragment is spliced into each change object. A change without property_name is noted
  // under this stat name instead, as the "unbound zero with scaling" row shows.
  const std::string w = R"("stat":"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE")";
  // Names the same m_iStacks field that run sets on the replay ability.
  const std::string counters = R"("runtime_counts":[{"field":"m_iStacks"}])";
  struct Case {
    const char* name;
    std::string changes;
    std::string ability_definition;
    std::string hero_definition;
    FieldValue stacks;
    std::vector<StatViewerValue> viewer;
    std::string expected;
  };
  // INFINITY from <cmath>, widened to double for use as a recorded viewer value.
  const double inf = INFINITY;
  // The rows pin which inputs add, which only leave a note and which fail. An unbound 15 is noted
  // but adds nothing, while an unbound 0 is silent unless it carries scaling. A conditional
  // enemy-health token silences the note. A blank BaseAttackDamagePercent is silent unless an
  // upgrade names it. A count of -0.0 acts as zero, while 2.5 or -1 fail. A 1e308 weight on three
  // stacks is refused as a nonfinite total. A level-up bonus fails without a replay level.
  const Case cases[] = {
      {"nothing", "[]", "{}", "{}", FieldValue::i32(0), {}, "0"},
      {"unbound value",
       "[{" + w + R"(,"property_name":"P","value":15}])",
       "{}",
       "{}",
       FieldValue::i32(0),
       {},
       "0; P in ab_w has no modifier binding or recorded total"},
      {"unbound zero",
       "[{" + w + R"(,"property_name":"P","value":0}])",
       "{}",
       "{}",
       FieldValue::i32(0),
       {},
       "0"},
      {"unbound zero with scaling",
       "[{" + w + R"(,"value":0,"scaling":{}}])",
       "{}",
       "{}",
       FieldValue::i32(0),
       {},
       "0; MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE in ab_w has no modifier binding or recorded "
       "total"},
      {"conditional on enemy health",
       "[{" + w + R"(,"property_name":"P","value":15}])",
       R"({"m_mapAbilityProperties":{"P":{"m_strConditionalLocTokenOverride":"#EnemyAboveHealthThreshold_conditional"}}})",
       "{}",
       FieldValue::i32(0),
       {},
       "0"},
      {"base attack damage declared",
       "[]",
       R"({"m_mapAbilityProperties":{"BaseAttackDamagePercent":{"m_strValue":"25"}}})",
       "{}",
       FieldValue::i32(0),
       {},
       "0; BaseAttackDamagePercent in ab_w has no stat mapping"},
      {"base attack damage blank",
       "[]",
       R"({"m_mapAbilityProperties":{"BaseAttackDamagePercent":{"m_strValue":" "}}})",
       "{}",
       FieldValue::i32(0),
       {},
       "0"},
      {"base attack damage blank but upgraded",
       "[]",
       R"({"m_mapAbilityProperties":{"BaseAttackDamagePercent":{"m_strValue":" "}},
           "m_vecAbilityUpgrades":[{"m_vecPropertyUpgrades":[{"m_strPropertyName":"BaseAttackDamagePercent"}]}]})",
       "{}",
       FieldValue::i32(0),
       {},
       "0; BaseAttackDamagePercent in ab_w has no stat mapping"},
      {"base attack damage mapped",
       R"([{"stat":"X","property_name":"BaseAttackDamagePercent"}])",
       R"({"m_mapAbilityProperties":{"BaseAttackDamagePercent":{"m_strValue":25}}})",
       "{}",
       FieldValue::i32(0),
       {},
       "0"},
      {"counter of zero",
       "[{" + w + R"(,"value":4,)" + counters + "}]",
       "{}",
       "{}",
       FieldValue::f32(-0.0f),
       {},
       "0"},
      {"counter also bound",
       "[{" + w + R"(,"value":4,"modifier_keys":["k"],)" + counters + "}]",
       "{}",
       "{}",
       FieldValue::i32(1),
       {},
       "error: owned counter effect also has a modifier binding"},
      {"counters not a list",
       "[{" + w + R"(,"value":4,"runtime_counts":{}}])",
       "{}",
       "{}",
       FieldValue::i32(1),
       {},
       "error: invalid catalog runtime counts"},
      {"counters empty",
       "[{" + w + R"(,"value":4,"runtime_counts":[]}])",
       "{}",
       "{}",
       FieldValue::i32(1),
       {},
       "error: invalid catalog runtime counts"},
      {"counter without field",
       "[{" + w + R"(,"value":4,"runtime_counts":[5]}])",
       "{}",
       "{}",
       FieldValue::i32(1),
       {},
       "error: invalid counter field"},
      {"fractional counter",
       "[{" + w + R"(,"value":4,)" + counters + "}]",
       "{}",
       "{}",
       FieldValue::f32(2.5f),
       {},
       "error: invalid runtime count m_iStacks"},
      {"negative counter",
       "[{" + w + R"(,"value":4,)" + counters + "}]",
       "{}",
       "{}",
       FieldValue::i32(-1),
       {},
       "error: invalid runtime count m_iStacks"},
      {"negative weight",
       "[{" + w + R"(,"value":4,"runtime_counts":[{"field":"m_iStacks","percent":{"value":-1}}]}])",
       "{}",
       "{}",
       FieldValue::i32(2),
       {},
       "error: negative runtime count weight"},
      {"weight overflowing",
       "[{" + w +
           R"(,"value":4,"runtime_counts":[{"field":"m_iStacks","percent":{"value":1e308}}]}])",
       "{}",
       "{}",
       FieldValue::i32(3),
       {},
       "error: nonfinite runtime count total"},
      {"infinite recorded value",
       "[]",
       "{}",
       "{}",
       FieldValue::i32(0),
       {{1, inf, 900}},
       "error: invalid weapon-damage bonus"},
      {"weapon power",
       "[]",
       "{}",
       "{}",
       FieldValue::i32(0),
       {{2, 5.0, 900}},
       "0; weapon power has no verified percentage conversion"},
      {"neutral weapon-power stats",
       "[]",
       "{}",
       R"({"m_mapStartingStats":{"EWeaponPower":0,"EWeaponPowerScale":"1"}})",
       FieldValue::i32(0),
       {},
       "0"},
      {"weapon power scale",
       "[]",
       "{}",
       R"({"m_mapStartingStats":{"EWeaponPower":0,"EWeaponPowerScale":1.2},
           "m_mapScalingStats":{"EWeaponPower":{}}})",
       FieldValue::i32(0),
       {},
       "0; EWeaponPower has no verified weapon-damage percentage conversion; EWeaponPowerScale "
       "has no verified weapon-damage percentage conversion"},
      {"level-up needs the level",
       "[]",
       "{}",
       R"({"m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE":2}})",
       FieldValue::i32(0),
       {},
       "error: missing replay hero level"},
  };
  // Every row runs on fresh state, because run resets the catalogs and calls make itself.
  for (const Case& c : cases) {
    // Names the failing row in the gtest output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.changes, c.ability_definition, c.hero_definition, c.stacks, c.viewer),
              c.expected);
  }
}

// The total of 8 comes from the modifier's own change alone. Its weapon-power change of 0 is kept
// as an unsupported_weapon_power contribution rather than as a note.
TEST_F(WeaponDamage, OnlyTheModifiersOwnValues) {
  // The modifier's owning ability has a conditional weapon-damage value; it is not inherited.
  catalogs.value_type(1, "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE")
      .hero(R"({"record_key":"hero_w","hero_id":1})")
      .ability(R"({"record_key":"ab_w","ability_id":40,"definition_path":"a/w","stat_changes":[
          {"stat":"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE","value":50,"usage_flags":"ConditionallyApplied"}]})")
      .modifier(R"({"record_key":"mod_w","modifier_id":70,"ability_id":40,
          "definition_path":"a/w/modifiers/m","stat_changes":[
          {"stat":"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE","value":8},
          {"stat":"MODIFIER_VALUE_WEAPON_POWER","value":0}]})");
  // No replay ability is set up, so inputs.abilities stays empty and the ability's 50 could only
  // arrive through the modifier's owner.
  make();
  // subclass 70 and ability_subclass 40 match the modifier and ability ids in the catalog; serial
  // 3 names this instance.
  const auto active =
      entry().serial(3).subclass(70).ability_subclass(40).duration(8).applied(590).build();
  PlayerInputs inputs;
  inputs.hero = &hero(1);
  inputs.modifiers = {&active};
  EXPECT_EQ(shown(resolver->weapon_damage(inputs)), "8");
  std::vector<std::string> kinds;
  for (const Contribution& c : contributions) kinds.push_back(c.kind);
  // The order follows the modifier's stat_changes: the 8 first, then the weapon power.
  EXPECT_EQ(kinds, (std::vector<std::string>{"percent", "unsupported_weapon_power"}));
  // Here the unsupported weapon power is only a contribution, so no unmapped note appears. This
  // differs from the "weapon power" row, where a recorded viewer value leaves one.
  EXPECT_TRUE(resolver->unmapped_inputs.empty());
}

}  // namespace
}  // namespace vesk
