/*
 * Writes small replays with forge::ReplayWriter and reads them back with ReplayReader, a decoder
 * built here from the test reading helpers, then checks entities, string tables, user messages and
 * game events against the writer's truth. add_schema gives each test the same serializers.
 * read_and_compare walks the file's frames and feeds each packet and full packet to the reader.
 * After the last packet of a tick, it compares the reader's entities through expect_state with a
 * TruthCursor moved to that tick. The test supplies the class-id-to-serializer map, because the
 * reader does not decode class info.
 */
#include "replay_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>

#include "common/forge_fields.hpp"
#include "demo_reading.hpp"
#include "field_reading.hpp"
#include "random.hpp"
#include "string_reading.hpp"

namespace {

using forge::FieldDesc;
using forge::FieldPath;
using forge::NamedValue;
using forge::Value;
using forge::ValueKind;
using namespace forge_test;
using vesk_test::field;
using vesk_test::nested;
using vesk_test::quantized;
using vesk_test::with_encoder;

// A pawn with a pointer to a scene node, a vector of structs, a fixed array, a string,
// a simulation time and quantized and coordinate floats.
void add_schema(forge::ReplayWriter& w) {
  FieldDesc origin = with_encoder(field("Vector", "m_vecOrigin"), "coord");
  FieldDesc angles = with_encoder(field("QAngle", "m_angRotation"), "qangle_pitch_yaw");
  angles.bit_count = 10;
  ASSERT_TRUE(w.schema().add({"CGameSceneNode", {origin, angles}}));
  ASSERT_TRUE(w.schema().add({"CItem", {field("int32", "m_nCount"), field("uint64", "m_hOwner")}}));
  FieldDesc body = nested(field("CBodyComponent", "m_CBodyComponent"), "CGameSceneNode");
  FieldDesc items = nested(field("CUtlVector< CItem >", "m_vecItems"), "CItem");
  // Ten bits over 0..1000 cannot hold 333.3 exactly, so the truth keeps the decoded value, as the
  // mana check at tick 0 shows.
  FieldDesc mana = quantized("m_flMana", 10, 0, 1000, 1);
  FieldDesc sim = field("float32", "m_flSimulationTime");
  FieldDesc tag = field("int32", "m_nTag");
  // The send node puts m_pGameRules in front of the field's name, so it is set as
  // m_pGameRules.m_nTag while its path is still the single component 7 under the pawn.
  tag.send_node = "m_pGameRules";
  // Field order fixes the path components: m_iHealth is 0, m_CBodyComponent 2, m_vecItems 3,
  // m_flMana 6 and m_nTag 7, which the truth checks in the first test rely on.
  ASSERT_TRUE(w.schema().add(
      {"CCitadelPlayerPawn",
       {field("int32", "m_iHealth"), sim, body, items, field("uint8[4]", "m_arrLevels"),
        field("CUtlString", "m_szName"), mana, tag}}));
  ASSERT_TRUE(w.schema().add({"CCitadelGameRulesProxy", {field("int32", "m_eGameMode")}}));
}

// Reader-side image of one entity, shaped like forge::TruthEntity so that expect_state can compare
// the two. active starts true, so a created entity counts as in view.
struct DecodedEntity {
  int32_t class_id = 0;
  uint32_t serial = 0;
  bool active = true;
  std::map<FieldPath, Value> fields;
};

// Keeps the state built from the packets: string tables in creation order, baselines per class id,
// entities by index, user messages, game event payloads and every message id seen. All members are
// public, so the tests inspect them directly.
class ReplayReader {
 public:
  ReplayReader(const forge::ReplayWriter& w, std::map<int32_t, std::string> serializer_of)
      : writer_(w), serializer_of_(std::move(serializer_of)) {}

  // Reads the whole path list first and only then one value per path in the same order, because
  // the entity data puts the paths ahead of the values. Each value is decoded with the encoding
  // the writer's schema gives that path, and with the writer's tick interval.
  void apply_fields(DecodedEntity& e, PathReader& pr) {
    const forge::SerializerNode* s = writer_.schema().find(serializer_of_.at(e.class_id));
    ASSERT_NE(s, nullptr);
    std::vector<FieldPath> paths = pr.read_all();
    for (const FieldPath& p : paths) {
      forge::PathShape shape;
      auto encoding = writer_.schema().encoding_of(*s, p, &shape);
      ASSERT_TRUE(encoding) << p.text();
      Value v = read_back(**encoding, pr.bits(), writer_.options().tick_interval);
      auto old = e.fields.find(p);
      // Elements are destroyed only when a vector length drops below the one already held. A first
      // length or a longer one leaves the map alone, and the new length is stored afterwards.
      if (shape.vector_length && old != e.fields.end() && v.as_u64() < old->second.as_u64())
        drop_elements(e, p, v.as_u64());
      e.fields[p] = std::move(v);
    }
  }

  // A vector that gets shorter destroys its elements beyond the new length.
  static void drop_elements(DecodedEntity& e, const FieldPath& vector, uint64_t length) {
    // Removes a path when three things hold: it goes deeper than the vector, it shares the
    // vector's components up to the vector's last one, and it names an element at or beyond the
    // new length. For vector {3} cut to length 1, {3, 1, 0} goes, while {3, 0, 1} and {3} itself
    // stay.
    std::erase_if(e.fields, [&](const auto& entry) {
      const FieldPath& q = entry.first;
      return q.last > vector.last &&
             std::equal(vector.components.begin(), vector.components.begin() + vector.last + 1,
                        q.components.begin()) &&
             q.components[vector.last + 1u] >= length;
    });
  }

