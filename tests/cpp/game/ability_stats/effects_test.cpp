// A player's ability-stat effects: the dynamic values read from the
// controller (their failures, properties, scopes, overlaps and next-cast
// windows), stat-viewer values, active modifier values (deduplication,
// expiry, stacks, counts) and owned ability values (bindings, activation,
// replacement by dynamic values), in both modes.
#include "game/ability_stats/effects.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>

#include "game/hero_stats/player_fixture.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using vesk::testing::entry;
using vesk::testing::EntryBuilder;

// Builds one shared catalog in the fixture's constructor, then drives each test by writing
// controller fields through reset_controller or dynamic, calling run, and comparing either Effect
// fields or the one-line summaries brief makes of them. run rebuilds the resolver with make for
// the chosen mode and game time, so catalog and controller edits made earlier in a test only show
// up in the next run. That is why tests call dynamic or edit catalogs before run, and why
// GroupsInOrder calls make itself before assembling its own inputs. The expected lines show
// effects grouped as dynamic values, stat-viewer values, active modifier values, then owned
// ability values.
constexpr std::string_view kDynamic = "m_PlayerDataGlobal.m_vecDynamicAbilityValues";

// One element of the controller's dynamic values; no imbued list when absent.
struct Dyn {
  // Kept as a raw FieldValue so tests can put IDs that are not valid u32 values, such as a u64 of
  // 2^32 or a float, into m_SourceAbilityID.
  FieldValue source;
  // Network value-type number; the constructor maps 1 to 5 and 9 to stat names, and an unmapped
  // number such as 77 makes the run fail.
  std::uint32_t type;
  float value;
  // The empty default is still written as a length-0 imbued vector, which the overlap and
  // replacement tests treat as covering every ability; nullopt writes no length field at all.
  std::optional<std::vector<std::uint32_t>> imbued = std::vector<std::uint32_t>{};
};

