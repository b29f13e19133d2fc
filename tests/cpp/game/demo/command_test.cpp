// The adapter's demo commands: send tables, class info and full-packet snapshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/demo/harness.hpp"

namespace {

using namespace playback_test;
using forge::ProtoWriter;

// These are the command kinds the adapter decodes. Kind 8 is missing from the list, yet it fails
// on a broken body below, so it is decoded too.
constexpr uint32_t kSendTables = 4;
constexpr uint32_t kClassInfo = 5;
constexpr uint32_t kPacket = 7;
constexpr uint32_t kFullPacket = 13;

TEST(Commands, OtherKindsAreAcceptedAndChangeNothing) {
  Harness h;
  const Bytes garbage = {0xFF, 0xFF, 0xFF};
  // Every kind gets three 0xFF bytes that don't decode as a body, so an empty error text shows the
  // body was never read.
  for (uint32_t kind : {0u, 1u, 2u, 3u, 6u, 9u, 10u, 11u, 12u, 14u, 15u, 100u}) {
    EXPECT_EQ(error_text(h.command(kind, 3, garbage)), "") << kind;
  }
  // One harness takes all twelve kinds in turn, so these checks cover every call together.
  EXPECT_FALSE(h.state.serializers_installed);
  EXPECT_FALSE(h.state.class_info_installed);
  EXPECT_TRUE(h.state.string_tables.tables().empty());
  EXPECT_TRUE(h.adapter.events().empty());
}

TEST(Commands, UndecodableBodiesAreProtobufErrors) {
  const Bytes broken = {0x0A, 0x05, 0x01};  // a length-delimited field running past the end
  for (uint32_t kind : {kSendTables, kClassInfo, kPacket, 8u, kFullPacket}) {
    // A fresh harness per kind keeps one failure from leaving state behind for the next.
    Harness h;
    auto result = h.command(kind, 0, broken);
    ASSERT_FALSE(result) << kind;
    EXPECT_EQ(result.error().kind(), vesk::ErrorKind::Protobuf) << kind;
  }
}

TEST(SendTables, LeadingVarintIsSkippedAndTheRestDecodedWhole) {
  forge::Schema schema;
  add_small_schema(schema);
  const Bytes serializer = schema.flattened_serializer();
  // A size that disagrees with the rest, and the longest varint (its tenth byte ends it whatever
  // its bit 7).
  for (const Bytes& prefix : {Bytes{0x00}, Bytes(10, 0xFF)}) {
    // The prefix varint is read and skipped. The serializer after it decodes whole even when the
    // prefix says zero, so its value isn't used as a length.
    Bytes data = prefix;
    data.insert(data.end(), serializer.begin(), serializer.end());
    Harness h;
    ASSERT_EQ(error_text(h.command(kSendTables, -1, ProtoWriter().bytes(1, data).take())), "");
    EXPECT_TRUE(h.state.serializers_installed);
    // add_small_schema defines CPawn with three fields as well as CInner; finding both shows the
    // whole serializer was used.
    ASSERT_NE(h.state.serializers.find("CPawn"), nullptr);
    EXPECT_EQ(h.state.serializers.find("CPawn")->field_count(), 3u);
    EXPECT_NE(h.state.serializers.find("CInner"), nullptr);
  }
}

TEST(SendTables, MissingVarintIsEndOfData) {
  for (const Bytes& body : {Bytes{}, ProtoWriter().bytes(1, Bytes{}).take(),
                            ProtoWriter().bytes(1, Bytes{0x80, 0x81, 0xFF}).take()}) {
    // Each body fails the same way: it has no field, an empty field 1, or bytes that all have bit
    // 7 set, so the varint never ends. None of them installs serializers.
    Harness h;
    auto result = h.command(kSendTables, -1, body);
    EXPECT_EQ(error_text(result), "unexpected end of data: needed 8 bits, have 0");
    ASSERT_NE(engine_error(result), nullptr);
    EXPECT_EQ(engine_error(result)->kind(), tarvel::ErrorKind::UnexpectedEof);
    EXPECT_FALSE(h.state.serializers_installed);
  }
}

TEST(SendTables, ConversionKeepsOptionalFieldsAndThePolymorphicFlag) {
  ProtoWriter poly;
  poly.int32(1, 0);
  ProtoWriter two_types;
  // Field 3 gives bit count 7 and field 5 gives high value 2.5. This field carries field 11
  // (written twice) and comes out polymorphic, while the field without it does not.
  two_types.int32(1, 0).int32(2, 1).int32(3, 7).float32(5, 2.5f).message(11, poly).message(11,
                                                                                           poly);
  ProtoWriter no_types;
  // Field 10 written as 0 becomes var_encoder_sym 0, so a zero that was written stays distinct
  // from an absent value.
  no_types.int32(1, 0).int32(2, 1).int32(10, 0);
  ProtoWriter serializer;
  // Field 1 is the name symbol, and repeated field 3 lists indexes 0 and 1 into the field list;
  // field 2 is not checked here.
  serializer.int32(1, 1).int32(2, 3).int32(3, 0).int32(3, 1);
  ProtoWriter message;
  message.message(1, serializer)
      .string(2, "int32")
      .string(2, "m_a")
      .message(3, two_types)
      .message(3, no_types);
  auto decoded = vesk::proto::CsvcMsgFlattenedSerializer::decode(message.data());
  ASSERT_TRUE(decoded);
  const tarvel::FlattenedSerializer flat = vesk::flattened_serializer_from(std::move(*decoded));

  ASSERT_EQ(flat.serializers.size(), 1u);
  EXPECT_EQ(flat.serializers[0].name_sym, 1);
  EXPECT_EQ(flat.serializers[0].field_indexes, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(flat.symbols, (std::vector<std::string>{"int32", "m_a"}));
  ASSERT_EQ(flat.fields.size(), 2u);
  EXPECT_TRUE(flat.fields[0].polymorphic);
  EXPECT_EQ(flat.fields[0].bit_count, 7);
  EXPECT_EQ(flat.fields[0].high_value, 2.5f);
  // Fields that were never written stay empty optionals rather than becoming zero.
  EXPECT_FALSE(flat.fields[0].low_value);
  EXPECT_FALSE(flat.fields[0].var_encoder_sym);
  EXPECT_FALSE(flat.fields[1].polymorphic);
  EXPECT_EQ(flat.fields[1].var_encoder_sym, 0);
  EXPECT_FALSE(flat.fields[1].bit_count);
}

TEST(SendTables, DecoderProfileIsTheGames) {
  // Pins the profile settings listed here, so a change to any of them fails this test.
  const tarvel::DecoderProfile& p = vesk::CITADEL_DECODER_PROFILE;
  EXPECT_FALSE(p.ammo_var_name);
  EXPECT_EQ(p.array_length_constants,
            (std::vector<std::pair<std::string, uint64_t>>{
                {"MAX_ABILITY_DRAFT_ABILITIES", 48}, {"DOTA_ABILITY_DRAFT_HEROES_PER_GAME", 10}}));
  EXPECT_EQ(p.pointer_types, (std::vector<std::string>{"CBodyComponentDCGBaseAnimating"}));
  EXPECT_EQ(p.variable_array_types,
            (std::vector<std::string>{"m_SpeechBubbles", "DOTA_CombatLogQueryProgress"}));
  EXPECT_TRUE(p.char_as_u64);
  EXPECT_TRUE(p.qangle_pitch_yaw);
  EXPECT_TRUE(p.qangle_precise_raw);
}

// A class entry with only the fields given.
ProtoWriter class_entry(std::optional<int32_t> id, std::optional<std::string> name) {
  ProtoWriter entry;
  // Leaving id or name out lets the rejection cases get the default id 0 and the empty name.
  if (id) entry.int32(1, *id);
  if (name) entry.string(2, *name);
  return entry;
}

Bytes classes_body(std::initializer_list<ProtoWriter> entries) {
  ProtoWriter body;
  // Each entry becomes one repeated field 1 of the class list body.
  for (const ProtoWriter& e : entries) body.message(1, e);
  return body.take();
}

TEST(ClassInfo, RejectsBadTablesWithTheirTexts) {
  struct Case {
    Bytes body;
    std::string text;
  };
  // A missing id reads as 0, so two entries without ids clash at 0. The id-limit error carries no
  // "parse error" prefix, unlike the others.
  const Case cases[] = {
      {classes_body({class_entry(std::nullopt, "A"), class_entry(std::nullopt, "B")}),
       "parse error: duplicate network class ID 0 at indices 0 and 1"},
      {classes_body({class_entry(1, "A"), class_entry(-4, "B")}),
       "parse error: negative network class ID -4"},
      {classes_body({class_entry(65536, "A")}),
       "network class ID exceeds decode limit: 65536 > 65535"},
      {classes_body({class_entry(3, "Same"), class_entry(7, "Same")}),
       "parse error: duplicate network class name 'Same' for IDs 3 and 7"},
      // Sharing both: the id is checked first.
      {classes_body({class_entry(2, "Same"), class_entry(2, "Same")}),
       "parse error: duplicate network class ID 2 at indices 0 and 1"},
      // Two classes without a name share the empty name.
      {classes_body({class_entry(1, std::nullopt), class_entry(2, std::nullopt)}),
       "parse error: duplicate network class name '' for IDs 1 and 2"},
  };
  for (const Case& c : cases) {
    // A fresh harness per case; a rejected table must leave class_info_installed false.
    Harness h;
    auto result = h.command(kClassInfo, -1, c.body);
    EXPECT_EQ(error_text(result), c.text);
    EXPECT_NE(engine_error(result), nullptr) << c.text;
    EXPECT_FALSE(h.state.class_info_installed) << c.text;
  }
}

TEST(ClassInfo, ClassCountAndIdLimitsAreInclusive) {
  ProtoWriter many;
  // 65536 entries with ids 0 to 65535 sit at both limits and must be accepted; the largest id
  // needs all 16 bits.
  for (int32_t id = 0; id < 65536; ++id) many.message(1, class_entry(id, "C" + std::to_string(id)));
  Harness h;
  // data() keeps the writer's contents, so the next step can append a further entry to the same
  // list.
  ASSERT_EQ(error_text(h.command(kClassInfo, -1, many.data())), "");
  EXPECT_EQ(h.state.class_info.entries().size(), 65536u);
  EXPECT_EQ(h.state.class_info.class_id_bits(), 16u);
  EXPECT_EQ(h.state.class_info.find_by_name("C65535"), 65535);

  // The 65537th entry also repeats id 0, yet the count error is the one reported, so the count is
  // checked before duplicate ids.
  many.message(1, class_entry(0, "extra"));
  Harness over;
  EXPECT_EQ(error_text(over.command(kClassInfo, -1, many.data())),
            "network classes exceeds decode limit: 65537 > 65536");
}

TEST(ClassInfo, InstallsTheTableAndReplacesThePreviousOne) {
  Harness h;
  ASSERT_EQ(error_text(h.command(kClassInfo, -1,
                                 class_info_body({{5, "CPawn", "DT_Pawn"}, {0, "CWorld", ""}}))),
            "");
  EXPECT_TRUE(h.state.class_info_installed);
  const tarvel::ClassInfo& info = h.state.class_info;
  ASSERT_EQ(info.entries().size(), 2u);
  EXPECT_EQ(*info.entries()[0].network_name, "CPawn");
  EXPECT_EQ(info.entries()[0].table_name, "DT_Pawn");
  // by_id has one slot for each id up to the largest, 5, so its size is 6 even though only two
  // classes exist.
  EXPECT_EQ(info.by_id().size(), 6u);
  EXPECT_EQ(info.find_by_id(5)->class_id, 5);
  EXPECT_EQ(info.find_by_name("CWorld"), 0);
  // Three bits cover ids 0 to 7, which is enough for the largest id 5; the empty table below still
  // uses 1 bit.
  EXPECT_EQ(info.class_id_bits(), 3u);
  // The token identifies the installed table, so the same token after the failed command shows the
  // table was not replaced.
  const auto token = info.token();

  // A failing table leaves the installed one as it was.
  EXPECT_NE(error_text(h.command(kClassInfo, -1,
                                 classes_body({class_entry(1, "X"), class_entry(1, "Y")}))),
            "");
  EXPECT_EQ(h.state.class_info.entries().size(), 2u);
  EXPECT_EQ(h.state.class_info.token(), token);

  // An empty list replaces it whole.
  ASSERT_EQ(error_text(h.command(kClassInfo, -1, Bytes{})), "");
  EXPECT_TRUE(h.state.class_info.entries().empty());
  EXPECT_EQ(h.state.class_info.class_id_bits(), 1u);
  EXPECT_TRUE(h.state.class_info_installed);
}

// A full packet: a snapshot of the given tables, and a packet when `packet` is set.
Bytes full_packet_body(std::initializer_list<ProtoWriter> tables, std::optional<Bytes> packet) {
  ProtoWriter snapshot;
  for (const ProtoWriter& t : tables) snapshot.message(1, t);
  ProtoWriter body;
  // The tables go into the snapshot's repeated field 1, and the snapshot into field 1 of the body.
  // The packet, when given, is wrapped as field 3 of a message in field 2.
  body.message(1, snapshot);
  if (packet) body.message(2, ProtoWriter().bytes(3, *packet));
  return body.take();
}

ProtoWriter snapshot_table(
    std::string name,
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> items) {
  ProtoWriter table;
  table.string(1, name);
  // Field 1 holds the table name. Each item is a field 2 message whose key and value are written
  // only when present.
  for (const auto& [key, value] : items) {
    ProtoWriter item;
    if (key) item.string(1, *key);
    if (value) item.bytes(2, bytes_of(*value));
    table.message(2, item);
  }
  return table;
}

// A state holding the table "names" (keys a, b) and an instance baseline for class 1.
Harness with_tables() {
  Harness h;
  const forge::StringTableSpec names = table_spec("names");
  const forge::StringTableSpec baselines = table_spec("instancebaseline");
  // Message 44 creates both tables through an ordinary packet. That puts instancebaseline at index
  // 1, where its key "1" gives class 1 the baseline "old".
  EXPECT_EQ(
      error_text(h.packet(packet_data({{44, create_table(names, {{0, "a", "A0"}, {1, "b", "B0"}})},
                                       {44, create_table(baselines, {{0, "1", "old"}})}}))),
      "");
  return h;
}

std::string baseline_text(const Harness& h, int32_t class_id) {
  auto baseline = h.state.string_tables.instance_baseline(class_id);
  return baseline ? std::string(baseline->begin(), baseline->end()) : "<none>";
}

TEST(FullPacket, SnapshotChangesValuesAppendsEntriesAndRecordsThem) {
  Harness h = with_tables();
  // Clearing first leaves t.changed holding only the entries this command touched.
  h.state.clear_tick_changes();
  ASSERT_EQ(
      error_text(h.command(kFullPacket, 10,
                           full_packet_body({snapshot_table("names", {{"ignored", std::nullopt},
                                                                      {"b2", "B1"},
                                                                      {"c", "C0"},
                                                                      {std::nullopt, "D0"}})},
                                            std::nullopt))),
      "");
  const tarvel::StringTable& t = h.state.string_tables.tables()[0];
  // Items match entries by position, not by key. Item 0's key "ignored" and item 1's "b2" never
  // rename an entry, while items past the end are appended with their own key or with none.
  ASSERT_EQ(t.entries.size(), 4u);
  EXPECT_EQ(*t.entries[0].key(), "a");  // no value: untouched and unrecorded
  EXPECT_EQ(value_text(t, 0), "A0");
  EXPECT_EQ(*t.entries[1].key(), "b");  // a value replaces only the value
  EXPECT_EQ(value_text(t, 1), "B1");
  EXPECT_EQ(*t.entries[2].key(), "c");
  EXPECT_EQ(value_text(t, 2), "C0");
  EXPECT_FALSE(t.entries[3].key());
  EXPECT_EQ(value_text(t, 3), "D0");
  EXPECT_EQ(t.changed, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(FullPacket, BaselinesAreRefreshedOnlyWithASnapshot) {
  // The baseline table changed behind the baselines' back, so a refresh is visible.
  Harness h = with_tables();
  // Writes "new" straight into entry 0 of table 1. The baseline lookup still answers "old", so a
  // later "new" can only come from a refresh.
  ASSERT_TRUE(h.state.string_tables.snapshot_entry(
      1, 0, std::nullopt, std::span<const uint8_t>(bytes_of("new")), h.limits));
  ASSERT_EQ(baseline_text(h, 1), "old");

  ProtoWriter packet_only;
  packet_only.message(2, ProtoWriter().bytes(3, Bytes{}));
  // A full packet that carries a packet but no snapshot leaves the baselines as they were.
  ASSERT_EQ(error_text(h.command(kFullPacket, 1, packet_only.data())), "");
  EXPECT_EQ(baseline_text(h, 1), "old");

  // A table the state lacks is dropped, never created; the refresh still happens.
  ASSERT_EQ(error_text(h.command(
                kFullPacket, 2,
                full_packet_body({snapshot_table("missing", {{"k", "v"}})}, std::nullopt))),
            "");
  // The state still holds only its own two tables.
  EXPECT_EQ(h.state.string_tables.tables().size(), 2u);
  EXPECT_EQ(h.state.string_tables.find("missing"), nullptr);
  EXPECT_EQ(baseline_text(h, 1), "new");
}

TEST(FullPacket, EntryLimitKeepsEarlierTablesAndSkipsRefreshAndPacket) {
  Harness h = with_tables();
  // Three entries are allowed, and the second snapshot of names would bring it to four, so the
  // command fails with 4 > 3.
  h.limits.string_table_entries = 3;
  ASSERT_TRUE(h.state.string_tables.snapshot_entry(
      1, 0, std::nullopt, std::span<const uint8_t>(bytes_of("new")), h.limits));
  const Bytes server_info = forge::server_info_message(0.5f, 1, "m");
  auto result = h.command(
      kFullPacket, 4,
      full_packet_body({snapshot_table("names", {{std::nullopt, "A1"}}),
                        snapshot_table("names", {{"1", "x"}, {"2", "y"}, {"3", "z"}, {"4", "w"}})},
                       packet_data({{40, server_info}})));
  EXPECT_EQ(error_text(result), "full string-table entries exceeds decode limit: 4 > 3");
  // The first snapshot table's change to entry 0 was applied before the failure, and it is kept.
  EXPECT_EQ(value_text(h.state.string_tables.tables()[0], 0), "A1");
  EXPECT_EQ(baseline_text(h, 1), "old");
  // The server info in the packet carries 0.5; an interval still at 1/30 shows the packet was
  // skipped.
  EXPECT_EQ(h.state.tick_interval, 1.0f / 30.0f);
}

TEST(FullPacket, PacketIsHandledWithTheCommandTick) {
  Harness h;
  // Only enabled event types are recorded, so type 300 is turned on first.
  h.adapter.enable_event_types({300});
  const Bytes envelope = forge::user_message_envelope(300, bytes_of("hit"));
  ASSERT_EQ(
      error_text(h.command(kFullPacket, 77, full_packet_body({}, packet_data({{72, envelope}})))),
      "");
  ASSERT_EQ(h.adapter.events().size(), 1u);
  // The event takes the full packet's tick 77 rather than a tick of its own.
  EXPECT_EQ(h.adapter.events()[0].tick, 77);
  EXPECT_EQ(h.adapter.events()[0].name, "k_EUserMsg_Damage");
}

}  // namespace