  void packet_entities(const std::vector<ProtoField>& msg) {
    // Field 2 holds the entry count and field 7 the bit data. A nonzero field 16 means that update
    // entries carry two extra bits.
    int count = static_cast<int>(field(msg, 2)->varint);
    bool pvs = field(msg, 16) && field(msg, 16)->varint != 0;
    PathReader pr(Bits(field(msg, 7)->bytes));
    int32_t index = -1;
    // Class ids take just enough bits for the largest id, and at least one. Two classes need
    // bit_width(1) = 1 and three need bit_width(2) = 2, while one class would give 0, hence the
    // floor.
    unsigned class_bits = std::bit_width(static_cast<unsigned>(serializer_of_.size() - 1));
    if (class_bits == 0) class_bits = 1;
    for (int i = 0; i < count; ++i) {
      // Indices are delta coded from -1: a delta of 0 gives slot 0, and after slot 1 a delta of
      // 298 reaches slot 300.
      index += static_cast<int32_t>(pr.bits().ubitvar()) + 1;
      // Header bits: both set deletes, only the first takes the entity out of view, only the
      // second creates, and neither updates.
      bool b0 = pr.bits().bit(), b1 = pr.bits().bit();
      if (b0) {
        if (b1)
          entities.erase(index);
        else if (entities.contains(index))
          entities[index].active = false;
      } else if (b1) {
        DecodedEntity e;
        // The serial takes 17 bits, matching the random test's serials drawn below 1 << 17; the
        // varint after it is read past unused.
        e.class_id = static_cast<int32_t>(pr.bits().read(class_bits));
        e.serial = static_cast<uint32_t>(pr.bits().read(17));
        pr.bits().varint();
        // The class's baseline from the instancebaseline table is applied before the create's own
        // fields so that those override it; a class without one starts with no fields.
        if (auto b = baselines.find(e.class_id); b != baselines.end()) {
          PathReader base{std::span<const uint8_t>(
              reinterpret_cast<const uint8_t*>(b->second.data()), b->second.size())};
          apply_fields(e, base);
        }
        apply_fields(e, pr);
        entities[index] = std::move(e);
      } else {
        // With these bits on, a set low bit means the entry carries no fields, so the entity keeps
        // its state and is not marked active.
        if (pvs && pr.bits().read(2) & 1) continue;
        // An update must name an existing entity, and it puts that entity back in view, as a field
        // set on a left entity does.
        ASSERT_TRUE(entities.contains(index)) << index;
        entities[index].active = true;
        apply_fields(entities[index], pr);
      }
    }
  }

  // Dispatches a packet's messages by id. Only ids 44, 45, 55, 72 and 207 are decoded as protobuf,
  // ids 300 to 399 are kept raw as unwrapped user messages, and every id is recorded in order.
  void packet(std::span<const uint8_t> data, int32_t tick) {
    for (const NetMessage& m : read_messages(data)) {
      ids.push_back(m.id);
      bool proto = m.id == 44 || m.id == 45 || m.id == 55 || m.id == 72 || m.id == 207;
      std::vector<ProtoField> msg = proto ? read_proto(m.payload) : std::vector<ProtoField>{};
      if (m.id == 44) {
        // Id 44 starts a table: its name, flags and varint-bitcount setting rebuild the spec that
        // read_entries needs to parse the entries in field 7.
        forge::StringTableSpec table;
        table.name = field(msg, 1)->text();
        table.flags = static_cast<int32_t>(field(msg, 6)->varint);
        table.using_varint_bitcounts = field(msg, 10)->varint != 0;
        std::vector<forge::StringEntry> entries =
            read_entries(field(msg, 7)->bytes, static_cast<int>(field(msg, 2)->varint), table);
        // Baseline keys are class ids written as decimal text, so the entry keyed "0" becomes
        // class 0's baseline.
        if (table.name == "instancebaseline")
          for (const auto& e : entries) baselines[std::stoi(*e.key)] = *e.value;
        tables.push_back({table, entries});
      } else if (m.id == 45) {
        // Id 45 updates the table whose position in creation order is in field 1. Its entries can
        // extend the table, and a key or value absent from an update keeps the old one.
        auto& [table, entries] = tables.at(field(msg, 1)->varint);
        for (auto& e :
             read_entries(field(msg, 3)->bytes, static_cast<int>(field(msg, 2)->varint), table)) {
          if (static_cast<size_t>(e.index) >= entries.size()) entries.resize(e.index + 1);
          entries[e.index].index = e.index;
          if (e.key) entries[e.index].key = e.key;
          if (e.value) entries[e.index].value = e.value;
        }
      } else if (m.id == 55) {
        packet_entities(msg);
      } else if (m.id == 72) {
        // Id 72 wraps a user message, with its id in field 1 and its payload in field 2.
        user_messages.push_back(
            {tick, static_cast<int32_t>(field(msg, 1)->varint), true, field(msg, 2)->text()});
      } else if (m.id == 207) {
        // Id 207 keeps the raw payload, which is compared byte for byte with the truth's event
        // payload.
        events.push_back({tick, m.payload});
      } else if (m.id >= 300 && m.id < 400) {
        user_messages.push_back({tick, static_cast<int32_t>(m.id), false,
                                 std::string(m.payload.begin(), m.payload.end())});
      }
    }
  }