// Fixture whose constructor installs the catalog records all tests share, for ability IDs 10 to 60
// and modifier IDs 300 to 603, and binds ctl to controller 1.
class Effects : public PlayerFixture {
 protected:
  Effects() : ctl(replay.controller(1)) {
    // Runs before the catalog is filled so the dynamic list exists with length 0 even for tests
    // that never call dynamic.
    reset_controller();
    // Each record sets up a scenario a later test reads: ab_reach and mod_reach both declare Reach
    // for ability 30 so the modifier can take over the ability's property, mod_four_intr sits
    // under ab_four's m_AutoIntrinsicModifiers path, and cast_watch's definition names the surge
    // and watcher modifiers whose paths hang below it.
    catalogs.value_type(1, "MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE")
        .value_type(2, "MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE")
        .value_type(3, "MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE")
        .value_type(4, "MODIFIER_VALUE_TECH_RANGE_PERCENT")
        .value_type(5, "MODIFIER_VALUE_TECH_RADIUS_PERCENT")
        .value_type(9, "MODIFIER_VALUE_BASE_BULLET_DAMAGE_PERCENT")
        // An item whose duration bonus the replay may also record.
        .ability(R"({"record_key":"item_dur","ability_id":10,"stat_changes":[
            {"stat":"MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE","property_name":"Dur",
             "value":12,"usage_flags":"IntrinsicallyProvidedInAbility"}]})")
        .ability(R"({"record_key":"ab_ult","ability_id":20})")
        // A property both an active modifier and the ability declare.
        .ability(R"({"record_key":"ab_reach","ability_id":30,"stat_changes":[
            {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","property_name":"Reach","value":8,
             "usage_flags":"IntrinsicallyProvidedInAbility"}]})")
        .modifier(R"({"record_key":"mod_reach","modifier_id":300,"ability_id":30,
            "definition_path":"abilities/ab_reach/modifiers/reach",
            "stat_changes":[{"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","property_name":"Reach",
             "value":"nope"}]})")
        // One value per branch of the owned-ability phase.
        .ability(R"({"record_key":"ab_four","ability_id":40,"definition_path":"abilities/ab_four",
            "stat_changes":[
            {"stat":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE","property_name":"Zero",
             "value":-0.0,"usage_flags":"IntrinsicallyProvidedInAbility"},
            {"stat":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE","property_name":"Broken",
             "usage_flags":"IntrinsicallyProvidedInAbility"},
            {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","property_name":"Loose","value":4},
            {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","property_name":"Cond","value":6,
             "usage_flags":"ConditionallyApplied"},
            {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","property_name":"Keyed","value":5,
             "modifier_keys":[7,"mod_four_intr"]},
            {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","property_name":"KeyedZero","value":0,
             "modifier_keys":["mod_four_intr"]},
            {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","property_name":"Elsewhere","value":5,
             "modifier_keys":["mod_four_cond"]},
            {"stat":"MODIFIER_VALUE_BASE_BULLET_DAMAGE_PERCENT","property_name":"Gun","value":5}]})")
        .modifier(R"({"record_key":"mod_four_cond","modifier_id":401,"ability_id":40,
            "definition_path":"abilities/ab_four/modifiers/cond"})")
        .modifier(R"({"record_key":"mod_four_intr","modifier_id":402,"ability_id":40,
            "definition_path":"abilities/ab_four/m_AutoIntrinsicModifiers/0","stat_changes":[
            {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","property_name":"Keyed","value":5}]})")
        // An ability with a next-cast pair.
        .ability(R"({"record_key":"ab_cast","ability_id":50,"definition_path":"abilities/ab_cast",
            "stat_changes":[{"stat":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE",
             "property_name":"Surge","value":15}]})")
        .modifier(R"({"record_key":"cast_watch","modifier_id":500,"ability_id":50,
            "definition_path":"abilities/ab_cast/m_AutoIntrinsicModifiers/+1",
            "definition":{"m_SurgeWindowModifier":{},"m_AbilityWatcherModifier":null}})")
        .modifier(R"({"record_key":"cast_surge","modifier_id":501,"ability_id":50,
            "definition_path":"abilities/ab_cast/m_AutoIntrinsicModifiers/+1/m_SurgeWindowModifier"})")
        .modifier(R"({"record_key":"cast_watcher","modifier_id":502,"ability_id":50,
            "definition_path":"abilities/ab_cast/m_AutoIntrinsicModifiers/+1/m_AbilityWatcherModifier"})")
        // A source with two matching properties, one of them conditional.
        .ability(R"({"record_key":"ab_two","ability_id":60,"stat_changes":[
            {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","property_name":"A","value":1},
            {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","property_name":"B","value":2,
             "usage_flags":"ConditionallyApplied","apply_filter":"EApplyFilter_OnlyIfHasCharges"}]})")
        .modifier(R"({"record_key":"mod_timed","modifier_id":600,"stat_changes":[
            {"stat":"MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE","value":10}]})")
        .modifier(R"({"record_key":"mod_seen","modifier_id":601,"stat_changes":[
            {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":1,"definition_path":"seen/a"},
            {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":2,"definition_path":"seen/a"},
            {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","value":3},
            {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","value":4}]})")
        .modifier(R"({"record_key":"mod_count","modifier_id":602,"stat_changes":[
            {"stat":"MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE","value":2,
             "runtime_count":{"field":"stack_count","source":"modifier"}},
            {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":1e300,"definition_path":"huge",
             "runtime_count":{"field":"stack_count","source":"modifier","divisor":1e-300}}]})")
        .modifier(R"({"record_key":"mod_pickup","modifier_id":603,"misc_id":700,"stat_changes":[
            {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":9}]})")
        .misc(
            R"({"record_key":"pickup","misc_id":700,"definition":{"m_bIsPermanentPickup":true}})");
  }

  // The controller with no dynamic values (the builder keeps every field once set).
  void reset_controller() {
    // The length 0 written last is what empties the dynamic list between cases, since earlier
    // elements stay in the builder.
    replay.controller(1)
        .set("m_steamID", FieldValue::u64(76561198000000001ull))
        .handle("m_hHeroPawn", 2)
        .structs("m_PlayerDataGlobal.m_vecAbilityUpgradeState", {})
        .set(std::string(kDynamic), FieldValue::u32(0));
  }

  // A fresh controller holding `values`.
  void dynamic(const std::vector<Dyn>& values) {
    // After the reset, dynamic({}) leaves an empty but present list, which NextCastPair relies on
    // to report the catalog value.
    reset_controller();
    std::vector<std::vector<std::pair<std::string, FieldValue>>> elements;
    for (const Dyn& d : values) {
      // Member names match the paths in the expected error texts, e.g.
      // m_vecDynamicAbilityValues.0.m_SourceAbilityID.
      std::vector<std::pair<std::string, FieldValue>> members = {
          {"m_SourceAbilityID", d.source},
          {"m_eValType", FieldValue::u32(d.type)},
          {"m_flValue", FieldValue::f32(d.value)}};
      if (d.imbued) {
        // The imbued list is flattened like the outer one: {9, 4} writes length 2, then .0 = 9 and
        // .1 = 4.
        members.emplace_back("m_vecImbuedAbilities",
                             FieldValue::u32(static_cast<std::uint32_t>(d.imbued->size())));
        for (std::size_t j = 0; j < d.imbued->size(); ++j) {
          members.emplace_back("m_vecImbuedAbilities." + std::to_string(j),
                               FieldValue::u32((*d.imbued)[j]));
        }
      }
      elements.push_back(std::move(members));
    }
    // Elements keep the given order, so effect order and the .N index in each dynamic value's
    // definition path follow it.
    ctl.structs(std::string(kDynamic), std::move(elements));
  }

  // The player's effects, or the error text as the only line.
  std::expected<std::vector<Effect>, CalculationError> run(std::vector<std::uint32_t> owned,
                                                           std::vector<EntryBuilder> active = {},
                                                           StatMode mode = StatMode::current,
                                                           std::optional<double> game_time = 600.0,
                                                           ImbueBindings bindings = {}) {
    // The catalog and controller must already be in their final state here, because the resolver
    // is rebuilt from them for this mode and game time.
    make(mode, false, game_time);
    inputs = PlayerInputs{};
    for (std::uint32_t a : owned) inputs.abilities.push_back(&ability(a));
    // inputs and entries are fixture members so the pointers handed to effects outlive the call;
    // entries is cleared and refilled before any address is taken, and a deque keeps element
    // addresses fixed as it grows.
    entries.clear();
    for (const EntryBuilder& e : active) entries.push_back(e.build());
    for (const auto& e : entries) inputs.modifiers.push_back(&e);
    // Only CatalogEffectFields passes bindings; every other test runs with an empty ImbueBindings.
    return effects(*resolver, inputs, bindings);
  }

  // "source:property value scope state[ failed][ | diagnostic]" per effect.
  static std::vector<std::string> brief(
      const std::expected<std::vector<Effect>, CalculationError>& r) {
    // A failed run collapses to its error text, so comparing against expected lines still shows
    // the error.
    if (!r) return {r.error().to_string()};
    std::vector<std::string> out;
    for (const Effect& e : *r) {
      std::ostringstream line;
      // An unnamed property prints as '-', as in "mod_seen:- 1 global active".
      line << e.source << ':' << e.property_name.value_or("-") << ' ';
      // A value that failed to evaluate prints '-'; others use default stream formatting, so 12.0
      // prints as 12.
      if (e.value) {
        line << *e.value;
      } else {
        line << '-';
      }
      line << ' ' << scope_name(e.scope) << ' ' << effect_state_name(e.state);
      if (e.failed) line << " failed";
      if (e.diagnostic) line << " | " << *e.diagnostic;
      out.push_back(line.str());
    }
    return out;
  }

  // Reduces a run to "ok" or its error text, for tests that only check whether reading the replay
  // fails.
  static std::string error_of(const std::expected<std::vector<Effect>, CalculationError>& r) {
    return r ? "ok" : r.error().to_string();
  }

  // Bound to controller 1 at construction; dynamic writes through it, while reset_controller looks
  // the controller up again.
  vesk_test::ReplayStateBuilder::EntityBuilder& ctl;
  PlayerInputs inputs;
  // Owns the built modifier entries whose addresses inputs.modifiers holds until the next run
  // clears them.
  std::deque<proto::CModifierTableEntry> entries;
};

using Lines = std::vector<std::string>;

// Each case starts from a reset controller, breaks one field and checks the exact error text; 256
// elements pass and 257 fail, so 256 is the largest list length accepted.
TEST_F(Effects, DynamicListReadFailures) {
  const std::string list(kDynamic);
  const std::string first = list + ".0";
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string expected;
  };
  // The 256-element case uses source 99, which names no catalog ability, with no imbued list, and
  // still passes because type-9 values are passed over before either is read. Source 4294967295
  // fits in a u32 and so fails on the catalog lookup, not as an invalid ID like 2^32 or 1.5.
  const std::vector<Case> cases = {
      {"length 256 of other stats",
       [&] { dynamic(std::vector<Dyn>(256, Dyn{FieldValue::u32(99), 9, 1.0f, std::nullopt})); },
       "ok"},
      {"length 257", [&] { ctl.set(list, FieldValue::u32(257)); },
       "invalid vector length for " + list},
      {"length 2.5", [&] { ctl.set(list, FieldValue::f32(2.5f)); },
       "invalid vector length for " + list},
      {"source 2^32", [&] { dynamic({{FieldValue::u64(1ull << 32), 3, 1.0f}}); },
       "invalid ID in " + first + ".m_SourceAbilityID"},
      {"source 1.5", [&] { dynamic({{FieldValue::f32(1.5f), 3, 1.0f}}); },
       "invalid ID in " + first + ".m_SourceAbilityID"},
      {"source 4294967295 read", [&] { dynamic({{FieldValue::u32(4294967295u), 3, 1.0f}}); },
       "missing dynamic ability source 4294967295"},
      {"unknown type", [&] { dynamic({{FieldValue::u32(10), 77, 1.0f}}); },
       "catalog has no network stat type 77; install a catalog with modifier_value_types using "
       "`vesk get VERSION --force`"},
      {"no imbued list", [&] { dynamic({{FieldValue::u32(10), 3, 1.0f, std::nullopt}}); },
       "missing replay field " + first + ".m_vecImbuedAbilities"},
      {"imbued length 257",
       [&] {
         // The imbued list is written with length 0, then only its length field is raised to 257,
         // with no elements behind it.
         dynamic({{FieldValue::u32(10), 3, 1.0f}});
         ctl.set(first + ".m_vecImbuedAbilities", FieldValue::u32(257));
       },
       "invalid vector length for " + first + ".m_vecImbuedAbilities"},
      {"imbued id 2^32",
       [&] {
         // A one-element list is written, then its only ID is overwritten with a u64 that needs 33
         // bits.
         dynamic({{FieldValue::u32(10), 3, 1.0f, std::vector<std::uint32_t>{5}}});
         ctl.set(first + ".m_vecImbuedAbilities.0", FieldValue::u64(1ull << 32));
       },
       "invalid ID in " + first + ".m_vecImbuedAbilities.0"},
      // Another stat is passed over before its source and imbued list are read.
      {"other stat unread", [&] { dynamic({{FieldValue::u32(12345), 9, 1.0f, std::nullopt}}); },
       "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting before setup means a case that only sets the length field starts from the
    // zero-length list, not from the previous case's elements.
    reset_controller();
    c.setup();
    EXPECT_EQ(error_of(run({})), c.expected);
  }

  // The field itself missing.
  replay.controller(1).set("m_steamID", FieldValue::u64(1)).handle("m_hHeroPawn", 2);
  // This run sees the steam ID and pawn handle but no dynamic list, so the read fails on the list
  // field itself before any element.
  EXPECT_EQ(error_of(run({})), "missing replay field " + list);
}

TEST_F(Effects, EmptyValueTypeTableFailsEveryDynamicValue) {
  // A fresh builder has no value-type mappings, so even type 9, skipped without error elsewhere,
  // now fails: the type is looked up before the stat is checked.
  catalogs = vesk_test::CatalogBuilder();
  // Ability 10 is re-added so the failure cannot come from the source lookup.
  catalogs.ability(R"({"record_key":"item_dur","ability_id":10})");
  dynamic({{FieldValue::u32(10), 9, 1.0f}});
  EXPECT_EQ(error_of(run({})),
            "catalog has no network stat type 9; install a catalog with modifier_value_types "
            "using `vesk get VERSION --force`");
}

TEST_F(Effects, DynamicValueFields) {
  // Element 0 lists ability 5 twice; the imbued set keeps it once.
  dynamic({{FieldValue::u32(20), 2, 7.0f, std::vector<std::uint32_t>{5, 5}},
           {FieldValue::u32(60), 4, 3.0f},
           {FieldValue::u32(10), 3, 2.5f, std::vector<std::uint32_t>{9, 4}}});
  const auto r = run({});
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_EQ(r->size(), 3u);

  const Effect& ult = (*r)[0];
  EXPECT_EQ(ult.stat, AbilityStat::cooldown_reduction);
  EXPECT_EQ(ult.scope, Scope::ultimate);  // not imbued, though it has imbued abilities
  EXPECT_EQ(ult.imbued_abilities, (std::set<std::uint32_t>{5}));
  EXPECT_EQ(ult.source, "ab_ult");
  EXPECT_EQ(ult.source_ability_id, 20u);
  EXPECT_EQ(ult.definition_path, std::string(kDynamic) + ".0.m_flValue");
  EXPECT_EQ(ult.value, 7.0);
  // ab_ult declares no stat changes, so no property name can be matched and none is reported.
  EXPECT_FALSE(ult.property_name);
  EXPECT_FALSE(ult.modifier_serial);

  // Two matching properties in current: the one conditionally applied, whose
  // apply filter gives the scope.
  const Effect& two = (*r)[1];
  EXPECT_EQ(two.property_name, "B");
  EXPECT_EQ(two.scope, Scope::charged);
  EXPECT_EQ(two.state, EffectState::active);
  EXPECT_EQ(two.definition_path, std::string(kDynamic) + ".1.m_flValue");

  // Source 10's only duration property is Dur, so it is matched, and the imbued list {9, 4} gives
  // imbued scope here, unlike the ultimate cooldown stat of element 0.
  const Effect& imbued = (*r)[2];
  EXPECT_EQ(imbued.scope, Scope::imbued);
  EXPECT_EQ(imbued.property_name, "Dur");
  EXPECT_EQ(imbued.imbued_abilities, (std::set<std::uint32_t>{4, 9}));

  // In baseline two matches choose nothing.
  EXPECT_EQ(brief(run({}, {}, StatMode::baseline)), Lines{});  // no source owned: dropped
  // Owning ability 60 keeps the value in baseline, but with two candidate properties nothing is
  // picked and the effect is left unresolved.
  const auto base = run({60}, {}, StatMode::baseline);
  ASSERT_TRUE(base);
  // The recorded value, without a property, replaces both catalog values.
  EXPECT_EQ(brief(base), (Lines{"ab_two:- 3 global unresolved | dynamic source has several "
                                "matching properties; cannot deduplicate safely"}));
}

// Values for one source and stat overlap when two imbued sets share an ID or one set is empty; one
// overlapping pair marks every value of that group unresolved, as in {1}, {2}, {2, 3} where even
// the disjoint {1} turns unresolved.
TEST_F(Effects, OverlappingDynamicValues) {
  using Set = std::vector<std::uint32_t>;
  struct Case {
    const char* name;
    std::vector<Set> sets;
    std::vector<EffectState> states;
  };
  const auto A = EffectState::active;
  const auto U = EffectState::unresolved;
  const Case cases[] = {
      {"disjoint", {{1}, {2}}, {A, A}},
      {"sharing 2", {{1, 2}, {2, 3}}, {U, U}},
      {"one unlimited", {{}, {2}}, {U, U}},
      {"third overlaps one", {{1}, {2}, {2, 3}}, {U, U, U}},
      {"third disjoint", {{1}, {2}, {3}}, {A, A, A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Dyn> values;
    // All values share source 10 and type 3, so only their imbued sets differ.
    for (const Set& s : c.sets) values.push_back({FieldValue::u32(10), 3, 5.0f, s});
    // Another stat of the same source does not overlap.
    values.push_back({FieldValue::u32(10), 1, 5.0f});
    dynamic(values);
    const auto r = run({});
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->size(), c.sets.size() + 1);
    for (std::size_t i = 0; i < c.sets.size(); ++i) {
      EXPECT_EQ((*r)[i].state, c.states[i]) << i;
      EXPECT_EQ((*r)[i].diagnostic.has_value(), c.states[i] == U) << i;
      if (c.states[i] == U) {
        EXPECT_EQ(*(*r)[i].diagnostic, "overlapping dynamic values for one source and stat");
      }
      EXPECT_FALSE((*r)[i].failed);
    }
    // The type-1 value appended last stays active in every case.
    EXPECT_EQ(r->back().state, A);
  }
}

// Traces: an empty imbued list covers every ability, so item_dur's catalog Dur is dropped; lists
// {7} and {9} keep the catalog value but record 7 and 9 as replaced; a type-1 value leaves it
// untouched.
TEST_F(Effects, DynamicValuesReplaceCatalogValues) {
  struct Case {
    const char* name;
    std::vector<Dyn> values;
    bool kept;
    std::set<std::uint32_t> replaced;
  };
  const Case cases[] = {
      {"none", {}, true, {}},
      {"unlimited", {{FieldValue::u32(10), 3, 4.0f}}, false, {}},
      {"imbued 7 and 9",
       {{FieldValue::u32(10), 3, 4.0f, std::vector<std::uint32_t>{7}},
        {FieldValue::u32(10), 3, 4.0f, std::vector<std::uint32_t>{9}}},
       true,
       {7, 9}},
      {"another stat", {{FieldValue::u32(10), 1, 4.0f}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dynamic(c.values);
    const auto r = run({10});
    ASSERT_TRUE(r) << r.error().to_string();
    // One effect per dynamic value, plus the catalog value when it is kept.
    ASSERT_EQ(r->size(), c.values.size() + (c.kept ? 1 : 0));
    if (!c.kept) continue;
    const Effect& owned = r->back();
    EXPECT_EQ(owned.source, "item_dur");
    EXPECT_EQ(owned.value, 12.0);
    EXPECT_EQ(owned.replaced_abilities, c.replaced);
  }

  // A recorded value with a property name does not replace a catalog value
  // without one; a recorded value without one replaces every property.
  const auto made = [](std::optional<std::string> property) {
    // A bare duration effect for source 10, so only the property name differs between the compared
    // effects.
    Effect e;
    e.stat = AbilityStat::duration_bonus;
    e.source_ability_id = 10;
    e.property_name = std::move(property);
    return e;
  };
  Effect e = made(std::nullopt);
  const Effect named = made("P");
  EXPECT_FALSE(replaced_by_runtime(e, std::span(&named, 1)));
  const Effect unnamed = made(std::nullopt);
  e.property_name = "Q";
  EXPECT_TRUE(replaced_by_runtime(e, std::span(&unnamed, 1)));
}

TEST_F(Effects, NextCastPair) {
  make();
  // cast_modifiers pairs the surge window modifier (first) with the watcher (second), found
  // through ability 50's intrinsic modifier definition; ability 40 declares no such pair.
  const auto pair = cast_modifiers(catalog.records, ability(50));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->first->record_key, "cast_surge");
  EXPECT_EQ(pair->second->record_key, "cast_watcher");
  EXPECT_FALSE(cast_modifiers(catalog.records, ability(40)));

  // The window note goes with a recorded value, the activation note with the catalog value.
  const std::string window = "inferred next-cast window; no recorded target ability";
  const std::string activation =
      "inferred next-cast activation; a dynamic ability value is required to identify an "
      "applied bonus";
  struct Case {
    const char* name;
    std::vector<EntryBuilder> active;
    std::string dynamic_state;
    std::string owned_state;
  };
  // With a recorded value, only an open surge makes it ready and everything else is unresolved;
  // without one, the catalog value is ready with the surge open, unresolved with only the watcher,
  // and inactive when the surge belongs to ability 51.
  const Case cases[] = {
      {"no modifiers", {}, "unresolved", "inactive"},
      {"surge open", {entry().serial(1).subclass(501)}, "ready", "ready"},
      {"watcher only",
       {entry().serial(1).subclass(502).ability_subclass(50)},
       "unresolved",
       "unresolved"},
      {"surge of another ability",
       {entry().serial(1).subclass(501).ability_subclass(51)},
       "unresolved",
       "inactive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list leaves the catalog's Surge 15 to be reported.
    dynamic({});
    EXPECT_EQ(brief(run({50}, c.active)),
              Lines{"ab_cast:Surge 15 next_cast " + c.owned_state + " | " + activation});
    // A recorded type-1 value for source 50 takes Surge's place, so 6 is reported instead of 15.
    dynamic({{FieldValue::u32(50), 1, 6.0f}});
    EXPECT_EQ(brief(run({50}, c.active)),
              Lines{"ab_cast:Surge 6 next_cast " + c.dynamic_state + " | " + window});
  }
  // Baseline drops both: the bonus only applies to a next cast.
  dynamic({{FieldValue::u32(50), 1, 6.0f}});
  EXPECT_EQ(brief(run({50}, {}, StatMode::baseline)), Lines{});
  dynamic({});
  EXPECT_EQ(brief(run({50}, {}, StatMode::baseline)), Lines{});
  // A recorded 0 or an imbued value opens no window.
  dynamic({{FieldValue::u32(50), 1, 0.0f},
           {FieldValue::u32(50), 4, 1.0f, std::vector<std::uint32_t>{3}}});
  // Without owning ab_cast, the recorded 0 still matches the Surge property but in global scope,
  // and the imbued type-4 value gets no window either.
  EXPECT_EQ(brief(run({})), (Lines{"ab_cast:Surge 0 global active", "ab_cast:- 1 imbued active"}));
}

// ab_four gives one property per branch: Broken has no value and fails, Loose has no flags or
// keys, Cond depends on an entry of mod_four_cond, and Keyed needs mod_four_intr; Zero, KeyedZero,
// Elsewhere and Gun give no line in any case here.
TEST_F(Effects, OwnedAbilityValues) {
  const std::string conditional =
      "ab_four:Cond 6 global {} | inferred activation requires the owner's unique timed effect "
      "modifier";
  // Fills the {} slot of the conditional line with the expected state.
  const auto with_state = [&](std::string_view state) {
    std::string s = conditional;
    return s.replace(s.find("{}"), 2, state);
  };
  const Lines fixed = {
      "ab_four:Broken - global unresolved failed | unresolved stat value in ab_four",
      "ab_four:Loose 4 global unresolved | stat property has no modifier binding",
  };
  const std::string keyed =
      "ab_four:Keyed 5 global unresolved | owned source has no active intrinsic modifier";
  struct Case {
    const char* name;
    std::vector<EntryBuilder> active;
    std::optional<double> game_time;
    std::string state;
  };
  // Cond is active only with a timed 401 entry and a known game time, e.g. applied at 590 for 20
  // is still running at 600; an untimed entry, no game time, or a second entry with duration 0
  // leaves it unresolved, and an entry of ability 41 counts as none.
  const Case cases[] = {
      {"no entry", {}, 600.0, "inactive"},
      {"timed entry", {entry().serial(4).subclass(401).applied(590).duration(20)}, 600.0, "active"},
      {"untimed entry", {entry().serial(4).subclass(401).applied(590)}, 600.0, "unresolved"},
      {"no game time",
       {entry().serial(4).subclass(401).applied(590).duration(20)},
       std::nullopt,
       "unresolved"},
      {"one of two untimed",
       {entry().serial(4).subclass(401).applied(590).duration(20),
        entry().serial(5).subclass(401).ability_subclass(40).applied(590).duration(0)},
       600.0,
       "unresolved"},
      {"entry of another owner",
       {entry().serial(4).subclass(401).ability_subclass(41)},
       600.0,
       "inactive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines expected = fixed;
    expected.push_back(with_state(c.state));
    expected.push_back(keyed);
    EXPECT_EQ(brief(run({40}, c.active, StatMode::current, c.game_time)), expected);
  }

  // With the intrinsic modifier active, the keyed value comes through it.
  Lines through_modifier = {"mod_four_intr:Keyed 5 global active"};
  through_modifier.insert(through_modifier.end(), fixed.begin(), fixed.end());
  through_modifier.push_back(with_state("inactive"));
  EXPECT_EQ(brief(run({40}, {entry().serial(8).subclass(402)})), through_modifier);

  // A conditional value whose ability has no conditional modifier.
  catalogs.ability(R"({"record_key":"ab_lone","ability_id":41,"stat_changes":[
      {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","property_name":"C","value":6,
       "usage_flags":"ConditionallyApplied|IntrinsicallyProvidedInAbility"}]})");
  EXPECT_EQ(
      brief(run({41})),
      Lines{"ab_lone:C 6 global unresolved | conditional property has no activation binding"});
  // Baseline leaves conditional values out altogether.
  EXPECT_EQ(brief(run({41}, {}, StatMode::baseline)), Lines{});
}

TEST_F(Effects, ModifierValueSuppliesTheAbilityProperty) {
  // The modifier's value fails to evaluate; the ability's own value still
  // gives way to it.
  const auto r = run({30}, {entry().serial(3).subclass(300)});
  EXPECT_EQ(brief(r), Lines{"mod_reach:Reach - global unresolved failed | unresolved stat value "
                            "in mod_reach"});
  ASSERT_TRUE(r);
  // The effect carries the entry's serial and the ability ID from mod_reach's record.
  EXPECT_EQ((*r)[0].modifier_serial, 3u);
  EXPECT_EQ((*r)[0].source_ability_id, 30u);
  // Without the entry, the ability's own value 8 stands.
  EXPECT_EQ(brief(run({30})), Lines{"ab_reach:Reach 8 global active"});
}

TEST_F(Effects, ModifierValues) {
  struct Case {
    const char* name;
    std::vector<EntryBuilder> active;
    std::optional<double> game_time;
    Lines expected;
  };
  // Shared tail for timed entries whose expiry can't be worked out, which needs both the game time
  // and the applied time.
  const std::string expiry = " - global unresolved failed | cannot determine modifier expiry";
  // Duration 0 or below counts as untimed, so no game time is needed. mod_count's first value is 2
  // × 3 stacks = 6, and its second, 1e300 with a 1e-300 divisor, is not finite. mod_seen keeps one
  // value per definition path: 1 over 2 at seen/a, and 3 over 4 at the shared default path, once
  // per entry.
  const Case cases[] = {
      {"timed without game time",
       {entry().serial(1).subclass(600).applied(590).duration(5)},
       std::nullopt,
       {"mod_timed:-" + expiry}},
      {"timed without applied time",
       {entry().serial(1).subclass(600).duration(5)},
       600.0,
       {"mod_timed:-" + expiry}},
      {"duration 0",
       {entry().serial(1).subclass(600).duration(0)},
       std::nullopt,
       {"mod_timed:- 10 global active"}},
      {"negative duration",
       {entry().serial(1).subclass(600).duration(-1)},
       std::nullopt,
       {"mod_timed:- 10 global active"}},
      {"stacked",
       {entry().serial(1).subclass(600).stack(3)},
       600.0,
       {"mod_timed:- 10 global unresolved | modifier stack semantics are not defined"}},
      {"counted stacks",
       {entry().serial(1).subclass(602).stack(3)},
       600.0,
       {"mod_count:- 6 global active",
        "mod_count:- - global unresolved failed | nonfinite counter contribution"}},
      {"counted without stacks",
       {entry().serial(1).subclass(602)},
       600.0,
       {"mod_count:- - global unresolved failed | modifier counter is missing",
        "mod_count:- - global unresolved failed | modifier counter is missing"}},
      {"one entry, shared paths",
       {entry().serial(1).subclass(601)},
       600.0,
       {"mod_seen:- 1 global active", "mod_seen:- 3 global active"}},
      {"two entries",
       {entry().serial(1).subclass(601), entry().serial(2).subclass(601)},
       600.0,
       {"mod_seen:- 1 global active", "mod_seen:- 3 global active", "mod_seen:- 1 global active",
        "mod_seen:- 3 global active"}},
      {"permanent pickup, unknown and unnamed entries",
       {entry().serial(1).subclass(603), entry().serial(2).subclass(999), entry().serial(3)},
       600.0,
       {}},
  };
  // The pickup case gives nothing: mod_pickup's misc record is a permanent pickup, subclass 999 is
  // unknown and the last entry has no subclass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(brief(run({}, c.active, StatMode::current, c.game_time)), c.expected);
  }
  // The unknown modifier is a note, not an error.
  EXPECT_EQ(resolver->ignored_modifiers.size(), 1u);
}

TEST_F(Effects, CatalogEffectFields) {
  catalogs.modifier(R"({"record_key":"mod_item","modifier_id":800,"stat_changes":[
      {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":3,"source_ability_id":10,
       "definition_path":"own/path","property_name":"P"},
      {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":4,"source_ability_id":11,
       "definition_path":"other"},
      {"stat":"MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE","value":5,
       "apply_filter":"EApplyFilter_OnlyIfImbued"},
      {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","kind":"ability_property","property_name":"E",
       "definition_path":"empty"}]})");
  // Bindings pair an ability with an imbued target; only the pairs for ability 10, the entry's
  // ability, reach the effect, giving {3, 4}.
  const auto r = run({}, {entry().serial(6).subclass(800).ability_subclass(10)}, StatMode::current,
                     600.0, ImbueBindings{{9, 1}, {10, 3}, {10, 4}, {11, 5}});
  ASSERT_TRUE(r) << r.error().to_string();
  // The value naming another source and the empty declaration give nothing.
  ASSERT_EQ(r->size(), 2u);
  const Effect& e = (*r)[0];
  EXPECT_EQ(e.stat, AbilityStat::range_bonus);
  EXPECT_EQ(e.source, "mod_item");
  EXPECT_EQ(e.source_ability_id, 10u);  // the entry's ability: the record has none
  EXPECT_EQ(e.definition_path, "own/path");
  EXPECT_EQ(e.property_name, "P");
  EXPECT_EQ(e.modifier_serial, 6u);
  EXPECT_EQ(e.imbued_abilities, (std::set<std::uint32_t>{3, 4}));
  // The OnlyIfImbued filter does not override the ultimate stat's scope, and with no path of its
  // own the value is given modifiers/ plus the record key.
  EXPECT_EQ((*r)[1].scope, Scope::ultimate);
  EXPECT_EQ((*r)[1].definition_path, "modifiers/mod_item");
}

