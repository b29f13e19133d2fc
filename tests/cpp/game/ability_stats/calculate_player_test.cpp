// One player's ability-stat rows from a given effect list: the percentage
// combine, which effects reach which target (scopes, states, replacements,
// charges), item targets and the rows of a player whose inputs are missing.
#include "game/ability_stats/calculate_player.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "game/ability_stats/ability_rows.hpp"
#include "game/hero_stats/player_fixture.hpp"

namespace vesk {
namespace {

// Used to check that a NaN input is rejected rather than carried into the combined value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fixture catalog has hero 7, whose signature slots bind abilities 10, 11 (slot 4) and 12,
// plus a slot naming a record the catalog lacks, and an item in a weapon slot. Ability 10 carries
// a plain cooldown change and 11 an ultimate one. Ability 12 has a catalog charge count, and items
// 20 and 21 differ in that 21 disables its cooldown scale function and has an empty display name.
class AbilityRows : public PlayerFixture {
 protected:
  AbilityRows() {
    catalogs
        .hero(R"({"record_key":"hero_seven","hero_id":7,"definition":{"m_mapBoundAbilities":{
            "ESlot_Signature_1":"ability_one","ESlot_Signature_4":"ability_ult",
            "ESlot_Signature_2":"ability_charged","ESlot_Weapon_Primary":"item_a",
            "ESlot_Signature_3":"not_in_catalog"}}})")
        .ability(R"({"record_key":"ability_one","ability_id":10,"ability_name":"ability_one",
            "display_name":"One","stat_changes":[{
              "stat":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE","property_name":"Haste",
              "value":10,"usage_flags":"IntrinsicallyProvidedInAbility"}]})")
        .ability(R"({"record_key":"ability_ult","ability_id":11,"ability_name":"ability_ult",
            "stat_changes":[{
              "stat":"MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE",
              "property_name":"Focus","value":20,"usage_flags":"IntrinsicallyProvidedInAbility"}]})")
        .ability(R"({"record_key":"ability_charged","ability_id":12,
            "ability_name":"ability_charged","definition":{"m_mapAbilityProperties":{
              "AbilityCharges":{"m_strValue":"2"}}}})")
        .ability(R"({"record_key":"item_a","ability_id":20,"ability_name":"item_a",
            "definition":{"m_eAbilityType":"EAbilityType_Item"}})")
        .ability(R"({"record_key":"item_off","ability_id":21,"display_name":"",
            "definition":{"m_eAbilityType":"EAbilityType_Item","m_mapAbilityProperties":{
              "AbilityCooldown":{"m_subclassScaleFunction":{"$value":{
                "m_bFunctionDisabled":true}}}}}})");
    // By default only cooldown_reduction rows are asked for; tests widen query.stats when they
    // need more rows per target.
    query.stats = {AbilityStat::cooldown_reduction};
    // Non-strict, so a calculation error lands in the row as an unresolved status and diagnostic
    // instead of failing the call; tests switch it on to see the failure itself.
    query.strict = false;
  }

  // Defaults to a global, active cooldown_reduction effect, the case that always counts toward a
  // non-item target.
  static Effect effect(std::optional<double> value, Scope scope = Scope::global,
                       EffectState state = EffectState::active, std::string source = "src") {
    Effect e;
    e.stat = AbilityStat::cooldown_reduction;
    e.value = value;
    e.source = std::move(source);
    e.definition_path = "path";
    e.scope = scope;
    e.state = state;
    return e;
  }

  // The item flag comes from the catalog record through is_item, while the ultimate flag is
  // whatever the caller passes.
  AbilityTarget target(std::uint32_t id, bool ultimate = false) const {
    const Record& r = ability(id);
    return AbilityTarget{.record = &r, .ultimate = ultimate, .item = is_item(r)};
  }

  // The rows of one target as "id stat value status | diagnostic"; "error: {text}"
  // when the call fails.
  std::vector<std::string> rows(const AbilityTarget& t, PlayerEffects effects,
                                const std::set<std::string, std::less<>>& notes = {}) {
    // Cleared first because target_rows appends to result; without this, rows and contributions
    // from the previous call would pile up.
    result = {};
    const auto done = target_rows(*resolver, t, effects, notes, query, result);
    // A failed call yields one string, so an error and a list of rows compare as the same type.
    if (!done) return {"error: " + done.error().to_string()};
    return shown_rows();
  }

  std::vector<std::string> shown_rows() const {
    std::vector<std::string> out;
    for (const AbilityStatRow& row : result.rows) {
      // "none" stands for an absent value. Otherwise %.17g prints enough digits to show any
      // rounding, so an expected "28" means the double is exactly 28.
      char value[32] = "none";
      if (row.value) std::snprintf(value, sizeof value, "%.17g", *row.value);
      out.push_back(std::to_string(row.ability_id) + " " + std::string(row.stat.name()) + " " +
                    value + " " + std::string(row.status) + " | " + row.diagnostic.value_or("-"));
    }
    return out;
  }

  // "ability included" per contribution.
  std::vector<std::string> weighed() const {
    std::vector<std::string> out;
    for (const AbilityContribution& c : result.contributions) {
      out.push_back(std::to_string(c.ability_id) + (c.included ? " included" : " excluded"));
    }
    return out;
  }

  // The context that row errors for ability 10 carry in this fixture. The stat name and a colon
  // follow it, then the reason.
  static constexpr const char* kPrefix = "tick 100 player 76561198000000001 ability 10 ";

  AbilityStatQuery query;
  AbilityStatResult result;
};