  const forge::ReplayWriter& writer_;
  std::map<int32_t, std::string> serializer_of_;
  std::map<int32_t, std::string> baselines;
  std::map<int32_t, DecodedEntity> entities;
  std::vector<std::pair<forge::StringTableSpec, std::vector<forge::StringEntry>>> tables;
  std::vector<forge::TruthMessage> user_messages;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> events;
  std::vector<uint32_t> ids;
};

// Each entity the truth holds must be present with the same class id, serial, active flag and
// field count. Every decoded path must also be among the truth's keys with an equal value, so
// together with the equal counts, neither side has fields the other lacks.
void expect_state(const std::map<int32_t, forge::TruthEntity>& expected, int32_t tick,
                  const std::map<int32_t, DecodedEntity>& decoded) {
  ASSERT_EQ(expected.size(), decoded.size()) << "tick " << tick;
  for (const auto& [index, e] : expected) {
    SCOPED_TRACE("tick " + std::to_string(tick) + " entity " + std::to_string(index));
    const DecodedEntity& d = decoded.at(index);
    EXPECT_EQ(d.class_id, e.class_id);
    EXPECT_EQ(d.serial, e.serial);
    EXPECT_EQ(d.active, e.active);
    std::map<uint64_t, Value> keys = e.by_key();
    ASSERT_EQ(d.fields.size(), keys.size());
    for (const auto& [path, value] : d.fields) {
      ASSERT_TRUE(keys.contains(path.key())) << path.text();
      EXPECT_EQ(value, keys.at(path.key())) << e.fields.at(path).name;
    }
  }
}

// Feeds every packet and full packet to the reader and compares the entities with the
// truth after the last command of each tick.
void read_and_compare(ReplayReader& reader, const std::vector<Frame>& frames,
                      const forge::Truth& truth) {
  forge::TruthCursor cursor(truth);
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    // Kinds 7 and 8 carry their messages in field 3 of the body. A full packet, kind 13, holds a
    // string table snapshot in field 1, whose table count must match the reader's, and a packet in
    // field 2 whose field 3 holds the messages.
    if (f.kind == 7 || f.kind == 8) {
      reader.packet(field(read_proto(f.body), 3)->bytes, f.tick);
    } else if (f.kind == 13) {
      auto full = read_proto(f.body);
      auto tables = read_proto(field(full, 1)->bytes);
      EXPECT_EQ(tables.size(), reader.tables.size());
      reader.packet(field(read_proto(field(full, 2)->bytes), 3)->bytes, f.tick);
    }
    // A keyframe tick has a packet followed by a full packet, so the comparison waits for the
    // tick's last frame. Ticks below 0 and kind 8 frames are never compared.
    bool last_of_tick = i + 1 == frames.size() || frames[i + 1].tick != f.tick;
    if (f.tick >= 0 && (f.kind == 7 || f.kind == 13) && last_of_tick) {
      cursor.advance_to(f.tick);
      expect_state(cursor.entities(), f.tick, reader.entities);
      // The cursor walk and state_at must give the same number of entities at each compared tick.
      EXPECT_EQ(truth.state_at(f.tick).size(), cursor.entities().size());
    }
  }
}

forge::ReplayOptions options(bool compress, bool visibility) {
  forge::ReplayOptions o;
  // An interval of 4 over ticks 0 to 7 puts keyframes at 0 and 4, which the kind list and the
  // truth check below expect.
  o.keyframe_interval = 4;
  o.compress = compress;
  o.visibility_bits = visibility;
  o.header.map_name = "street_test";
  o.match_id = 424242;
  return o;
}

