// Modifier lookups, stat-viewer sources, binding notes, owned ability
// entities and apply filters.
#include <gtest/gtest.h>

#include "game/hero_stats/player_fixture.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using vesk::testing::entry;

// Exercises the Resolver's modifier lookups and the helpers around them against one catalog
// registered in the constructor. That catalog holds ability 10 with apply filters and stat changes
// bound to modifier keys, a second ability 11, modifiers 100 to 103 (103 twice, owned by abilities
// 10 and 11), an engine name for 104 and value type 1. Each test calls PlayerFixture::make() to
// build the state, catalog and Resolver, then calls resolver methods. It checks their results and
// the notes the resolver gathers in ignored_modifiers, unmapped_inputs and inferred_activation.
// Since make() rebuilds everything, a test may change catalogs or replay and call make() again.
class ModifierLookup : public PlayerFixture {
 protected:
  // The stat changes of ability 10 cover the cases MissingIntrinsics walks: Armor bound to
  // modifier 100's key, Keyed with a list mixing a "+1" key, another record's key and a number,
  // Zero with value 0, Foreign bound only to another record's key, and Cond flagged
  // ConditionallyApplied.
  ModifierLookup() {
    catalogs
        .ability(R"({"record_key":"ability_shield","ability_id":10,
            "definition_path":"abilities/shield",
            "definition":{"m_mapAbilityProperties":{
              "Armor":{"m_eApplyFilter":"EApplyFilter_OnlyIfImbued"},
              "Plain":{"m_eApplyFilter":7}},
              "m_vecAbilityUpgrades":[{"m_vecPropertyUpgrades":[{"m_strPropertyName":"Up"}]}]},
            "stat_changes":[
              {"stat":"S","property_name":"Armor","value":4,
               "modifier_keys":["ability_shield/m_AutoIntrinsicModifiers/0"]},
              {"stat":"S","property_name":"Keyed","value":2,
               "modifier_keys":["ability_shield/m_AutoIntrinsicModifiers/+1","other/m_AutoIntrinsicModifiers/0",3]},
              {"stat":"S","property_name":"Zero","value":0,
               "modifier_keys":["ability_shield/m_AutoIntrinsicModifiers/2"]},
              {"stat":"S","property_name":"Foreign","value":5,
               "modifier_keys":["other/m_AutoIntrinsicModifiers/0"]},
              {"stat":"S","property_name":"Cond","value":6,"usage_flags":"ConditionallyApplied",
               "modifier_keys":["ability_shield/m_AutoIntrinsicModifiers/3"]}]})")
        .ability(R"({"record_key":"ability_other","ability_id":11})")
        .modifier(R"({"record_key":"ability_shield/m_AutoIntrinsicModifiers/0","modifier_id":100,
            "ability_id":10,"stat_changes":[{"stat":"S","value":1},{"stat":"S","value":2}]})")
        .modifier(R"({"record_key":"two_stats","modifier_id":101,
            "stat_changes":[{"stat":"S"},{"stat":"T"},"loose"]})")
        .modifier(R"({"record_key":"no_stats","modifier_id":102,"stat_changes":[{"value":1}]})")
        .modifier(R"({"record_key":"owned_a","modifier_id":103,"ability_id":10})")
        .modifier(R"({"record_key":"owned_b","modifier_id":103,"ability_id":11})")
        .engine_name(104, "modifier_engine_only")
        .value_type(1, "MODIFIER_VALUE_TECH_POWER");
  }
};

// An id held by one record resolves without an owner. Id 103 is held by two records, so it needs
// an owner ability id, and an owner matching neither record also fails. Each failing id is noted
// once, and the first reason stays: the later owner-12 failure of 103 does not replace its
// ambiguity note.
TEST_F(ModifierLookup, FailedLookupsAreNotedOncePerId) {
  make();
  EXPECT_EQ(resolver->modifier(100, std::nullopt)->record_key,
            "ability_shield/m_AutoIntrinsicModifiers/0");
  // These two ids give null but leave ignored_modifiers empty, so they are passed over without a
  // note.
  EXPECT_EQ(resolver->modifier(2693099904u, std::nullopt), nullptr);
  EXPECT_EQ(resolver->modifier(1215616703u, 10), nullptr);
  EXPECT_TRUE(resolver->ignored_modifiers.empty());

  EXPECT_EQ(resolver->modifier(103, std::nullopt), nullptr);
  EXPECT_EQ(resolver->modifier(103, 12), nullptr);  // a second, different failure
  EXPECT_EQ(resolver->modifier(103, 11)->record_key, "owned_b");
  // 104 has only an engine name, so its note quotes that name; 105 is known nowhere.
  EXPECT_EQ(resolver->modifier(104, std::nullopt), nullptr);
  EXPECT_EQ(resolver->modifier(105, std::nullopt), nullptr);
  const std::map<std::uint32_t, std::string> expected = {
      {103, "ambiguous modifier ID 103; an owner is required"},
      {104, "modifier ID 104 (modifier_engine_only) has no stat definition"},
      {105, "unresolved modifier ID 105"},
  };
  EXPECT_EQ(resolver->ignored_modifiers, expected);
  // Three ids were noted above, so adding 106 makes 4.
  resolver->modifier(106, 12);
  EXPECT_EQ(resolver->ignored_modifiers.size(), 4u);
}

