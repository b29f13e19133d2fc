// The hero-stat dispatcher: each stat's refusals and the worked cases of its rule.
#include "game/hero_stats/dispatcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/hero_stats/player_fixture.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

// Stat-viewer value types, one per catalog stat the cases feed.
const std::pair<std::uint32_t, const char*> kTypes[] = {
    {1, "MODIFIER_VALUE_STATUS_RESISTANCE"},
    {2, "MODIFIER_VALUE_BULLET_EVASION"},
    {3, "MODIFIER_VALUE_MOVEMENT_GROUND_DASH_INCREASE_PERCENT"},
    {4, "MODIFIER_VALUE_MOVEMENT_GROUND_DASH_REDUCTION_PERCENT"},
    {5, "MODIFIER_VALUE_RELOAD_SPEED"},
    {6, "MODIFIER_VALUE_ALL_DAMAGE_MULTIPLIER"},
    {7, "MODIFIER_VALUE_BASE_BULLET_SPEED_OVERRIDE"},
    {8, "MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST"},
};

// starting and weapon are spliced as bare members into the hero's starting stats and the weapon's
// primary info, so they carry no braces. hero_extra lands after the starting-stats object inside
// the hero definition and must therefore begin with a comma.
struct Case {
  const char* name;
  HeroStat stat;
  const char* starting;  // the hero's "m_mapStartingStats" members
  const char* weapon;    // the weapon's "m_mapWeaponInfos"."primary" members
  std::vector<std::pair<std::uint32_t, float>> viewer;  // (type, value)
  std::string expected;  // the value as the fixture shows it, or the error text
  const char* hero_extra = "";
};

// PlayerFixture supplies the catalogs, make() and the hero and ability lookups; the parameter
// supplies one Case.
class Dispatcher : public PlayerFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(Dispatcher, ComputesOrRefuses) {
  const Case& c = GetParam();
  catalogs
      .hero(std::string(R"({"record_key":"hero_a","hero_id":7,"definition":{)") +
            R"("m_mapLevelInfo":{"1":{"m_bUseStandardUpgrade":false}},"m_mapStartingStats":{)" +
            c.starting + "}" + c.hero_extra + "}}")
      .ability(std::string(R"({"record_key":"weapon_a","ability_id":50,"definition":)") +
               R"({"m_mapWeaponInfos":{"primary":{)" + c.weapon + "}}}}");
  // Registers each value type's name under its ID before the resolver is made.
  for (const auto& [id, name] : kTypes) catalogs.value_type(id, name);
  Resolver& r = make();
  PlayerInputs inputs;
  // Level 1 is the only level the hero's m_mapLevelInfo lists.
  inputs.hero = &hero(7);
  inputs.primary_weapon = &ability(50);
  inputs.level = 1.0;
  // All viewer values share source modifier 900; the cases vary only their type and value.
  for (const auto& [type, value] : c.viewer) {
    inputs.stat_viewer_values.push_back(
        StatViewerValue{.value_type = type, .value = value, .source_modifier_id = 900});
  }
  // The resolver is told its stat before compute_stat runs.
  r.stat = c.stat;
  // shown turns either a value or an error into the compared text, so numbers and refusals are
  // checked the same way.
  EXPECT_EQ(shown(compute_stat(c.stat, r, inputs)), c.expected) << c.name;
}

// Every base value the weapon stats need: clip 12, bullet speed 1000, reload 2 and falloff from
// 100 to 1000.
constexpr const char* kWeapon =
    R"("m_iClipSize":12,"m_flBulletSpeed":1000,"m_reloadDuration":2,)"
    R"("m_flDamageFalloffStartRange":100,"m_flDamageFalloffEndRange":1000)";

