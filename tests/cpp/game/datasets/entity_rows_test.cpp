// The entity datasets on scripted replays: which touches make rows (objectives per class with
// each class's own field layout, neutrals through death and return, breakables that go away for
// good, ability cooldowns and upgrade tiers, the game-rules samples and the rifts).
#include "game/datasets/entity_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "game/datasets/completion.hpp"
#include "game/datasets/pass.hpp"
#include "game/demo/parser.hpp"
#include "scenario.hpp"

namespace {

using vesk::Dataset;
using vesk::support::DataFrame;

// Holds what complete_pass hands back: the dataset cache slots, the game-over record, the banned
// list and whether a scan happened. Each stays empty until a pass completes.
struct Loaded {
  vesk::DatasetCache cache;
  std::optional<vesk::GameOver> game_over;
  std::optional<std::vector<uint32_t>> banned;
  bool scanned = false;
};

// Runs the pass for `datasets` alone (no build groups) over a scenario.
Loaded load(std::string_view scenario, std::vector<Dataset> datasets,
            std::unordered_map<uint32_t, std::string> breakable_names = {}) {
  // If the scenario fails to build, the empty Loaded returns at once, and frame() then reports the
  // missing slot instead of crashing.
  Loaded out;
  auto demo = forge::run_scenario(scenario);
  EXPECT_TRUE(demo) << demo.error().message;
  if (!demo) return out;
  const vesk::Parser parser(std::move(demo->demo));
  vesk::DatasetNeeds needs;
  // Setting the flags directly, instead of through compute_needs, keeps group partners such as
  // abilities out of a kills request, so each frame holds only the requested datasets.
  for (const Dataset d : datasets) needs.flags[vesk::dataset_code(d)] = true;
  vesk::PassInputs inputs;
  inputs.breakable_names = std::move(breakable_names);
  auto setup = vesk::prepare_pass(parser, needs, true, inputs);
  EXPECT_TRUE(setup);
  // inputs are moved into the accumulators only after prepare_pass has seen them.
  vesk::PassAccumulators acc(std::move(inputs));
  // The filtered pass walks the demo and feeds acc. complete_pass then consumes acc and writes the
  // finished frames and match results into the members of out.
  const auto walked = vesk::run_filtered_pass(parser, *setup, acc);
  EXPECT_TRUE(walked);
  const auto done = vesk::complete_pass(std::move(acc), *setup,
                                        {out.cache, out.game_over, out.banned, out.scanned});
  EXPECT_TRUE(done) << done.error().message;
  return out;
}

const DataFrame& frame(const Loaded& loaded, Dataset dataset) {
  // The static empty frame lets a test continue after the EXPECT records a missing slot; its later
  // checks then fail on empty columns.
  static const DataFrame kEmpty;
  const auto& slot = loaded.cache[vesk::dataset_code(dataset)];
  EXPECT_TRUE(slot.has_value());
  return slot ? *slot : kEmpty;
}

template <class T>
std::vector<T> values(const DataFrame& f, const char* name) {
  // A missing column is reported by name and yields an empty vector, so the comparison fails
  // instead of crashing.
  const vesk::support::Column* c = f.column(name);
  EXPECT_NE(c, nullptr) << name;
  if (c == nullptr) return {};
  const auto v = c->values<T>();
  return {v.begin(), v.end()};
}

std::vector<std::string> strings(const DataFrame& f, const char* name) {
  const vesk::support::Column& c = *f.column(name);
  std::vector<std::string> out;
  for (size_t i = 0; i < c.size(); ++i) out.emplace_back(c.string_at(i));
  return out;
}

// Null rows become nullopt and the others their int32 value, so the rift columns that may be empty
// compare directly against optional ticks.
std::vector<std::optional<int32_t>> nullable(const DataFrame& f, const char* name) {
  const vesk::support::Column& c = *f.column(name);
  const auto v = c.values<int32_t>();
  std::vector<std::optional<int32_t>> out;
  for (size_t i = 0; i < c.size(); ++i) {
    out.push_back(c.is_null(i) ? std::nullopt : std::optional(v[i]));
  }
  return out;
}

// Five objective classes whose fields sit in different orders: the walker puts its lane first
// and its health last, the mid-boss has no lane, the shrine has one that is never read. The
// barracks has no max health (no rows).
constexpr std::string_view kObjectives = R"({
  "tick_interval": 0.015625, "keyframe_interval": 0, "compress": false,
  "serializers": [
    {"name": "CNPC_MidBoss", "fields": [
      {"type": "int32", "name": "m_iHealth"}, {"type": "int32", "name": "m_iMaxHealth"},
      {"type": "uint8", "name": "m_iTeamNum"},
      {"type": "uint16", "name": "m_cellX", "send_node": "CBodyComponent.m_skeletonInstance.m_vecOrigin"},
      {"type": "float32", "name": "m_vecX", "send_node": "CBodyComponent.m_skeletonInstance.m_vecOrigin"}]},
    {"name": "CNPC_Boss_Tier2", "fields": [
      {"type": "int32", "name": "m_iLane"}, {"type": "int32", "name": "m_ePhase"},
      {"type": "uint8", "name": "m_iTeamNum"}, {"type": "int32", "name": "m_iMaxHealth"},
      {"type": "int32", "name": "m_iHealth"}]},
    {"name": "CNPC_Boss_Tier3", "fields": [
      {"type": "int32", "name": "m_iHealth"}, {"type": "int32", "name": "m_iMaxHealth"},
      {"type": "uint8", "name": "m_iTeamNum"}, {"type": "int32", "name": "m_iLane"},
      {"type": "int32", "name": "m_ePhase"}]},
    {"name": "CNPC_BarrackBoss", "fields": [
      {"type": "int32", "name": "m_iHealth"}, {"type": "uint8", "name": "m_iTeamNum"}]},
    {"name": "CCitadel_Destroyable_Building", "fields": [
      {"type": "int32", "name": "m_iLane"}, {"type": "int32", "name": "m_iHealth"},
      {"type": "int32", "name": "m_iMaxHealth"}, {"type": "uint8", "name": "m_iTeamNum"}]},
    {"name": "CNPC_Trooper", "fields": [
      {"type": "int32", "name": "m_iHealth"}, {"type": "int32", "name": "m_iMaxHealth"}]}],
  "classes": [{"name": "CNPC_MidBoss"}, {"name": "CNPC_Boss_Tier2"}, {"name": "CNPC_Boss_Tier3"},
              {"name": "CNPC_BarrackBoss"}, {"name": "CCitadel_Destroyable_Building"},
              {"name": "CNPC_Trooper"}],
  "ticks": [
    {"tick": 0, "create": [
      {"index": 10, "class": "CNPC_MidBoss", "serial": 1, "values": {"m_iHealth": 1000,
       "m_iMaxHealth": 1000, "m_iTeamNum": 2,
       "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX": 66,
       "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX": 12.5}},
      {"index": 11, "class": "CNPC_Boss_Tier2", "serial": 1, "values": {"m_iLane": 3,
       "m_iTeamNum": 3, "m_iMaxHealth": 500, "m_iHealth": 500}},
      {"index": 12, "class": "CNPC_Boss_Tier3", "serial": 1, "values": {"m_iHealth": 800,
       "m_iMaxHealth": 800, "m_iTeamNum": 2, "m_iLane": 6}},
      {"index": 13, "class": "CNPC_BarrackBoss", "serial": 1, "values": {"m_iHealth": 5}},
      {"index": 14, "class": "CCitadel_Destroyable_Building", "serial": 1, "values": {
       "m_iLane": 4, "m_iHealth": 300, "m_iMaxHealth": 300, "m_iTeamNum": 2}},
      {"index": 15, "class": "CNPC_Trooper", "serial": 1, "values": {"m_iHealth": 9,
       "m_iMaxHealth": 9}}]},
    {"tick": 1, "set": [
      {"index": 10, "values": {"m_iTeamNum": 3}}, {"index": 11, "values": {"m_ePhase": 1}},
      {"index": 12, "values": {"m_ePhase": 1}}, {"index": 13, "values": {"m_iHealth": 4}},
      {"index": 15, "values": {"m_iHealth": 8}}]},
    {"tick": 2, "set": [
      {"index": 10, "values": {"m_iHealth": 900}}, {"index": 11, "values": {"m_iHealth": 400}},
      {"index": 14, "values": {"m_iHealth": 0}}]},
    {"tick": 3, "delete": [11]}
  ]
})";