// Percentages combine as 1 - (1-a)(1-b). For example, 10 and 20 give 1 - 0.9*0.8 = 0.28, so 28; 50
// and 50 give 75. A full 100 pins the result at 100 whatever follows. A negative value raises the
// product: 10 and -20 give 1 - 0.9*1.2 = -0.08, so -8. No effects give 0.
TEST_F(AbilityRows, PercentagesCompoundInOrder) {
  make();
  const std::string error = std::string(kPrefix) + "cooldown_reduction: ";
  struct Case {
    const char* name;
    std::vector<double> values;
    std::string row;
  };
  // Above 100 or NaN is invalid. Two -1e308 values make the factors about 1e306 each, so their
  // product is infinite and is reported as overflow rather than as invalid.
  const Case cases[] = {
      {"nothing", {}, "10 cooldown_reduction 0 calculated | -"},
      {"ten_and_twenty", {10, 20}, "10 cooldown_reduction 28 calculated | -"},
      {"halves", {50, 50}, "10 cooldown_reduction 75 calculated | -"},
      {"full_then_more", {100, 30}, "10 cooldown_reduction 100 calculated | -"},
      {"penalty", {10, -20}, "10 cooldown_reduction -8 calculated | -"},
      {"above_full",
       {100.5},
       "10 cooldown_reduction none unresolved | " + error + "invalid ability percentage"},
      {"not_a_number",
       {10, kNaN},
       "10 cooldown_reduction none unresolved | " + error + "invalid ability percentage"},
      {"overflow",
       {-1e308, -1e308},
       "10 cooldown_reduction none unresolved | " + error + "ability percentage overflow"},
  };
  for (const Case& c : cases) {
    std::vector<Effect> list;
    for (const double v : c.values) list.push_back(effect(v));
    EXPECT_EQ(rows(target(10), list), std::vector<std::string>{c.row}) << c.name;
  }
  // With strict on, the same invalid percentage fails the whole call with the text the non-strict
  // row would have carried.
  query.strict = true;
  EXPECT_EQ(rows(target(10), std::vector<Effect>{effect(10), effect(100.5)}),
            std::vector<std::string>{"error: " + error + "invalid ability percentage"});
}

