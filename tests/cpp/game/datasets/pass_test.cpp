// The filtered pass and its completion on a scripted replay: which hero each row names (pawn
// hero map at the end for kills, at the message for abilities, the pawns in the state for
// damage), the damage defaults and melee classes, and the game-over capture.
#include "game/datasets/pass.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/datasets/completion.hpp"
#include "game/demo/parser.hpp"
#include "pass_loading.hpp"
#include "scenario.hpp"

namespace {

using vesk::Dataset;

// Pawns 1 (hero 7) and 2 (hero 11) and a trooper at 50. At tick 2 pawn 1's hero goes to 0 (the
// map keeps 7) and pawn 2's to 13 (kills, named after the pass, see 13).
constexpr std::string_view kScenario = R"({
  "tick_interval": 0.015625, "keyframe_interval": 0, "compress": false,
  "map_name": "dl_test", "build_num": 6001,
  "serializers": [
    {"name": "CCitadelPlayerPawn", "fields": [
      {"type": "uint32", "name": "m_nHeroID", "send_node": "m_CCitadelHeroComponent.m_spawnedHero"},
      {"type": "int32", "name": "m_iHealth"}]},
    {"name": "CNPC_Trooper", "fields": [{"type": "int32", "name": "m_iHealth"}]}],
  "classes": [{"name": "CCitadelPlayerPawn"}, {"name": "CNPC_Trooper"}],
  "ticks": [
    {"tick": 0, "create": [
      {"index": 1, "class": "CCitadelPlayerPawn", "serial": 3,
       "values": {"m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID": 7}},
      {"index": 2, "class": "CCitadelPlayerPawn", "serial": 4,
       "values": {"m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID": 11}},
      {"index": 50, "class": "CNPC_Trooper", "serial": 1, "values": {"m_iHealth": 10}}]},
    {"tick": 1, "user_messages": [
      {"id": 300, "payload": {"proto": [{"tag": 1, "int": 40}, {"tag": 4, "int": 3},
        {"tag": 6, "int": 1}, {"tag": 8, "int": 2}, {"tag": 13, "uint": 8589934592},
        {"tag": 28, "float": 2.5}, {"tag": 17, "int": 300}, {"tag": 18, "int": 120},
        {"tag": 29, "int": 64}, {"tag": 27, "float": 50.5}]}},
      {"id": 300, "payload": {"proto": [{"tag": 4, "int": 3}, {"tag": 6, "int": 50},
        {"tag": 8, "int": 2}, {"tag": 13, "uint": 17179869184}]}},
      {"id": 300, "payload": {"proto": [{"tag": 4, "int": 3}, {"tag": 13, "uint": 25769803776}]}},
      {"id": 300, "payload": {"proto": [{"tag": 4, "int": 3}]}},
      {"id": 300, "payload": {"proto": [{"tag": 4, "int": 2}, {"tag": 13, "uint": 8589934592}]}},
      {"id": 365, "payload": {"proto": [{"tag": 1, "int": 81922}, {"tag": 3, "string": "ult"}]}},
      {"id": 365, "payload": {"proto": [{"tag": 1, "int": 16777215}, {"tag": 3, "string": "a"}]}},
      {"id": 365, "payload": {"proto": [{"tag": 2, "int": 1}]}},
      {"id": 319, "payload": {"proto": [{"tag": 1, "int": 1}, {"tag": 3, "int": 2},
        {"tag": 4, "int": 2}, {"tag": 4, "int": 3}, {"tag": 4, "int": 1}]}},
      {"id": 346, "payload": {"proto": [{"tag": 1, "int": 3}]}},
      {"id": 366, "payload": {"proto": [{"tag": 1, "uint": 4}, {"tag": 1, "uint": 9}]}}]},
    {"tick": 2, "set": [
      {"index": 1, "values": {"m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID": 0}},
      {"index": 2, "values": {"m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID": 13}}],
     "user_messages": [
      {"id": 300, "payload": {"proto": [{"tag": 6, "int": 2}, {"tag": 8, "int": 1}]}},
      {"id": 365, "payload": {"proto": [{"tag": 1, "int": 2}, {"tag": 3, "string": "b"}]}},
      {"id": 319, "payload": {"proto": [{"tag": 3, "int": 1}]}},
      {"id": 346, "payload": {"proto": [{"tag": 1, "int": 2}]}},
      {"id": 366, "payload": {"proto": [{"tag": 1, "uint": 4}]}}]},
    {"tick": 3}
  ]
})";