TEST(EntityRows, ObjectivesReadEachClassOwnFieldsAndWriteOnHealthOrPatronPhase) {
  // The trooper is not an objective class and the barracks has no max health, so four entities
  // write at tick 0.
  const Loaded loaded = load(kObjectives, {Dataset::objectives});
  const DataFrame& f = frame(loaded, Dataset::objectives);
  // t1: the mid-boss's team change, the walker's phase and the barracks (no max health) write
  // nothing; the patron's phase does. t3: the walker's deletion writes nothing.
  EXPECT_EQ(values<int32_t>(f, "tick"), (std::vector<int32_t>{0, 0, 0, 0, 1, 2, 2, 2}));
  // The class decides the type: CNPC_MidBoss gives mid_boss, CNPC_Boss_Tier2 walker,
  // CNPC_Boss_Tier3 patron, and the destroyable building shrine.
  EXPECT_EQ(strings(f, "objective_type"),
            (std::vector<std::string>{"mid_boss", "walker", "patron", "shrine", "patron",
                                      "mid_boss", "walker", "shrine"}));
  EXPECT_EQ(values<int32_t>(f, "entity_id"),
            (std::vector<int32_t>{10, 11, 12, 14, 12, 10, 11, 14}));
  // The mid-boss's tick-2 row shows team 3. Its team change at tick 1 wrote no row, but the new
  // value was kept for the next row.
  EXPECT_EQ(values<int64_t>(f, "team_num"), (std::vector<int64_t>{2, 3, 2, 2, 2, 3, 3, 2}));
  // Lane comes from each class's own field: 3 for the walker and 6 for the patron. The mid-boss
  // has no lane field and the shrine's 4 is not read, so both give 0.
  EXPECT_EQ(values<int64_t>(f, "lane"), (std::vector<int64_t>{0, 3, 6, 0, 6, 0, 3, 0}));
  EXPECT_EQ(values<int64_t>(f, "health"),
            (std::vector<int64_t>{1000, 500, 800, 300, 800, 900, 400, 0}));
  // Rows after the first repeat the cached max health, although ticks 1 and 2 never send it.
  EXPECT_EQ(values<int64_t>(f, "max_health"),
            (std::vector<int64_t>{1000, 500, 800, 300, 800, 1000, 500, 300}));
  // Only the patron's phase is read. The walker's phase also became 1 at tick 1, yet its tick-2
  // row still shows 0.
  EXPECT_EQ(values<int64_t>(f, "phase"), (std::vector<int64_t>{0, 0, 0, 0, 1, 0, 0, 0}));
  // Cell 66 and offset 12.5: 66 * 512 - 32768 + 12.5; absent cells count as 0.
  const std::vector<float> x = values<float>(f, "x");
  EXPECT_EQ(x[0], 1036.5f);
  // The walker sends no origin fields, so both cell and offset count as 0 and x is -32768.
  EXPECT_EQ(x[1], -32768.0f);
}

