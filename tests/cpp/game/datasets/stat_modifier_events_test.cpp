/*
 * Checks the stat_modifier_events dataset, which writes a row when the summed value of one stat
 * type in a player controller's stat-viewer vector moves by more than a small threshold. Each row
 * is named after the type and signed so that reductions count negative. The pass-level tests load
 * a generated match or a small controller scenario through the shared load helper and hand the
 * type catalog in through PassInputs. The row-level tests feed vectors to
 * StatModifierRows::controller tick by tick and turn finish() into a frame. Both compare against
 * (tick, hero, stat name, amount) tuples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "game/datasets/pass_loading.hpp"
#include "game/datasets/stat_rows.hpp"
#include "match.hpp"
#include "scenario.hpp"

namespace vesk {
namespace {

using vesk::testing::values;

// Value types 1 to 10 name the ten stat kinds; the others are unknown to the catalog.
StatModifierTypes types() {
  // Type 11 is in the catalog with a name, yet the row tests expect it to write nothing, like type
  // 0 and unlisted types.
  auto t = StatModifierTypes::from_json_bytes(R"({"modifier_value_types": {
      "1": "MODIFIER_VALUE_HEALTH_MAX", "2": "MODIFIER_VALUE_TECH_POWER",
      "3": "MODIFIER_VALUE_FIRE_RATE", "4": "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE",
      "5": "MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE", "6": "MODIFIER_VALUE_AMMO_CLIP_SIZE",
      "7": "MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST",
      "8": "MODIFIER_VALUE_BULLET_AND_MELEE_RESIST_REDUCTION",
      "9": "MODIFIER_VALUE_TECH_RESIST", "10": "MODIFIER_VALUE_TECH_RESIST_REDUCTION",
      "11": "MODIFIER_VALUE_BULLET_EVASION"}})");
  EXPECT_TRUE(t);
  return *t;
}

// The head of a scenario with one player controller class: its hero, its net worth and its
// vector of stat-viewer values.
constexpr std::string_view kControllerScenario = R"({
    "serializers": [
      {"name": "StatViewerModifierValues_t", "fields": [
        {"type": "uint32", "name": "m_eValType"}, {"type": "float32", "name": "m_flValue"}]},
      {"name": "CCitadelPlayerController", "fields": [
        {"type": "uint32", "name": "m_nHeroID", "send_node": "m_PlayerDataGlobal"},
        {"type": "int32", "name": "m_iGoldNetWorth", "send_node": "m_PlayerDataGlobal"},
        {"type": "CUtlVectorEmbeddedNetworkVar< StatViewerModifierValues_t >",
         "name": "m_vecStatViewerModifierValues", "send_node": "m_PlayerDataGlobal",
         "serializer": "StatViewerModifierValues_t"}]}],
    "classes": [{"name": "CCitadelPlayerController"}],)";

using Row = std::tuple<int32_t, int64_t, std::string, float>;

// A null stat_type shows as "<null>" so it differs from any real name in comparisons.
std::vector<Row> rows_of(const support::DataFrame& f) {
  const auto tick = values<int32_t>(f, "tick");
  const auto hero = values<int64_t>(f, "hero_id");
  const auto stat = vesk::testing::strings(f, "stat_type");
  const auto amount = values<float>(f, "amount");
  std::vector<Row> rows;
  for (size_t i = 0; i < tick.size(); ++i) {
    rows.emplace_back(tick[i], hero[i], stat[i].value_or("<null>"), amount[i]);
  }
  return rows;
}

// The rows of the controller scenario with the given ticks (the end of its JSON).
std::vector<Row> scenario_rows(const std::string& ticks) {
  // The head ends after the classes entry with a comma, so ticks must supply the "ticks" key and
  // the object's closing brace.
  auto out = forge::run_scenario(std::string(kControllerScenario) + ticks);
  EXPECT_TRUE(out) << out.error().message;
  // On a failed build the EXPECT above reports it and no rows are returned.
  if (!out) return {};
  const Parser parser(std::move(out->demo));
  PassInputs inputs;
  inputs.stat_modifier_types = types();
  // inputs is passed as an lvalue, so load receives a copy.
  const auto loaded = vesk::testing::load(parser, {Dataset::stat_modifier_events}, inputs);
  return rows_of(vesk::testing::frame(loaded, Dataset::stat_modifier_events));
}

TEST(StatModifierEventsFrame, ShortMatchFollowsTheScript) {
  // A short generated match whose script also records every stat-viewer move in its facts.
  auto match = forge::Match::write(forge::match_options(forge::MatchSize::Short));
  ASSERT_TRUE(match) << match.error().message;
  const Parser parser(std::move(match->demo));
  PassInputs inputs;
  inputs.stat_modifier_types = types();
  const auto loaded = vesk::testing::load(parser, {Dataset::stat_modifier_events}, inputs);
  const support::DataFrame& f = vesk::testing::frame(loaded, Dataset::stat_modifier_events);
  std::vector<std::string> names;
  for (const support::Column& c : f.columns()) names.emplace_back(c.name());
  // The frame has exactly these four columns in this order.
  EXPECT_EQ(names, (std::vector<std::string>{"tick", "hero_id", "stat_type", "amount"}));

  // Each row is what the script's moves of one tick (appended elements, values raised in place,
  // elements removed) added up to for one type; moves that cancel out are no move.
  const char* kNames[] = {"",
                          "health",
                          "spirit_power",
                          "fire_rate",
                          "weapon_damage",
                          "cooldown_reduction",
                          "ammo",
                          "bullet_resist",
                          "bullet_resist",
                          "spirit_resist",
                          "spirit_resist"};
  // Script moves summed per tick, hero and value type; the map keeps keys ordered, and moves of
  // one tick that cancel sum to 0.
  std::map<std::tuple<int32_t, int64_t, uint32_t>, float> added;
  for (const forge::StatViewerValue& v : match->facts.stat_viewer_values) {
    added[{v.tick, v.hero_id, v.value_type}] += v.value;
  }
  std::vector<Row> expected;
  for (const auto& [key, sum] : added) {
    const auto [tick, hero, type] = key;
    // Types outside 1 to 10 and zero sums produce no expected row.
    if (type < 1 || type > 10 || sum == 0.0f) continue;
    // Types 8 and 10 are the reductions and count negative; kNames gives them the same names as 7
    // and 9.
    const float sign = type == 8 || type == 10 ? -1.0f : 1.0f;
    expected.emplace_back(tick, hero, kNames[type], sign * sum);
  }
  std::vector<Row> actual = rows_of(f);
  // Both sides are sorted, so the comparison does not depend on the order the pass writes rows in.
  std::ranges::sort(expected);
  std::ranges::sort(actual);
  // Guards against a script so short that an empty comparison would pass.
  EXPECT_GT(expected.size(), 5u);
  // Outside the two resistances (whose reductions count negative) a negative amount is a fall.
  const auto falls = std::ranges::count_if(expected, [](const Row& r) {
    const auto& [tick, hero, stat, amount] = r;
    return amount < 0.0f && stat != "bullet_resist" && stat != "spirit_resist";
  });
  EXPECT_GT(falls, 0);  // the vector shrinks, not only grows
  EXPECT_EQ(actual, expected);
}

// A controller whose vector counts 25 elements of one type (1.0 each): only the first 20 are
// read. Tick 1 raises element 22 (not read: nothing), tick 2 cuts the count to 3.
TEST(StatModifierEventsFrame, ReadsAtMostTwentyElements) {
  // Element i's fields live under this path plus .i; the path alone holds the element count.
  const std::string vector = "m_PlayerDataGlobal.m_vecStatViewerModifierValues";
  std::string elements;
  for (int i = 0; i < 25; ++i) {
    const std::string element = vector + "." + std::to_string(i);
    elements += ", \"" + element + ".m_eValType\": 1, \"" + element + ".m_flValue\": 1.0";
  }
  const std::string ticks = R"(
    "ticks": [
      {"tick": 0, "create": [{"index": 1, "class": "CCitadelPlayerController", "serial": 1,
        "values": {"m_PlayerDataGlobal.m_nHeroID": 5, ")" +
                                 vector + R"(": 25)" + elements + R"(}}]},
      {"tick": 1, "set": [{"index": 1, "values": {")" +
                                 vector + R"(.22.m_flValue": 9.0}}]},
      {"tick": 2, "set": [{"index": 1, "values": {")" +
                                 vector + R"(": 3}}]}]
  })";
  // Tick 0 sums the first 20 elements, 20.0. Tick 1's change to element 22 lies past them and
  // writes nothing. At tick 2 three elements remain, 3.0, a move of -17.
  EXPECT_EQ(scenario_rows(ticks),
            (std::vector<Row>{{0, 5, "health", 20.0f}, {2, 5, "health", -17.0f}}));
}

// Updates that send the same fields again are read through the class's programs; the rows
// pass over those that write no stat field, and follow those that do.
TEST(StatModifierEventsFrame, RepeatedUpdatesOfOtherFieldsAndOfTheVector) {
  const std::string element = "m_PlayerDataGlobal.m_vecStatViewerModifierValues.0";
  // Builds one tick that sets one field of controller 1.
  const auto set = [&](int tick, const std::string& field, const std::string& value) {
    return R"({"tick": )" + std::to_string(tick) + R"(, "set": [{"index": 1, "values": {")" +
           field + R"(": )" + value + "}}]}";
  };
  const std::string ticks = R"(
    "ticks": [
      {"tick": 0, "create": [{"index": 1, "class": "CCitadelPlayerController", "serial": 1,
        "values": {"m_PlayerDataGlobal.m_nHeroID": 5,
                   "m_PlayerDataGlobal.m_vecStatViewerModifierValues": 1,
                   ")" + element +
                                 R"(.m_eValType": 1, ")" + element + R"(.m_flValue": 10.0}}]},
      )" + set(1, "m_PlayerDataGlobal.m_iGoldNetWorth", "100") +
                                 ", " + set(2, "m_PlayerDataGlobal.m_iGoldNetWorth", "200") + ", " +
                                 set(3, element + ".m_flValue", "20.0") + ", " +
                                 set(4, element + ".m_flValue", "25.0") + ", " +
                                 set(5, "m_PlayerDataGlobal.m_iGoldNetWorth", "300") + ", " +
                                 set(6, element + ".m_flValue", "20.0") + R"(]
  })";
  // The net-worth ticks 1, 2 and 5 write nothing; the element moves from 10 to 20 (+10), to 25
  // (+5), then to 20 (-5).
  EXPECT_EQ(scenario_rows(ticks),
            (std::vector<Row>{{0, 5, "health", 10.0f},
                              {3, 5, "health", 10.0f},
                              {4, 5, "health", 5.0f},
                              {6, 5, "health", -5.0f}}));
}

TEST(StatModifierEventsRows, SumsAndThresholds) {
  struct Case {
    std::string name;
    int64_t hero;
    std::vector<std::vector<StatElement>> ticks;  // one controller's vector at ticks 0, 1, ...
    std::vector<Row> rows;
  };
  // Below the threshold, so a move of this size from zero is no move.
  const float tiny = 1e-8f;
  const float base = 0.001f;  // fine enough that the small steps are held exactly
  // A NaN sum, to check that it neither writes nor overwrites the stored sum.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Traced drift: the stored sum stays at base while nothing is written, so each move is measured
  // from base; 5e-8 and 1e-7 write nothing, and 1.5e-7 writes at tick 3. NaN: 2 is stored, NaN
  // writes nothing and keeps 2, so 3 writes +1. A type that leaves writes nothing and keeps 4, so
  // its return at 4 is no move and 6 writes +2.
  const std::vector<Case> cases = {
      {"first sight writes the whole bonus", 5, {{{1, 150.0f}}}, {{0, 5, "health", 150.0f}}},
      {"two elements of one type are summed",
       5,
       {{{2, 10.0f}, {2, 5.0f}}},
       {{0, 5, "spirit_power", 15.0f}}},
      {"a reduction type writes the negated move",
       5,
       {{}, {{8, 10.0f}}},
       {{1, 5, "bullet_resist", -10.0f}}},
      {"a drift below epsilon adds up until it crosses",
       5,
       {{{3, base}}, {{3, base + 5e-8f}}, {{3, base + 1e-7f}}, {{3, base + 1.5e-7f}}},
       {{0, 5, "fire_rate", base}, {3, 5, "fire_rate", (base + 1.5e-7f) - base}}},
      {"a tiny move from zero writes nothing", 5, {{{3, tiny}}}, {}},
      {"type 0 and unknown types are ignored", 5, {{{0, 4.0f}, {11, 4.0f}, {42, 4.0f}}}, {}},
      {"a NaN sum writes nothing and keeps the stored sum",
       5,
       {{{6, 2.0f}}, {{6, nan}}, {{6, 3.0f}}},
       {{0, 5, "ammo", 2.0f}, {2, 5, "ammo", 1.0f}}},
      {"a type that leaves keeps its sum for its return",
       5,
       {{{9, 4.0f}}, {}, {{9, 4.0f}}, {{9, 6.0f}}},
       {{0, 5, "spirit_resist", 4.0f}, {3, 5, "spirit_resist", 2.0f}}},
      {"a controller without a hero writes nothing", 0, {{{1, 150.0f}}}, {}},
      {"the same vector again writes nothing; going back writes the move",
       5,
       {{{1, 150.0f}}, {{1, 150.0f}}, {{1, 100.0f}}, {{1, 100.0f}}, {{1, 150.0f}}},
       {{0, 5, "health", 150.0f}, {2, 5, "health", -50.0f}, {4, 5, "health", 50.0f}}},
      {"rows of one tick in ascending type",
       5,
       {{{7, 1.0f}, {4, 2.0f}, {5, 3.0f}}},
       {{0, 5, "weapon_damage", 2.0f},
        {0, 5, "cooldown_reduction", 3.0f},
        {0, 5, "bullet_resist", 1.0f}}},
  };
  const StatModifierTypes t = types();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatModifierRows rows;
    int32_t tick = 0;
    // Ticks count from 0 in each case. The second argument keys the stored sums, as the next test
    // shows, and stays 3 here so every call reaches the same sums.
    for (const auto& elements : c.ticks) rows.controller(tick++, 3, c.hero, elements, t);
    // finish is called on an rvalue and hands its columns to df_from_columns.
    auto frame = support::df_from_columns(std::move(rows).finish());
    ASSERT_TRUE(frame);
    EXPECT_EQ(rows_of(*frame), c.rows);
  }
}

// Sums are kept per controller: two controllers with the same vector each write, and a
// controller that gets its hero later writes the vector it already had.
TEST(StatModifierEventsRows, EachControllerKeepsItsOwnSums) {
  const StatModifierTypes t = types();
  const std::vector<StatElement> vector = {{1, 150.0f}};
  StatModifierRows rows;
  // Controllers 3 and 4 each write 150 even though their vectors match, since each keeps its own
  // sums.
  rows.controller(0, 3, 5, vector, t);
  rows.controller(0, 4, 6, vector, t);
  // Controller 7 has no hero yet and writes nothing at tick 0.
  rows.controller(0, 7, 0, vector, t);
  // Controller 3's unchanged vector at tick 1 writes nothing.
  rows.controller(1, 3, 5, vector, t);
  // Once controller 7 has hero 8, its unchanged vector still writes the full 150.
  rows.controller(1, 7, 8, vector, t);
  auto frame = support::df_from_columns(std::move(rows).finish());
  ASSERT_TRUE(frame);
  EXPECT_EQ(rows_of(*frame),
            (std::vector<Row>{
                {0, 5, "health", 150.0f}, {0, 6, "health", 150.0f}, {1, 8, "health", 150.0f}}));
}

}  // namespace
}  // namespace vesk
