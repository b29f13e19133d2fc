// A small hand-built demo for the parser's playback: a signon (send tables, class info, a string
// table and a game-event list), packets at ticks 1 to 9 and keyframes at 4 and 8, then DEM_Stop
// at tick 12.
//
// Entity 1 (CPawn) is created at tick 1 and its m_iHealth set to the tick at every tick; entity 2
// is created at tick 1 with health 100 and never touched again. The keyframes re-create entity 1
// only, so a state that started at a keyframe lacks entity 2 while one that walked through it
// from the signon still holds it: that tells which start a walk took. Each packet also carries
// the game event "tick" (id 1) with the tick as its key "t".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "demo_writer.hpp"
#include "entity_writer.hpp"
#include "game/demo/harness.hpp"
#include "messages.hpp"
#include "schema.hpp"

namespace playback_test {

struct FixtureOptions {
  bool send_tables = true;
  bool sync_tick = true;
  int32_t last_tick = 9;
  int32_t keyframe_interval = 4;  // 0: none
  int32_t stop_tick = 12;
};

struct FixtureDemo {
  Bytes bytes;
  std::vector<std::pair<uint64_t, int32_t>> keyframes;  // absolute offset, tick
};

inline FixtureDemo build_fixture(const FixtureOptions& options = {}) {
  forge::Schema schema;
  add_small_schema(schema);
  auto field_bits = [&](int32_t health) {
    forge::BitWriter bits;
    std::vector<forge::FieldWrite> fields = {
        {forge::FieldPath::of({0}), forge::Value::i32(health)}};
    EXPECT_TRUE(forge::encode_fields(schema, *schema.find("CPawn"), fields, 1.0f / 64, bits));
    return bits;
  };
  auto entities_message = [&](forge::PacketEntitiesWriter& writer) {
    const int32_t count = writer.entries();
    return forge::packet_entities_message(64, count, false, 0, writer.take());
  };

  FixtureDemo out;
  forge::DemoWriter w;
  if (options.send_tables) w.command(forge::dem::SendTables, -1, send_tables_body(schema));
  w.command(forge::dem::ClassInfo, -1, class_info_body({{0, "CPawn", "DT_Pawn"}}));
  std::vector<forge::EventDescriptorSpec> descriptors = {{1, "tick", {{"t", 3}}}};
  w.command(forge::dem::SignonPacket, -1,
            forge::packet_message(
                packet_data({{40, forge::server_info_message(1.0f / 64, 1, "map")},
                             {44, create_table(table_spec("names"), {{0, "signon", "s"}})},
                             {205, forge::game_event_list_message(descriptors)}})),
            true);
  if (options.sync_tick) w.command(forge::dem::SyncTick, -1, {});

  for (int32_t t = 1; t <= options.last_tick; ++t) {
    forge::PacketEntitiesWriter entities(1, false);
    if (t == 1) {
      EXPECT_TRUE(entities.create(1, 0, 11, field_bits(1)));
      EXPECT_TRUE(entities.create(2, 0, 22, field_bits(100)));
    } else {
      EXPECT_TRUE(entities.update(1, field_bits(t)));
    }
    std::vector<forge::EventValue> keys = {event_value(3, t)};
    w.command(forge::dem::Packet, t,
              forge::packet_message(packet_data({{55, entities_message(entities)},
                                                 {207, forge::game_event_message(1, "", keys)}})),
              t % 2 == 0);
    if (options.keyframe_interval > 0 && t % options.keyframe_interval == 0) {
      forge::PacketEntitiesWriter again(1, false);
      EXPECT_TRUE(again.create(1, 0, 11, field_bits(t)));
      std::vector<std::pair<std::string, std::vector<forge::StringEntry>>> tables = {
          {"names", {{0, "signon", "s"}, {1, "key" + std::to_string(t), "k"}}}};
      const uint64_t at = w.command(
          forge::dem::FullPacket, t,
          forge::full_packet_message(tables, packet_data({{55, entities_message(again)}})), true);
      out.keyframes.emplace_back(at, t);
    }
  }
  w.command(forge::dem::Stop, options.stop_tick, {});
  out.bytes = w.take();
  return out;
}

}  // namespace playback_test
