// The adapter's packet-message loop: framing, the always-handled messages and event production.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/packet_message.hpp"
#include "game/demo/harness.hpp"

namespace {

using namespace playback_test;
using forge::ProtoWriter;
using vesk_test::add_message;

const Bytes kGarbage = {0x0A, 0x09, 0x01};  // no protobuf message decodes from this

// A signon-like packet: server info, a string table, a game-event list, then a game event, a
// wrapped user message and a raw user message, and then `extra`.
Bytes mixed_packet(std::initializer_list<std::pair<uint32_t, Bytes>> extra = {}) {
  // Descriptor 5 names one key of type 3, and the game event at 207 carries one type-3 value, 42,
  // so it renders as damage = 42.
  forge::EventDescriptorSpec hurt{5, "player_hurt", {{"damage", 3}}};
  std::vector<forge::EventDescriptorSpec> descriptors = {hurt};
  std::vector<forge::EventValue> keys = {event_value(3, 42)};
  forge::PacketWriter packet;
  // Server info with a tick interval of 0.25, which the first test reads back from the state.
  packet.message(40, forge::server_info_message(0.25f, 4, "map"));
  packet.message(44, create_table(table_spec("names"), {{0, "a", "1"}}));
  packet.message(205, forge::game_event_list_message(descriptors));
  packet.message(207, forge::game_event_message(5, "", keys));
  // The wrapper at 72 carries user message 300 with payload "dmg"; 106 follows as a raw message
  // under its own id.
  packet.message(72, forge::user_message_envelope(300, bytes_of("dmg")));
  packet.message(106, bytes_of("fade"));
  for (const auto& [id, payload] : extra) packet.message(id, payload);
  return packet.take();
}

TEST(PacketMessages, WithEventsOffOnlyTheEngineMessagesAreApplied) {
  Harness h;
  // A broken wrapper and game event are not even decoded.
  ASSERT_EQ(error_text(h.packet(mixed_packet({{72, kGarbage}, {207, kGarbage}}), 9)), "");
  EXPECT_EQ(h.state.tick_interval, 0.25f);
  // The new interval reaches both the parser state and the field decode context.
  EXPECT_EQ(h.field_context.tick_interval, 0.25f);
  ASSERT_NE(h.state.string_tables.find("names"), nullptr);
  // The event list is stored even while events are off, so descriptors are ready whenever events
  // are turned on.
  ASSERT_EQ(h.adapter.descriptors().count(5), 1u);
  EXPECT_EQ(h.adapter.descriptors().at(5), (vesk::EventDescriptor{"player_hurt", {"damage"}}));
  EXPECT_TRUE(h.adapter.events().empty());
  EXPECT_FALSE(h.adapter.events_enabled());
}

TEST(PacketMessages, SelectedMessagesBecomeEventsInMessageOrder) {
  Harness h;
  // 207 selects game events, 300 the user message inside the wrapper, and 106 the raw message.
  // Events come out in packet order.
  h.adapter.enable_event_types({207, 300, 106});
  ASSERT_EQ(error_text(h.packet(mixed_packet(), 9)), "");
  const auto& events = h.adapter.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "player_hurt");
  EXPECT_EQ(events[0].fields, (std::vector<std::pair<std::string, std::string>>{{"damage", "42"}}));
  std::vector<forge::EventValue> keys = {event_value(3, 42)};
  // A game event's payload is its whole encoded message, while the wrapped user message's payload
  // is only the inner bytes, without the envelope.
  EXPECT_EQ(events[0].payload, forge::game_event_message(5, "", keys));
  EXPECT_EQ(events[0].message_id, 207);
  EXPECT_EQ(events[0].tick, 9);
  EXPECT_EQ(events[1], (vesk::GameEvent{"k_EUserMsg_Damage", {}, bytes_of("dmg"), 9, 300}));
  EXPECT_EQ(events[2], (vesk::GameEvent{"UM_Fade", {}, bytes_of("fade"), 9, 106}));
}