TEST_F(Effects, GroupsInOrder) {
  // Written before make so the resolver built next sees the type-1 value for ab_ult.
  dynamic({{FieldValue::u32(20), 1, 2.0f}});
  make();
  PlayerInputs in;
  in.abilities = {&ability(30)};
  // Stat-viewer values name their modifier by ID, so they are reported under mod_seen with the
  // fixed stat-viewer path.
  in.stat_viewer_values = {{.value_type = 5, .value = 11.0, .source_modifier_id = 601},
                           {.value_type = 9, .value = 1.0, .source_modifier_id = 601}};
  const auto e = entry().serial(2).subclass(601).build();
  in.modifiers = {&e};
  const auto r = effects(*resolver, in, {});
  ASSERT_TRUE(r) << r.error().to_string();
  // Order: dynamic value, stat-viewer values, active modifier values, then owned ability values.
  EXPECT_EQ(brief(r), (Lines{"ab_ult:- 2 global active", "mod_seen:- 11 global active",
                             "mod_seen:- 1 global active", "mod_seen:- 3 global active",
                             "ab_reach:Reach 8 global active"}));
  EXPECT_EQ((*r)[1].definition_path, "m_PlayerDataGlobal.m_vecStatViewerModifierValues");
  EXPECT_EQ((*r)[1].stat, AbilityStat::radius_bonus);

  // An unmapped value type in a stat-viewer value fails the whole call, as it does for dynamic
  // values.
  in.stat_viewer_values = {{.value_type = 77, .value = 1.0, .source_modifier_id = 601}};
  EXPECT_FALSE(effects(*resolver, in, {}));
}

