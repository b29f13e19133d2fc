// The imbue pass's work at one tick (bindings with names and status, the bound
// items' imbue-only values) and the result's JSON text.
#include "game/ability_stats/imbues.hpp"

#include <gtest/gtest.h>

#include "common/catalog_builder.hpp"
#include "common/replay_state.hpp"

namespace vesk {
namespace {

using tarvel::FieldValue;

constexpr const char* kList = "m_PlayerDataGlobal.m_vecImbuements";

// The constructor fills the replay and catalog builders. run() builds both afresh on each call, so
// a test can change the replay before calling it, as ABindingErrorEndsTheTick does.
class ImbueTick : public ::testing::Test {
 protected:
  ImbueTick() {
    // Player 11 (hero 7): item 900 into abilities 9 (unknown) and 5, item 901 (unknown) into 5,
    // and 900 into 5 once more. Player without a Steam id (hero 8): no imbuements.
    imbuements(replay.controller(1), {{900, {9, 5}}, {901, {5}}, {900, {5}}})
        .set("m_steamID", FieldValue::u64(11))
        .set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(7));
    // Controller 2 has an empty list and Steam id 0. It adds no rows to any expected output.
    imbuements(replay.controller(2), {})
        .set("m_steamID", FieldValue::u64(0))
        .set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(8));
    // Controller 3 has hero id 0, no list and no Steam id. It appears in no expected output.
    replay.controller(3).set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(0));
    // The tick is copied into every binding and effect row as "tick":640.
    replay.tick(640);
    // Of item 900's six stat changes, the expected effects keep four. Those are the three marked
    // OnlyIfImbued, plus the "Charges" property entry, which takes OnlyIfImbued from the
    // definition's m_mapAbilityProperties. The unfiltered range entry and the OnlyIfHasCharges
    // radius entry are dropped. Ability 5's empty display name comes out as "", not null.
    catalogs
        .ability(R"({"record_key":"item_900","ability_id":900,"ability_name":"upgrade_reverb",
            "display_name":"Reverb",
            "definition":{"m_mapAbilityProperties":{"Charges":{"m_eApplyFilter":"EApplyFilter_OnlyIfImbued"}}},
            "stat_changes":[
              {"stat":"MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE","property_name":"Duration",
               "value":12,"apply_filter":"EApplyFilter_OnlyIfImbued","definition_path":"abilities/item_900/Duration"},
              {"stat":"MODIFIER_VALUE_TECH_POWER","value":"4.5","apply_filter":"EApplyFilter_OnlyIfImbued"},
              {"stat":"MODIFIER_VALUE_TECH_RANGE_PERCENT","value":30},
              {"stat":"MODIFIER_VALUE_TECH_RADIUS_PERCENT","value":20,"apply_filter":"EApplyFilter_OnlyIfHasCharges"},
              {"property_name":"Charges","value":1},
              {"stat":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE","apply_filter":"EApplyFilter_OnlyIfImbued"}]})")
        .ability(
            R"({"record_key":"ability_5","ability_id":5,"ability_name":"hero_ability","display_name":""})");
  }

  // Same layout as the bindings test's builder but with plain u32 ids. It returns the builder so
  // the calls can be chained with .set.
  static vesk_test::ReplayStateBuilder::EntityBuilder& imbuements(
      vesk_test::ReplayStateBuilder::EntityBuilder& controller,
      const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>& list) {
    controller.set(kList, FieldValue::u32(static_cast<std::uint32_t>(list.size())));
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string element = std::string(kList) + "." + std::to_string(i);
      controller.set(element + ".m_SourceItemID", FieldValue::u32(list[i].first));
      std::vector<FieldValue> abilities;
      for (const std::uint32_t id : list[i].second) abilities.push_back(FieldValue::u32(id));
      controller.vector(element + ".m_vecImbuedAbilities", abilities);
    }
    return controller;
  }

  // The JSON of the tick's result, or the error text.
  std::string run(const std::optional<std::vector<std::uint64_t>>& steam_ids = std::nullopt) {
    const tarvel::ParserState state = replay.build();
    const StatCatalog catalog = catalogs.build();
    FieldKeyCache keys;
    ImbueResult result;
    // Only data_version is set, so the other metadata fields appear empty in the JSON.
    result.metadata.data_version = "6100";
    // When imbue_tick fails, the partly filled result is ignored and only the error text is
    // returned.
    auto done = imbue_tick(state, catalog, keys, steam_ids, result);
    return done ? result.to_json() : done.error().to_string();
  }

