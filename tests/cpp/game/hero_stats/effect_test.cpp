// Evaluating catalog values: base amounts, metres, match-time ranges, scale
// functions, source abilities, bought upgrades and corrupted item upgrades.
#include <gtest/gtest.h>

#include <sstream>

#include "game/hero_stats/player_fixture.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using vesk::testing::entry;

// Fixture with ability 10's three upgrade tiers, item 20's corrupted upgrade, two time-ranged
// powerups, scale-function class defaults, and controller 1 owning pawn 2 with bought upgrade
// state.
class Effect : public PlayerFixture {
 protected:
  // Ability 10's tier 2 holds the EAddToBase Damage bonus beside entries that each reach a
  // different failure: a type with no bonus, a text bonus, a metre bonus and one large enough to
  // overflow a sum. In the upgrade state, 5 is binary 101 shifted above bit 17, marking tiers 0
  // and 2.
  Effect() {
    catalogs
        .ability(R"({"record_key":"ability_gun","ability_id":10,"definition":{
            "m_vecAbilityUpgrades":[
              {"m_vecPropertyUpgrades":[{"m_strPropertyName":"Damage","m_strBonus":5}]},
              {"m_vecPropertyUpgrades":[{"m_strPropertyName":"Damage","m_strBonus":"5"}]},
              {"m_vecPropertyUpgrades":[{"m_strPropertyName":"Damage","m_strBonus":5,
                                         "m_eUpgradeType":"EAddToBase"},
                                        {"m_strPropertyName":"Odd","m_eUpgradeType":"EMultiply"},
                                        {"m_strPropertyName":"Bad","m_strBonus":"x"},
                                        {"m_strPropertyName":"Speed","m_strBonus":"1 m"},
                                        {"m_strPropertyName":"Huge","m_strBonus":1e308}]}]}})")
        .ability(R"({"record_key":"item_corrupt","ability_id":20,"definition":{
            "m_CorruptedItemInfo":{"m_Upgrade":{"m_vecPropertyUpgrades":[
              {"m_strPropertyName":"Damage"},{"m_strBonus":1}]}}}})")
        .modifier(R"({"record_key":"powerup","modifier_id":300,
            "definition":{"m_flTimeMin":10,"m_flTimeMax":"20"}})")
        .modifier(R"({"record_key":"powerup_flat","modifier_id":301,
            "definition":{"m_flTimeMin":10,"m_flTimeMax":10}})")
        .scaling_class_defaults(R"({
            "CScaleFunctionVData":{"defaults":{"m_flStatScale":1}},
            "scale_function_tech_damage":{"defaults":{"m_flStatScale":0}},
            "scale_function_single_stat":{"defaults":{"m_flStatScale":0.5}}})");
    // Tiers 0 and 2 of ability 10 bought; item 20 has its corrupted upgrade.
    replay.controller(1)
        .handle("m_hHeroPawn", 2)
        .structs(
            "m_PlayerDataGlobal.m_vecAbilityUpgradeState",
            {{{"m_ItemID", FieldValue::u32(10)}, {"m_nUpgradeInfo", FieldValue::u32(5u << 17)}},
             {{"m_ItemID", FieldValue::u32(20)},
              {"m_nUpgradeInfo", FieldValue::u32(0x40u << 17)}}});
  }

  // Finds a catalog record by key; a missing key records a test failure and returns the first
  // record so the test can go on.
  const Record& modifier_record(std::string_view key) const {
    for (const Record& r : catalog.records) {
      if (r.record_key == key) return r;
    }
    ADD_FAILURE() << key;
    return catalog.records.front();
  }
};