// A neutral camp member: a team change alone, a death, a dead update, a return with the values
// of before its death and a sub-unit move. Index 21 has no max health.
constexpr std::string_view kNeutrals = R"({
  "tick_interval": 0.015625, "keyframe_interval": 0, "compress": false,
  "serializers": [
    {"name": "CNPC_TrooperNeutral", "fields": [
      {"type": "int32", "name": "m_iHealth"}, {"type": "int32", "name": "m_iMaxHealth"},
      {"type": "uint8", "name": "m_iTeamNum"}, {"type": "uint8", "name": "m_lifeState"},
      {"type": "float32", "name": "m_vecX", "send_node": "CBodyComponent.m_skeletonInstance.m_vecOrigin"}]}],
  "classes": [{"name": "CNPC_TrooperNeutral"}],
  "ticks": [
    {"tick": 0, "create": [
      {"index": 20, "class": "CNPC_TrooperNeutral", "serial": 1, "values": {"m_iHealth": 100,
       "m_iMaxHealth": 100, "m_iTeamNum": 4,
       "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX": 100.0}},
      {"index": 21, "class": "CNPC_TrooperNeutral", "serial": 1, "values": {"m_iHealth": 7}}]},
    {"tick": 1, "set": [{"index": 20, "values": {"m_iTeamNum": 5}},
                        {"index": 21, "values": {"m_iHealth": 6}}]},
    {"tick": 2, "set": [{"index": 20, "values": {"m_iHealth": 80}}]},
    {"tick": 3, "set": [{"index": 20, "values": {"m_lifeState": 2}}]},
    {"tick": 4, "set": [{"index": 20, "values": {"m_iHealth": 30}}]},
    {"tick": 5, "set": [{"index": 20, "values": {"m_lifeState": 0, "m_iHealth": 80}}]},
    {"tick": 6, "set": [{"index": 20, "values":
      {"CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX": 100.001}}]}
  ]
})";

TEST(EntityRows, NeutralsWriteOnlyWhileAliveAndAgainOnTheirReturn) {
  // Index 21 never writes: without max health it makes no rows, not even for its health change at
  // tick 1.
  const Loaded loaded = load(kNeutrals, {Dataset::neutrals});
  const DataFrame& f = frame(loaded, Dataset::neutrals);
  // Tick 1 is a team change alone, tick 3 the death and tick 4 an update while dead, and none of
  // these write. Tick 5 writes although health is back at its pre-death 80, and tick 6 writes for
  // an x change of only 0.001.
  EXPECT_EQ(values<int32_t>(f, "tick"), (std::vector<int32_t>{0, 2, 5, 6}));
  EXPECT_EQ(values<int32_t>(f, "entity_id"), (std::vector<int32_t>{20, 20, 20, 20}));
  EXPECT_EQ(values<int64_t>(f, "health"), (std::vector<int64_t>{100, 80, 80, 80}));
  // The team change of tick 1 first shows up in the tick-2 row.
  EXPECT_EQ(values<int64_t>(f, "team_num"), (std::vector<int64_t>{4, 5, 5, 5}));
  const std::vector<float> x = values<float>(f, "x");
  // The cell is never sent, so x is the offset over a 0 cell, computed in float.
  EXPECT_EQ(x[3], -32768.0f + 100.001f);
}

