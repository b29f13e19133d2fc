/*
 * Runs a JSON scenario through forge::run_scenario and checks both of its outputs. The first
 * output is the ground truth: entity state per tick, user messages, events, string tables and the
 * header. The second is the written demo bytes, which the test reads back with the frame and proto
 * readers from demo_reading.hpp. A second test feeds malformed scenarios and checks that each
 * failure's message names the problem. The first test also writes its demo to VESK_TEST_OUT_DIR.
 */
#include "scenario.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include "demo_reading.hpp"

namespace {

using forge_test::field;
using forge_test::read_frames;
using forge_test::read_messages;
using forge_test::read_proto;

// One pawn class whose body component uses the CNode serializer, a baseline health of 100, a
// string table with flags 1 and a hex value, and one game event type. Three ticks (0, 2, 3)
// create, update and then delete entity 4.
constexpr std::string_view kScenario = R"({
  "tick_interval": 0.03125, "keyframe_interval": 0, "compress": false,
  "map_name": "dl_test", "build_num": 6001, "match_id": 31337,
  "serializers": [
    {"name": "CNode", "fields": [{"type": "Vector", "name": "m_vecOrigin", "encoder": "coord"}]},
    {"name": "CCitadelPlayerPawn", "fields": [
      {"type": "int32", "name": "m_iHealth"},
      {"type": "float32", "name": "m_flSimulationTime"},
      {"type": "CBodyComponent", "name": "m_CBodyComponent", "serializer": "CNode"},
      {"type": "float32", "name": "m_flStamina", "bit_count": 8, "low": 0, "high": 10},
      {"type": "CUtlString", "name": "m_szName"}]}],
  "classes": [{"name": "CCitadelPlayerPawn", "baseline": {"m_iHealth": 100}}],
  "string_tables": [{"name": "userinfo", "flags": 1, "entries": [{"key": "0", "value": {"hex": "0a0b"}}]}],
  "game_events": [{"id": 7, "name": "round_start", "keys": [{"name": "timelimit", "type": 3}]}],
  "ticks": [
    {"tick": 0,
     "create": [{"index": 4, "class": "CCitadelPlayerPawn", "serial": 9,
                 "values": {"m_CBodyComponent": true, "m_CBodyComponent.m_vecOrigin": [1.5, -2, 3],
                            "m_flSimulationTime": 10, "m_flStamina": 3.3, "m_szName": "haze"}}],
     "user_messages": [{"id": 346, "payload": {"proto": [{"tag": 1, "uint": 2}]}},
                       {"id": 314, "wrapped": true, "payload": {"proto": [{"tag": 2, "string": "gg"}]}}],
     "events": [{"id": 7, "keys": [{"type": 3, "value": -5}]}]},
    {"tick": 2, "set": [{"index": 4, "values": {"m_iHealth": -1}}],
     "strings": [{"table": "ActiveModifiers", "key": "m", "value": "x"}]},
    {"tick": 3, "delete": [4]}
  ]
})";