TEST_F(Effect, BaseAmounts) {
  struct Case {
    const char* name;
    const char* value;
    std::optional<float> applied_minute;  // entry applied at this match minute
    std::string expected;
  };
  // The expected 7 metres, taken through units and back with the same factor.
  const std::string speed_metres = shown(7 / 0.0254 * 0.0254);
  // Units convert at 0.0254 metres each, so 100 gives 2.54. powerup spans 10 to 20, so minute 5
  // clamps to 0, minute 15 lies halfway and gives 15 of 30, and minute 40 clamps to 30.
  const Case cases[] = {
      {"number", R"({"value":12})", std::nullopt, "12"},
      {"decimal text", R"({"value":"12.5"})", std::nullopt, "12.5"},
      {"infinity text is no number", R"({"value":"inf"})", std::nullopt,
       "unresolved stat value in powerup"},
      {"speed stat in units", R"({"stat":"MODIFIER_VALUE_MOVEMENT_SPEED_MAX","value":100})",
       std::nullopt, "2.54"},
      {"speed stat in metres", R"({"stat":"MODIFIER_VALUE_SPRINT_SPEED_BONUS","raw_value":"7 m"})",
       std::nullopt, speed_metres},
      {"metres only for speed stats", R"({"stat":"MODIFIER_VALUE_X","raw_value":"7 m"})",
       std::nullopt, "unresolved stat value in powerup"},
      {"range before it starts", R"({"value_min":0,"value_max":30})", 5.0f, "0"},
      {"range halfway", R"({"value_min":0,"value_max":30})", 15.0f, "15"},
      {"range after it ends", R"({"value_min":0,"value_max":30})", 40.0f, "30"},
      {"range without an entry", R"({"value_min":0,"value_max":30})", std::nullopt,
       "powerup application time is missing"},
      {"range bound not a number", R"({"value_min":0,"value_max":"x"})", 15.0f,
       "unresolved stat value in powerup"},
      {"source ability without entry", R"({"value":1,"source_ability_id":7})", std::nullopt,
       "cannot resolve registered property's source ability"},
      {"source ability matching the entry", R"({"value":1,"source_ability_id":7})", 1.0f, "1"},
      {"source ability given as a float", R"({"value":1,"source_ability_id":8.0})", 1.0f, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    std::optional<proto::CModifierTableEntry> e;
    if (c.applied_minute) {
      // Entries are applied at 60 s plus the given minute, the offset at which minute 15 lands
      // halfway through the 10 to 20 range.
      e = entry().ability_subclass(7).applied(60.0f + *c.applied_minute * 60.0f).build();
    }
    // Passes the entry only when the case has one; ranged values and source abilities fail without
    // it.
    EXPECT_EQ(shown(resolver->effect(json(c.value), modifier_record("powerup"), e ? &*e : nullptr)),
              c.expected);
  }
  // An entry for ability 8 does not match source ability 7.
  const auto e = entry().ability_subclass(8).applied(100.0f).build();
  EXPECT_EQ(shown(resolver->effect(json(R"({"value":1,"source_ability_id":7})"),
                                   modifier_record("powerup"), &e)),
            "cannot resolve registered property's source ability");
  // powerup_flat's range has zero width, 10 to 10, and is refused.
  EXPECT_EQ(shown(resolver->effect(json(R"({"value_min":0,"value_max":30})"),
                                   modifier_record("powerup_flat"), &e)),
            "invalid powerup time range");
  // With a rules proxy at entity 5 and the resolver rebuilt, the range fails for want of a match
  // start.
  replay.rules_proxy(5);
  make();
  EXPECT_EQ(shown(resolver->effect(json(R"({"value_min":0,"value_max":30})"),
                                   modifier_record("powerup"), &e)),
            "match start time is missing");
}

TEST_F(Effect, ScaleFunctions) {
  struct Case {
    const char* name;
    const char* value;
    std::string expected;
  };
  // A coefficient of zero, here from the class defaults, leaves the value as it is, as does a
  // disabled or empty function. Any other coefficient is refused, except bullet lifesteal scaled
  // by healing output. The message shows null where no path or stat is given.
  const Case cases[] = {
      {"disabled", R"({"value":3,"scaling":{"$value":{"_class":"x","m_bFunctionDisabled":true}}})",
       "3"},
      {"disabled flag not a bool",
       R"({"value":3,"scaling":{"$value":{"_class":"x","m_bFunctionDisabled":1}}})",
       "invalid scaling disabled flag"},
      {"empty function", R"({"value":3,"scaling":{"$value":{}}})", "3"},
      {"tech damage, zero by class default",
       R"({"value":3,"scaling":{"$value":{"_class":"scale_function_tech_damage"}}})", "3"},
      {"single stat, 0.5 by class default",
       R"({"value":3,"definition_path":"a/b","scaling":{"$value":{
           "_class":"scale_function_single_stat","m_eSpecificStatScaleType":"ETechPower"}}})",
       R"(unsupported property scaling at "a/b" (class=scale_function_single_stat, stat="ETechPower", coefficient=0.5))"},
      {"healing lifesteal passes",
       R"({"stat":"MODIFIER_VALUE_BULLET_LIFESTEAL","value":3,"scaling":{"$value":{
           "_class":"scale_function_single_stat","m_eSpecificStatScaleType":"EHealingOutput"}}})",
       "3"},
      {"other class, base default", R"({"value":3,"scaling":{"$value":{"_class":"other"}}})",
       "unsupported property scaling at null (class=other, stat=null, coefficient=1)"},
  };
  // One resolver serves every case, since none of them changes the replay.
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(resolver->effect(json(c.value), ability(10), nullptr)), c.expected);
  }
}