// Props: 30 leaves and is deleted later, 31 leaves and comes back, 32 is deleted in view, 33
// stays; 34 and 35 leave at the same tick (ordered by index).
constexpr std::string_view kBreakables = R"({
  "tick_interval": 0.015625, "keyframe_interval": 0, "compress": false,
  "serializers": [
    {"name": "CCitadel_BreakableProp", "fields": [
      {"type": "uint32", "name": "m_nSubclassID"}, {"type": "uint8", "name": "m_iTeamNum"},
      {"type": "int32", "name": "m_iHealth"}]}],
  "classes": [{"name": "CCitadel_BreakableProp"}],
  "ticks": [
    {"tick": 0, "create": [
      {"index": 30, "class": "CCitadel_BreakableProp", "serial": 5, "values": {"m_nSubclassID": 111}},
      {"index": 31, "class": "CCitadel_BreakableProp", "serial": 1, "values": {"m_nSubclassID": 222}},
      {"index": 32, "class": "CCitadel_BreakableProp", "serial": 1, "values": {"m_nSubclassID": 333,
       "m_iTeamNum": 2}},
      {"index": 33, "class": "CCitadel_BreakableProp", "serial": 1, "values": {"m_nSubclassID": 444}},
      {"index": 35, "class": "CCitadel_BreakableProp", "serial": 1, "values": {"m_nSubclassID": 111}},
      {"index": 34, "class": "CCitadel_BreakableProp", "serial": 1, "values": {"m_nSubclassID": 111}}]},
    {"tick": 1, "leave": [30, 31]},
    {"tick": 2, "set": [{"index": 31, "values": {"m_iHealth": 3}}], "delete": [32]},
    {"tick": 3, "delete": [30], "leave": [35, 34]},
    {"tick": 4, "set": [{"index": 33, "values": {"m_iHealth": 1}}]}
  ]
})";

TEST(EntityRows, BreakablesAreThePropsThatWentAwayForGood) {
  // Only subclass 111 is given a name.
  const Loaded loaded = load(kBreakables, {Dataset::breakables}, {{111, "crate"}});
  const DataFrame& f = frame(loaded, Dataset::breakables);
  // 30's row is at tick 1, when it left, not at its delete at tick 3. 31 came back and 33 stayed,
  // so neither writes. 34 and 35 left at tick 3 and never returned before the demo ended. Rows
  // within a tick come in index order, even though 35 left before 34 in the script.
  EXPECT_EQ(values<int32_t>(f, "tick"), (std::vector<int32_t>{1, 2, 3, 3}));
  EXPECT_EQ(values<int32_t>(f, "entity_id"), (std::vector<int32_t>{30, 32, 34, 35}));
  // The serial is the one the entity was created with: 5 for index 30.
  EXPECT_EQ(values<uint32_t>(f, "entity_serial"), (std::vector<uint32_t>{5, 1, 1, 1}));
  EXPECT_EQ(values<uint32_t>(f, "subclass_id"), (std::vector<uint32_t>{111, 333, 111, 111}));
  // 333 has no entry in the name map, so it falls back to BREAKABLE_NOT_FOUND.
  EXPECT_EQ(strings(f, "subclass_name"),
            (std::vector<std::string>{"crate", "BREAKABLE_NOT_FOUND", "crate", "crate"}));
  EXPECT_EQ(strings(f, "event"), (std::vector<std::string>(4, "broken")));
  // The team is 0 wherever the prop never sent one; only 32 had team 2.
  EXPECT_EQ(values<int64_t>(f, "team_num"), (std::vector<int64_t>{0, 2, 0, 0}));
}