// A short replay through every kind of change, read back frame by frame by an
// independent reader and compared with the truth after every tick.
TEST(ReplayWriter, ReadsBackAsTheTruthSays) {
  // All four combinations write the same script, so compression and visibility bits must not
  // change what is read back.
  for (bool compress : {true, false}) {
    for (bool visibility : {false, true}) {
      SCOPED_TRACE(std::string("compress ") + (compress ? "on" : "off") + ", visibility bits " +
                   (visibility ? "on" : "off"));
      forge::ReplayWriter w(options(compress, visibility));
      add_schema(w);
      ASSERT_EQ(*w.add_class("CCitadelPlayerPawn"), 0);
      ASSERT_EQ(*w.add_class("CCitadelGameRulesProxy"), 1);
      // The pawn baseline holds health 100 and the name nobody, so the pawn created at tick 0
      // reads those, since it does not set them.
      std::vector<NamedValue> base = {{"m_iHealth", Value::i64(100)},
                                      {"m_szName", Value::string("nobody")}};
      ASSERT_TRUE(w.set_baseline("CCitadelPlayerPawn", base));
      w.add_event_descriptor({12, "player_death", {{"userid", 4}, {"weapon", 1}, {"x", 2}}});
      ASSERT_TRUE(w.set_string("ActiveModifiers", "modifier_one", std::string(100, 'a')));
      ASSERT_TRUE(w.begin());

      ASSERT_TRUE(w.at_tick(0));
      // The pawn sets the body pointer's presence before its member and a vector length of 2
      // before element 1; it also sets one array element and mana, which is quantized on the way
      // in.
      std::vector<NamedValue> pawn = {
          {"m_CBodyComponent", Value::boolean(true)},
          {"m_CBodyComponent.m_vecOrigin", Value::list(ValueKind::Vector3, {10.3f, -20.7f, 0})},
          {"m_vecItems", Value::u64(2)},
          {"m_vecItems.1.m_nCount", Value::i64(-3)},
          {"m_arrLevels.2", Value::u64(7)},
          {"m_flMana", Value::f32(333.3f)},
          {"m_flSimulationTime", Value::u64(0)},
          {"m_pGameRules.m_nTag", Value::i64(5)}};
      ASSERT_TRUE(w.create(1, "CCitadelPlayerPawn", 77, pawn));
      ASSERT_TRUE(w.create(300, "CCitadelGameRulesProxy", 1, {}));
      ASSERT_TRUE(w.user_message(314, "chat", false));
      ASSERT_TRUE(w.user_message(300, "damage", true));

      ASSERT_TRUE(w.at_tick(1));
      ASSERT_TRUE(w.set(1, "m_iHealth", Value::i64(90)));
      ASSERT_TRUE(w.set(1, "m_flMana", Value::f32(0.0f)));
      ASSERT_TRUE(w.set(1, "m_CBodyComponent.m_angRotation",
                        Value::list(ValueKind::QAngle, {15.0f, 270.5f, 0})));
      ASSERT_TRUE(w.set(300, "m_eGameMode", Value::i64(1)));
      std::vector<forge::EventValue> keys(3);
      // Each key pairs a descriptor type with a value: type 4 takes the integer 3, type 1 the
      // string gun and type 2 the float 0.5, which the truth renders as the texts checked below.
      keys[0] = {4, "", 0, 3};
      keys[1] = {1, "gun", 0, 0};
      keys[2] = {2, "", 0.5f, 0};
      ASSERT_TRUE(w.game_event(12, keys));
      ASSERT_TRUE(w.set_string("ActiveModifiers", "modifier_two", std::string("\x01\x02", 2)));

      ASSERT_TRUE(w.at_tick(3));                           // tick 2 is written empty
      ASSERT_TRUE(w.set(1, "m_iHealth", Value::i64(90)));  // unchanged: not sent
      ASSERT_TRUE(w.leave(1));
      if (visibility) {
        ASSERT_TRUE(w.unchanged(300));
      }
      ASSERT_TRUE(w.set_string("ActiveModifiers", "modifier_one", std::string("b")));

      ASSERT_TRUE(w.at_tick(5));
      ASSERT_TRUE(w.set(1, "m_vecItems.0.m_hOwner", Value::u64(123456789)));  // enters again

      ASSERT_TRUE(w.at_tick(6));
      ASSERT_TRUE(w.remove(1));
      ASSERT_TRUE(w.create(2, "CCitadelPlayerPawn", 78, {}));

      ASSERT_TRUE(w.at_tick(7));
      ASSERT_TRUE(w.create(300, "CCitadelGameRulesProxy", 2, {}));  // replaces the old one
      auto file = w.finish();
      ASSERT_TRUE(file) << file.error().message;
      const forge::Truth& truth = w.truth();

      // Header and file info.
      ASSERT_GE(file->size(), 16u);
      // The file opens with an 8-byte magic and a 4-byte offset that must point at the file-info
      // frame, the last one.
      EXPECT_EQ(std::memcmp(file->data(), "PBDEMS2\0", 8), 0);
      uint32_t info_offset = 0;
      std::memcpy(&info_offset, file->data() + 8, 4);
      std::vector<Frame> frames = read_frames(*file);
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(frames.back().kind, 2u);
      EXPECT_EQ(frames.back().offset, info_offset);
      auto info = read_proto(frames.back().body);
      // File info records 7 playback ticks, and in field 1, as float bits, a time of 7/64: seven
      // ticks at 1/64 each.
      EXPECT_EQ(field(info, 2)->varint, 7u);
      EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(field(info, 1)->varint)), 7.0f / 64);
      EXPECT_EQ(truth.playback_ticks, 7);
      EXPECT_EQ(frames[frames.size() - 2].kind, 0u);

      // Command order: header, signon, sync tick, then a packet per tick and full
      // packets on ticks 0 and 4.
      std::vector<uint32_t> kinds;
      for (const Frame& f : frames) kinds.push_back(f.kind);
      // Read as kinds: 1 header, 8, 4 send tables, 5 class info, 8, 3 sync tick. On ticks 0 and 4
      // the packet comes before the full packet, and the file ends with 0 stop and 2 file info.
      EXPECT_EQ(kinds,
                (std::vector<uint32_t>{1, 8, 4, 5, 8, 3, 7, 13, 7, 7, 7, 7, 13, 7, 7, 7, 0, 2}));
      for (const Frame& f : frames)
        if (f.kind == 7 || f.kind == 13 || f.kind == 4) {
          EXPECT_EQ(f.compressed, compress) << f.kind;
        }
      auto header = read_proto(frames[0].body);
      EXPECT_EQ(field(header, 5)->text(), "street_test");

      auto send_tables = read_proto(frames[2].body);
      std::span<const uint8_t> data = field(send_tables, 1)->bytes;
      // The send tables body opens with a byte varint giving the length of the rest. The rest is a
      // message whose tag-2 fields list the symbols, among them the class, field, type and encoder
      // names and the send node.
      size_t pos = 0;
      uint64_t declared = byte_varint(data, pos);
      EXPECT_EQ(declared, data.size() - pos);
      std::vector<std::string> symbols;
      for (const ProtoField& f : read_proto(data.subspan(pos)))
        if (f.tag == 2) symbols.push_back(f.text());
      for (const char* s :
           {"CCitadelPlayerPawn", "m_vecOrigin", "CUtlVector< CItem >", "coord", "m_pGameRules"})
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), s), symbols.end()) << s;

      auto classes = read_proto(frames[3].body);
      ASSERT_EQ(classes.size(), 2u);
      EXPECT_EQ(field(read_proto(classes[1].bytes), 2)->text(), "CCitadelGameRulesProxy");

      // Entities, tables and messages, tick by tick.
      ReplayReader reader(w, {{0, "CCitadelPlayerPawn"}, {1, "CCitadelGameRulesProxy"}});
      read_and_compare(reader, frames, truth);
      // Pawn 1 was deleted at tick 6 and slot 300 was replaced at tick 7, which leaves the pawn in
      // slot 2 and the new proxy.
      EXPECT_EQ(reader.entities.size(), 2u);
      // The chat message, id 314, arrives raw in the 300 to 399 range, while the damage message,
      // id 300, arrives wrapped in message 72.
      ASSERT_EQ(reader.user_messages.size(), 2u);
      EXPECT_EQ(reader.user_messages[0].id, 314);
      EXPECT_FALSE(reader.user_messages[0].wrapped);
      EXPECT_EQ(reader.user_messages[0].payload, "chat");
      EXPECT_EQ(reader.user_messages[1].id, 300);
      EXPECT_TRUE(reader.user_messages[1].wrapped);
      EXPECT_EQ(reader.user_messages[1].payload, "damage");
      ASSERT_EQ(truth.user_messages.size(), 2u);
      EXPECT_EQ(truth.user_messages[1].tick, 0);
      ASSERT_EQ(reader.events.size(), 1u);
      ASSERT_EQ(truth.events.size(), 1u);
      EXPECT_EQ(std::string(reader.events[0].second.begin(), reader.events[0].second.end()),
                truth.events[0].payload);
      EXPECT_EQ(truth.events[0].name, "player_death");
      EXPECT_EQ(truth.events[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                            {"userid", "3"}, {"weapon", "gun"}, {"x", "0.5"}}));

      // The two tables, instancebaseline and ActiveModifiers, are compared entry by entry;
      // modifier_one's value was overwritten with b at tick 3.
      ASSERT_EQ(reader.tables.size(), 2u);
      for (const auto& [table, entries] : reader.tables) {
        const auto& expected = truth.string_tables.at(table.name);
        ASSERT_EQ(entries.size(), expected.size()) << table.name;
        for (size_t k = 0; k < entries.size(); ++k) {
          EXPECT_EQ(entries[k].key, expected[k].key);
          EXPECT_EQ(entries[k].value, expected[k].value);
        }
      }
      EXPECT_EQ(truth.string_tables.at("ActiveModifiers")[0].value, "b");
      EXPECT_EQ(truth.keyframes, (std::vector<int32_t>{0, 4}));

      // The truth's own view of the changes.
      const forge::TruthTick& t3 = truth.ticks[4];
      // Entry n of the truth's tick list is tick n - 1 here. Tick 3 holds only the leave, because
      // health 90 repeats tick 1 and the unchanged marker on slot 300 adds no change.
      ASSERT_EQ(t3.tick, 3);
      ASSERT_EQ(t3.changes.size(), 1u);
      EXPECT_EQ(t3.changes[0].kind, forge::ChangeKind::Left);
      EXPECT_EQ(truth.ticks[5].tick, 4);
      EXPECT_TRUE(truth.ticks[5].keyframe);
      // Setting a field on the pawn that left at tick 3 makes it enter again at tick 5.
      EXPECT_EQ(truth.ticks[6].changes[0].kind, forge::ChangeKind::Entered);
      const auto& t7 = truth.ticks[8].changes;
      ASSERT_EQ(t7.size(), 2u);
      // Replacing slot 300 shows as a delete of the old proxy, serial 1, followed by the create.
      EXPECT_EQ(t7[0].kind, forge::ChangeKind::Deleted);
      EXPECT_EQ(t7[0].serial, 1u);
      EXPECT_EQ(t7[1].kind, forge::ChangeKind::Created);
      auto state = truth.state_at(0);
      const auto& mana = state.at(1).fields.at(FieldPath::of({6}));
      EXPECT_EQ(mana.name, "m_flMana");
      // Ten bits over 1000 make a step below 1, so the decoded mana differs from 333.3 but stays
      // within 1 of it.
      EXPECT_NE(mana.value.floats[0], 333.3f);  // quantized: the exact decoded value
      EXPECT_NEAR(mana.value.floats[0], 333.3f, 1.0f);
      EXPECT_EQ(state.at(1).fields.at(FieldPath::of({7})).name, "m_pGameRules.m_nTag");
      EXPECT_EQ(state.at(1).fields.at(FieldPath::of({3, 1, 0})).name, "m_vecItems.1.m_nCount");
    }
  }
}