// For the ultimate target 10, the ultimate effect (20) and the effect imbued into 10 (5) count: 1
// - 0.8*0.95 = 24. The effect imbued into 11 and the one that replaced 10 are not weighed at all,
// nor is the duration effect. The ready next-cast, inactive and ready global effects are weighed
// but excluded.
TEST_F(AbilityRows, ScopesAndStatesDecideWhatCounts) {
  make();
  query.explain = true;
  Effect imbued = effect(5, Scope::imbued);
  imbued.imbued_abilities = {10};
  Effect imbued_elsewhere = effect(7, Scope::imbued);
  imbued_elsewhere.imbued_abilities = {11};
  Effect replaced = effect(9);
  replaced.replaced_abilities = {10, 12};
  Effect next = effect(30, Scope::next_cast, EffectState::ready, "surge");
  next.diagnostic = "inferred next-cast window";
  Effect quiet = effect(40, Scope::global, EffectState::inactive, "quiet");
  quiet.diagnostic = "not active now";
  Effect ready = effect(40, Scope::global, EffectState::ready, "ready");
  Effect other_stat = effect(60);
  other_stat.stat = AbilityStat::duration_bonus;
  const std::vector<Effect> list = {effect(20, Scope::ultimate),
                                    imbued,
                                    imbued_elsewhere,
                                    replaced,
                                    next,
                                    quiet,
                                    ready,
                                    other_stat};

  // Ultimate: 20 then 5. Not ultimate: 5 alone; the ultimate effect is not even weighed.
  EXPECT_EQ(rows(target(10, true), list),
            std::vector<std::string>{"10 cooldown_reduction 24 partial | "
                                     "surge: inferred next-cast window"});
  // Five contributions: the two included ones, then next, quiet and ready excluded. Only the
  // next-cast effect's diagnostic reaches the row and makes it partial; the inactive effect's
  // diagnostic does not.
  EXPECT_EQ(weighed(), (std::vector<std::string>{"10 included", "10 included", "10 excluded",
                                                 "10 excluded", "10 excluded"}));
  // The excluded next-cast contribution still records its value and scope.
  EXPECT_EQ(result.contributions[2].value, 30.0);
  EXPECT_EQ(result.contributions[2].scope, Scope::next_cast);

  EXPECT_EQ(rows(target(10), list), std::vector<std::string>{"10 cooldown_reduction 5 partial | "
                                                             "surge: inferred next-cast window"});
  // Not ultimate: the ultimate-scoped effect drops out of the contributions, leaving 4.
  EXPECT_EQ(weighed().size(), 4u);

  // Without explain nothing is written but the rows.
  query.explain = false;
  rows(target(10), list);
  EXPECT_TRUE(result.contributions.empty());
}