// Pawn 1 (serial 2) gets its hero at tick 1. Ability 40 is owned by it; 41's class has no
// charges field; 42's class has the fields but no "Ability" in its name.
constexpr std::string_view kAbilityTicks = R"({
  "tick_interval": 0.015625, "keyframe_interval": 0, "compress": false,
  "serializers": [
    {"name": "CCitadelPlayerPawn", "fields": [
      {"type": "uint32", "name": "m_nHeroID", "send_node": "m_CCitadelHeroComponent.m_spawnedHero"}]},
    {"name": "CCitadel_Ability_Bolt", "fields": [
      {"type": "CHandle< CBaseEntity >", "name": "m_hOwnerEntity"},
      {"type": "uint32", "name": "m_nSubclassID"}, {"type": "int32", "name": "m_eAbilitySlot"},
      {"type": "float32", "name": "m_flCooldownStart"}, {"type": "float32", "name": "m_flCooldownEnd"},
      {"type": "int32", "name": "m_iRemainingCharges"},
      {"type": "float32", "name": "m_flChargeRechargeStart"},
      {"type": "float32", "name": "m_flChargeRechargeEnd"}]},
    {"name": "CCitadel_Ability_Plain", "fields": [
      {"type": "CHandle< CBaseEntity >", "name": "m_hOwnerEntity"},
      {"type": "float32", "name": "m_flCooldownEnd"}]},
    {"name": "CCitadelCooldownThing", "fields": [
      {"type": "CHandle< CBaseEntity >", "name": "m_hOwnerEntity"},
      {"type": "float32", "name": "m_flCooldownEnd"}, {"type": "int32", "name": "m_iRemainingCharges"}]}],
  "classes": [{"name": "CCitadelPlayerPawn"}, {"name": "CCitadel_Ability_Bolt"},
              {"name": "CCitadel_Ability_Plain"}, {"name": "CCitadelCooldownThing"}],
  "ticks": [
    {"tick": 0, "create": [
      {"index": 1, "class": "CCitadelPlayerPawn", "serial": 2, "values": {}},
      {"index": 40, "class": "CCitadel_Ability_Bolt", "serial": 1, "values": {
       "m_hOwnerEntity": 32769, "m_nSubclassID": 4000000000, "m_eAbilitySlot": 2,
       "m_flCooldownEnd": 12.5, "m_iRemainingCharges": 1}},
      {"index": 41, "class": "CCitadel_Ability_Plain", "serial": 1, "values": {
       "m_hOwnerEntity": 32769, "m_flCooldownEnd": 1.0}},
      {"index": 42, "class": "CCitadelCooldownThing", "serial": 1, "values": {
       "m_hOwnerEntity": 32769, "m_flCooldownEnd": 1.0, "m_iRemainingCharges": 1}}]},
    {"tick": 1, "set": [{"index": 1, "values": {"m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID": 9}}]},
    {"tick": 2, "set": [{"index": 40, "values": {"m_eAbilitySlot": 3}},
                        {"index": 41, "values": {"m_flCooldownEnd": 2.0}},
                        {"index": 42, "values": {"m_flCooldownEnd": 2.0}}]},
    {"tick": 3, "set": [{"index": 40, "values": {"m_eAbilitySlot": 1}}]},
    {"tick": 4, "set": [{"index": 40, "values": {"m_flCooldownEnd": 30.0}}]},
    {"tick": 5, "set": [{"index": 40, "values": {"m_flChargeRechargeEnd": {"f32_bits": 2143289344}}}]},
    {"tick": 6, "set": [{"index": 40, "values": {"m_eAbilitySlot": 2}}]}
  ]
})";

TEST(EntityRows, AbilityTicksFollowCooldownsOfAbilitiesWhoseOwnerHasAHero) {
  // The owner handle 32769 is 2 * 16384 + 1, which matches pawn index 1 with serial 2, so all
  // three abilities point at that pawn.
  const Loaded loaded = load(kAbilityTicks, {Dataset::ability_ticks});
  const DataFrame& f = frame(loaded, Dataset::ability_ticks);
  // t0: no hero yet; t2: the first row, though only the slot changed; t3: the slot alone;
  // t5, t6: a NaN never equals, so every touch writes.
  EXPECT_EQ(values<int32_t>(f, "tick"), (std::vector<int32_t>{2, 4, 5, 6}));
  // Entities 41 and 42 never write: every row belongs to ability 40, with the hero the pawn got at
  // tick 1.
  EXPECT_EQ(values<int64_t>(f, "hero_id"), (std::vector<int64_t>(4, 9)));
  // 4000000000 is above the int32 range, so ability_id must stay an unsigned 32-bit column to keep
  // it.
  EXPECT_EQ(values<uint32_t>(f, "ability_id"), (std::vector<uint32_t>(4, 4000000000u)));
  // The slot change of tick 3 writes no row but appears in the tick-4 row, and tick 6 writes for a
  // slot change alone.
  EXPECT_EQ(values<int32_t>(f, "slot"), (std::vector<int32_t>{3, 1, 1, 2}));
  EXPECT_EQ(values<float>(f, "cooldown_end"), (std::vector<float>{12.5f, 30.0f, 30.0f, 30.0f}));
  EXPECT_EQ(values<int32_t>(f, "remaining_charges"), (std::vector<int32_t>(4, 1)));
  const std::vector<float> recharge = values<float>(f, "charge_recharge_end");
  ASSERT_EQ(recharge.size(), 4u);
  // The recharge end was never sent before tick 5, so the earlier rows read 0.
  EXPECT_EQ(recharge[0], 0.0f);
  // A NaN sent once stays cached, so it shows in the tick-6 row as well.
  EXPECT_TRUE(std::isnan(recharge[2]) && std::isnan(recharge[3]));
}