using vesk::testing::frame;
using vesk::testing::load;
using vesk::testing::Loaded;
using vesk::testing::strings;
using vesk::testing::values;

// Every test loads from the suite's one parser into a fresh Loaded, so caches never carry over
// between tests.
class ScriptedPass : public vesk::testing::ScenarioSuite<&kScenario> {};

TEST_F(ScriptedPass, KillsNameHeroesFromTheFinalPawnMap) {
  const Loaded loaded = load(*parser_, {Dataset::kills});
  const auto& kills = frame(loaded, Dataset::kills);
  // One row for each of the two kill messages, at ticks 1 and 2.
  EXPECT_EQ(values<int32_t>(kills, "tick"), (std::vector<int32_t>{1, 2}));
  // The tick-2 kill names no victim, which reads as hero 0.
  EXPECT_EQ(values<int64_t>(kills, "victim_hero_id"), (std::vector<int64_t>{7, 0}));
  // Heroes are looked up after the pass: pawn 2 held 11 at the tick-1 kill but 13 at the end, and
  // pawn 1 keeps 7 in the map although its state went to 0.
  EXPECT_EQ(values<int64_t>(kills, "attacker_hero_id"), (std::vector<int64_t>{13, 7}));
  const auto& assisters = *kills.column("assister_hero_ids");
  // Assister heroes also come from the final map, 13 and then 7.
  const auto first = assisters.list_at<int64_t>(0);
  EXPECT_EQ(std::vector<int64_t>(first.begin(), first.end()), (std::vector<int64_t>{13, 7}));
  // A kill without assisters gets an empty list, not a null, as the zero null count confirms.
  EXPECT_TRUE(assisters.list_at<int64_t>(1).empty());
  EXPECT_EQ(assisters.null_count(), 0u);
  // The group partner came with it, the damage dataset did not.
  EXPECT_TRUE(loaded.cache[vesk::dataset_code(Dataset::abilities)]);
  EXPECT_FALSE(loaded.cache[vesk::dataset_code(Dataset::damage)]);
}

TEST_F(ScriptedPass, AbilitiesNameTheHeroAtTheMessage) {
  const Loaded loaded = load(*parser_, {Dataset::abilities});
  const auto& abilities = frame(loaded, Dataset::abilities);
  // One row per ability message: three at tick 1 and one at tick 2.
  EXPECT_EQ(values<int32_t>(abilities, "tick"), (std::vector<int32_t>{1, 1, 1, 2}));
  // A handle's serial bits are ignored; no handle and the empty handle name nobody.
  EXPECT_EQ(values<int64_t>(abilities, "hero_id"), (std::vector<int64_t>{11, 0, 0, 13}));
  // A message without an ability name yields an empty string, not a null.
  EXPECT_EQ(strings(abilities, "ability"),
            (std::vector<std::optional<std::string>>{"ult", "a", "", "b"}));
}