// Several changes of one slot within a tick reach the file as one entry.
TEST(ReplayWriter, ChangesWithinATickCollapse) {
  forge::ReplayWriter w;
  add_schema(w);
  ASSERT_TRUE(w.add_class("CCitadelPlayerPawn"));
  ASSERT_TRUE(w.add_class("CCitadelGameRulesProxy"));
  ASSERT_TRUE(w.begin());
  ASSERT_TRUE(w.at_tick(0));
  ASSERT_TRUE(w.create(5, "CCitadelPlayerPawn", 1));
  ASSERT_TRUE(w.create(6, "CCitadelPlayerPawn", 2));
  ASSERT_TRUE(w.remove(6));  // created and removed: never written
  ASSERT_TRUE(w.at_tick(1));
  ASSERT_TRUE(w.create(5, "CCitadelGameRulesProxy", 3));
  ASSERT_TRUE(w.remove(5));  // the replacement never lands; the first entity is deleted
  ASSERT_TRUE(w.create(7, "CCitadelPlayerPawn", 4));
  ASSERT_TRUE(w.set(7, "m_iHealth", Value::i64(50)));  // folded into the create
  ASSERT_TRUE(w.at_tick(2));
  ASSERT_TRUE(w.create(7, "CCitadelGameRulesProxy", 5));
  ASSERT_TRUE(w.create(7, "CCitadelPlayerPawn", 6));  // replaces 4, not the unwritten 5
  auto file = w.finish();
  ASSERT_TRUE(file);
  const forge::Truth& truth = w.truth();
  // Entry n is tick n - 1. Tick 0 keeps only slot 5's create, because slot 6 came and went within
  // the tick.
  ASSERT_EQ(truth.ticks[1].changes.size(), 1u);
  const auto& t1 = truth.ticks[2].changes;
  ASSERT_EQ(t1.size(), 2u);
  // At tick 1, replacing slot 5 and then removing it leaves only the delete of the first pawn,
  // serial 1. Slot 7's create carries the one field set after it.
  EXPECT_EQ(t1[0].kind, forge::ChangeKind::Deleted);
  EXPECT_EQ(t1[0].serial, 1u);
  EXPECT_EQ(t1[0].class_name, "CCitadelPlayerPawn");
  EXPECT_EQ(t1[1].fields.size(), 1u);
  const auto& t2 = truth.ticks[3].changes;
  ASSERT_EQ(t2.size(), 2u);
  // At tick 2 the last create wins: the delete names serial 4, the entity the file holds, and then
  // serial 6 is created.
  EXPECT_EQ(t2[0].serial, 4u);
  EXPECT_EQ(t2[1].serial, 6u);
  ReplayReader reader(w, {{0, "CCitadelPlayerPawn"}, {1, "CCitadelGameRulesProxy"}});
  read_and_compare(reader, read_frames(*file), truth);
  EXPECT_EQ(reader.entities.size(), 1u);
}