// Worked cases: falloff_end is 1000 units times 0.0254 = 25.4 metres. Debuff 30 then 50 compounds
// as 1 - 0.7 * 0.5 = 0.65, shown 65, and bullet resist 20 with 50 gives 1 - 0.8 * 0.5 = 0.6, shown
// 60. The dash covers 5 metres in 0.5 s, 10 per second, and -10 makes it 9. Reload 2 with a value
// of 25 shows 2.5. A numeric clip string passes but one with a leading blank is refused. A zero
// damage multiplier leaves melee at 50, while 0.5 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dispatcher,
    ::testing::Values(
        Case{"clip_size_number", HeroStat::clip_size, "", kWeapon, {}, "12"},
        Case{"clip_size_text", HeroStat::clip_size, "", R"("m_iClipSize":"12")", {}, "12"},
        Case{"clip_size_text_with_blank",
             HeroStat::clip_size,
             "",
             R"("m_iClipSize":" 12")",
             {},
             "weapon has no base clip size"},
        Case{"bullet_velocity_override",
             HeroStat::bullet_velocity,
             "",
             kWeapon,
             {{7, 5.0f}},
             "base bullet-speed overrides are not supported by bullet_velocity.v1"},
        Case{"reload_one_value", HeroStat::reload_time, "", kWeapon, {{5, 25.0f}}, "2.5"},
        Case{"reload_two_values",
             HeroStat::reload_time,
             "",
             kWeapon,
             {{5, 25.0f}, {5, -25.0f}},
             "combining reload-time adjustments is not supported by reload_time.v1"},
        Case{"reload_dynamic",
             HeroStat::reload_time,
             "",
             R"("m_bReloadUseActiveWeaponInfoDuration":true)",
             {},
             "dynamic weapon reload duration is not supported by reload_time.v1"},
        Case{"reload_hero_scaling",
             HeroStat::reload_time,
             "",
             kWeapon,
             {},
             "hero reload scaling is not supported by reload_time.v1",
             R"(,"m_mapScalingStats":{"EReloadSpeed":null})"},
        Case{"falloff_end_without_start",
             HeroStat::falloff_end,
             "",
             R"("m_flDamageFalloffEndRange":1000)",
             {},
             "weapon has no base falloff start"},
        Case{"falloff_end", HeroStat::falloff_end, "", kWeapon, {}, "25.399999999999999"},
        Case{"heavy_melee_without_light",
             HeroStat::heavy_melee_damage,
             R"("EHeavyMeleeDamage":100)",
             kWeapon,
             {},
             "hero has no base light melee damage"},
        Case{"melee_multiplier_zero",
             HeroStat::light_melee_damage,
             R"("ELightMeleeDamage":50)",
             kWeapon,
             {{6, 0.0f}},
             "50"},
        Case{"melee_multiplier_half",
             HeroStat::light_melee_damage,
             R"("ELightMeleeDamage":50)",
             kWeapon,
             {{6, 0.5f}},
             "MODIFIER_VALUE_ALL_DAMAGE_MULTIPLIER is not supported by melee damage v1"},
        Case{"evasion_one", HeroStat::bullet_evasion, "", kWeapon, {{2, 25.0f}}, "25"},
        Case{"evasion_two",
             HeroStat::bullet_evasion,
             "",
             kWeapon,
             {{2, 10.0f}, {2, 15.0f}},
             "combining bullet-evasion chances is not supported by bullet_evasion.v1"},
        Case{"debuff_30_then_50",
             HeroStat::debuff_resist,
             R"("EDebuffResist":30)",
             kWeapon,
             {{1, 50.0f}},
             "65"},
        Case{"debuff_start_120",
             HeroStat::debuff_resist,
             R"("EDebuffResist":120)",
             kWeapon,
             {},
             "invalid debuff resistance"},
        Case{"debuff_start_negative",
             HeroStat::debuff_resist,
             R"("EDebuffResist":-20)",
             kWeapon,
             {},
             "-20"},
        Case{"debuff_start_text",
             HeroStat::debuff_resist,
             R"("EDebuffResist":"x")",
             kWeapon,
             {},
             "invalid base EDebuffResist"},
        Case{"bullet_resist_compounds",
             HeroStat::bullet_resist,
             R"("EBulletArmorDamageReduction":20)",
             kWeapon,
             {{8, 50.0f}},
             "60"},
        Case{"bullet_resist_start_101",
             HeroStat::bullet_resist,
             R"("EBulletArmorDamageReduction":101)",
             kWeapon,
             {},
             "invalid resistance percentage"},
        Case{"dash_duration_zero",
             HeroStat::dash_duration,
             R"("EGroundDashDuration":0)",
             kWeapon,
             {},
             "invalid dash duration"},
        Case{"dash_two_percentages",
             HeroStat::dash_speed,
             R"("EGroundDashDuration":0.5,"EGroundDashDistanceInMeters":5)",
             kWeapon,
             {{3, 20.0f}, {4, -10.0f}},
             "combining dash-distance percentages is not supported by dash speed v1"},
        Case{"dash_reduction_only",
             HeroStat::dash_speed,
             R"("EGroundDashDuration":0.5,"EGroundDashDistanceInMeters":5)",
             kWeapon,
             {{4, -10.0f}},
             "9"},
        Case{"sprint_negative_base",
             HeroStat::sprint_speed,
             R"("ESprintSpeed":-1)",
             kWeapon,
             {},
             "invalid sprint-speed inputs"},
        Case{"stamina", HeroStat::stamina, R"("EStamina":3)", kWeapon, {}, "3"},
        Case{"lifesteal_no_starting_stats", HeroStat::bullet_lifesteal, "", kWeapon, {}, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The hero has only a stamina regen of 2 per second. The abilities differ in activation and in
// writing MeleeLifesteal as text or as a number. Modifier 30's state mask names the stamina-regen
// pause with irregular spacing.
class DispatcherWithOwnedInputs : public PlayerFixture {
 protected:
  DispatcherWithOwnedInputs() {
    catalogs
        .hero(R"({"record_key":"hero_a","hero_id":7,"definition":{
            "m_mapStartingStats":{"EStaminaRegenPerSecond":2}}})")
        .ability(R"({"record_key":"weapon_a","ability_id":50})")
        .ability(R"({"record_key":"passive_a","ability_id":10,"definition":{
            "m_eAbilityActivation":"CITADEL_ABILITY_ACTIVATION_PASSIVE",
            "m_mapAbilityProperties":{"MeleeLifesteal":{"m_strValue":"20"}}}})")
        .ability(R"({"record_key":"passive_b","ability_id":11,"definition":{
            "m_eAbilityActivation":"CITADEL_ABILITY_ACTIVATION_PASSIVE",
            "m_mapAbilityProperties":{"MeleeLifesteal":{"m_strValue":20}}}})")
        .ability(R"({"record_key":"active_c","ability_id":12,"definition":{
            "m_mapAbilityProperties":{"MeleeLifesteal":{"m_strValue":"15"}}}})")
        .modifier(R"({"record_key":"modifier_tired","modifier_id":30,"definition":{
            "m_nEnabledStateMask":"MODIFIER_STATE_STUNNED|  MODIFIER_STATE_STAMINA_REGEN_PAUSED "}})");
  }

  // Inputs for hero 7 with weapon 50 at level 1, plus the owned abilities by ID.
  PlayerInputs inputs(std::vector<std::uint32_t> abilities) {
    PlayerInputs in;
    in.hero = &hero(7);
    in.primary_weapon = &ability(50);
    in.level = 1.0;
    for (const std::uint32_t id : abilities) in.abilities.push_back(&ability(id));
    return in;
  }
};