TEST_F(ScriptedPass, DamageRowsReadThePawnsAtTheMessage) {
  const Loaded loaded = load(*parser_, {Dataset::damage});
  const auto& damage = frame(loaded, Dataset::damage);
  // The damage frame has a fixed 21 columns, whichever fields the messages carry.
  ASSERT_EQ(damage.width(), 21u);
  // Six Damage messages, five at tick 1 and one at tick 2, give six rows.
  EXPECT_EQ(values<int32_t>(damage, "tick"), (std::vector<int32_t>{1, 1, 1, 1, 1, 2}));
  // A victim that is a pawn in the state gives its hero: 7 for pawn 1, and 13 for pawn 2 after
  // tick 2's update. A trooper or a missing victim gives 0.
  EXPECT_EQ(values<int64_t>(damage, "victim_hero_id"), (std::vector<int64_t>{7, 0, 0, 0, 0, 13}));
  // At tick 2 pawn 1 holds hero 0 in the state, whatever the pawn hero map keeps.
  EXPECT_EQ(values<int64_t>(damage, "attacker_hero_id"),
            (std::vector<int64_t>{11, 11, 0, 0, 0, 0}));
  // A missing victim index becomes -1, while the trooper keeps its index 50.
  EXPECT_EQ(values<int32_t>(damage, "victim_entity_id"),
            (std::vector<int32_t>{1, 50, -1, -1, -1, 2}));
  // Absent damage and pre_damage read as 0, not null.
  EXPECT_EQ(values<int32_t>(damage, "damage"), (std::vector<int32_t>{40, 0, 0, 0, 0, 0}));
  EXPECT_EQ(values<float>(damage, "pre_damage"), (std::vector<float>{50.5f, 0, 0, 0, 0, 0}));
  // Only the first four rows carry a melee class; the last two are null, unlike the "other" of
  // rows 2 and 3.
  const std::vector<std::optional<std::string>> melee = {"heavy", "light",      "other",
                                                         "other", std::nullopt, std::nullopt};
  EXPECT_EQ(strings(damage, "melee_type"), melee);
  const auto& is_melee = *damage.column("is_melee");
  // is_melee is true exactly on the rows that have a melee class.
  for (size_t i = 0; i < melee.size(); ++i) EXPECT_EQ(is_melee.bool_at(i), i < 4) << i;
  // These four fields appear only in the first message; every later row leaves them null.
  for (const char* name :
       {"damage_absorbed", "victim_shield_new", "victim_shield_max", "server_tick"}) {
    const auto& c = *damage.column(name);
    EXPECT_FALSE(c.is_null(0)) << name;
    EXPECT_EQ(c.null_count(), 5u) << name;
  }
  EXPECT_EQ(damage.column("damage_absorbed")->values<float>()[0], 2.5f);
  EXPECT_EQ(damage.column("victim_shield_new")->values<int32_t>()[0], 120);
  EXPECT_EQ(damage.column("victim_shield_max")->values<int32_t>()[0], 300);
  EXPECT_EQ(damage.column("server_tick")->values<int32_t>()[0], 64);
  // All remaining columns, including those filled with defaults above, hold no nulls.
  for (const auto& column : damage.columns()) {
    if (column.name() != "melee_type" && column.name() != "damage_absorbed" &&
        column.name() != "victim_shield_new" && column.name() != "victim_shield_max" &&
        column.name() != "server_tick") {
      EXPECT_EQ(column.null_count(), 0u) << column.name();
    }
  }
}

TEST_F(ScriptedPass, MessagePassStoresTheFirstGameOverAndEveryBan) {
  // Only damage is requested, yet the message walk still scans game-over and ban messages.
  const Loaded loaded = load(*parser_, {Dataset::damage});
  ASSERT_TRUE(loaded.scanned);
  ASSERT_TRUE(loaded.game_over);
  // The first game over (team 3, tick 1) is kept; the tick-2 one for team 2 does not replace it.
  EXPECT_EQ(loaded.game_over->winning_team, 3);
  EXPECT_EQ(loaded.game_over->tick, 1);
  // Bans from both ticks are appended in order, and the repeated 4 is kept.
  EXPECT_EQ(*loaded.banned, (std::vector<uint32_t>{4, 9, 4}));
}

// A HeroKilled message that does not decode: nothing is cached, not even the group partner, but
// the game-over facts the walk saw are stored.
TEST(PassCompletion, BadKillCachesNothingButStoresTheGameOver) {
  // One HeroKilled message whose payload fails to decode, sent in the same tick as an ability
  // message and a game over.
  auto out = forge::run_scenario(R"({
    "serializers": [{"name": "CCitadelPlayerPawn", "fields": [{"type": "int32", "name": "m_iHealth"}]}],
    "classes": [{"name": "CCitadelPlayerPawn"}],
    "ticks": [{"tick": 1, "user_messages": [
      {"id": 365, "payload": {"proto": [{"tag": 3, "string": "x"}]}},
      {"id": 319, "payload": {"hex": "ff"}},
      {"id": 346, "payload": {"proto": [{"tag": 1, "int": 2}]}}]},
      {"tick": 2}]
  })");
  ASSERT_TRUE(out) << out.error().message;
  // A parser of its own, since this replay differs from the shared scenario.
  const vesk::Parser parser(std::move(out->demo));
  const Loaded loaded = load(parser, {Dataset::kills});
  const auto& done = loaded.result;
  // The load reports the decode failure rather than skipping the message.
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, vesk::DatasetError::Kind::Message);
  EXPECT_TRUE(done.error().message.starts_with("Failed to decode HeroKilled event: "))
      << done.error().message;
  // Checked over every slot, not only kills and abilities.
  for (const auto& slot : loaded.cache) EXPECT_FALSE(slot);
  ASSERT_TRUE(loaded.scanned);
  // The game over from the failing tick is still stored, at tick 1 for team 2.
  ASSERT_TRUE(loaded.game_over);
  EXPECT_EQ(loaded.game_over->winning_team, 2);
  EXPECT_EQ(loaded.game_over->tick, 1);
  // With no ban messages, banned holds an empty vector rather than nullopt.
  EXPECT_EQ(loaded.banned, std::vector<uint32_t>{});
}

}  // namespace