// A value the encoding can carry, drawn from the seeded generator.
Value random_value(const forge::Encoding& e, forge::SplitMix64& r) {
  using forge::EncodingKind;
  auto real = [&](float lo, float hi) { return lo + (hi - lo) * r.unit(); };
  auto floats = [&](size_t n, float lo, float hi) {
    std::vector<float> v;
    // About one component in eight is an exact zero, so encodings that treat zero apart are
    // reached.
    for (size_t i = 0; i < n; ++i) v.push_back(r.chance(1, 8) ? 0.0f : real(lo, hi));
    return v;
  };
  auto component_range = [&](const forge::Encoding& inner) -> std::pair<float, float> {
    // Components may fall up to 5 beyond a quantized range, and normal components slightly beyond
    // ±1, so out-of-range inputs are written too; other floats draw from ±20000.
    if (inner.kind == EncodingKind::F32Quantized)
      return {inner.quantized.low_value - 5, inner.quantized.high_value + 5};
    if (inner.kind == EncodingKind::F32Normal) return {-1.1f, 1.1f};
    return {-20000.0f, 20000.0f};
  };
  switch (e.kind) {
    case EncodingKind::Bool:
    // The polymorphic pointer's own value is drawn like a boolean.
    case EncodingKind::Poly:
      return Value::boolean(r.chance(1, 2));
    case EncodingKind::I64:
      return Value::i64(r.between(-1000000, 1000000));
    case EncodingKind::U64:
    case EncodingKind::Default:
      return Value::u64(r.below(5000));
    case EncodingKind::I64Fixed8:
      return Value::i64(r.between(-128, 127));
    case EncodingKind::U64Fixed8:
      return Value::u64(r.below(256));
    case EncodingKind::U64Fixed64:
      return Value::u64(r.next());
    case EncodingKind::Ammo:
      return Value::i32(static_cast<int32_t>(r.between(-5, 500)));
    case EncodingKind::F32NoScale:
      return Value::f32(std::bit_cast<float>(static_cast<uint32_t>(r.next())));
    case EncodingKind::F32SimulationTime:
      return Value::f32(real(0, 3000));
    case EncodingKind::String: {
      std::string s;
      // Strings get 0 to 11 lowercase letters; binary blocks get 0 to 11 arbitrary bytes, zero
      // bytes included.
      for (uint64_t i = r.below(12); i > 0; --i) s += static_cast<char>('a' + r.below(26));
      return Value::string(s);
    }
    case EncodingKind::BinaryBlock: {
      std::string s;
      for (uint64_t i = r.below(12); i > 0; --i) s += static_cast<char>(r.below(256));
      return Value::string(s);
    }
    case EncodingKind::Vector2:
    case EncodingKind::Vector3:
    case EncodingKind::Vector4:
    case EncodingKind::FloatVecN: {
      auto [lo, hi] = component_range(*e.inner);
      return Value::list(ValueKind::FloatList, floats(component_count(e), lo, hi));
    }
    case EncodingKind::Vector3Normal:
      return Value::list(ValueKind::Vector3, floats(3, -1, 1));
    case EncodingKind::QAnglePrecise:
    case EncodingKind::QAnglePreciseRaw:
    case EncodingKind::QAnglePitchYaw:
    case EncodingKind::QAngleBitCount:
      return Value::list(ValueKind::QAngle, floats(3, -720, 720));
    case EncodingKind::QAngleCoord:
      return Value::list(ValueKind::QAngle, floats(3, -400, 400));
    default: {
      auto [lo, hi] = component_range(e);
      // Quantized scalars are exactly zero one time in six; other scalars use the range from
      // component_range.
      if (e.kind == EncodingKind::F32Quantized && r.chance(1, 6)) return Value::f32(0.0f);
      return Value::f32(real(lo, hi));
    }
  }
}