// A controller's upgrade-state vector: slot 0 climbs 0 -> 1 -> 3 -> 7, drops to 3 and climbs
// to 7 again; slot 1 has item id 0; slot 2 holds a signed info with its sign bit set.
constexpr std::string_view kUpgrades = R"({
  "tick_interval": 0.015625, "keyframe_interval": 0, "compress": false,
  "serializers": [
    {"name": "AbilityUpgradeState_t", "fields": [
      {"type": "uint32", "name": "m_ItemID"}, {"type": "int32", "name": "m_nUpgradeInfo"}]},
    {"name": "CCitadelPlayerController", "fields": [
      {"type": "uint32", "name": "m_nHeroID", "send_node": "m_PlayerDataGlobal"},
      {"type": "CUtlVectorEmbeddedNetworkVar< AbilityUpgradeState_t >",
       "name": "m_vecAbilityUpgradeState", "send_node": "m_PlayerDataGlobal",
       "serializer": "AbilityUpgradeState_t"}]}],
  "classes": [{"name": "CCitadelPlayerController"}],
  "ticks": [
    {"tick": 0, "create": [{"index": 1, "class": "CCitadelPlayerController", "serial": 1,
      "values": {"m_PlayerDataGlobal.m_nHeroID": 6, "m_PlayerDataGlobal.m_vecAbilityUpgradeState": 3,
        "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_ItemID": 501,
        "m_PlayerDataGlobal.m_vecAbilityUpgradeState.1.m_ItemID": 0,
        "m_PlayerDataGlobal.m_vecAbilityUpgradeState.2.m_ItemID": 503}}]},
    {"tick": 1, "set": [{"index": 1, "values": {
      "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_nUpgradeInfo": 131072,
      "m_PlayerDataGlobal.m_vecAbilityUpgradeState.1.m_nUpgradeInfo": 131072,
      "m_PlayerDataGlobal.m_vecAbilityUpgradeState.2.m_nUpgradeInfo": -2147483648}}]},
    {"tick": 2, "set": [{"index": 1, "values": {
      "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_nUpgradeInfo": 393216}}]},
    {"tick": 3, "set": [{"index": 1, "values": {
      "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_nUpgradeInfo": 917504}}]},
    {"tick": 4, "set": [{"index": 1, "values": {
      "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_nUpgradeInfo": 393216}}]},
    {"tick": 5, "set": [{"index": 1, "values": {
      "m_PlayerDataGlobal.m_vecAbilityUpgradeState.0.m_nUpgradeInfo": 917504}}]}
  ]
})";

TEST(EntityRows, AbilityUpgradeTiersComeFromTheRisingBits) {
  const Loaded loaded = load(kUpgrades, {Dataset::ability_upgrades});
  const DataFrame& f = frame(loaded, Dataset::ability_upgrades);
  // Bits 1, 3, 7 give tiers 0, 1, 2; the drop to 3 writes nothing and the climb back writes
  // tier 2 again. Item id 0 and the negative bits write nothing.
  EXPECT_EQ(values<int32_t>(f, "tick"), (std::vector<int32_t>{1, 2, 3, 5}));
  // 131072, 393216 and 917504 are 1, 3 and 7 times 2^17, so the rising bits that set the tier lie
  // from bit 17 up.
  EXPECT_EQ(values<int32_t>(f, "tier"), (std::vector<int32_t>{0, 1, 2, 2}));
  // Only slot 0's item 501 writes. Slot 2's item 503 carries the negative info and slot 1 has item
  // 0.
  EXPECT_EQ(values<uint32_t>(f, "ability_id"), (std::vector<uint32_t>(4, 501)));
  // The hero comes from the controller's own hero id field, not from a pawn.
  EXPECT_EQ(values<int64_t>(f, "hero_id"), (std::vector<int64_t>(4, 6)));
}

