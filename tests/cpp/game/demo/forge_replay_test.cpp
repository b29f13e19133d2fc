// A small replay written by the forge, walked end to end through the parser: every entity, every
// field value, the string tables and the produced events must equal the forge's ground truth.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/forge_compare.hpp"
#include "common/forge_fields.hpp"
#include "game/demo/parser.hpp"
#include "replay_writer.hpp"

namespace {

using forge::FieldDesc;
using forge::NamedValue;
using forge::Value;
using forge::ValueKind;
using vesk_test::expect_entities;
using vesk_test::field;
using vesk_test::nested;
using vesk_test::quantized;
using vesk_test::with_encoder;

// A hero pawn with a scene node behind a pointer, a vector of structs, a fixed array, a string,
// a simulation time, quantized and coordinate floats and a field under a send node.
void add_schema(forge::ReplayWriter& w) {
  // The origin uses the coord encoder, while the rotation gets a 12-bit count instead.
  FieldDesc origin = with_encoder(field("Vector", "m_vecOrigin"), "coord");
  FieldDesc angles = field("QAngle", "m_angRotation");
  angles.bit_count = 12;
  ASSERT_TRUE(w.schema().add({"CGameSceneNode", {origin, angles}}));
  ASSERT_TRUE(w.schema().add({"CItem", {field("int32", "m_nCount"), field("uint64", "m_hOwner")}}));
  // The body component points at a CGameSceneNode, so its fields are addressed as
  // m_CBodyComponent.m_vecOrigin and m_CBodyComponent.m_angRotation.
  FieldDesc body = nested(field("CBodyComponent", "m_CBodyComponent"), "CGameSceneNode");
  // Elements are CItem structs, addressed by index as m_vecItems.N.field.
  FieldDesc items = nested(field("CUtlVector< CItem >", "m_vecItems"), "CItem");
  FieldDesc mana = quantized("m_flMana", 10, 0, 1000, 1);
  FieldDesc tag = field("int32", "m_nTag");
  // m_nTag sits under the m_pGameRules send node and is set as m_pGameRules.m_nTag.
  tag.send_node = "m_pGameRules";
  ASSERT_TRUE(
      w.schema().add({"CCitadelPlayerPawn",
                      {field("int32", "m_iHealth"), field("float32", "m_flSimulationTime"), body,
                       items, field("uint8[4]", "m_arrLevels"), field("CUtlString", "m_szName"),
                       mana, tag, field("bool", "m_bAlive")}}));
  ASSERT_TRUE(w.schema().add(
      {"CCitadelGameRulesProxy", {field("int32", "m_eGameMode"), field("float32", "m_flTime")}}));
}

struct Replay {
  std::vector<uint8_t> bytes;
  forge::Truth truth;
};

Replay write_replay() {
  forge::ReplayOptions options;
  options.keyframe_interval = 4;
  forge::ReplayWriter w(options);
  add_schema(w);
  // Class ids follow the order of add_class, 0 then 1.
  EXPECT_EQ(*w.add_class("CCitadelPlayerPawn", "CCitadelPlayerPawn"), 0);
  EXPECT_EQ(*w.add_class("CCitadelGameRulesProxy", "CCitadelGameRulesProxy"), 1);
  std::vector<NamedValue> base = {{"m_iHealth", Value::i64(100)},
                                  {"m_szName", Value::string("nobody")}};
  // Pawns start from health 100 and name "nobody" until a tick changes them.
  EXPECT_TRUE(w.set_baseline("CCitadelPlayerPawn", base));
  // Each EventValue written at tick 2 starts with the same number as its key here.
  w.add_event_descriptor({12, "player_death", {{"userid", 4}, {"weapon", 1}, {"x", 2}}});
  // The first value of modifier_one is 40 bytes. Tick 10 replaces it with one byte.
  EXPECT_TRUE(w.set_string("ActiveModifiers", "modifier_one", std::string(40, 'a')));
  EXPECT_TRUE(w.begin());

  EXPECT_TRUE(w.at_tick(0));
  // The vector's length is set as m_vecItems before an element is set by index.
  std::vector<NamedValue> pawn = {
      {"m_CBodyComponent", Value::boolean(true)},
      {"m_CBodyComponent.m_vecOrigin", Value::list(ValueKind::Vector3, {10.3f, -20.7f, 0})},
      {"m_vecItems", Value::u64(2)},
      {"m_vecItems.1.m_nCount", Value::i64(-3)},
      {"m_arrLevels.2", Value::u64(7)},
      {"m_flMana", Value::f32(333.3f)},
      {"m_flSimulationTime", Value::u64(3)},
      {"m_pGameRules.m_nTag", Value::i64(5)},
      {"m_bAlive", Value::boolean(true)}};
  EXPECT_TRUE(w.create(1, "CCitadelPlayerPawn", 77, pawn));
  EXPECT_TRUE(w.create(2, "CCitadelPlayerPawn", 78, {}));
  EXPECT_TRUE(w.create(300, "CCitadelGameRulesProxy", 1, {}));
  EXPECT_TRUE(w.user_message(314, "chat", false));
  EXPECT_TRUE(w.user_message(300, "damage", true));

  // Health drops by one and m_flTime rises by 0.25 per tick, so tick 13 ends with health 87 and
  // time 3.25.
  for (int32_t tick = 1; tick <= 13; ++tick) {
    EXPECT_TRUE(w.at_tick(tick));
    EXPECT_TRUE(w.set(1, "m_iHealth", Value::i64(100 - tick)));
    EXPECT_TRUE(w.set(300, "m_flTime", Value::f32(static_cast<float>(tick) * 0.25f)));
    // Ticks 3, 6, 9 and 12 turn the scene node, with the second angle at 3.5 times the tick.
    if (tick % 3 == 0) {
      EXPECT_TRUE(w.set(1, "m_CBodyComponent.m_angRotation",
                        Value::list(ValueKind::QAngle, {15.0f, 3.5f * tick, 0})));
    }
    if (tick == 2) {
      std::vector<forge::EventValue> keys(3);
      // The values follow descriptor 12's keys: userid 3, weapon "gun", x 0.5.
      keys[0] = {4, "", 0, 3};
      keys[1] = {1, "gun", 0, 0};
      keys[2] = {2, "", 0.5f, 0};
      EXPECT_TRUE(w.game_event(12, keys));
      EXPECT_TRUE(w.set_string("ActiveModifiers", "modifier_two", std::string("\x01\x02", 2)));
    }
    // Entity 2 leaves and enters again between keyframes.
    if (tick == 2) {
      EXPECT_TRUE(w.leave(2));
    }
    if (tick == 3) {
      EXPECT_TRUE(w.set(2, "m_iHealth", Value::i64(7)));  // enters again
    }
    if (tick == 6) {
      // Entity 2 is removed and entity 3 created in the same tick.
      EXPECT_TRUE(w.remove(2));
      EXPECT_TRUE(w.create(3, "CCitadelPlayerPawn", 79, {}));
      EXPECT_TRUE(w.user_message(319, "kill", false));
    }
    if (tick == 9) {
      EXPECT_TRUE(w.set(1, "m_vecItems.0.m_hOwner", Value::u64(123456789)));
    }
    if (tick == 10) {
      EXPECT_TRUE(w.set_string("ActiveModifiers", "modifier_one", std::string("b")));
    }
    if (tick == 11) {
      EXPECT_TRUE(w.leave(3));
    }
  }
  auto file = w.finish();
  EXPECT_TRUE(file) << (file ? "" : file.error().message);
  // On failure the bytes are empty, which the tests catch before anything else.
  return {file ? std::move(*file) : std::vector<uint8_t>{}, w.truth()};
}

TEST(ForgeReplay, WalkMatchesTheTruthAtEveryTick) {
  const Replay replay = write_replay();
  ASSERT_FALSE(replay.bytes.empty());
  ASSERT_GE(replay.truth.state_at(13).at(1).fields.size(), 10u);  // the comparison has substance
  vesk::Parser parser(replay.bytes);
  auto prepared = parser.prepared();
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  // The session walks a second DemoParser over the bytes the parser holds.
  auto demo = tarvel::DemoParser::create(parser.bytes());
  ASSERT_TRUE(demo);
  auto session = (*prepared)->session(*demo);
  ASSERT_TRUE(session);
  // Selects game event 207 and the three user message ids the replay writes.
  session->adapter().enable_event_types({207, 300, 314, 319});

  std::vector<int32_t> visited;
  std::vector<vesk::GameEvent> events;
  // Walks from the end of the sync tick to the end of the stream. The callback runs once per
  // visited tick and compares the entity state with the truth at that tick.
  auto walked =
      session->decode_segment(*(*prepared)->index().sync_tick_end, INT32_MAX, nullptr,
                              [&](const tarvel::ParserState& state, vesk::CitadelAdapter& adapter) {
                                visited.push_back(state.tick);
                                SCOPED_TRACE("tick " + std::to_string(state.tick));
                                expect_entities(state, replay.truth.state_at(state.tick), false);
                                // Events are moved out and the list is cleared, so each one is
                                // collected once.
                                for (auto& e : adapter.events()) events.push_back(std::move(e));
                                adapter.events().clear();
                              });
  ASSERT_TRUE(walked) << walked.error().to_string();
  std::vector<int32_t> ticks;
  for (const auto& t : replay.truth.ticks) {
    // The walk does not visit negative truth ticks, so they are left out of the expected list.
    if (t.tick >= 0) ticks.push_back(t.tick);
  }
  // The stop shares the last tick, so it brings no visit of its own.
  EXPECT_EQ(visited, ticks);

  // Game events and user messages, in stream order, as written.
  std::vector<vesk::GameEvent> game_events;
  std::vector<vesk::GameEvent> user_messages;
  // 207 holds game events. Every other id is a user message.
  for (const auto& e : events) (e.message_id == 207 ? game_events : user_messages).push_back(e);
  ASSERT_EQ(game_events.size(), replay.truth.events.size());
  for (size_t i = 0; i < game_events.size(); ++i) {
    const forge::TruthEvent& want = replay.truth.events[i];
    EXPECT_EQ(game_events[i].tick, want.tick);
    EXPECT_EQ(game_events[i].name, want.name);
    EXPECT_EQ(game_events[i].fields, want.fields);
    EXPECT_EQ(std::string(game_events[i].payload.begin(), game_events[i].payload.end()),
              want.payload);
  }
  ASSERT_EQ(user_messages.size(), replay.truth.user_messages.size());
  for (size_t i = 0; i < user_messages.size(); ++i) {
    const forge::TruthMessage& want = replay.truth.user_messages[i];
    EXPECT_EQ(user_messages[i].tick, want.tick);
    EXPECT_EQ(user_messages[i].message_id, want.id);
    EXPECT_EQ(user_messages[i].name, vesk::user_message_name(want.id));
    EXPECT_EQ(std::string(user_messages[i].payload.begin(), user_messages[i].payload.end()),
              want.payload);
  }

  // The string tables at the end.
  for (const auto& [name, entries] : replay.truth.string_tables)
    vesk_test::expect_string_table(session->state().string_tables, name, entries);
}

TEST(ForgeReplay, ParseToEveryTickMatchesTheTruth) {
  const Replay replay = write_replay();
  vesk::Parser parser(replay.bytes);
  for (const forge::TruthTick& t : replay.truth.ticks) {
    if (t.tick < 0) continue;
    SCOPED_TRACE("tick " + std::to_string(t.tick));
    // Each tick is parsed separately through parse_to_tick on the same parser.
    auto state = parser.parse_to_tick(t.tick);
    ASSERT_TRUE(state) << state.error().to_string();
    EXPECT_EQ(state->tick, t.tick);
    expect_entities(*state, replay.truth.state_at(t.tick), true);
  }
}

}  // namespace