TEST(Scenario, WritesTheDescribedReplay) {
  auto out = forge::run_scenario(kScenario);
  ASSERT_TRUE(out) << out.error().message;
  const forge::Truth& t = out->truth;
  // The last scenario tick is 3, so playback covers 3 ticks and 3 * 0.03125 seconds.
  EXPECT_EQ(t.playback_ticks, 3);
  EXPECT_EQ(t.playback_time, 3 * 0.03125f);
  EXPECT_EQ(t.header.map_name, "dl_test");

  auto state = t.state_at(0);
  ASSERT_EQ(state.size(), 1u);
  const forge::TruthEntity& pawn = state.at(4);
  EXPECT_EQ(pawn.serial, 9u);
  // Path {0} is m_iHealth, the first field; tick 0's create does not set it, so the 100 comes from
  // the class baseline.
  EXPECT_EQ(pawn.fields.at(forge::FieldPath::of({0})).value, forge::Value::i64(100));
  // The scenario's 10 for m_flSimulationTime is stored as 10 ticks times the tick interval: 10 *
  // 0.03125 = 0.3125.
  EXPECT_EQ(pawn.fields.at(forge::FieldPath::of({1})).value, forge::Value::f32(10 * 0.03125f));
  // Path {2, 0} is field 0 (m_vecOrigin) inside field 2 (m_CBodyComponent), whose layout comes
  // from the CNode serializer.
  EXPECT_EQ(pawn.fields.at(forge::FieldPath::of({2, 0})).value,
            forge::Value::list(forge::ValueKind::Vector3, {1.5f, -2.0f, 3.0f}));
  EXPECT_EQ(pawn.fields.at(forge::FieldPath::of({4})).value, forge::Value::string("haze"));
  // Tick 2's set changes only health, and entity 4 keeps its other values from tick 0.
  EXPECT_EQ(t.state_at(2).at(4).fields.at(forge::FieldPath::of({0})).value, forge::Value::i64(-1));
  // Tick 3's delete leaves no entities.
  EXPECT_TRUE(t.state_at(3).empty());

  ASSERT_EQ(t.user_messages.size(), 2u);
  // The proto {tag 1, uint 2} is encoded as the key byte (1 << 3 | 0) = 0x08 followed by the
  // varint 2.
  EXPECT_EQ(t.user_messages[0].payload, std::string("\x08\x02", 2));
  EXPECT_TRUE(t.user_messages[1].wrapped);
  ASSERT_EQ(t.events.size(), 1u);
  // The event's key values are kept as text paired with the key names from the event type: type 3
  // with value -5 becomes "timelimit" = "-5".
  EXPECT_EQ(t.events[0].fields,
            (std::vector<std::pair<std::string, std::string>>{{"timelimit", "-5"}}));
  // The hex value "0a0b" is stored as its two raw bytes.
  EXPECT_EQ(t.string_tables.at("userinfo")[0].value, std::string("\x0a\x0b", 2));
  EXPECT_EQ(t.string_tables.at("ActiveModifiers")[0].key, "m");

  std::vector<forge_test::Frame> frames = read_frames(out->demo);
  ASSERT_EQ(frames.size(), 12u);  // header, 4 signon, sync, 4 packets, stop, file info
  auto info = read_proto(frames.back().body);
  // Field 2 of the file info holds 3, the same count as playback_ticks.
  EXPECT_EQ(field(info, 2)->varint, 3u);
  // The file info carries the match id in its game info.
  auto game_info = read_proto(field(info, 4)->bytes);
  EXPECT_EQ(field(read_proto(field(game_info, 4)->bytes), 1)->varint, 31337u);
  // Field 3 of the first signon frame holds its packed messages; there are exactly two, with ids
  // 40 and 205.
  auto signon = read_messages(field(read_proto(frames[1].body), 3)->bytes);
  ASSERT_EQ(signon.size(), 2u);
  EXPECT_EQ(signon[0].id, 40u);
  auto server = read_proto(signon[0].payload);
  // The reader keeps field 13's 32 raw bits in its varint member; bit_cast turns them back into
  // the tick interval 0.03125.
  EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(field(server, 13)->varint)), 0.03125f);
  EXPECT_EQ(signon[1].id, 205u);
  // frames[4] is the fourth signon frame; its third message names the userinfo table.
  auto tables = read_messages(field(read_proto(frames[4].body), 3)->bytes);
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(field(read_proto(tables[2].payload), 1)->text(), "userinfo");
  // frames[6] is the first packet after the sync frame and holds tick 0. The expected ids list
  // 346, the scenario's first user message, but not 314.
  auto tick0 = read_messages(field(read_proto(frames[6].body), 3)->bytes);
  std::vector<uint32_t> ids;
  for (const auto& m : tick0) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{4, 55, 346, 72, 207}));

  // The truth file is JSON that names the fields.
  std::string json = t.to_json();
  EXPECT_NE(json.find("\"name\":\"m_CBodyComponent.m_vecOrigin\""), std::string::npos);
  // ofstream does not create directories, so the output directory is made first.
  std::filesystem::create_directories(VESK_TEST_OUT_DIR);
  std::ofstream(std::string(VESK_TEST_OUT_DIR) + "/forge_scenario.dem", std::ios::binary)
      .write(reinterpret_cast<const char*>(out->demo.data()), static_cast<long>(out->demo.size()));
}

// Every case must fail, and its error message must contain the given substring.
TEST(Scenario, ReportsWhatIsWrong) {
  struct Case {
    std::string_view json;
    std::string_view message_part;
  };
  // In order: unparsable JSON, a non-object, a class naming an unknown serializer, a class X
  // pointing at serializer S, a value for a field the serializer lacks, 300 in an 8-bit fixed
  // field, descending ticks, and a hex payload of odd length.
  const Case cases[] = {
      {"{", "scenario:"},
      {"[]", "must be a JSON object"},
      {R"({"classes": [{"name": "Missing"}]})", "no serializer Missing"},
      {R"({"serializers": [{"name": "S", "fields": [{"type": "int32", "name": "a"}]}],
           "classes": [{"name": "X", "serializer": "S"}]})",
       "cannot use serializer S"},
      {R"({"serializers": [{"name": "S", "fields": [{"type": "int32", "name": "a"}]}],
           "classes": [{"name": "S"}],
           "ticks": [{"tick": 0, "create": [{"index": 1, "class": "S", "values": {"b": 1}}]}]})",
       "no field b"},
      {R"({"serializers": [{"name": "S", "fields": [{"type": "uint8", "name": "a", "encoder": "fixed8"}]}],
           "classes": [{"name": "S"}],
           "ticks": [{"tick": 0, "create": [{"index": 1, "class": "S", "values": {"a": 300}}]}]})",
       "does not fit 8 bits"},
      {R"({"ticks": [{"tick": 3}, {"tick": 2}]})", "ticks must ascend"},
      {R"({"ticks": [{"tick": 0, "user_messages": [{"id": 300, "payload": {"hex": "abc"}}]}]})",
       "odd length"},
  };
  for (const Case& c : cases) {
    auto out = forge::run_scenario(c.json);
    // On an unexpected success the scenario text itself identifies the case.
    ASSERT_FALSE(out) << c.json;
    EXPECT_NE(out.error().message.find(c.message_part), std::string::npos) << out.error().message;
  }
}

}  // namespace