TEST(PacketMessages, NamingAndSelectionOfRawAndWrappedIds) {
  struct Case {
    uint32_t id;
    Bytes payload;
    vesk::EventTypeSet selected;
    std::vector<std::pair<std::string, int32_t>> events;  // name, message id
  };
  // Selection goes by the inner id of a wrapped message, so selecting 72 yields nothing. An inner
  // id with no game name, such as 106, is named "UserMessage_106". Raw ids that have a name become
  // events even when their payload cannot be decoded, because the payload is copied, not parsed.
  const Case cases[] = {
      // Inside the wrapper an engine id has no enumeration name of the game's.
      {72, forge::user_message_envelope(106, bytes_of("x")), {106}, {{"UserMessage_106", 106}}},
      {72, forge::user_message_envelope(106, bytes_of("x")), {72}, {}},
      {72, forge::user_message_envelope(319, {}), {319}, {{"k_EUserMsg_HeroKilled", 319}}},
      {450, kGarbage, {450}, {{"GE_FireBullets", 450}}},
      {466, kGarbage, {466}, {{"GE_RemoveBullet", 466}}},
      {319, kGarbage, {319}, {{"k_EUserMsg_HeroKilled", 319}}},
      {319, kGarbage, {318}, {}},
      // Selected but unnamed: skipped without decoding.
      {452, kGarbage, {452}, {}},
      {460, kGarbage, {460}, {}},
      {1000, kGarbage, {1000}, {}},
      // The engine's messages are never events.
      {205, ProtoWriter().take(), {205}, {}},
  };
  for (const Case& c : cases) {
    // A fresh harness for each case keeps one case's events and selection out of the next.
    Harness h;
    h.adapter.enable_event_types(c.selected);
    ASSERT_EQ(error_text(h.packet(packet_data({{c.id, c.payload}}), 1)), "") << c.id;
    std::vector<std::pair<std::string, int32_t>> got;
    for (const auto& e : h.adapter.events()) got.emplace_back(e.name, e.message_id);
    EXPECT_EQ(got, c.events) << c.id;
  }
}

TEST(PacketMessages, WrapperIsDecodedOnceEventsAreOnEvenWithAnEmptySet) {
  Harness h;
  // An empty set still turns events on, so the wrapper is decoded. A valid envelope passes, and
  // garbage fails as a protobuf error with no event recorded.
  h.adapter.enable_event_types({});
  EXPECT_EQ(error_text(h.packet(packet_data({{72, forge::user_message_envelope(300, {})}}))), "");
  auto result = h.packet(packet_data({{72, kGarbage}}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), vesk::ErrorKind::Protobuf);
  EXPECT_TRUE(h.adapter.events().empty());
}

TEST(PacketMessages, GameEventNames) {
  forge::EventDescriptorSpec three{8, "three", {{"k1", 1}, {"k2", 1}, {"k3", 1}}};
  forge::EventDescriptorSpec none{9, "none", {}};
  std::vector<forge::EventDescriptorSpec> descriptors = {three, none};
  std::vector<forge::EventValue> two = {text_value("a"), event_value(6, 0)};
  Harness h;
  h.adapter.enable_event_types({207});
  // The first two events arrive before any descriptor list. An empty name falls back to "event_5",
  // a given name "x" is kept, and neither has fields. After the list, id 8's descriptor name
  // replaces "ignored", and its first two keys take the two values, the bool printing "false". Id
  // 9's descriptor has no keys, so that event has no fields.
  ASSERT_EQ(error_text(h.packet(packet_data({
                {207, forge::game_event_message(5, "", {})},
                {207, forge::game_event_message(5, "x", two)},
                {205, forge::game_event_list_message(descriptors)},
                {207, forge::game_event_message(8, "ignored", two)},
                {207, forge::game_event_message(9, "", two)},
            }))),
            "");
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const auto& events = h.adapter.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "event_5");
  EXPECT_EQ(events[1].name, "x");
  EXPECT_EQ(events[1].fields, Fields{});
  EXPECT_EQ(events[2].name, "three");
  EXPECT_EQ(events[2].fields, (Fields{{"k1", "a"}, {"k2", "false"}}));
  EXPECT_EQ(events[3].name, "none");
  EXPECT_EQ(events[3].fields, Fields{});
}

TEST(PacketMessages, LaterDescriptorListsReplaceById) {
  Harness h;
  std::vector<forge::EventDescriptorSpec> first = {{1, "one", {}}, {2, "two", {}}};
  std::vector<forge::EventDescriptorSpec> second = {{2, "deux", {{"k", 1}}}};
  ASSERT_EQ(error_text(h.packet(packet_data({{205, forge::game_event_list_message(first)},
                                             {205, forge::game_event_list_message(second)}}))),
            "");
  EXPECT_EQ(h.adapter.descriptors().at(1).name, "one");
  EXPECT_EQ(h.adapter.descriptors().at(2), (vesk::EventDescriptor{"deux", {"k"}}));

  // A session's adapter starts from the kept map, with nothing else.
  h.adapter.enable_event_types({207});
  // from_prepared keeps only the descriptor map. The selection enabled on the source adapter does
  // not carry over, and the new adapter starts with no events.
  vesk::CitadelAdapter session = vesk::CitadelAdapter::from_prepared(h.adapter.prepared_state());
  EXPECT_EQ(session.descriptors(), h.adapter.descriptors());
  EXPECT_FALSE(session.events_enabled());
  EXPECT_FALSE(session.event_types());
  EXPECT_TRUE(session.events().empty());
}