// An unresolved effect with a value is left out of the sum: 20 alone makes the row partial. A
// failed effect voids the row's value and appends its diagnostic as the row error. In every case
// the diagnostics run effect diagnostic, "source: unresolved contribution", then the player notes,
// then any prefixed error.
TEST_F(AbilityRows, UnsettledEffectsMakeNotesOrRowErrors) {
  make();
  Effect unresolved = effect(10, Scope::global, EffectState::unresolved, "mod_b");
  unresolved.diagnostic = "modifier stack semantics are not defined";
  Effect failed = effect(std::nullopt, Scope::global, EffectState::unresolved, "mod_c");
  failed.failed = true;
  failed.diagnostic = "cannot determine modifier expiry";
  const std::string prefix = std::string(kPrefix) + "cooldown_reduction: ";
  struct Case {
    const char* name;
    std::vector<Effect> effects;
    std::string row;
  };
  // An unknown scope cannot be placed on any target, so the row is unresolved with "unsupported
  // catalog apply filter"; the effect adds no diagnostic of its own.
  const Case cases[] = {
      {"unresolved_not_counted",
       {effect(20), unresolved},
       "10 cooldown_reduction 20 partial | mod_b: modifier stack semantics are not defined; "
       "mod_b: unresolved contribution; player note"},
      {"failed_effect",
       {failed, effect(20)},
       "10 cooldown_reduction none unresolved | mod_c: cannot determine modifier expiry; "
       "mod_c: unresolved contribution; player note; " +
           prefix + "cannot determine modifier expiry"},
      {"unknown_scope",
       {effect(20, Scope::unknown)},
       "10 cooldown_reduction none unresolved | player note; " + prefix +
           "unsupported catalog apply filter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows(target(10), c.effects, {"player note"}), std::vector<std::string>{c.row})
        << c.name;
  }
  // A failed effect list: every applicable row carries its error.
  query.stats = {AbilityStat::cooldown_reduction, AbilityStat::item_cooldown_reduction};
  // When the effect list itself failed, the applicable cooldown row carries that error.
  // item_cooldown_reduction does not apply to a non-item ability, so that row is not_applicable
  // with no error.
  EXPECT_EQ(rows(target(10), std::unexpected(invalid("missing dynamic ability source 5"))),
            (std::vector<std::string>{"10 cooldown_reduction none unresolved | " + prefix +
                                          "missing dynamic ability source 5",
                                      "10 item_cooldown_reduction none not_applicable | -"}));
}

// For items, cooldown_reduction is not_applicable and item_cooldown_reduction takes the item
// effects (15). Item 21, whose cooldown scale function is disabled, gets not_applicable for it
// too. radius_bonus applies to both, giving 0 with no radius effects.
TEST_F(AbilityRows, ItemsAndTheirCooldownStats) {
  make();
  query.stats = {AbilityStat::cooldown_reduction, AbilityStat::item_cooldown_reduction,
                 AbilityStat::radius_bonus};
  Effect item_cdr = effect(15);
  item_cdr.stat = AbilityStat::item_cooldown_reduction;
  const std::vector<Effect> list = {effect(10), item_cdr};
  EXPECT_EQ(rows(target(20), list),
            (std::vector<std::string>{"20 cooldown_reduction none not_applicable | -",
                                      "20 item_cooldown_reduction 15 calculated | -",
                                      "20 radius_bonus 0 calculated | -"}));
  EXPECT_EQ(rows(target(21), list),
            (std::vector<std::string>{"21 cooldown_reduction none not_applicable | -",
                                      "21 item_cooldown_reduction none not_applicable | -",
                                      "21 radius_bonus 0 calculated | -"}));
  EXPECT_EQ(rows(target(10), list)[1], "10 item_cooldown_reduction none not_applicable | -");
  // The row name prefers the catalog display_name over ability_name: "One" for ability 10.
  EXPECT_EQ(result.rows[0].ability_name, "One");
  rows(target(21), list);
  EXPECT_EQ(result.rows[0].ability_name, "");  // an empty display name still wins
}

TEST_F(AbilityRows, TargetsAreSignatureAbilitiesOrTheListedOnes) {
  make();
  // Only abilities bound to signature slots that the catalog knows are kept, mapped to whether
  // they are the ultimate. Slot 4 makes 11 true, the unknown record is dropped, and the
  // weapon-slot item is skipped.
  const auto signatures = signature_bindings(catalog, &hero(7));
  EXPECT_EQ(signatures, (std::map<std::uint32_t, bool>{{10, false}, {11, true}, {12, false}}));
  // Item 20 is owned without being bought; item 21 was bought twice.
  PlayerInputs inputs;
  for (const std::uint32_t id : {20u, 12u, 11u, 10u}) inputs.abilities.push_back(&ability(id));
  inputs.items = {&ability(21), &ability(21)};
  const auto shown = [&] {
    std::vector<std::string> out;
    for (const AbilityTarget& t : targets(inputs, signatures, query)) {
      out.push_back(std::to_string(*t.record->ability_id) + (t.ultimate ? " ult" : "") +
                    (t.item ? " item" : ""));
    }
    return out;
  };
  // By default the targets are the owned signature abilities in id order, whatever the input
  // order; owned item 20 is left out.
  EXPECT_EQ(shown(), (std::vector<std::string>{"10", "11 ult", "12"}));
  query.include_items = true;
  // include_items adds owned and bought items, and 21, bought twice, appears once.
  EXPECT_EQ(shown(), (std::vector<std::string>{"10", "11 ult", "12", "20 item", "21 item"}));
  query.abilities = std::vector<std::uint32_t>{21, 11, 99, 21};
  // A listed set keeps only targets the player has, in id order and once each: 99 is not owned and
  // dropped, and the duplicate 21 collapses.
  EXPECT_EQ(shown(), (std::vector<std::string>{"11 ult", "21 item"}));
  query.abilities = std::vector<std::uint32_t>{};
  // An empty list means no targets at all, unlike an absent list, which means the defaults.
  EXPECT_EQ(shown(), std::vector<std::string>{});
}

// A charged effect counts only when the target can hold charges. From the entity: max charges 0
// gives 0, and 3 gives 25. With no entity value the catalog count "2" lets it count. Baseline mode
// reads the catalog even over an entity's 0. Ability 10 has neither, so its row is unresolved.
TEST_F(AbilityRows, ChargedEffectsNeedCharges) {
  // Ability 12 is owned as the entity in slot 3; ability 10 has no entity.
  replay.pawn(2).vector("m_CCitadelAbilityComponent.m_vecAbilities", {vesk_test::handle_value(3)});
  const auto charged = std::vector<Effect>{effect(25, Scope::charged)};
  const std::string unresolved = "10 cooldown_reduction none unresolved | " + std::string(kPrefix) +
                                 "cooldown_reduction: unresolved stat value in ability_one";
  struct Case {
    const char* name;
    std::optional<std::int32_t> most;  // the entity's m_iMaxAbilityCharges
    StatMode mode;
    std::uint32_t target;
    std::string row;
  };
  const Case cases[] = {
      {"entity_has_none", 0, StatMode::current, 12, "12 cooldown_reduction 0 calculated | -"},
      {"entity_has_some", 3, StatMode::current, 12, "12 cooldown_reduction 25 calculated | -"},
      {"entity_silent_catalog_has", std::nullopt, StatMode::current, 12,
       "12 cooldown_reduction 25 calculated | -"},
      {"baseline_reads_catalog", 0, StatMode::baseline, 12,
       "12 cooldown_reduction 25 calculated | -"},
      {"no_entity_no_catalog_value", std::nullopt, StatMode::current, 10, unresolved},
  };
  for (const Case& c : cases) {
    auto& entity = replay.ability(3, 12);
    // When most is empty the field is never set, which gives the entity-silent cases.
    if (c.most) entity.set("m_iMaxAbilityCharges", FieldValue::i32(*c.most));
    // The resolver is rebuilt per case so the mode and any new entity field take effect.
    make(c.mode);
    query.mode = c.mode;
    EXPECT_EQ(rows(target(c.target), charged), std::vector<std::string>{c.row}) << c.name;
  }
}

// With the player's inputs unreadable, every default target (signature abilities 10, 11, 12) gets
// a row for each asked stat, unresolved with the bare error as diagnostic and without the
// per-ability prefix.
TEST_F(AbilityRows, FallbackRowsWhenInputsAreMissing) {
  Resolver& r = make();
  query.stats = {AbilityStat::cooldown_reduction, AbilityStat::range_bonus};
  const CalculationError missing = invalid("player has no current pawn");
  ASSERT_TRUE(fallback_rows(r, missing, query, result));
  const std::string note = " unresolved | player has no current pawn";
  EXPECT_EQ(shown_rows(), (std::vector<std::string>{
                              "10 cooldown_reduction none" + note, "10 range_bonus none" + note,
                              "11 cooldown_reduction none" + note, "11 range_bonus none" + note,
                              "12 cooldown_reduction none" + note, "12 range_bonus none" + note}));

  // A listed ability gets its rows whether owned or not, in id order and once.
  result = {};
  // Listed ids get rows even when unowned, absent from the catalog or items with include_items
  // off: 20 and 99, sorted and deduplicated, times two stats gives 4 rows.
  query.abilities = std::vector<std::uint32_t>{99, 20, 99};
  ASSERT_TRUE(fallback_rows(r, missing, query, result));
  EXPECT_EQ(shown_rows().size(), 4u);
  EXPECT_EQ(result.rows[0].ability_id, 20u);
  // Item 20 has no display_name, so its ability_name is the catalog's ability_name.
  EXPECT_EQ(result.rows[0].ability_name, "item_a");
  EXPECT_EQ(result.rows[2].ability_id, 99u);
  EXPECT_EQ(result.rows[2].ability_name, std::nullopt);
  // An id missing from the catalog still gets the player's steam_id.
  EXPECT_EQ(result.rows[2].steam_id, 76561198000000001ull);

  r.hero_id = 8;
  // With a hero id the catalog lacks, fallback_rows itself fails instead of writing rows.
  EXPECT_EQ(outcome(fallback_rows(r, missing, query, result)), "missing hero 8");
}

// The whole player: inputs read from the replay, targets, effects and rows.
TEST_F(AbilityRows, PlayerFromTheReplay) {
  // Abilities 10 and 11 owned (12 is a signature ability the pawn lacks); item 21 bought.
  const auto player = [&](bool with_pawn, bool with_imbuements) {
    // The controller owns hero 7 with item 21 bought and empty upgrade, stat-viewer and
    // dynamic-value lists. The pawn holds abilities 10, 11 and 21 in entities 3, 4 and 6.
    auto& controller = replay.controller(1)
                           .set("m_steamID", FieldValue::u64(76561198000000001ull))
                           .set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(7))
                           .vector("m_PlayerDataGlobal.m_vecUpgrades", {FieldValue::u32(21)})
                           .structs("m_PlayerDataGlobal.m_vecAbilityUpgradeState", {})
                           .structs("m_PlayerDataGlobal.m_vecStatViewerModifierValues", {})
                           .structs("m_PlayerDataGlobal.m_vecDynamicAbilityValues", {});
    if (with_pawn) controller.handle("m_hHeroPawn", 2);
    // Leaving out m_vecImbuements lets the last case check that a missing imbuement field is
    // fatal.
    if (with_imbuements) controller.structs("m_PlayerDataGlobal.m_vecImbuements", {});
    replay.pawn(2).vector(
        "m_CCitadelAbilityComponent.m_vecAbilities",
        {vesk_test::handle_value(3), vesk_test::handle_value(4), vesk_test::handle_value(6)});
    replay.ability(3, 10);
    replay.ability(4, 11);
    replay.ability(6, 21);
    make();
  };
  const auto calculate = [&] {
    result = {};
    EffectiveModifierState modifiers;
    // A fresh EffectiveModifierState is used for each call, so no modifier state carries over
    // between calculations.
    const auto done = calculate_player(state, catalog, keys, modifiers, *state.entities.find(1), 7,
                                       query, result);
    return done ? shown_rows() : std::vector<std::string>{"error: " + done.error().to_string()};
  };

  player(true, true);
  // Ability 10 gets only the plain 10. Ultimate 11 gets that 10 and its own ultimate 20: 1 -
  // 0.9*0.8 = 28. Signature ability 12 is not owned by the pawn, so it gets no row.
  EXPECT_EQ(calculate(), (std::vector<std::string>{"10 cooldown_reduction 10 calculated | -",
                                                   "11 cooldown_reduction 28 calculated | -"}));
  query.abilities = std::vector<std::uint32_t>{21};
  // A listed item target gets no cooldown_reduction value, only not_applicable.
  EXPECT_EQ(calculate(), std::vector<std::string>{"21 cooldown_reduction none not_applicable | -"});
  query.abilities.reset();

  // Inputs that cannot be read: the error itself when strict, else rows without values.
  player(false, true);
  query.strict = true;
  // Without a pawn, strict mode returns the read error itself.
  EXPECT_EQ(calculate(), std::vector<std::string>{"error: player has no current pawn"});
  query.strict = false;
  const std::string missing = " cooldown_reduction none unresolved | player has no current pawn";
  // Non-strict mode falls back to rows for every signature ability of the hero, including unowned
  // 12, because the pawn's abilities could not be read.
  EXPECT_EQ(calculate(),
            (std::vector<std::string>{"10" + missing, "11" + missing, "12" + missing}));

  // Unreadable imbuements fail the player even without strict.
  player(true, false);
  // A missing imbuement field fails the player even without strict, instead of producing fallback
  // rows.
  EXPECT_EQ(calculate(), std::vector<std::string>{
                             "error: missing replay field m_PlayerDataGlobal.m_vecImbuements"});
}

}  // namespace
}  // namespace vesk