TEST_F(Effect, BoughtUpgradesAddToTheAmount) {
  struct Case {
    const char* name;
    const char* value;
    std::string expected;
  };
  // Damage is 1 plus tier 0's 5 plus tier 2's 5, which is 11, because tier 1 is not bought. The
  // speed bonus adds 1 metre, 1 / 0.0254 units, before converting. Huge's 1e308 added to 1e308
  // overflows to infinity.
  const Case cases[] = {
      // Tiers 0 and 2 of three that each add 5.
      {"tiers 0 and 2", R"({"value":1,"property_name":"Damage"})", "11"},
      {"other property", R"({"value":1,"property_name":"Range"})", "1"},
      {"unsupported type", R"({"value":1,"property_name":"Odd","definition_path":"p"})",
       R"(unsupported ability upgrade type at "p")"},
      {"bonus not a number", R"({"value":1,"property_name":"Bad"})",
       "unsupported ability upgrade expression"},
      {"speed bonus in metres",
       R"({"stat":"MODIFIER_VALUE_MOVEMENT_SPEED_MAX","value":100,"property_name":"Speed"})",
       shown((100 + 1 / 0.0254) * 0.0254)},
      {"sum not finite", R"({"value":1e308,"property_name":"Huge"})",
       "nonfinite stat contribution"},
  };
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(resolver->effect(json(c.value), ability(10), nullptr)), c.expected);
  }
}