TEST(PacketMessages, ServerInfoTickInterval) {
  Harness h;
  // After a server info message with only field 1 set, the interval is 1/30 s. A zero tick
  // interval in field 13 then fails as an engine error, and the interval is left unchanged.
  ASSERT_EQ(error_text(h.packet(packet_data({{40, ProtoWriter().int32(1, 5).take()}}))), "");
  EXPECT_EQ(h.state.tick_interval, 1.0f / 30.0f);
  auto result = h.packet(packet_data({{40, ProtoWriter().float32(13, 0.0f).take()}}));
  EXPECT_EQ(error_text(result), "parse error: invalid tick interval 0");
  ASSERT_NE(engine_error(result), nullptr);
  EXPECT_EQ(h.state.tick_interval, 1.0f / 30.0f);
}

TEST(PacketMessages, CreateTableIgnoresUserDataSizesOfVariableTables) {
  Harness h;
  ProtoWriter create;
  // Field 3 is the fixed-size flag. The table with the flag false gets user-data sizes of 0
  // despite fields 4 and 5, while the fixed table keeps 16 and 128.
  create.string(1, "t").int32(2, 0).boolean(3, false).int32(4, 16).int32(5, 128);
  ProtoWriter fixed;
  fixed.string(1, "f").int32(2, 0).boolean(3, true).int32(4, 16).int32(5, 128);
  ASSERT_EQ(error_text(h.packet(packet_data({{44, create.data()}, {44, fixed.data()}}))), "");
  const auto& tables = h.state.string_tables.tables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].user_data_size, 0);
  EXPECT_EQ(tables[0].user_data_size_bits, 0);
  EXPECT_EQ(tables[1].user_data_size, 16);
  EXPECT_EQ(tables[1].user_data_size_bits, 128);
  EXPECT_TRUE(tables[1].user_data_fixed_size);
}

TEST(PacketMessages, UpdateTableAndEngineErrorsPassUnchanged) {
  Harness h;
  ASSERT_EQ(
      error_text(h.packet(packet_data({{44, create_table(table_spec("t"), {{0, "a", "1"}})}}))),
      "");
  const forge::StringTableSpec table_desc = table_spec("t");
  auto update =
      forge::encode_string_entries(table_desc, std::vector<forge::StringEntry>{{1, "b", "2"}});
  ASSERT_TRUE(update);
  // The update at table index 0 adds entry 1 with value "2". Index 3 names no table, and the
  // engine's error text passes through unchanged.
  ASSERT_EQ(error_text(h.packet(
                packet_data({{45, forge::update_string_table_message(0, 1, update->data)}}))),
            "");
  EXPECT_EQ(value_text(h.state.string_tables.tables()[0], 1), "2");
  EXPECT_EQ(error_text(h.packet(
                packet_data({{45, forge::update_string_table_message(3, 1, update->data)}}))),
            "parse error: string table update for non-existent table 3");
}

TEST(PacketMessages, ShortPacketsHoldNothing) {
  Harness h;
  h.adapter.enable_event_types({450});
  // Empty data and a lone 0xFF byte hold no message and are not an error.
  for (const Bytes& data : {Bytes{}, Bytes{0xFF}}) {
    EXPECT_EQ(error_text(h.packet(data)), "");
  }
  // A message followed by 8 set bits up to the end of the data.
  forge::PacketWriter packet;
  packet.message(450, bytes_of("p"));
  const unsigned used = packet.bits().bit_size() % 8;
  // Pads to the next byte boundary, or writes a whole byte when already aligned, so 1 to 8 set
  // bits follow the message and are ignored.
  packet.bits().write_bits(0xFF, used == 0 ? 8 : 8 - used);
  ASSERT_EQ(error_text(h.packet(packet.take())), "");
  EXPECT_EQ(h.adapter.events().size(), 1u);
}

TEST(PacketMessages, FramingFailuresAreWrappedWithStartBitAndId) {
  // Nine bits that cannot hold a message: the size varint runs out.
  forge::PacketWriter cut;
  cut.message(450, bytes_of("p"));
  // The bit position where the second message's id starts, which the wrapped error must report.
  const uint64_t start = cut.bits().bit_size();
  cut.bits().write_ubitvar(40);
  auto result = Harness().packet(cut.take());
  ASSERT_NE(engine_error(result), nullptr);
  const auto* wrapped = engine_error(result)->get<tarvel::Error::PacketMessage>();
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->bit, start);
  EXPECT_EQ(wrapped->type, 40u);
  // Id 40 is read, then the size varint hits the end, so the error carries type 40 and an
  // end-of-data cause.
  EXPECT_EQ(wrapped->inner->kind(), tarvel::ErrorKind::UnexpectedEof);

  // A payload running past the end.
  forge::PacketWriter past;
  past.bits().write_ubitvar(40);
  past.bits().write_uvarint32(3);
  // The payload needs 3 bytes, or 24 bits, but only 14 remain after the id and size.
  past.bits().write_bits(0, 14);  // 32 bits in all
  EXPECT_EQ(error_text(Harness().packet(past.take())),
            "packet message at bit 0 (type Some(40)): unexpected end of data: needed 24 bits, "
            "have 14");

  // An id that cannot be read has no type.
  forge::PacketWriter no_id;
  no_id.bits().write_bits(0x30, 6);  // selector 3 wants 28 more bits
  no_id.bits().write_bits(0, 10);
  EXPECT_EQ(error_text(Harness().packet(no_id.take())),
            "packet message at bit 0 (type None): unexpected end of data: needed 28 bits, have 10");
}

