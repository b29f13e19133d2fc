// The value visit's gates, step by step: which values reach the fold, which
// are skipped and which are noted, for the stat-viewer, ability and modifier
// steps and the switch settings of the totals.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <sstream>

#include "game/hero_stats/player_fixture.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using vesk::testing::entry;
using vesk::testing::EntryBuilder;

// Each case runs one visit over a fixed catalog and reads back the contributions, notes and error
// it leaves, so the expected strings record both what is folded and what is only reported.
class Visit : public PlayerFixture {
 protected:
  // Ability 10 carries one change for each gate: intrinsic, conditional, unflagged, valueless,
  // imbue-only, unknown filter and zero conditional. Its modifier 100 lies outside
  // m_AutoIntrinsicModifiers, which makes it the only non-intrinsic modifier of ability 10, while
  // 101 and 102 are intrinsic. Ability 12 has two non-intrinsic modifiers, 205 and 206, so neither
  // is unique. Modifier 200 also changes another stat and has one change tied to source ability 7;
  // 203 points at a permanent pickup; 207 scales 1e300 by a stack count divided by 1e-10.
  Visit() {
    catalogs.value_type(1, "S")
        .value_type(2, "OTHER")
        .value_type(3, "MODIFIER_VALUE_SPRINT_SPEED_BONUS")
        .ability(R"({"record_key":"ab_main","ability_id":10,"definition_path":"abilities/main",
            "definition":{"m_vecAbilityUpgrades":[{"m_vecPropertyUpgrades":[{"m_strPropertyName":"Up"}]}]},
            "stat_changes":[
              {"stat":"S","property_name":"Intr","value":5,"usage_flags":"IntrinsicallyProvidedInAbility"},
              {"stat":"S","property_name":"Cond","value":20,"usage_flags":"ConditionallyApplied"},
              {"stat":"S","property_name":"Loose","value":7},
              {"stat":"S","property_name":"Bare"},
              {"stat":"S","property_name":"Imb","value":3,"apply_filter":"EApplyFilter_OnlyIfImbued",
               "usage_flags":"IntrinsicallyProvidedInAbility"},
              {"stat":"S","property_name":"Odd","value":3,"apply_filter":"EApplyFilter_Strange"},
              {"stat":"S","property_name":"CondZero","value":0,"usage_flags":"ConditionallyApplied"}]})")
        .modifier(R"({"record_key":"mod_active","modifier_id":100,"ability_id":10,
            "definition_path":"abilities/main/modifiers/active"})")
        .modifier(R"({"record_key":"mod_intr","modifier_id":101,"ability_id":10,
            "definition_path":"abilities/main/m_AutoIntrinsicModifiers/0",
            "stat_changes":[{"stat":"S","value":1,"definition_path":"intr/0"}]})")
        .modifier(R"({"record_key":"mod_red","modifier_id":102,"ability_id":10,
            "definition_path":"abilities/main/m_AutoIntrinsicModifiers/1",
            "stat_changes":[{"stat":"R","value":-10,"property_name":"Up"}]})")
        .ability(R"({"record_key":"ab_lone","ability_id":11,"stat_changes":[
              {"stat":"S","property_name":"Both","value":4,
               "usage_flags":"ConditionallyApplied|IntrinsicallyProvidedInAbility"}]})")
        .ability(R"({"record_key":"ab_cond","ability_id":12,"definition_path":"abilities/cond",
            "stat_changes":[
              {"stat":"S","property_name":"COnly","value":4,"usage_flags":"ConditionallyApplied"}]})")
        .modifier(R"({"record_key":"mod_c1","modifier_id":205,"ability_id":12,
            "definition_path":"abilities/cond/modifiers/x"})")
        .modifier(R"({"record_key":"mod_c2","modifier_id":206,"ability_id":12,
            "definition_path":"abilities/cond/modifiers/y"})")
        .ability(R"({"record_key":"ab_keyed","ability_id":13,"stat_changes":[
              {"stat":"S","property_name":"Keyed","value":9,"modifier_keys":["k"],
               "usage_flags":"IntrinsicallyProvidedInAbility"},
              {"stat":"S","property_name":"EmptyKeys","value":9,"modifier_keys":[],
               "usage_flags":"IntrinsicallyProvidedInAbility"}]})")
        .modifier(R"({"record_key":"mod_plain","modifier_id":200,"stat_changes":[
              {"stat":"S","value":2,"definition_path":"plain/0"},
              {"stat":"OTHER","value":50},
              {"stat":"S","value":3,"source_ability_id":7,"definition_path":"plain/src"}]})")
        .modifier(R"({"record_key":"mod_stack","modifier_id":201,"stat_changes":[
              {"stat":"S","value":2,"runtime_count":{"field":"stack_count","source":"modifier"},
               "definition_path":"stack/0"}]})")
        .modifier(R"({"record_key":"mod_badcount","modifier_id":202,"stat_changes":[
              {"stat":"S","value":2,"runtime_count":{"source":"modifier"}}]})")
        .modifier(R"({"record_key":"mod_pickup","modifier_id":203,"misc_id":600,
            "stat_changes":[{"stat":"S","value":9}]})")
        .misc(R"({"record_key":"pickup","misc_id":600,"definition":{"m_bIsPermanentPickup":true}})")
        .modifier(R"({"record_key":"mod_huge","modifier_id":207,"stat_changes":[
              {"stat":"S","value":1e300,
               "runtime_count":{"field":"stack_count","source":"modifier","divisor":1e-10}}]})");
  }

  // Selects the resolver entry point that run calls: total_and_count, bound_total or reduction.
  enum class Form { total, bound, reduction };

  // Everything a visit leaves behind, as one text.
  std::string run(Form form, std::string_view stat, std::vector<std::uint32_t> abilities,
                  std::vector<EntryBuilder> entry_list, std::vector<StatViewerValue> viewer,
                  std::optional<double> game_time = 600.0) {
    // The game time is passed to the resolver on every run; the final ModifierStep check passes
    // none.
    make(StatMode::current, true, game_time);
    PlayerInputs inputs;
    inputs.hero = nullptr;
    for (std::uint32_t a : abilities) inputs.abilities.push_back(&ability(a));
    // The entries are rebuilt into the member deque before their addresses are taken, so each
    // pointer in inputs.modifiers stays valid throughout the call.
    entries.clear();
    for (const EntryBuilder& e : entry_list) entries.push_back(e.build());
    for (const auto& e : entries) inputs.modifiers.push_back(&e);
    inputs.stat_viewer_values = std::move(viewer);

    std::string error;
    if (form == Form::total) {
      auto r = resolver->total_and_count(stat, "in", "flat", inputs);
      if (!r) error = r.error().to_string();
    } else if (form == Form::bound) {
      auto r = resolver->bound_total(inputs, stat, "in", "flat");
      if (!r) error = r.error().to_string();
    } else {
      auto r = resolver->reduction(inputs, stat, "in");
      if (!r) error = r.error().to_string();
    }
    std::ostringstream out;
    // Each contribution prints as kind, source, value and definition path, followed by #serial
    // when the entry had one; an empty result means nothing was folded, noted or failed.
    for (const Contribution& c : contributions) {
      out << c.kind << ' ' << c.source << ' ' << c.value << ' ' << c.definition_path;
      if (c.modifier_serial) out << " #" << *c.modifier_serial;
      out << "; ";
    }
    // Notes come after the contributions, grouped by kind, and the error comes last, so the order
    // inside an expected string follows these loops and not the order of the visit.
    for (const auto& note : resolver->unmapped_inputs) out << "unmapped: " << note << "; ";
    for (const auto& note : resolver->inferred_activation) out << "inferred: " << note << "; ";
    for (const auto& [id, note] : resolver->ignored_modifiers) out << "ignored: " << note << "; ";
    if (!error.empty()) out << "error: " << error;
    return out.str();
  }

  // Owns the entries of the latest run; the pointers in that run's inputs point into it.
  std::deque<proto::CModifierTableEntry> entries;
};