TEST_F(DispatcherWithOwnedInputs, MeleeLifestealCompoundsOwnedPassives) {
  Resolver& r = make();
  PlayerInputs in = inputs({10, 11});
  // The two 20% passives compound rather than add: 1 - 0.8 * 0.8 = 0.36, shown 36, with the text
  // and numeric values counting alike.
  EXPECT_EQ(shown(compute_stat(HeroStat::melee_lifesteal, r, in)), "36");
  // Each passive's inclusion is recorded as an inferred activation.
  EXPECT_EQ(std::vector<std::string>(r.inferred_activation.begin(), r.inferred_activation.end()),
            (std::vector<std::string>{
                "MeleeLifesteal in passive_a -> owned passive ability (property rule)",
                "MeleeLifesteal in passive_b -> owned passive ability (property rule)"}));

  Resolver& active = make();
  in = inputs({12});
  // An ability without passive activation is left out and reported as an unmapped input.
  EXPECT_EQ(shown(compute_stat(HeroStat::melee_lifesteal, active, in)), "0");
  EXPECT_EQ(
      std::vector<std::string>(active.unmapped_inputs.begin(), active.unmapped_inputs.end()),
      std::vector<std::string>{"MeleeLifesteal in active_c has no passive activation binding"});

  Resolver& baseline = make(StatMode::baseline);
  in = inputs({12});
  // Baseline mode also gives 0 but reports nothing unmapped.
  EXPECT_EQ(shown(compute_stat(HeroStat::melee_lifesteal, baseline, in)), "0");
  EXPECT_TRUE(baseline.unmapped_inputs.empty());
}

TEST_F(DispatcherWithOwnedInputs, StaminaRecoveryPausedByAModifierState) {
  Resolver& r = make();
  PlayerInputs in = inputs({});
  // A regen of 2 per second gives 1 / 2 = 0.5.
  EXPECT_EQ(shown(compute_stat(HeroStat::stamina_cooldown, r, in)), "0.5");
  // Subclass 30 names modifier_tired, whose mask contains the stamina-regen pause despite the
  // spaces, so the stat becomes a refusal naming the modifier.
  const CModifierTableEntry tired = vesk::testing::entry().serial(1).subclass(30).build();
  in.modifiers = {&tired};
  EXPECT_EQ(shown(compute_stat(HeroStat::stamina_cooldown, r, in)),
            "stamina recovery is paused by modifier_tired");
  // An entry without a subclass cannot be named, and that is an error, not a skipped modifier.
  const CModifierTableEntry anonymous = vesk::testing::entry().serial(2).build();
  in.modifiers = {&anonymous};
  EXPECT_EQ(shown(compute_stat(HeroStat::stamina_cooldown, r, in)), "modifier has no ID");
}

}  // namespace
}  // namespace vesk