// Baseline keeps a dynamic value only when its keys name only intrinsic modifiers, drops it when
// they name only other modifiers, and leaves it unresolved with the role note for mixed, numeric,
// unknown or empty keys.
TEST_F(Effects, BaselineDynamicValues) {
  catalogs
      .modifier(R"({"record_key":"k_intr","modifier_id":701,
          "definition_path":"abilities/ab_keys/m_AutoIntrinsicModifiers/2"})")
      .modifier(R"({"record_key":"k_other","modifier_id":702,
          "definition_path":"abilities/ab_keys/modifiers/x"})");
  const std::string role =
      "baseline excludes this dynamic value; its passive or active role is unknown";
  struct Case {
    const char* keys;
    const char* outcome;  // kept, dropped or unresolved
  };
  const Case cases[] = {
      {R"(["k_intr"])", "kept"},
      {R"(["k_other"])", "dropped"},
      {R"(["k_intr","k_other"])", "unresolved"},
      {R"(["k_intr",3])", "unresolved"},
      {R"(["k_intr","missing"])", "unresolved"},
      {R"([])", "unresolved"},
  };
  // base holds the shared catalog plus k_intr and k_other, so each case starts over and its
  // ab_keys2 record is the only one.
  const vesk_test::CatalogBuilder base = catalogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // The keys go into the ability's one value.
    catalogs = vesk_test::CatalogBuilder(base);
    // The ability's path is abilities/ab_keys, which k_intr's m_AutoIntrinsicModifiers path sits
    // under and k_other's does not.
    std::string record = R"({"record_key":"ab_keys2","ability_id":71,
        "definition_path":"abilities/ab_keys","stat_changes":[
        {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":1,"modifier_keys":)" +
                         std::string(c.keys) + "}]}";
    catalogs.ability(record);
    // Type 4 matches the ability's single range value, and baseline still needs the source owned,
    // hence run({71}).
    dynamic({{FieldValue::u32(71), 4, 2.0f}});
    const auto r = run({71}, {}, StatMode::baseline);
    ASSERT_TRUE(r) << r.error().to_string();
    const std::string outcome = r->empty()                                 ? "dropped"
                                : (*r)[0].state == EffectState::unresolved ? "unresolved"
                                                                           : "kept";
    EXPECT_EQ(outcome, c.outcome);
    if (!r->empty() && (*r)[0].state == EffectState::unresolved) {
      EXPECT_EQ((*r)[0].diagnostic, role);
    }
  }
  // Flags decide a value without keys: intrinsic kept, conditional dropped,
  // neither unresolved.
  catalogs = vesk_test::CatalogBuilder(base);
  dynamic({{FieldValue::u32(10), 3, 2.0f}, {FieldValue::u32(30), 4, 2.0f}});
  // Dur and Reach are both intrinsically provided, so both are kept with the recorded 2.
  EXPECT_EQ(brief(run({10, 30}, {}, StatMode::baseline)),
            (Lines{"item_dur:Dur 2 global active", "ab_reach:Reach 2 global active"}));
  catalogs.ability(R"({"record_key":"ab_plain","ability_id":72,"stat_changes":[
      {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","property_name":"X","value":1},
      {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","property_name":"Y","value":1,
       "usage_flags":"ConditionallyApplied"}]})");
  dynamic({{FieldValue::u32(72), 4, 2.0f}, {FieldValue::u32(72), 5, 2.0f}});
  const auto plain = run({72}, {}, StatMode::baseline);
  // X has no flags and is unresolved; Y is conditional and is dropped.
  EXPECT_EQ(brief(plain), (Lines{"ab_plain:X 2 global unresolved | " + role}));
}

}  // namespace
}  // namespace vesk