// Every encoding under random changes, keyframes and visibility bits, read back by the
// independent reader after every tick.
TEST(ReplayWriter, RandomChangesReadBack) {
  forge::ReplayOptions o;
  // Over ticks 0 to 59, an interval of 8 gives keyframes at 0, 8, ..., 56, the eight the end of
  // the test checks.
  o.keyframe_interval = 8;
  o.visibility_bits = true;
  forge::ReplayWriter w(o);
  // Copies a field description, lets the given lambda edit the copy and returns it.
  auto with = [](FieldDesc f, auto edit) {
    edit(f);
    return f;
  };
  ASSERT_TRUE(
      w.schema().add({"CItem", {field("int32", "m_nCount"), field("CUtlString", "m_szName")}}));
  ASSERT_TRUE(w.schema().add({"CNode",
                              {with_encoder(field("Vector", "m_vecOrigin"), "coord"),
                               quantized("m_flScale", 12, 0, 4, 4)}}));
  std::vector<FieldDesc> fields = {
      field("bool", "m_bAlive"),
      field("int32", "m_iHealth"),
      field("uint32", "m_nFlags"),
      with_encoder(field("int8", "m_nSmall"), "fixed8"),
      with_encoder(field("uint8", "m_nByte"), "fixed8"),
      with_encoder(field("uint64", "m_ullId"), "fixed64"),
      field("float32", "m_flRaw"),
      quantized("m_flZero", 10, -50, 50, 4),
      quantized("m_flUp", 7, -3, 1.7f, 2),
      quantized("m_flDown", 6, 0, 1, 1),
      quantized("m_flInts", 10, 0, 100, 8),
      field("float32", "m_flSimulationTime"),
      with_encoder(field("float32", "m_flCoord"), "coord"),
      with_encoder(field("float32", "m_flNormal"), "normal"),
      with_encoder(field("Vector", "m_vecNormal"), "normal"),
      field("Vector2D", "m_vec2"),
      with(field("Vector4D", "m_vec4"),
           [](FieldDesc& f) {
             f.bit_count = 9;
             f.low_value = -1;
             f.high_value = 1;
           }),
      with_encoder(field("QAngle", "m_angPrecise"), "qangle_precise"),
      with(field("QAngle", "m_angEye"),
           [](FieldDesc& f) {
             f.encoder = "qangle_pitch_yaw";
             f.bit_count = 10;
           }),
      with(field("QAngle", "m_angBits"), [](FieldDesc& f) { f.bit_count = 12; }),
      field("QAngle", "m_angCoord"),
      field("Quaternion", "m_quat"),
      field("CTransform", "m_xform"),
      field("CUtlString", "m_szName"),
      field("CUtlBinaryBlock", "m_blob"),
      field("uint8[6]", "m_arrBytes"),
      field("CUtlVector< int32 >", "m_vecInts"),
      nested(field("CUtlVector< CItem >", "m_vecItems"), "CItem"),
      nested(field("CBodyComponent", "m_CBodyComponent"), "CNode"),
      with(field("CNode*", "m_pPoly"),
           [](FieldDesc& f) {
             f.serializer_name = "CNode";
             f.polymorphic = true;
           }),
  };
  // Two classes of the same layout, each under its own serializer, and the nested one.
  ASSERT_TRUE(w.schema().add({"CThingA", fields}));
  ASSERT_TRUE(w.schema().add({"CThingB", fields}));
  // Class ids 0, 1 and 2 follow this order, matching the reader's map at the end.
  ASSERT_TRUE(w.add_class("CThingA"));
  ASSERT_TRUE(w.add_class("CItem"));
  ASSERT_TRUE(w.add_class("CThingB"));
  // Only CThingA has a baseline, so CItem and CThingB creates start with no fields.
  std::vector<NamedValue> base = {{"m_iHealth", Value::i64(500)},
                                  {"m_flZero", Value::f32(0)},
                                  {"m_szName", Value::string("base")}};
  ASSERT_TRUE(w.set_baseline("CThingA", base));
  ASSERT_TRUE(w.begin());

  // Every name random_set may touch: array elements 0 to 5, vector elements 0 to 2 with their
  // lengths, and each pointer's presence with both members.
  std::vector<std::string> names;
  for (const FieldDesc& f : fields) {
    if (f.var_name == "m_arrBytes") {
      for (int i = 0; i < 6; ++i) names.push_back("m_arrBytes." + std::to_string(i));
    } else if (f.var_name == "m_vecInts") {
      for (int i = 0; i < 3; ++i) names.push_back("m_vecInts." + std::to_string(i));
      names.push_back("m_vecInts");
    } else if (f.var_name == "m_vecItems") {
      names.push_back("m_vecItems");
      for (int i = 0; i < 3; ++i) {
        names.push_back("m_vecItems." + std::to_string(i) + ".m_nCount");
        names.push_back("m_vecItems." + std::to_string(i) + ".m_szName");
      }
    } else if (f.var_name == "m_CBodyComponent" || f.var_name == "m_pPoly") {
      names.push_back(f.var_name);
      names.push_back(f.var_name + ".m_vecOrigin");
      names.push_back(f.var_name + ".m_flScale");
    } else {
      names.push_back(f.var_name);
    }
  }
  // CThingB has CThingA's layout, so CThingA's serializer serves both for path and encoding
  // lookups.
  const forge::SerializerNode* thing = w.schema().find("CThingA");
  const forge::SerializerNode* item = w.schema().find("CItem");
  const std::vector<std::string> item_names = {"m_nCount", "m_szName"};
  forge::SplitMix64 r(20240601);
  const char* classes[] = {"CThingA", "CItem", "CThingB"};
  struct Model {
    std::string cls;
    bool active;
  };
  std::map<int32_t, Model> live;
  // Vectors hold a few elements, so that they shrink and grow again; an element is set only
  // below its vector's length, which grows first when needed.
  auto random_set = [&](int32_t index, const std::string& cls) {
    bool is_item = cls == "CItem";
    const auto& pool = is_item ? item_names : names;
    const std::string& name = pool[r.below(pool.size())];
    const forge::SerializerNode& serializer = is_item ? *item : *thing;
    auto path = w.schema().path_of(serializer, name);
    ASSERT_TRUE(path) << name;
    forge::PathShape shape;
    auto encoding = w.schema().encoding_of(serializer, *path, &shape);
    ASSERT_TRUE(encoding);
    // For a vector element, the writer's current decoded length is read, or 0 if unset. Setting
    // m_vecItems.2.m_nCount while the length is 1 first raises the length to 3.
    if (shape.elements != 0) {
      const FieldPath vector = FieldPath::of({path->components[0]});
      const uint64_t length = w.decoded(index, vector).value_or(Value::u64(0)).as_u64();
      if (path->components[1] >= length) {
        ASSERT_TRUE(w.set_path(index, vector, Value::u64(path->components[1] + 1u)));
      }
    }
    // A vector length gets 0 to 3, so lengths often drop below existing elements and destroy them.
    Value value = shape.vector_length ? Value::u64(r.below(4)) : random_value(**encoding, r);
    auto res = w.set(index, name, value);
    ASSERT_TRUE(res) << name << ": " << res.error().message;
  };
  for (int32_t tick = 0; tick < 60; ++tick) {
    ASSERT_TRUE(w.at_tick(tick));
    for (int32_t index = 0; index < 400; index += 37) {
      auto it = live.find(index);
      uint64_t roll = r.below(30);
      // An empty slot is filled one time in three with an entity of a random class, and a live one
      // is replaced on a roll of 0.
      if (it == live.end() || roll == 0) {
        if (it == live.end() && r.chance(2, 3)) continue;
        std::string cls = classes[r.below(3)];
        ASSERT_TRUE(w.create(index, cls, static_cast<uint32_t>(r.below(1 << 17))));
        live[index] = {cls, true};
        for (uint64_t k = r.below(4); k > 0; --k) random_set(index, cls);
      } else if (roll == 1) {
        ASSERT_TRUE(w.remove(index));
        live.erase(it);
      } else if (roll == 2 && it->second.active) {
        ASSERT_TRUE(w.leave(index));
        it->second.active = false;
      } else if (roll == 3) {
        ASSERT_TRUE(w.unchanged(index));
      } else if (roll < 20) {
        for (uint64_t k = r.below(5) + 1; k > 0; --k) random_set(index, it->second.cls);
        it->second.active = true;
      }
    }
  }
  auto file = w.finish();
  ASSERT_TRUE(file) << file.error().message;
  ReplayReader reader(w, {{0, "CThingA"}, {1, "CItem"}, {2, "CThingB"}});
  read_and_compare(reader, read_frames(*file), w.truth());
  EXPECT_EQ(reader.entities.size(), live.size());
  EXPECT_EQ(w.truth().keyframes.size(), 8u);
  size_t changes = 0, fields_seen = 0;
  for (const auto& t : w.truth().ticks)
    for (const auto& c : t.changes) ++changes, fields_seen += c.fields.size();
  EXPECT_GT(changes, 200u);  // the run really exercises the writer
  EXPECT_GT(fields_seen, 500u);
}

