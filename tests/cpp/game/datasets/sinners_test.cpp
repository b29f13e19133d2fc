// sinners_sacrifice on small scripted replays: when a machine spawns, how health drops with and
// without Damage messages become hits, resets, deletions, the hideout class's own field layout,
// and the Damage decode error that fails the whole request.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "game/datasets/completion.hpp"
#include "game/datasets/pass.hpp"
#include "pass_loading.hpp"
#include "scenario.hpp"

namespace {

using vesk::Dataset;
using vesk::testing::load;
using vesk::testing::Loaded;

// Pawn 1 plays hero 7. Machines of the first class read health, max health, team; the hideout
// class declares the same fields in another order, its health as a 64-bit integer.
std::string scenario(std::string_view ticks) {
  // The pawn creation at tick 0 always comes first. The caller's ticks follow its trailing comma
  // as further comma-separated tick objects, and the closing brackets are added here.
  return std::string(R"({
  "tick_interval": 0.015625, "keyframe_interval": 0, "compress": false,
  "serializers": [
    {"name": "CCitadelPlayerPawn", "fields": [
      {"type": "uint32", "name": "m_nHeroID", "send_node": "m_CCitadelHeroComponent.m_spawnedHero"}]},
    {"name": "CNPC_Neutral_SinnersSacrifice", "fields": [
      {"type": "int32", "name": "m_iHealth"}, {"type": "int32", "name": "m_iMaxHealth"},
      {"type": "uint8", "name": "m_iTeamNum"},
      {"type": "uint16", "name": "m_cellX", "send_node": "CBodyComponent.m_skeletonInstance.m_vecOrigin"},
      {"type": "float32", "name": "m_vecX", "send_node": "CBodyComponent.m_skeletonInstance.m_vecOrigin"}]},
    {"name": "CNPC_Neutral_SinnersSacrifice_Hideout", "fields": [
      {"type": "uint8", "name": "m_iTeamNum"}, {"type": "int32", "name": "m_iMaxHealth"},
      {"type": "int64", "name": "m_iHealth"}]}],
  "classes": [{"name": "CCitadelPlayerPawn"}, {"name": "CNPC_Neutral_SinnersSacrifice"},
              {"name": "CNPC_Neutral_SinnersSacrifice_Hideout"}],
  "ticks": [
    {"tick": 0, "create": [{"index": 1, "class": "CCitadelPlayerPawn", "serial": 1,
                            "values": {"m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID": 7}}]},
    )") + std::string(ticks) +
         "]}";
}

// A machine of the first class at `index` with health and max health 1000.
std::string machine(int index, int serial = 1, int health = 1000) {
  // Team 4 and max health 1000 are fixed. A health of 0 leaves the machine asleep until its health
  // shows, as the first case below checks.
  return R"({"index": )" + std::to_string(index) + R"(, "class": "CNPC_Neutral_SinnersSacrifice",
     "serial": )" +
         std::to_string(serial) + R"(, "values": {"m_iHealth": )" + std::to_string(health) +
         R"(, "m_iMaxHealth": 1000, "m_iTeamNum": 4}})";
}

// An update of m_iHealth alone; value is 64-bit so it also fits the hideout class's health.
std::string health(int index, int64_t value) {
  return R"({"index": )" + std::to_string(index) + R"(, "values": {"m_iHealth": )" +
         std::to_string(value) + "}}";
}

// A Damage message on `victim` from `attacker` (none for -1).
std::string damage(int victim, int amount, int attacker = -1) {
  // Amount goes in tag 1 and the victim in tag 6.
  std::string fields = R"({"tag": 1, "int": )" + std::to_string(amount) +
                       R"(}, {"tag": 6, "int": )" + std::to_string(victim) + "}";
  // A negative attacker leaves tag 8 out entirely, so the row's attacker hero reads 0 instead of a
  // hero.
  if (attacker >= 0) fields += R"(, {"tag": 8, "int": )" + std::to_string(attacker) + "}";
  return R"({"id": 300, "payload": {"proto": [)" + fields + "]}}";
}

// tick, event, entity, serial, attacker hero, damage, health.
using Row = std::tuple<int32_t, std::string, int32_t, uint32_t, int64_t, int32_t, int64_t>;

// Reads the seven Row columns of the sinners_sacrifice frame into tuples, a null event becoming an
// empty string.
std::vector<Row> rows(const Loaded& loaded) {
  const auto& f = vesk::testing::frame(loaded, Dataset::sinners_sacrifice);
  const auto tick = vesk::testing::values<int32_t>(f, "tick");
  const auto event = vesk::testing::strings(f, "event");
  const auto entity = vesk::testing::values<int32_t>(f, "entity_id");
  const auto serial = vesk::testing::values<uint32_t>(f, "entity_serial");
  const auto attacker = vesk::testing::values<int64_t>(f, "attacker_hero_id");
  const auto amount = vesk::testing::values<int32_t>(f, "damage");
  const auto hp = vesk::testing::values<int64_t>(f, "health");
  std::vector<Row> out;
  for (size_t i = 0; i < tick.size(); ++i) {
    out.emplace_back(tick[i], event[i].value_or(""), entity[i], serial[i], attacker[i], amount[i],
                     hp[i]);
  }
  return out;
}

// Builds the replay and loads it with a parser local to this call. A scenario that fails to build
// yields a Loaded holding an error, so the caller's ASSERT on result stops the test.
Loaded load_scenario(const std::string& text, std::vector<Dataset> datasets) {
  auto demo = forge::run_scenario(text);
  EXPECT_TRUE(demo) << demo.error().message;
  if (!demo) {
    Loaded failed;
    failed.result = std::unexpected(vesk::DatasetError{});
    return failed;
  }
  const vesk::Parser parser(std::move(demo->demo));
  Loaded loaded = load(parser, std::move(datasets));
  EXPECT_TRUE(loaded.result) << loaded.result.error().message;
  return loaded;
}

// One scripted run: its name for tracing, the JSON of its ticks after tick 0, and the rows it must
// produce.
struct Case {
  const char* name;
  std::string ticks;
  std::vector<Row> expected;
};

TEST(SinnersSacrifice, RowsFollowTheMachinesHealth) {
  const std::string m10 = machine(10);
  // Traced: in the reset case health goes from 1000 to 800, one hit of 200 showing 800, then back
  // to 1000, a reset with damage 0. With Damage messages, the tick-2 drop becomes two hits of 100
  // and 200: attacker pawn 1 names hero 7 and no attacker names 0, both showing health 700. In the
  // hideout case the drop from 5000000000 to 1 would be 4999999999 and is capped at 2147483647,
  // the 32-bit maximum.
  const Case cases[] = {
      {"asleep until its health shows",
       R"({"tick": 1, "create": [)" + machine(10, 1, 0) + R"(]},
          {"tick": 2, "set": [)" +
           health(10, 1000) + "]}",
       {{2, "spawned", 10, 1, 0, 0, 1000}}},
      {"a drop without a message is a hit from attacker 0, written before the next tick's rows",
       R"({"tick": 1, "create": [)" + m10 + R"(]},
          {"tick": 2, "set": [)" +
           health(10, 800) + R"(]},
          {"tick": 3, "set": [)" +
           health(10, 1000) + "]}",
       {{1, "spawned", 10, 1, 0, 0, 1000},
        {2, "hit", 10, 1, 0, 200, 800},
        {3, "reset", 10, 1, 0, 0, 1000}}},
      {"drops on two ticks in a row are two hits; the last is written after the pass",
       R"({"tick": 1, "create": [)" + m10 + R"(]},
          {"tick": 2, "set": [)" +
           health(10, 800) + R"(]},
          {"tick": 3, "set": [)" +
           health(10, 700) + "]}",
       {{1, "spawned", 10, 1, 0, 0, 1000},
        {2, "hit", 10, 1, 0, 200, 800},
        {3, "hit", 10, 1, 0, 100, 700}}},
      {"Damage messages of the drop's tick replace it, one hit each",
       R"({"tick": 1, "create": [)" + m10 + R"(]},
          {"tick": 2, "set": [)" +
           health(10, 700) + R"(], "user_messages": [)" + damage(10, 100, 1) + ", " +
           damage(10, 200) + R"(]},
          {"tick": 3})",
       {{1, "spawned", 10, 1, 0, 0, 1000},
        {2, "hit", 10, 1, 7, 100, 700},
        {2, "hit", 10, 1, 0, 200, 700}}},
      {"a message of a later tick does not claim an earlier drop",
       R"({"tick": 1, "create": [)" + m10 + R"(]},
          {"tick": 2, "set": [)" +
           health(10, 900) + R"(]},
          {"tick": 3, "user_messages": [)" +
           damage(10, 50, 1) + "]}",
       {{1, "spawned", 10, 1, 0, 0, 1000},
        {2, "hit", 10, 1, 0, 100, 900},
        {3, "hit", 10, 1, 7, 50, 900}}},
      {"drops of one tick are written by index",
       R"({"tick": 1, "create": [)" + machine(12) + ", " + m10 + R"(]},
          {"tick": 2, "set": [)" +
           health(12, 990) + ", " + health(10, 980) + R"(]},
          {"tick": 3})",
       {{1, "spawned", 10, 1, 0, 0, 1000},
        {1, "spawned", 12, 1, 0, 0, 1000},
        {2, "hit", 10, 1, 0, 20, 980},
        {2, "hit", 12, 1, 0, 10, 990}}},
      {"messages on anything but a known machine are no hits",
       R"({"tick": 1, "create": [)" + machine(10, 1, 0) + R"(], "user_messages": [)" +
           damage(10, 5, 1) + ", " + damage(1, 5, 1) + ", " + damage(99, 5, 1) + R"(]},
          {"tick": 2})",
       {}},
      {"a deleted machine is forgotten; its slot's next serial spawns anew",
       R"({"tick": 1, "create": [)" + m10 + R"(]},
          {"tick": 2, "delete": [10]},
          {"tick": 3, "create": [)" +
           machine(10, 2, 600) + R"(], "user_messages": [)" + damage(10, 10, 1) + "]}",
       {{1, "spawned", 10, 1, 0, 0, 1000},
        {3, "spawned", 10, 2, 0, 0, 600},
        {3, "hit", 10, 2, 7, 10, 600}}},
      {"the hideout class reads its own layout; a huge drop is capped",
       R"({"tick": 1, "create": [{"index": 20, "class": "CNPC_Neutral_SinnersSacrifice_Hideout",
            "serial": 3, "values": {"m_iHealth": 5000000000, "m_iMaxHealth": 900,
            "m_iTeamNum": 2}}]},
          {"tick": 2, "set": [)" +
           health(20, 1) + "]}",
       {{1, "spawned", 20, 3, 0, 0, 5000000000}, {2, "hit", 20, 3, 0, 2147483647, 1}}},
  };
  // Each case builds its own replay, parser and cache, so cases share no machine state.
  for (const Case& c : cases) {
    // Labels any failure below with the case's name.
    SCOPED_TRACE(c.name);
    const Loaded loaded = load_scenario(scenario(c.ticks), {Dataset::sinners_sacrifice});
    // ASSERT ends the whole test at the first failing case, not just this case.
    ASSERT_TRUE(loaded.result);
    // Rows are compared in full and in order, so both the write order and every field count.
    EXPECT_EQ(rows(loaded), c.expected);
  }
}

// Full paths of the first class's position fields, the send node followed by the field name.
const std::string kCellX = "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX";
const std::string kOffsetX = "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX";

TEST(SinnersSacrifice, StateColumnsComeFromTheMachine) {
  // The hideout at index 20 is created before the machine at index 10, and the tick-2 update
  // touches only the cell.
  const Loaded loaded = load_scenario(scenario(R"({"tick": 1, "create": [{"index": 20, "class":
        "CNPC_Neutral_SinnersSacrifice_Hideout", "serial": 3, "values": {"m_iHealth": 800,
        "m_iMaxHealth": 900, "m_iTeamNum": 2}}, {"index": 10, "class":
        "CNPC_Neutral_SinnersSacrifice", "serial": 1, "values": {"m_iHealth": 1000,
        "m_iMaxHealth": 1000, "m_iTeamNum": 4, ")" +
                                               kCellX + R"(": 70,
        ")" + kOffsetX + R"(": 1.5}}]},
        {"tick": 2, "set": [{"index": 10, "values": {")" +
                                               kCellX + R"(": 71}}]})"),
                                      {Dataset::sinners_sacrifice});
  ASSERT_TRUE(loaded.result);
  const auto& f = vesk::testing::frame(loaded, Dataset::sinners_sacrifice);
  // Two spawn rows only, ordered by index though index 20 was created first. The x column below
  // works out as 70 * 512 - 32768 + 1.5 = 3073.5 for index 10, and -32768 for the hideout, which
  // has no position fields.
  EXPECT_EQ(vesk::testing::values<int32_t>(f, "entity_id"), (std::vector<int32_t>{10, 20}));
  // Max health and team come from each machine's own fields, for the hideout read through its
  // reordered layout.
  EXPECT_EQ(vesk::testing::values<int64_t>(f, "max_health"), (std::vector<int64_t>{1000, 900}));
  EXPECT_EQ(vesk::testing::values<int64_t>(f, "team_num"), (std::vector<int64_t>{4, 2}));
  // x = cell * 512 - 32768 + offset, with missing fields as 0; a move alone writes no row.
  EXPECT_EQ(vesk::testing::values<float>(f, "x"), (std::vector<float>{3073.5f, -32768.0f}));
}

TEST(SinnersSacrifice, ABadDamageMessageFailsTheRequestAndStoresNothing) {
  // Tick 1 has a machine, a good Damage message on it and a game over; tick 2 has a Damage message
  // whose payload does not decode.
  const std::string text =
      scenario(R"({"tick": 1, "create": [)" + machine(10) + R"(], "user_messages": [)" +
               damage(10, 5, 1) + R"(, {"id": 346, "payload": {"proto": [{"tag": 1, "int": 2}]}}]},
        {"tick": 2, "user_messages": [{"id": 300, "payload": {"hex": "ff"}}]},
        {"tick": 3})");
  auto demo = forge::run_scenario(text);
  ASSERT_TRUE(demo) << demo.error().message;
  const vesk::Parser parser(std::move(demo->demo));
  // A second load on the same parser must fail the same way, so the first failure leaves nothing
  // behind that changes the outcome.
  for (int call = 0; call < 2; ++call) {
    // Kills are requested too, and both datasets fail together.
    const Loaded loaded = load(parser, {Dataset::kills, Dataset::sinners_sacrifice});
    ASSERT_FALSE(loaded.result);
    EXPECT_EQ(loaded.result.error().kind, vesk::DatasetError::Kind::Message);
    EXPECT_TRUE(loaded.result.error().message.starts_with("Failed to decode Damage event: "))
        << loaded.result.error().message;
    for (const auto& slot : loaded.cache) EXPECT_FALSE(slot.has_value());
    // Unlike a bad HeroKilled message, a bad Damage message also leaves scanned false and stores
    // no game over, though the game over came a tick earlier.
    EXPECT_FALSE(loaded.scanned);
    EXPECT_FALSE(loaded.game_over.has_value());
  }
}

}  // namespace