TEST_F(ModifierLookup, RecordedStatAndSource) {
  struct Case {
    const char* name;
    StatViewerValue value;
    std::string expected;
  };
  // When a value type is given, it decides the stat even if the source id is unknown, and an
  // unknown type is an error. Without one, the source modifier decides: one stat gives its name,
  // two stats or none are ambiguous, and an unknown source gives an empty result.
  const Case cases[] = {
      {"by value type", {1, 3.0, 999}, "MODIFIER_VALUE_TECH_POWER"},
      {"unknown value type",
       {2, 3.0, 100},
       "catalog has no modifier value type 2; refresh the matching vesk-data version"},
      {"by source modifier", {std::nullopt, 3.0, 100}, "S"},
      {"source with two stats", {std::nullopt, 3.0, 101}, "ambiguous permanent stat source 101"},
      {"source with no stat", {std::nullopt, 3.0, 102}, "ambiguous permanent stat source 102"},
      {"unknown source", {std::nullopt, 3.0, 999}, "none"},
  };
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolver->recorded_stat(c.value);
    // An empty result is shown as "none", an error by its text.
    EXPECT_EQ(r ? std::string(r->value_or("none")) : r.error().to_string(), c.expected);
  }
  // The unknown source 999 is noted like any other failed lookup.
  EXPECT_EQ(resolver->ignored_modifiers.at(999), "unresolved modifier ID 999");

  // Without a value type table the source modifier names the stat.
  catalogs = vesk_test::CatalogBuilder().modifier(
      R"({"record_key":"m","modifier_id":100,"stat_changes":[{"stat":"S"}]})");
  make();
  EXPECT_EQ(resolver->recorded_stat({2, 3.0, 100}).value(), "S");
  // recorded_source gives the record key, or "modifier:" followed by the id when no record has it;
  // neither call adds a note.
  EXPECT_EQ(resolver->recorded_source(100), "m");
  EXPECT_EQ(resolver->recorded_source(4000000000u), "modifier:4000000000");
  EXPECT_TRUE(resolver->ignored_modifiers.empty());
}

// These cases give true for an ability_property entry naming a property that has nothing declared:
// no value (blank text counts as none), no non-empty usage flags, no modifier keys and no scaling.
// A value of 0 still counts as declared, and "Up" is excluded because one of ability 10's upgrades
// names it.
TEST_F(ModifierLookup, EmptyDeclarations) {
  struct Case {
    const char* name;
    const char* value;
    bool expected;
  };
  const Case cases[] = {
      {"nothing declared", R"({"kind":"ability_property","property_name":"P"})", true},
      {"blank value", R"({"kind":"ability_property","property_name":"P","value":"  "})", true},
      {"empty flags and keys",
       R"({"kind":"ability_property","property_name":"P","usage_flags":"","modifier_keys":[]})",
       true},
      {"zero value", R"({"kind":"ability_property","property_name":"P","value":0})", false},
      {"scaling object", R"({"kind":"ability_property","property_name":"P","scaling":{}})", false},
      {"other kind", R"({"kind":"inferred_property","property_name":"P"})", false},
      {"bound", R"({"kind":"ability_property","property_name":"P","modifier_keys":["k"]})", false},
      {"flags", R"({"kind":"ability_property","property_name":"P","usage_flags":"x"})", false},
      {"no property name", R"({"kind":"ability_property"})", false},
      {"upgraded property", R"({"kind":"ability_property","property_name":"Up"})", false},
  };
  make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(empty_declaration(ability(10), json(c.value)), c.expected);
  }
}