  vesk_test::ReplayStateBuilder replay;
  vesk_test::CatalogBuilder catalogs;
};

// Bindings are sorted by item and then ability: 900>5, 900>9, 901>5. The repeated 900>5 appears
// once. Effects follow for each binding whose item is in the catalog, including the one with the
// unknown ability 9. Item 901 is unknown and contributes none.
TEST_F(ImbueTick, BindingsThenTheirItemsImbueOnlyValues) {
  const std::string recorded =
      R"({"tick":640,"steam_id":11,"hero_id":7,"item_id":900,"item_name":"Reverb","ability_id":5,"ability_name":"","status":"recorded","diagnostic":null)";
  const std::string missing_ability =
      R"({"tick":640,"steam_id":11,"hero_id":7,"item_id":900,"item_name":"Reverb","ability_id":9,"ability_name":null,"status":"unresolved","diagnostic":"imbue is recorded; catalog source or target is missing")";
  const std::string missing_item =
      R"({"tick":640,"steam_id":11,"hero_id":7,"item_id":901,"item_name":null,"ability_id":5,"ability_name":"","status":"unresolved","diagnostic":"imbue is recorded; catalog source or target is missing")";
  // The four imbue-only values of item 900 under one binding.
  auto effects = [](const std::string& binding) {
    // The binding's text up to "status", with status switched to unresolved and a diagnostic
    // naming the item. The expected output uses it for the cooldown entry, which has no value.
    const std::string failed =
        binding.substr(0, binding.find(R"("status")")) +
        R"("status":"unresolved","diagnostic":"unresolved stat value in item_900")";
    // An effect row is the binding object continued with stat fields. definition_path falls back
    // to "abilities/item_900" when the entry gives none. Values are printed as doubles (12.0, 1.0,
    // 4.5 from the string "4.5"), and "%" is the unit only for the two *_PERCENTAGE stats.
    return binding +
           R"(,"stat":"MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE","property_name":"Duration","value":12.0,"unit":"%","apply_filter":"EApplyFilter_OnlyIfImbued","source":"item_900","definition_path":"abilities/item_900/Duration"},)" +
           binding +
           R"(,"stat":"MODIFIER_VALUE_TECH_POWER","property_name":null,"value":4.5,"unit":null,"apply_filter":"EApplyFilter_OnlyIfImbued","source":"item_900","definition_path":"abilities/item_900"},)" +
           binding +
           R"(,"stat":null,"property_name":"Charges","value":1.0,"unit":null,"apply_filter":"EApplyFilter_OnlyIfImbued","source":"item_900","definition_path":"abilities/item_900"},)" +
           failed +
           R"(,"stat":"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE","property_name":null,"value":null,"unit":"%","apply_filter":"EApplyFilter_OnlyIfImbued","source":"item_900","definition_path":"abilities/item_900"})";
  };
  EXPECT_EQ(
      run(),
      R"({"bindings":[)" + recorded + "}," + missing_ability + "}," + missing_item +
          R"(}],"effects":[)" + effects(recorded) + "," + effects(missing_ability) +
          R"(],"metadata":{"data_version":"6100","snapshot_version":"","source_commit":"","rulesets":[]}})");
}

TEST_F(ImbueTick, SteamIdFilter) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint64_t>> steam_ids;
    std::string expected;
  };
  // An empty list is not an error: it yields a valid result with no rows.
  const std::string empty =
      R"({"bindings":[],"effects":[],"metadata":{"data_version":"6100","snapshot_version":"","source_commit":"","rulesets":[]}})";
  // Id 12 matches no player, so the whole tick fails, even though id 11 matches.
  const Case cases[] = {
      {"empty list selects nobody", std::vector<std::uint64_t>{}, empty},
      {"unknown Steam id", std::vector<std::uint64_t>{11, 12},
       "Steam ID 12 has no hero at tick 640"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.steam_ids), c.expected) << c.name;
}

TEST_F(ImbueTick, ABindingErrorEndsTheTick) {
  // Controller 2 gets a list length of 300 with no elements written. That error ends the tick,
  // although controller 1's list is valid.
  replay.controller(2)
      .set("m_steamID", FieldValue::u64(0))
      .set("m_PlayerDataGlobal.m_nHeroID", FieldValue::i32(8))
      .set(std::string(kList), FieldValue::u32(300));
  EXPECT_EQ(run(), "invalid vector length for m_PlayerDataGlobal.m_vecImbuements");
}

}  // namespace
}  // namespace vesk