// The game rules (created at tick 2) and the rift spawners. Rift 1 is the worked example:
// announced at 1000, active at 1200 with no scorer, scored by team 3 at 1500, over at 1600. Rift 2
// starts with team 2 already scoring, never has a location and sees a spawner appear while it is
// active. Rift 3 has its location set once and then offered (0, 0, 0) and a far coordinate; its
// scorer drops to 0 and comes back at the tick it ends. Rift 4 is refused an infinite start, then
// starts and is still active when the demo ends.
constexpr std::string_view kRules = R"({
  "tick_interval": 0.015625, "keyframe_interval": 0, "compress": false,
  "serializers": [
    {"name": "CCitadelGameRules", "fields": [
      {"type": "int32", "name": "m_iRound", "send_node": "m_tStreetBrawl"},
      {"type": "int32", "name": "m_eStreetBrawlState", "send_node": "m_tStreetBrawl"},
      {"type": "int32", "name": "m_iTeamAmberScore", "send_node": "m_tStreetBrawl"},
      {"type": "int32", "name": "m_iTeamSapphireScore", "send_node": "m_tStreetBrawl"},
      {"type": "int32", "name": "m_iLastBuyCountDown", "send_node": "m_tStreetBrawl"},
      {"type": "float32", "name": "m_flNextStateTime", "send_node": "m_tStreetBrawl"},
      {"type": "float32", "name": "m_flStreetBrawlStateStartTime", "send_node": "m_tStreetBrawl"},
      {"type": "float32", "name": "m_flStreetBrawlTotalNonCombatTime", "send_node": "m_tStreetBrawl"},
      {"type": "float32", "name": "m_timeKothCashInStarted"},
      {"type": "int32", "name": "m_nKothScoringTeam"},
      {"type": "Vector", "name": "m_vKothCashInCurrentLocation"}]},
    {"name": "CCitadelGameRulesProxy", "fields": [
      {"type": "CCitadelGameRules*", "name": "m_pGameRules", "serializer": "CCitadelGameRules"}]},
    {"name": "CCitadelItemKothSpawner", "fields": [{"type": "uint8", "name": "m_iTeamNum"}]}],
  "classes": [{"name": "CCitadelGameRulesProxy"}, {"name": "CCitadelItemKothSpawner"}],
  "ticks": [
    {"tick": 0}, {"tick": 1},
    {"tick": 2, "create": [{"index": 5, "class": "CCitadelGameRulesProxy", "serial": 1,
      "values": {"m_pGameRules.m_tStreetBrawl.m_iRound": 1,
                 "m_pGameRules.m_tStreetBrawl.m_flNextStateTime": 9.5}}]},
    {"tick": 3, "set": [{"index": 5, "values": {"m_pGameRules.m_tStreetBrawl.m_iRound": 2,
      "m_pGameRules.m_tStreetBrawl.m_iTeamAmberScore": 1,
      "m_pGameRules.m_tStreetBrawl.m_iLastBuyCountDown": -3}}]},
    {"tick": 1000, "create": [{"index": 6, "class": "CCitadelItemKothSpawner", "serial": 1,
      "values": {"m_iTeamNum": 0}}]},
    {"tick": 1200, "set": [{"index": 5, "values": {"m_pGameRules.m_timeKothCashInStarted": 5.0,
      "m_pGameRules.m_vKothCashInCurrentLocation": [-7000.0, 500.0, 100.0]}}]},
    {"tick": 1500, "set": [{"index": 5, "values": {"m_pGameRules.m_nKothScoringTeam": 3}}]},
    {"tick": 1600, "set": [{"index": 5, "values": {"m_pGameRules.m_timeKothCashInStarted": 0.0,
      "m_pGameRules.m_nKothScoringTeam": 2}}]},
    {"tick": 2000, "set": [{"index": 5, "values": {"m_pGameRules.m_timeKothCashInStarted": 6.0,
      "m_pGameRules.m_vKothCashInCurrentLocation": [0.0, 0.0, 0.0]}}]},
    {"tick": 2100, "create": [{"index": 7, "class": "CCitadelItemKothSpawner", "serial": 1,
      "values": {"m_iTeamNum": 0}}]},
    {"tick": 2200, "set": [{"index": 5, "values": {"m_pGameRules.m_timeKothCashInStarted": -1.0}}]},
    {"tick": 2500, "set": [{"index": 5, "values": {"m_pGameRules.m_timeKothCashInStarted": 7.0,
      "m_pGameRules.m_nKothScoringTeam": 3,
      "m_pGameRules.m_vKothCashInCurrentLocation": [8600.0, 0.0, 10.0]}}]},
    {"tick": 2600, "set": [{"index": 5, "values": {
      "m_pGameRules.m_vKothCashInCurrentLocation": [0.0, 0.0, 0.0]}}]},
    {"tick": 2700, "set": [{"index": 5, "values": {
      "m_pGameRules.m_vKothCashInCurrentLocation": [2000000.0, 0.0, 0.0]}}]},
    {"tick": 2800, "set": [{"index": 5, "values": {"m_pGameRules.m_nKothScoringTeam": 0}}]},
    {"tick": 2900, "set": [{"index": 5, "values": {"m_pGameRules.m_nKothScoringTeam": 3,
      "m_pGameRules.m_timeKothCashInStarted": 0.0}}]},
    {"tick": 3100, "set": [{"index": 5, "values": {
      "m_pGameRules.m_timeKothCashInStarted": {"f32_bits": 2139095040}}}]},
    {"tick": 3200, "set": [{"index": 5, "values": {"m_pGameRules.m_timeKothCashInStarted": 1.0}}]}
  ]
})";