TEST_F(ModifierLookup, BindingNotes) {
  catalogs.ability(R"({"record_key":"ability_loose","ability_id":12,"stat_changes":[
      {"stat":"S","property_name":"Free","value":3},
      {"stat":"S","value":"4"},
      {"stat":"S","property_name":"Nil","value":0},
      {"stat":"S","property_name":"Bound","value":3,"modifier_keys":["k"]},
      {"stat":"S","property_name":"Intrinsic","value":3,"usage_flags":"IntrinsicallyProvidedInAbility"},
      {"stat":"S","property_name":"Cond","value":3,"usage_flags":"ConditionallyApplied"},
      {"stat":"T","property_name":"Other","value":3},
      {"kind":"ability_property","stat":"S","property_name":"Empty"}]})");
  catalogs.ability(R"({"record_key":"ability_broken","ability_id":13,"stat_changes":[
      {"stat":"S","value":"x"}]})");
  make(StatMode::baseline);
  // For stat S only Free and the unnamed entry with text value "4" are noted, and the unnamed one
  // is named by its stat. A value of 0, modifier keys, the intrinsic or conditional usage flag,
  // another stat or an empty declaration each keeps an entry out.
  ASSERT_TRUE(resolver->unbound_property(ability(12), "S", nullptr));
  const std::set<std::string, std::less<>> unbound = {
      "Free in ability_loose has no modifier binding",
      "S in ability_loose has no modifier binding",
  };
  EXPECT_EQ(resolver->unmapped_inputs, unbound);
  // A stat with no entries in the ability adds nothing and still succeeds.
  ASSERT_TRUE(resolver->unbound_property(ability(12), "Q", nullptr));
  EXPECT_EQ(resolver->unmapped_inputs, unbound);
  // An amount that cannot be evaluated ends the walk with its error.
  EXPECT_EQ(outcome(resolver->unbound_property(ability(13), "S", nullptr)),
            "unresolved stat value in ability_broken");

  // The notes are a set, so the repeated call adds nothing; an entry without property_name is
  // written as "unknown property".
  resolver->infer_binding(json(R"({"property_name":"P"})"), ability(10), ability(11));
  resolver->infer_binding(json(R"({"property_name":"P"})"), ability(10), ability(11));
  resolver->infer_binding(json(R"({})"), ability(10), ability(11));
  const std::set<std::string, std::less<>> inferred = {
      "P in ability_shield -> ability_other",
      "unknown property in ability_shield -> ability_other",
  };
  EXPECT_EQ(resolver->inferred_activation, inferred);
}

TEST_F(ModifierLookup, MissingIntrinsics) {
  make(StatMode::baseline);
  PlayerInputs inputs;
  inputs.abilities = {&ability(10)};
  ASSERT_TRUE(resolver->missing_intrinsics(inputs, "S"));
  // With no active modifier, every intrinsic value of the stat that is not 0 is noted, but
  // not a conditional one in baseline, nor one bound only to another record's intrinsics.
  const std::set<std::string, std::less<>> none_active = {
      "Armor in ability_shield has no effective intrinsic modifier "
      "(ability_shield/m_AutoIntrinsicModifiers/0)",
      "Keyed in ability_shield has no effective intrinsic modifier "
      "(ability_shield/m_AutoIntrinsicModifiers/+1)",
  };
  EXPECT_EQ(resolver->unmapped_inputs, none_active);

  // Modifier 100 is the intrinsic modifier behind "Armor"; an entry without id is passed over,
  // and a failed lookup is noted as usual.
  const auto active = entry().subclass(100).ability_subclass(10).build();
  const auto unnamed = entry().build();
  const auto unknown = entry().subclass(777).build();
  // In current mode, active modifier 100 covers Armor and Cond is now checked, so Cond and Keyed
  // remain; no active modifier matches Keyed's keys.
  make(StatMode::current);
  inputs.abilities = {&ability(10)};
  inputs.modifiers = {&unnamed, &active, &unknown};
  ASSERT_TRUE(resolver->missing_intrinsics(inputs, "S"));
  const std::set<std::string, std::less<>> with_armor = {
      "Cond in ability_shield has no effective intrinsic modifier "
      "(ability_shield/m_AutoIntrinsicModifiers/3)",
      "Keyed in ability_shield has no effective intrinsic modifier "
      "(ability_shield/m_AutoIntrinsicModifiers/+1)",
  };
  EXPECT_EQ(resolver->unmapped_inputs, with_armor);
  // Id 777 is looked up and noted like any other unknown id.
  EXPECT_EQ(resolver->ignored_modifiers.at(777), "unresolved modifier ID 777");
}