TEST(PacketMessages, InnerMessageLimitIsInclusive) {
  Harness h;
  // The limit set here takes effect on the next packet.
  h.limits.inner_packet_message = 4;
  h.adapter.enable_event_types({450});
  ASSERT_EQ(error_text(h.packet(packet_data({{450, bytes_of("four")}}))), "");
  // Exactly 4 bytes passes, but 5 bytes against a limit of 4 fails. The failing message adds no
  // event, so the count stays at 1.
  EXPECT_EQ(error_text(h.packet(packet_data({{450, bytes_of("five!")}}))),
            "packet message at bit 0 (type Some(450)): inner packet message exceeds decode "
            "limit: 5 > 4");
  EXPECT_EQ(h.adapter.events().size(), 1u);
}

TEST(PacketMessages, UnalignedPayloadGivesTheSameResultAsAlignedOne) {
  std::vector<forge::EventValue> keys = {float_value(1.5f), event_value(7, 9)};
  std::vector<forge::EventDescriptorSpec> descriptors = {{3, "ev", {{"a", 2}, {"b", 7}}}};
  const Bytes event = forge::game_event_message(3, "", keys);
  const Bytes envelope = forge::user_message_envelope(300, event);

  std::vector<std::vector<vesk::GameEvent>> results;
  for (bool aligned : {true, false}) {
    forge::PacketWriter packet;
    // An empty unhandled message of 14 bits moves the next payloads onto byte boundaries.
    if (aligned) add_message(packet, 1, {});
    // add_message returns a bit position whose byte alignment depends on whether the fillers were
    // added. Both payloads are therefore read aligned in one run and unaligned in the other.
    EXPECT_EQ(add_message(packet, 207, event) % 8 == 0, aligned);
    if (aligned) add_message(packet, 1, {});
    EXPECT_EQ(add_message(packet, 72, envelope) % 8 == 0, aligned);
    Harness h;
    h.adapter.enable_event_types({207, 300});
    // The descriptor list goes in its own packet first, so event 3 already has a name when the
    // second packet arrives.
    ASSERT_EQ(
        error_text(h.packet(packet_data({{205, forge::game_event_list_message(descriptors)}}))),
        "");
    ASSERT_EQ(error_text(h.packet(packet.take(), 2)), "");
    results.push_back(h.adapter.events());
  }
  ASSERT_EQ(results[0].size(), 2u);
  // The float key prints "1.5" and the uint64 key prints "9". The game event and the wrapped 300
  // both carry the same event bytes as payload, and the two runs must match exactly.
  EXPECT_EQ(results[0][0].fields,
            (std::vector<std::pair<std::string, std::string>>{{"a", "1.5"}, {"b", "9"}}));
  EXPECT_EQ(results[0][0].payload, event);
  EXPECT_EQ(results[0][1].payload, event);
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace

namespace {

// A message passed on under its own id is copied straight out of the packet: every length comes
// out whole from each even bit offset (each empty message of id 1 moves the next one by 14 bits).
TEST(PacketMessages, RawEventPayloadsComeOutWholeAtEveryOffset) {
  // Zero to three fillers shift the message by 0, 14, 28 and 42 bits, so the payload starts 0, 6,
  // 4 and 2 bits off its aligned position.
  for (int fillers = 0; fillers < 4; ++fillers) {
    // Lengths sit on and next to multiples of 8 bytes, plus empty and long payloads.
    for (const size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 64, 112, 113, 300}) {
      Bytes payload(length);
      // Each byte depends on both its position and the length, so a shifted or cut-short copy does
      // not compare equal.
      for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 37 + length);
      forge::PacketWriter packet;
      for (int i = 0; i < fillers; ++i) add_message(packet, 1, {});
      add_message(packet, 300, payload);
      Harness h;
      h.adapter.enable_event_types({300});
      ASSERT_EQ(error_text(h.packet(packet.take(), 4)), "");
      ASSERT_EQ(h.adapter.events().size(), 1u);
      EXPECT_EQ(h.adapter.events()[0], (vesk::GameEvent{"k_EUserMsg_Damage", {}, payload, 4, 300}))
          << fillers << " fillers, " << length << " bytes";
    }
  }
}

}  // namespace