TEST(EntityRows, StreetBrawlTicksSampleTheRulesAtEveryVisitOnceTheyExist) {
  const Loaded loaded = load(kRules, {Dataset::street_brawl_ticks});
  const DataFrame& f = frame(loaded, Dataset::street_brawl_ticks);
  const std::vector<int32_t> ticks = values<int32_t>(f, "tick");
  ASSERT_FALSE(ticks.empty());
  // There is no row before the proxy is created at tick 2, although ticks 0 and 1 are in the demo.
  EXPECT_EQ(ticks.front(), 2);
  EXPECT_EQ(ticks.size(), 3199u);  // every tick from 2 to 3200
  const std::vector<int32_t> round = values<int32_t>(f, "round");
  // Row 0 is tick 2, with round 1 from creation; row 1 is tick 3, with round 2.
  EXPECT_EQ(round[0], 1);
  EXPECT_EQ(round[1], 2);
  // The round is never sent after tick 3, so the last row still holds the cached 2.
  EXPECT_EQ(round.back(), 2);
  EXPECT_EQ(values<int32_t>(f, "amber_score")[1], 1);
  EXPECT_EQ(values<int32_t>(f, "buy_countdown")[1], -3);
  // The sapphire score is never sent, so it reads 0.
  EXPECT_EQ(values<int32_t>(f, "sapphire_score")[1], 0);
  // The next state time is sent only at creation and carries into the tick-3 row.
  EXPECT_EQ(values<float>(f, "next_state_time")[1], 9.5f);
}

TEST(EntityRows, RiftsFollowTheCashInFromAnnounceToCaptureOrExpiry) {
  const Loaded loaded = load(kRules, {Dataset::rift});
  const DataFrame& f = frame(loaded, Dataset::rift);
  using Ticks = std::vector<std::optional<int32_t>>;
  // Rift 4 is still active when the demo ends and writes no row, so there are three rifts.
  EXPECT_EQ(values<int32_t>(f, "rift_num"), (std::vector<int32_t>{1, 2, 3}));
  // Only rift 1 has an announce tick, from the spawner created at 1000 before it went active. Rift
  // 2's spawner appeared while that rift was already active, and rift 3 had no new spawner.
  EXPECT_EQ(nullable(f, "announce_tick"), (Ticks{1000, std::nullopt, std::nullopt}));
  EXPECT_EQ(values<int32_t>(f, "active_tick"), (std::vector<int32_t>{1200, 2000, 2500}));
  // Rift 2 never gets a capture, although team 2 had been scoring since before it started. Rift
  // 3's scorer returning at 2900 counts as the capture, on the same tick its start time goes back
  // to 0.
  EXPECT_EQ(nullable(f, "capture_tick"), (Ticks{1500, std::nullopt, 2900}));
  // Rift 2 ends when its start time goes to -1.0 at 2200, which counts as expiry. Rifts 1 and 3
  // were captured before they ended, so they get no expiry tick.
  EXPECT_EQ(nullable(f, "expire_tick"), (Ticks{std::nullopt, 2200, std::nullopt}));
  EXPECT_EQ(nullable(f, "winning_team"), (Ticks{3, std::nullopt, 3}));
  // The lane comes from the location: rift 1's (-7000, 500) is lane 1, rift 3's (8600, 0) is lane
  // 6, and rift 2, never located, gets 0.
  EXPECT_EQ(values<int64_t>(f, "lane"), (std::vector<int64_t>{1, 0, 6}));
  // Rift 3 keeps 8600, although (0, 0, 0) and a far x were offered later. Rift 2 reads 0 because
  // it never had a location.
  EXPECT_EQ(values<float>(f, "x"), (std::vector<float>{-7000.0f, 0.0f, 8600.0f}));
  // z follows the same kept location.
  EXPECT_EQ(values<float>(f, "z"), (std::vector<float>{100.0f, 0.0f, 10.0f}));
}

TEST(EntityRows, RiftLanes) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float x, y;
    int64_t lane;
  } cases[] = {
      {"lane 1 corner, bounds included", -8584.0f, 1024.0f, 1},
      {"lane 1 worked example", -7000.0f, 500.0f, 1},
      {"lane 6 edge", 7612.0f, -1024.0f, 6},
      {"lane 6 inside", 8600.0f, 0.0f, 6},
      {"1088 from the lane 6 centre", 8700.0f, 0.0f, 0},
      {"mid map", 0.0f, 0.0f, 0},
      {"beyond the half-size in y", -7560.0f, 1025.0f, 0},
      {"infinite x", kInf, 0.0f, 0},
      {"NaN y", -7560.0f, std::nanf(""), 0},
  };
  // The bounds are inclusive: the lane 1 corner at 1024 in y is inside, while 1025 is not. A
  // non-finite coordinate gives lane 0, not a lane found by comparison.
  for (const auto& c : cases) EXPECT_EQ(vesk::rift_lane(c.x, c.y), c.lane) << c.name;
}

}  // namespace