// owned_ability walks the pawn's ability handles and returns the first entity whose subclass id
// equals the owner. It skips handles to empty slots and values that are not handles. A bad
// subclass id, a missing vector, a missing pawn or no owner each ends the walk with its own error.
TEST_F(ModifierLookup, OwnedAbilityEntity) {
  const std::string abilities = "m_CCitadelAbilityComponent.m_vecAbilities";
  struct Case {
    const char* name;
    std::vector<FieldValue> handles;
    std::optional<std::uint32_t> owner;
    std::string expected;  // slot or error
  };
  const Case cases[] = {
      {"first of two with the id",
       {vesk_test::handle_value(3), vesk_test::handle_value(4), vesk_test::handle_value(6)},
       10,
       "4"},
      {"empty slot and other kinds skipped",
       {vesk_test::handle_value(9), FieldValue::boolean(true), vesk_test::handle_value(6)},
       10,
       "6"},
      {"none with the id", {vesk_test::handle_value(3)}, 10, "counter has no owned ability entity"},
      {"no owner", {vesk_test::handle_value(3)}, std::nullopt, "counter has no owning ability"},
      {"bad subclass id", {vesk_test::handle_value(7)}, 10, "invalid ID in m_nSubclassID"},
  };
  for (const Case& c : cases) {
    // Each case sets the pawn's vector and the ability entities: slot 3 has id 11, slots 4 and 6
    // have id 10, and slot 7 has a negative subclass id.
    SCOPED_TRACE(c.name);
    replay.pawn(2).vector(abilities, c.handles);
    replay.ability(3, 11);
    replay.ability(4, 10);
    replay.ability(6, 10);
    replay.ability(7, 0).set("m_nSubclassID", FieldValue::i32(-3));
    make();
    auto r = resolver->owned_ability(c.owner);
    // On success the entity's slot index is shown.
    EXPECT_EQ(r ? std::to_string((*r)->id.index) : r.error().to_string(), c.expected);
  }
  // A length of 300 is above the 256 elements the vector reader accepts, so the length read fails.
  replay.pawn(2).set(abilities, FieldValue::u32(300));
  make();
  EXPECT_EQ(outcome(resolver->owned_ability(10)), "invalid vector length for " + abilities);
  // Calling pawn(2) again leaves the pawn without the vector field, so the read reports it
  // missing.
  replay.pawn(2);
  make();
  EXPECT_EQ(outcome(resolver->owned_ability(10)), "missing replay field " + abilities);
  // Calling controller(1) again drops its hero pawn handle, so no pawn is found.
  replay.controller(1);
  make();
  EXPECT_EQ(outcome(resolver->owned_ability(10)), "counter has no owning pawn");
}

TEST_F(ModifierLookup, ApplyFiltersAndScopes) {
  catalogs.modifier(R"({"record_key":"unowned","modifier_id":200,"definition":{
      "m_mapAbilityProperties":{"Armor":{"m_eApplyFilter":"EApplyFilter_OnlyIfHasCharges"}}}})");
  make();
  // Modifier 200 has no owning ability, so only its own definition can supply a filter.
  const Record* unowned = resolver->modifier(200, std::nullopt);
  ASSERT_NE(unowned, nullptr);
  struct Case {
    const char* name;
    const Record* record;
    const char* value;
    std::optional<std::string_view> filter;
    Scope scope;
  };
  // The entry's own apply_filter text wins. Otherwise the property is looked up in the owning
  // ability: the record's own ability, or an integer source_ability_id found in the catalog.
  // Failing both, the record's own definition is used. A non-text filter such as 7 gives no
  // filter, which scopes as global.
  const Case cases[] = {
      {"own filter first", &ability(10), R"({"apply_filter":"X","property_name":"Armor"})", "X",
       Scope::unknown},
      {"owning ability property", &ability(10), R"({"property_name":"Armor"})",
       "EApplyFilter_OnlyIfImbued", Scope::imbued},
      {"property filter not a text", &ability(10), R"({"property_name":"Plain"})", std::nullopt,
       Scope::global},
      {"no property", &ability(10), R"({})", std::nullopt, Scope::global},
      {"record itself", unowned, R"({"property_name":"Armor"})", "EApplyFilter_OnlyIfHasCharges",
       Scope::charged},
      {"source ability as owner", unowned, R"({"property_name":"Armor","source_ability_id":10})",
       "EApplyFilter_OnlyIfImbued", Scope::imbued},
      {"float source ability ignored", unowned,
       R"({"property_name":"Armor","source_ability_id":10.0})", "EApplyFilter_OnlyIfHasCharges",
       Scope::charged},
      {"unknown source ability", unowned, R"({"property_name":"Armor","source_ability_id":99})",
       "EApplyFilter_OnlyIfHasCharges", Scope::charged},
      {"not an object", &ability(10), R"("Armor")", std::nullopt, Scope::global},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::JsonValue value = json(c.value);  // the filter may view its text
    const auto filter = apply_filter(catalog, *c.record, value);
    EXPECT_EQ(filter, c.filter);
    EXPECT_EQ(scope(filter), c.scope);
  }
  // Empty text and EApplyFilter_None are global, while text with a trailing space matches no known
  // filter and is unknown.
  EXPECT_EQ(scope(""), Scope::global);
  EXPECT_EQ(scope("EApplyFilter_None"), Scope::global);
  EXPECT_EQ(scope("EApplyFilter_OnlyIfImbued "), Scope::unknown);
  EXPECT_EQ(scope_name(Scope::next_cast), "next_cast");
}

}  // namespace
}  // namespace vesk