TEST_F(Effect, UpgradesOfTheCaster) {
  // Another player (controller 8, pawn 9) bought tier 1 only.
  replay.controller(8)
      .handle("m_hHeroPawn", 9)
      .structs(
          "m_PlayerDataGlobal.m_vecAbilityUpgradeState",
          {{{"m_ItemID", FieldValue::u32(10)}, {"m_nUpgradeInfo", FieldValue::u32(2u << 17)}}});
  replay.pawn(9);
  replay.pawn(11);  // nobody's pawn
  make();
  // Entity 1 is controller 1, whose pawn is 2.
  const tarvel::Entity& me = *state.entities.find(1);
  struct Case {
    const char* name;
    proto::CModifierTableEntry entry;
    std::string expected;
  };
  // upgrades returns the bits shifted down: 5 for mine (tiers 0 and 2) and 2 for controller 8's
  // tier 1. A caster that is not live falls back to mine, but a live pawn that no controller owns
  // is an error.
  const Case cases[] = {
      {"no caster", entry().build(), "5"},
      {"cast by me", entry().caster(vesk_test::entity_handle(2)).build(), "5"},
      {"cast by the other player", entry().caster(vesk_test::entity_handle(9)).build(), "2"},
      {"caster not live", entry().caster(vesk_test::entity_handle(13)).build(), "5"},
      {"caster without controller", entry().caster(vesk_test::entity_handle(11)).build(),
       "cannot resolve modifier caster upgrades"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bits = resolver->upgrades(me, &c.entry, 10);
    EXPECT_EQ(bits ? std::to_string(*bits) : bits.error().to_string(), c.expected);
  }
  // A counter of the modifier's stacks whose property is upgraded needs a live caster.
  const auto no_caster = entry().stack(2).build();
  EXPECT_EQ(
      shown(resolver->effect(
          json(R"({"value":1,"property_name":"Damage","runtime_count":{"source":"modifier"}})"),
          ability(10), &no_caster)),
      "cannot resolve modifier counter caster upgrades");
}

TEST_F(Effect, UpgradeStateIsCheckedWhole) {
  const std::string states = "m_PlayerDataGlobal.m_vecAbilityUpgradeState";
  // Element 0 has an ID but no upgrade info; element 1's ID is a float.
  replay.controller(1).structs(
      states, {{{"m_ItemID", FieldValue::u32(10)}}, {{"m_ItemID", FieldValue::f32(2.5f)}}});
  make();
  const tarvel::Entity& me = *state.entities.find(1);
  // Every element is read when no ability is asked for; the first match ends the walk.
  EXPECT_EQ(outcome(resolver->upgrades(me, nullptr, std::nullopt)),
            "invalid ID in " + states + ".1.m_ItemID");
  // Asking for ability 10 stops at element 0, so element 1's bad ID is never read.
  EXPECT_EQ(outcome(resolver->upgrades(me, nullptr, 10)),
            "missing replay field " + states + ".0.m_nUpgradeInfo");
  // Setting the state to a plain 257 gives a length the reader refuses.
  replay.controller(1).set(states, FieldValue::u32(257));
  make();
  EXPECT_EQ(outcome(resolver->upgrades(*state.entities.find(1), nullptr, 10)),
            "invalid vector length for " + states);
  // After controller 1 is declared again and the resolver rebuilt, the vector itself is reported
  // missing.
  replay.controller(1);
  make();
  EXPECT_EQ(outcome(resolver->upgrades(*state.entities.find(1), nullptr, 10)),
            "missing replay field " + states);
}

TEST_F(Effect, CorruptedItemUpgradeNote) {
  make();
  // Turns the result into text: the error, the note, or none when there is no note.
  const auto note = [&](const char* value, std::optional<std::uint32_t> owner) {
    auto r = resolver->corruption_diagnostic(json(value), owner, nullptr);
    return r ? r->value_or("none") : r.error().to_string();
  };
  // Owner 20 has its corrupted bit, 0x40 shifted above bit 17, set.
  EXPECT_EQ(note(R"({"property_name":"Damage"})", 20),
            "Damage in item_corrupt has a corrupted upgrade that is not included; its exact "
            "value is not resolved");
  // An element without a property name matches a value without one.
  EXPECT_EQ(note(R"({})", 20),
            "property in item_corrupt has a corrupted upgrade that is not included; its exact "
            "value is not resolved");
  // Range is not in the corrupted list, so there is no note.
  EXPECT_EQ(note(R"({"property_name":"Range"})", 20), "none");
  EXPECT_EQ(note(R"({"property_name":"Damage"})", 10), "none");  // no corrupted upgrade list
  // Neither an owner nor an entry names an item, so there is no note.
  EXPECT_EQ(note(R"({"property_name":"Damage"})", std::nullopt), "none");
  // Without an owner, the entry's ability subclass 20 supplies the item.
  const auto by_entry = entry().ability_subclass(20).build();
  auto r = resolver->corruption_diagnostic(json(R"({"property_name":"Damage"})"), std::nullopt,
                                           &by_entry);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->has_value());
  // Bit clear: no note; no upgrade state at all: the read fails.
  replay.controller(1)
      .handle("m_hHeroPawn", 2)
      .structs(
          "m_PlayerDataGlobal.m_vecAbilityUpgradeState",
          {{{"m_ItemID", FieldValue::u32(20)}, {"m_nUpgradeInfo", FieldValue::u32(0x3Fu << 17)}}});
  // 0x3F sets the six lower bits but not the 0x40 one, so there is no note.
  make();
  EXPECT_EQ(note(R"({"property_name":"Damage"})", 20), "none");
  // Without the upgrade state the read fails rather than giving no note.
  replay.controller(1).handle("m_hHeroPawn", 2);
  make();
  EXPECT_EQ(note(R"({"property_name":"Damage"})", 20),
            "missing replay field m_PlayerDataGlobal.m_vecAbilityUpgradeState");
}

}  // namespace
}  // namespace vesk