TEST_F(Visit, StatViewerStep) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    const char* stat;
    std::vector<StatViewerValue> viewer;
    std::string expected;
  };
  // The third field is looked up as a modifier id: 200 names mod_plain, while 900 matches no
  // record and shows as modifier:900. A zero value is skipped before its type is read, which is
  // why type 9 with value 0 passes while type 9 with value 5 fails, even though S is not its stat.
  // The index in the path counts every element, skipped ones included. The sprint bonus of 100
  // becomes 2.54, a factor of 0.0254.
  const Case cases[] = {
      {"zero skipped, nan visited, position counts every element",
       "S",
       {{1, 0.0, 900}, {2, 5.0, 200}, {1, nan, 900}},
       "flat modifier:900 nan m_PlayerDataGlobal.m_vecStatViewerModifierValues.2.m_flValue; "},
      {"source named by the catalog",
       "S",
       {{1, 4.0, 200}},
       "flat mod_plain 4 m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_flValue; "},
      {"another stat", "S", {{2, 5.0, 900}}, ""},
      {"an unknown type fails even for another stat",
       "S",
       {{9, 5.0, 900}, {1, 0.0, 900}},
       "error: catalog has no modifier value type 9; refresh the matching vesk-data version"},
      {"an unknown type with value 0 is never read", "S", {{9, 0.0, 900}}, ""},
      {"speed stat in metres",
       "MODIFIER_VALUE_SPRINT_SPEED_BONUS",
       {{3, 100.0, 900}},
       "flat modifier:900 2.54 m_PlayerDataGlobal.m_vecStatViewerModifierValues.0.m_flValue; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only stat-viewer values are given here, with no abilities or entries.
    EXPECT_EQ(run(Form::total, c.stat, {}, {}, c.viewer), c.expected);
  }
}