TEST(ReplayWriter, RefusesWhatItCannotWrite) {
  forge::ReplayWriter w;
  add_schema(w);
  EXPECT_FALSE(w.add_class("X", "NoSuchSerializer"));
  EXPECT_FALSE(w.add_class("CCitadelPlayerPawn", "CItem"));  // serializers go by class name
  ASSERT_TRUE(w.add_class("CCitadelPlayerPawn"));
  // A baseline carries a pointer's presence with its members.
  const NamedValue member{"m_CBodyComponent.m_vecOrigin",
                          Value::list(ValueKind::Vector3, {1.0f, 2.0f, 3.0f})};
  // A pointer member is refused without the pointer's presence, or with it false; with it true,
  // the pair is accepted.
  EXPECT_FALSE(w.set_baseline("CCitadelPlayerPawn", std::vector<NamedValue>{member}));
  EXPECT_FALSE(
      w.set_baseline("CCitadelPlayerPawn",
                     std::vector<NamedValue>{{"m_CBodyComponent", Value::boolean(false)}, member}));
  EXPECT_TRUE(
      w.set_baseline("CCitadelPlayerPawn",
                     std::vector<NamedValue>{{"m_CBodyComponent", Value::boolean(true)}, member}));
  // Ticks are taken only after begin, and the same tick is refused twice.
  EXPECT_FALSE(w.at_tick(0));  // before begin
  ASSERT_TRUE(w.begin());
  ASSERT_TRUE(w.at_tick(2));
  EXPECT_FALSE(w.at_tick(2));
  forge::ReplayWriter v;
  add_schema(v);
  ASSERT_TRUE(v.add_class("CCitadelPlayerPawn"));
  ASSERT_TRUE(v.begin());
  ASSERT_TRUE(v.at_tick(0));
  EXPECT_FALSE(
      v.create(0, "CCitadelPlayerPawn", 1, std::vector<NamedValue>{{"m_nope", Value::u64(1)}}));
  EXPECT_FALSE(v.finish());  // a failed replay stays failed
}

TEST(ReplayWriter, TruthJsonCarriesKeysAndFloatBits) {
  forge::ReplayWriter w;
  add_schema(w);
  ASSERT_TRUE(w.add_class("CCitadelPlayerPawn"));
  ASSERT_TRUE(w.begin());
  ASSERT_TRUE(w.at_tick(0));
  std::vector<NamedValue> v = {{"m_flMana", Value::f32(1000.0f)},
                               {"m_vecItems", Value::u64(1)},
                               {"m_vecItems.0.m_hOwner", Value::u64(5)}};
  ASSERT_TRUE(w.create(3, "CCitadelPlayerPawn", 9, v));
  ASSERT_TRUE(w.finish());
  std::string json = w.truth().to_json();
  // The truth JSON writes each field's path key as a quoted hex string.
  EXPECT_NE(json.find("\"key\":\"0x200000000010003\""), std::string::npos) << json;
  // Float values appear as the integer bits of the decoded float, so the check uses the mana value
  // the truth holds.
  float mana = w.truth().state_at(0).at(3).fields.at(FieldPath::of({6})).value.floats[0];
  EXPECT_NE(json.find("\"bits\":[" + std::to_string(std::bit_cast<uint32_t>(mana)) + "]"),
            std::string::npos);
}

}  // namespace