TEST_F(Visit, AbilityStep) {
  struct Case {
    const char* name;
    Form form;
    std::uint32_t ability;
    std::string expected;
  };
  // In the total form Cond is not folded but is linked by inference to mod_active, and the
  // unflagged Loose is noted; the bound form notes Cond as unbound and does not note Loose. Bare,
  // Imb and CondZero leave nothing in either form. A conditional change whose ability has no
  // unique non-intrinsic modifier fails the total form, and it also fails the bound form when it
  // carries the intrinsic flag. For ability 13 only EmptyKeys is folded, because Keyed names
  // modifier keys.
  const Case cases[] = {
      {"total form", Form::total, 10,
       "flat ab_main 5 abilities/main; "
       "unmapped: Loose in ab_main has no modifier binding or intrinsic usage flag; "
       "unmapped: unknown apply filter EApplyFilter_Strange in ab_main; "
       "inferred: Cond in ab_main -> mod_active; "},
      {"bound form", Form::bound, 10,
       "flat ab_main 5 abilities/main; "
       "unmapped: Cond in ab_main has no modifier binding; "
       "unmapped: unknown apply filter EApplyFilter_Strange in ab_main; "},
      {"both flags without activation binding, total", Form::total, 11,
       "error: unresolved conditional property Both in ab_lone: catalog has no activation "
       "binding or unique non-intrinsic modifier"},
      {"both flags without activation binding, bound", Form::bound, 11,
       "error: unresolved conditional property Both in ab_lone: catalog has no activation "
       "binding or unique non-intrinsic modifier"},
      {"conditional only, total", Form::total, 12,
       "error: unresolved conditional property COnly in ab_cond: catalog has no activation "
       "binding or unique non-intrinsic modifier"},
      {"conditional only, bound", Form::bound, 12,
       "unmapped: COnly in ab_cond has no modifier binding; "},
      {"bound to modifiers, or an empty key list", Form::total, 13,
       "flat ab_keyed 9 abilities/ab_keyed; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.form, "S", {c.ability}, {}, {}), c.expected);
  }
}

// A timed mod_active entry takes on the conditional value 20 of ab_main through the inferred link,
// but an untimed one fails, and modifier 205 fails because its ability has two candidates.
// mod_intr, under m_AutoIntrinsicModifiers, folds only its own value. In the bound form mod_active
// folds nothing, and Cond is noted as unbound to it.
TEST_F(Visit, ModifierStep) {
  // Each call starts a fresh builder, so no two cases share settings.
  const auto e = [] { return entry(); };
  struct Case {
    const char* name;
    Form form;
    // These are builders and not built entries; run builds them into its own deque.
    std::vector<EntryBuilder> entries;
    std::string expected;
  };
  // An entry without a subclass fails, an unknown id is only noted as ignored, and the permanent
  // pickup folds nothing. The change of mod_plain tied to source ability 7 is folded only when the
  // entry's ability subclass is 7; with no ability subclass it passes that gate and then fails to
  // evaluate. Distinct serials fold twice, while two entries without a serial fold once. A
  // positive duration without an application time fails, and -1 counts as untimed. Stack 3 times
  // value 2 gives 6; for mod_huge, 2 / 1e-10 = 2e10, and 2e10 × 1e300 overflows.
  const Case cases[] = {
      {"entry without id", Form::total, {e().serial(1)}, "error: modifier has no ID"},
      {"unknown modifier",
       Form::total,
       {e().serial(1).subclass(999)},
       "ignored: unresolved modifier ID 999; "},
      {"permanent pickup", Form::total, {e().serial(1).subclass(203)}, ""},
      {"source ability of another instance",
       Form::total,
       {e().serial(1).subclass(200).ability_subclass(8)},
       "flat mod_plain 2 plain/0 #1; "},
      {"source ability of this instance",
       Form::total,
       {e().serial(1).subclass(200).ability_subclass(7)},
       "flat mod_plain 2 plain/0 #1; flat mod_plain 3 plain/src #1; "},
      // Passes the gate without an instance id, then cannot be evaluated.
      {"source ability, entry without instance",
       Form::total,
       {e().serial(1).subclass(200)},
       "flat mod_plain 2 plain/0 #1; error: cannot resolve registered property's source ability"},
      {"two serials",
       Form::total,
       {e().serial(1).subclass(200).ability_subclass(8),
        e().serial(2).subclass(200).ability_subclass(8)},
       "flat mod_plain 2 plain/0 #1; flat mod_plain 2 plain/0 #2; "},
      {"entries without serial share the key",
       Form::total,
       {e().subclass(200).ability_subclass(8), e().subclass(200).ability_subclass(8)},
       "flat mod_plain 2 plain/0; "},
      {"timed without application time",
       Form::total,
       {e().serial(1).subclass(200).ability_subclass(8).duration(5)},
       "error: cannot determine timed modifier expiry"},
      {"negative duration is untimed",
       Form::total,
       {e().serial(1).subclass(200).ability_subclass(8).duration(-1)},
       "flat mod_plain 2 plain/0 #1; "},
      {"stacked without runtime count",
       Form::total,
       {e().serial(1).subclass(200).ability_subclass(8).stack(2)},
       "error: unresolved stacking rule for mod_plain"},
      {"runtime count",
       Form::total,
       {e().serial(4).subclass(201).stack(3)},
       "runtime_count mod_stack 3 stack_count #4; flat mod_stack 6 stack/0 #4; "},
      {"runtime count without field",
       Form::total,
       {e().serial(4).subclass(202).stack(3)},
       "error: invalid catalog runtime count field"},
      {"runtime count overflowing",
       Form::total,
       {e().serial(4).subclass(207).stack(2)},
       "runtime_count mod_huge 2e+10 stack_count #4; error: nonfinite counter contribution"},
      {"inherited conditional value",
       Form::total,
       {e().serial(5).subclass(100).ability_subclass(10).duration(8).applied(590)},
       "flat mod_active 20 abilities/main/modifiers/active #5; "
       "inferred: Cond in ab_main -> mod_active; "},
      {"inherited by an untimed modifier",
       Form::total,
       {e().serial(5).subclass(100).ability_subclass(10)},
       "error: cannot infer conditional activation from untimed modifier mod_active"},
      {"inherited without unique conditional modifier",
       Form::total,
       {e().serial(5).subclass(205).ability_subclass(12).duration(8).applied(590)},
       "error: no unique conditional modifier for ab_cond"},
      {"intrinsic modifiers inherit nothing",
       Form::total,
       {e().serial(6).subclass(101).ability_subclass(10)},
       "flat mod_intr 1 intr/0 #6; "},
      {"binding check",
       Form::bound,
       {e().serial(5).subclass(100).ability_subclass(10)},
       "unmapped: Cond in ab_main has no binding to recipient modifier mod_active; "
       "unmapped: unknown apply filter EApplyFilter_Strange in ab_main; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.form, "S", {}, c.entries, {}), c.expected);
  }
  // A timed modifier needs the game time too.
  EXPECT_EQ(run(Form::total, "S", {},
                {e().serial(1).subclass(200).ability_subclass(8).duration(5).applied(1)}, {},
                std::nullopt),
            "error: cannot determine timed modifier expiry");
}

// The change of mod_red names property Up, which ab_main lists among its upgrades; when the entry
// has no caster handle, the reduction cannot resolve those upgrades and fails.
TEST_F(Visit, ReductionNeedsTheCasterForUpgradedProperties) {
  const auto e = [] { return entry(); };
  EXPECT_EQ(run(Form::reduction, "R", {}, {e().serial(1).subclass(102).ability_subclass(10)}, {}),
            "error: cannot resolve resistance-reduction caster upgrades");
  // The intrinsic modifier is exempt from the binding check; the caster's upgrades apply.
  EXPECT_EQ(
      run(Form::reduction, "R", {},
          {e().serial(1).subclass(102).ability_subclass(10).caster(vesk_test::entity_handle(2))},
          {}),
      "reduction mod_red -10 abilities/main/m_AutoIntrinsicModifiers/1 #1; ");
}

}  // namespace
}  // namespace vesk
