#include "tarvel/entity/entities.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/bit_writer.hpp"
#include "common/result_text.hpp"
#include "common/serializer_field.hpp"
#include "tarvel/entity/baseline_table.hpp"
#include "tarvel/entity/outcome_text.hpp"
#include "tarvel/entity/path_list.hpp"

namespace tarvel {
namespace {

using vesk_test::BitWriter;
using vesk_test::error_text;
using vesk_test::make_field;

// CFoo: 0 bool, 1 uint64, 2 uint64, 3 nested CBar {0 int64}, 4 variable array of uint64.
// CSkip: 0 uint64. Class ids: CFoo 0, CSkip 300 (so class ids take 9 bits).
struct World {
  std::shared_ptr<const SymbolTable> symbols = std::make_shared<SymbolTable>();
  SharedSerializer bar = std::make_shared<Serializer>(
      "CBar", std::vector<SharedField>{make_field("int64", Decoder(DecoderKind::I64))}, symbols);
  SharedSerializer element = std::make_shared<Serializer>(
      "element", std::vector<SharedField>{make_field("uint64", Decoder(DecoderKind::U64))},
      symbols);
  SharedSerializer foo = std::make_shared<Serializer>(
      "CFoo",
      std::vector<SharedField>{
          make_field("bool", Decoder(DecoderKind::Bool)),
          make_field("uint64", Decoder(DecoderKind::U64)),
          make_field("uint64", Decoder(DecoderKind::U64)),
          make_field("CBar", Decoder(DecoderKind::Bool), bar),
          make_field("CUtlVector< uint64 >", Decoder(DecoderKind::U64), element,
                     FieldShape{VariableArrayShape{Decoder(DecoderKind::U64)}})},
      symbols);
  SharedSerializer skip = std::make_shared<Serializer>(
      "CSkip", std::vector<SharedField>{make_field("uint64", Decoder(DecoderKind::U64))}, symbols);
  SerializerContainer serializers{SerializerContainer::Map{{"CFoo", foo}, {"CSkip", skip}},
                                  symbols};
  ClassInfo class_info =
      ClassInfo::from_entries({{0, std::make_shared<const std::string>("CFoo"), ""},
                               {300, std::make_shared<const std::string>("CSkip"), ""}});
  StringTableContainer string_tables;
  EntityContainer entities;
  DecodeLimits limits;
  FieldDecodeContext context = FieldDecodeContext::with_limits(limits, 1.0f / 30);
  std::vector<FieldPath> paths;

  Result<void> apply(const BitWriter& w, int32_t count, const ClassFilter* filter = nullptr,
                     int32_t vis = 0) {
    return apply_packet_entities(
        {entities, serializers, class_info, string_tables, context, paths, filter, limits},
        w.bytes(), count, vis);
  }
  Result<void> apply_checked(std::span<const uint8_t> data, int32_t count, int32_t vis,
                             const ClassFilter* filter = nullptr) {
    return apply_packet_entities_checked(
        {entities, serializers, class_info, string_tables, context, paths, filter, limits}, data,
        count, vis);
  }
  Result<void> apply_fast(std::span<const uint8_t> data, int32_t count, int32_t vis,
                          const ClassFilter* filter = nullptr) {
    return apply_packet_entities(
        {entities, serializers, class_info, string_tables, context, paths, filter, limits}, data,
        count, vis);
  }
};

// Field-path list of top-level fields in increasing order, then the finish code.
BitWriter& top_paths(BitWriter& w, const std::vector<int>& indexes) {
  int prev = -1;
  for (int index : indexes) {
    const int delta = index - prev;
    if (delta == 1)
      w.code("0");
    else if (delta == 2)
      w.code("1110");
    else if (delta == 3)
      w.code("110010");
    else if (delta == 4)
      w.code("11011111");
    else
      w.code("11010").ubitvarfp(static_cast<uint32_t>(delta - 5));
    prev = index;
  }
  return w.code("10");
}

BitWriter& create(BitWriter& w, uint32_t delta, uint32_t class_id, uint32_t serial) {
  return w.ubitvar(delta).bits(2, 2).bits(class_id, 9).bits(serial, 17).uvarint(0);
}
BitWriter& update(BitWriter& w, uint32_t delta) {
  return w.ubitvar(delta).bits(0, 2);
}
BitWriter& leave(BitWriter& w, uint32_t delta, bool remove) {
  return w.ubitvar(delta).bits(remove ? 3 : 1, 2);
}

std::vector<EntityChangeKind> kinds(const EntityContainer& c) {
  std::vector<EntityChangeKind> out;
  for (const auto& change : c.changes) out.push_back(change.kind);
  return out;
}

// Damages a random round's message, one way in `choices` (those past the third leave it whole):
// cut short, one bit flipped, or one entry more than the data holds.
template <class Pick>
void damage(std::vector<uint8_t>& data, int32_t& count, const Pick& pick, uint64_t choices) {
  switch (pick(choices)) {
    case 0:
      data.resize(pick(data.size() + 1));
      break;
    case 1:
      if (!data.empty()) data[pick(data.size())] ^= static_cast<uint8_t>(1u << pick(8));
      break;
    case 2:
      count += 1;
      break;
    default:
      break;
  }
}

using K = EntityChangeKind;

TEST(PacketEntities, LifecycleAndChangeRecords) {
  World world;
  BitWriter w;
  create(w, 0, 0, 5);  // index 0
  top_paths(w, {0, 1}).bit(true).uvarint(300);
  create(w, 2, 0, 6);  // index 3
  top_paths(w, {});
  ASSERT_TRUE(world.apply(w, 2).has_value()) << error_text(world.apply(w, 2));
  EXPECT_EQ(world.entities.live, 2u);
  EXPECT_EQ(kinds(world.entities), (std::vector<K>{K::Created, K::Created}));
  EXPECT_EQ(world.entities.touched, (std::vector<int32_t>{0, 3}));
  const Entity* e = world.entities.find(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e->class_name, "CFoo");
  EXPECT_EQ(e->id, (EntityId{0, 5}));
  EXPECT_TRUE(e->get_bool(0));
  EXPECT_EQ(e->get_u64(1), 300u);
  EXPECT_EQ(world.entities.find(3)->id, (EntityId{3, 6}));

  // A create over an active entity reports the old one deleted; live stays.
  world.entities.clear_tick_changes();
  BitWriter replace;
  top_paths(create(replace, 0, 0, 7), {});
  ASSERT_TRUE(world.apply(replace, 1).has_value());
  EXPECT_EQ(kinds(world.entities), (std::vector<K>{K::Deleted, K::Created}));
  EXPECT_EQ(world.entities.changes[0].id, (EntityId{0, 5}));
  EXPECT_EQ(world.entities.live, 2u);
  EXPECT_FALSE(world.entities.find(0)->get_u64(1).has_value()) << "a fresh entity";

  const auto step = [&](const BitWriter& msg, int32_t count) {
    world.entities.clear_tick_changes();
    EXPECT_EQ(error_text(world.apply(msg, count)), "<ok>");
    return kinds(world.entities);
  };
  BitWriter a;
  top_paths(update(a, 0), {2}).uvarint(9);  // index 0, active
  leave(a, 2, false);                       // index 3 leaves
  leave(a, 0, false);                       // index 4: empty, nothing
  EXPECT_EQ(step(a, 3), (std::vector<K>{K::Updated, K::Left}));
  EXPECT_EQ(world.entities.find(0)->get_u64(2), 9u);
  EXPECT_FALSE(world.entities.find(3)->active);
  BitWriter b;
  leave(b, 3, false);
  EXPECT_EQ(step(b, 1), std::vector<K>{}) << "a dormant entity leaves silently";
  BitWriter c;
  top_paths(update(c, 3), {});
  EXPECT_EQ(step(c, 1), std::vector<K>{K::Entered});
  EXPECT_TRUE(world.entities.find(3)->active);
  BitWriter d;
  leave(d, 3, true);
  EXPECT_EQ(step(d, 1), std::vector<K>{K::Deleted});
  EXPECT_EQ(world.entities.find(3), nullptr);
  EXPECT_EQ(world.entities.live, 1u);
  EXPECT_EQ(world.entities.changes.back().id, (EntityId{3, 6}));
}

TEST(PacketEntities, BaselineThenCreateData) {
  World world;
  BitWriter baseline;
  top_paths(baseline, {1, 2}).uvarint(77).uvarint(78);
  ASSERT_TRUE(entity_test::create_baseline_table(world.string_tables, baseline).has_value());
  BitWriter w;
  create(w, 5, 0, 1);
  top_paths(w, {2}).uvarint(5);
  ASSERT_TRUE(world.apply(w, 1).has_value()) << error_text(world.apply(w, 1));
  const Entity* e = world.entities.find(5);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->get_u64(1), 77u);
  EXPECT_EQ(e->get_u64(2), 5u) << "the create's data comes after the baseline";
}

TEST(PacketEntities, IndexesAndClassIdWidth) {
  World world;
  BitWriter w;
  create(w, 16383, 300, 1);  // index 16383, class 300 in 9 bits
  top_paths(w, {0}).uvarint(4);
  ASSERT_TRUE(world.apply(w, 1).has_value()) << error_text(world.apply(w, 1));
  EXPECT_EQ(world.entities.find(16383)->class_id, 300);
  EXPECT_EQ(world.entities.find(16383)->get_u64(0), 4u);

  BitWriter past;
  update(past, 16384);
  EXPECT_EQ(error_text(world.apply(past, 1)), "parse error: entity index 16384 out of range");
}

TEST(PacketEntities, ClassFilterReadsPastOtherClasses) {
  World world;
  const ClassFilter filter = {"CFoo"};
  World& again = world;
  BitWriter ok;
  create(ok, 2, 300, 1);
  top_paths(ok, {0}).uvarint(1000);
  create(ok, 0, 0, 2);  // index 3: CFoo, kept
  top_paths(ok, {1}).uvarint(3);
  ASSERT_TRUE(again.apply(ok, 2, &filter).has_value()) << error_text(again.apply(ok, 2, &filter));
  EXPECT_EQ(again.entities.find(2), nullptr);
  EXPECT_EQ(again.entities.skipped[2], 300);
  EXPECT_EQ(again.entities.find(3)->get_u64(1), 3u);

  BitWriter later;
  update(later, 2);  // index 2: read past with CSkip's serializer
  top_paths(later, {0}).uvarint(123456);
  update(later, 0);  // index 3: decoded, proving the position after the skip
  top_paths(later, {1}).uvarint(8);
  ASSERT_TRUE(again.apply(later, 2, &filter).has_value())
      << error_text(again.apply(later, 2, &filter));
  EXPECT_EQ(again.entities.find(3)->get_u64(1), 8u);

  BitWriter clear;
  leave(clear, 2, true);
  ASSERT_TRUE(again.apply(clear, 1, &filter).has_value());
  EXPECT_EQ(again.entities.skipped[2], -1);
  BitWriter orphan;
  update(orphan, 2);
  EXPECT_EQ(error_text(again.apply(orphan, 1, &filter)),
            "parse error: tried to update non-existent entity #2");
}

TEST(PacketEntities, VisibilityBitsAndEmptyMessages) {
  World world;
  BitWriter w;
  create(w, 0, 0, 1);
  top_paths(w, {});
  ASSERT_TRUE(world.apply(w, 1).has_value());
  world.entities.clear_tick_changes();
  BitWriter vis;
  vis.ubitvar(0).bits(0, 2).bits(1, 2);  // index 0, no data
  update(vis, 0).bits(0, 2);             // index 1: empty slot, so an error if it were read
  EXPECT_EQ(error_text(world.apply(vis, 1, nullptr, 1)), "<ok>");
  EXPECT_TRUE(world.entities.changes.empty());

  World fresh;
  EXPECT_FALSE(fresh.entities.bindings.class_info_token);
  ASSERT_TRUE(fresh.apply(BitWriter(), 0).has_value());
  EXPECT_EQ(fresh.entities.bindings.class_info_token, fresh.class_info.token());
}

TEST(PacketEntities, Errors) {
  struct Case {
    const char* name;
    std::function<void(BitWriter&)> write;
    int32_t count;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"negative count", [](BitWriter&) {}, -1,
       "parse error: negative packet-entity update count -1"},
      {"count past the limit", [](BitWriter&) {}, 16385,
       "packet entity updates exceeds decode limit: 16385 > 16384"},
      {"unknown class", [](BitWriter& w) { create(w, 0, 5, 1); }, 1,
       "parse error: entity create #0: parse error: unknown class_id 5"},
      {"update of an empty slot", [](BitWriter& w) { update(w, 4); }, 1,
       "parse error: entity update #4 (class: None): parse error: tried to update non-existent "
       "entity #4"},
      {"field path past the fields", [](BitWriter& w) { top_paths(create(w, 0, 0, 1), {5}); }, 1,
       "parse error: entity create #0: parse error: create delta for CFoo (class_id 0): parse "
       "error: field path out of range for serializer 'CFoo' (5 fields)"},
  };
  for (const auto& c : cases) {
    World world;
    BitWriter w;
    c.write(w);
    EXPECT_EQ(error_text(world.apply(w, c.count)), c.error) << c.name;
  }
  // The visibility bits of an update cut short.
  World world;
  BitWriter w;
  w.ubitvar(0);
  EXPECT_EQ(error_text(world.apply(w, 1, nullptr, 1)),
            "unexpected end of data: needed 2 bits, have 0");
}

TEST(PacketEntities, DecodeFailureKeepsEarlierValues) {
  World world;
  BitWriter w;
  create(w, 0, 0, 1);
  top_paths(w, {});
  ASSERT_TRUE(world.apply(w, 1).has_value());
  BitWriter bad;
  update(bad, 0);
  top_paths(bad, {0, 1, 2}).bit(true).uvarint(41).byte(0x80);  // third value cut short
  const std::string error = error_text(world.apply(bad, 1));
  // 8 bits of entry header, 5 of paths, 1 + 8 of values, then 8 of the cut varint: position 30
  // with the 2 padding bits of the last byte left.
  EXPECT_EQ(error,
            "parse error: entity update #0 (class: Some(\"CFoo\")): parse error: field #2 key=0x2 "
            "(type: uint64, decoder: U64, pos: 30, remaining: 2): unexpected end of data: needed 8 "
            "bits, have 2");
  EXPECT_TRUE(world.entities.find(0)->get_bool(0));
  EXPECT_EQ(world.entities.find(0)->get_u64(1), 41u);
}

// Lists are kept per class: a list one entity sent is reused for another of the class, and a
// new serializer for the class makes them start over instead of decoding with stale fields.
TEST(PacketEntities, ListsAreKeptPerClassUntilTheSerializerChanges) {
  World world;
  BitWriter w;
  top_paths(create(w, 0, 0, 1), {});
  top_paths(create(w, 0, 0, 2), {});
  ASSERT_TRUE(world.apply(w, 2).has_value());
  BitWriter updates;
  top_paths(update(updates, 0), {1}).uvarint(5);
  top_paths(update(updates, 0), {1}).uvarint(6);
  ASSERT_EQ(error_text(world.apply(updates, 2)), "<ok>");
  EXPECT_EQ(world.entities.find(0)->get_u64(1), 5u);
  EXPECT_EQ(world.entities.find(1)->get_u64(1), 6u);

  // The same list bits now name a bool.
  const SharedSerializer flags = std::make_shared<Serializer>(
      "CFoo",
      std::vector<SharedField>{make_field("bool", Decoder(DecoderKind::Bool)),
                               make_field("bool", Decoder(DecoderKind::Bool))},
      world.symbols);
  world.serializers = SerializerContainer(
      SerializerContainer::Map{{"CFoo", flags}, {"CSkip", world.skip}}, world.symbols);
  BitWriter again;
  top_paths(update(again, 0), {1}).bit(true);
  top_paths(update(again, 0), {1}).bit(true);
  ASSERT_EQ(error_text(world.apply(again, 2)), "<ok>");
  EXPECT_TRUE(world.entities.find(0)->get_bool(1));
  EXPECT_TRUE(world.entities.find(1)->get_bool(1));
}

// Each touched entry knows what wrote it: a collector may pass over an update through a program
// none of whose fields it reads, and over nothing else, nor over a program its class no longer
// holds.
TEST(PacketEntities, TouchedEntriesTellWhatTheyMayHaveWritten) {
  World world;
  BitWriter w;
  top_paths(create(w, 0, 0, 1), {});
  BitWriter first;
  top_paths(update(first, 0), {1}).uvarint(5);  // a new list: decoded without a program
  BitWriter second;
  top_paths(update(second, 0), {1}).uvarint(6);  // now through its program
  // One tick: the entries add up.
  for (const BitWriter* message : {&w, &first, &second}) {
    ASSERT_EQ(error_text(world.apply(*message, 1)), "<ok>");
  }
  const FieldKeySet field_1({1});
  const FieldKeySet fields_0_2({2, 0});
  struct Case {
    const char* name;
    size_t entry;
    const FieldKeySet& keys;
    bool expected;
  };
  const Case cases[] = {
      {"a create", 0, fields_0_2, true},
      {"a list decoded without a program", 1, fields_0_2, true},
      {"a program writing a read field", 2, field_1, true},
      {"a program writing other fields", 2, fields_0_2, false},
      {"no entry", 3, field_1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(world.entities.may_have_written(c.entry, c.keys), c.expected) << c.name;
  }

  // A new serializer for the class: its programs start over, so the earlier entry's program is
  // no longer trusted.
  world.serializers = SerializerContainer(
      SerializerContainer::Map{
          {"CFoo", std::make_shared<Serializer>(
                       "CFoo",
                       std::vector<SharedField>{make_field("bool", Decoder(DecoderKind::Bool)),
                                                make_field("bool", Decoder(DecoderKind::Bool))},
                       world.symbols)},
          {"CSkip", world.skip}},
      world.symbols);
  BitWriter later;
  top_paths(update(later, 0), {1}).bit(true);
  ASSERT_EQ(error_text(world.apply(later, 1)), "<ok>");
  EXPECT_TRUE(world.entities.may_have_written(2, fields_0_2));
}

// A message cut short in a later entry reports that entry's error, with the entries before it
// applied: here a create over a live entity (its old self deleted) and a delete.
TEST(PacketEntities, TruncatedMessageKeepsEarlierEntries) {
  World world;
  BitWriter setup;
  top_paths(create(setup, 0, 0, 5), {});
  top_paths(create(setup, 1, 0, 6), {});  // index 2
  // Index 3 sends the list of the cut update below, which the fast pass then decodes.
  top_paths(create(setup, 0, 0, 7), {1, 2}).uvarint(1).uvarint(13);
  ASSERT_TRUE(world.apply(setup, 3).has_value());
  world.entities.clear_tick_changes();

  BitWriter msg;
  top_paths(create(msg, 0, 0, 9), {1}).uvarint(11);  // index 0 again
  leave(msg, 1, true);                               // index 2 deleted
  top_paths(update(msg, 0), {1, 2}).uvarint(12);     // index 3, its second value missing
  EXPECT_EQ(error_text(world.apply(msg, 3)),
            "parse error: entity update #3 (class: Some(\"CFoo\")): parse error: field #1 key=0x2 "
            "(type: uint64, decoder: U64, pos: " +
                std::to_string(msg.size_bits()) +
                ", remaining: " + std::to_string(msg.bytes().size() * 8 - msg.size_bits()) +
                "): unexpected end of data: needed 8 bits, have " +
                std::to_string(msg.bytes().size() * 8 - msg.size_bits()));
  EXPECT_EQ(kinds(world.entities), (std::vector<K>{K::Deleted, K::Created, K::Deleted}));
  EXPECT_EQ(world.entities.changes[0].id, (EntityId{0, 5}));
  EXPECT_EQ(world.entities.changes[1].id, (EntityId{0, 9}));
  EXPECT_EQ(world.entities.changes[2].id, (EntityId{2, 6}));
  EXPECT_EQ(world.entities.find(0)->get_u64(1), 11u);
  EXPECT_EQ(world.entities.find(2), nullptr);
  EXPECT_EQ(world.entities.find(3)->get_u64(1), 12u) << "the value read before the cut stays";
  EXPECT_EQ(world.entities.find(3)->get_u64(2), 13u) << "the cut value is not stored";
  EXPECT_EQ(world.entities.live, 2u);
}

// A list of some of `candidates` (each taken with even odds) and its values: a bool for fields
// 0 and 3, else a varint, now and then a large one.
void random_list(BitWriter& w, std::mt19937_64& rng, const std::vector<int>& candidates) {
  std::vector<int> fields;
  for (const int f : candidates) {
    if (rng() % 2 == 0) fields.push_back(f);
  }
  top_paths(w, fields);
  for (const int f : fields) {
    if (f == 0 || f == 3) {
      w.bit(rng() % 2 == 0);
    } else {
      w.uvarint(rng() % 4 == 0 ? rng() : rng() % 300);
    }
  }
}

// A list in any order, repeats allowed, over fields 0 to 2, the vector's length (field 4) and
// its first elements: lengths are small, so vectors often shrink, sometimes after elements the
// same list wrote. Half the lists come from a few that recur, so they run as programs too.
void random_vector_list(BitWriter& w, std::mt19937_64& rng) {
  using entity_test::Path;
  static const std::vector<std::vector<Path>> recurring = {
      {{4}, {4, 0}}, {{4}}, {{1}, {4}, {4, 1}}, {{4, 2}, {4}}, {{4, 0}, {4}, {4, 1}}};
  const std::vector<Path> candidates = {{0}, {1}, {2}, {4}, {4}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
  std::vector<Path> list;
  if (rng() % 2 == 0) {
    list = recurring[rng() % recurring.size()];
  } else {
    for (uint64_t n = rng() % 6; n > 0; --n) list.push_back(candidates[rng() % candidates.size()]);
  }
  entity_test::path_list(w, list);
  for (const entity_test::Path& path : list) {
    if (path == entity_test::Path{0}) {
      w.bit(rng() % 2 == 0);
    } else if (path == entity_test::Path{4}) {
      w.uvarint(rng() % 5);
    } else {
      w.uvarint(rng() % 300);
    }
  }
}

// The one-pass decoding against the checked decoding alone, over random messages of creates,
// updates, leaves and deletes, whole, cut short or with a bit flipped: the same error, change
// lists and entities after every message. Some lists shrink a vector, which drops fields. The
// last messages of a round are decoded under `path_limit`. Gives how many messages failed, and
// how many of those over the path limit.
struct Failures {
  int fell_back = 0;
  int over_limit = 0;
};
void unchecked_against_checked(uint64_t seed, int rounds, uint64_t path_limit, Failures& out) {
  std::mt19937_64 rng(seed);
  const auto pick = [&](uint64_t n) { return rng() % n; };
  int fell_back = 0;
  int over_limit = 0;
  for (int round = 0; round < rounds; ++round) {
    World fast;
    World checked;
    // Entities in the first slots, so most updates find one and run on the fast pass.
    BitWriter setup;
    for (uint32_t n = 0; n < 16; ++n) top_paths(create(setup, 0, 0, n), {});
    ASSERT_TRUE(fast.apply_fast(setup.bytes(), 16, 0).has_value());
    ASSERT_TRUE(checked.apply_checked(setup.bytes(), 16, 0).has_value());
    for (int message = 0; message < 6; ++message) {
      // From the middle on, under the path limit: lists kept as programs before may go over it.
      if (message == 3) {
        for (World* world : {&fast, &checked}) {
          world->limits.entity_field_paths = path_limit;
          world->context.limits.entity_field_paths = path_limit;
        }
      }
      BitWriter w;
      const int32_t entries = static_cast<int32_t>(1 + pick(8));
      const int32_t vis = static_cast<int32_t>(pick(2));
      for (int32_t n = 0; n < entries; ++n) {
        const uint32_t delta = static_cast<uint32_t>(pick(3));
        const uint64_t what = pick(10);
        if (what < 2) {
          leave(w, delta, what == 1);
          continue;
        }
        if (what < 4) {
          create(w, delta, pick(4) == 0 ? 300 : 0, static_cast<uint32_t>(pick(1000)));
        } else {
          update(w, delta);
          if (vis != 0) w.bits(pick(4) == 0 ? 1 : 0, 2);
        }
        if (pick(2) == 0) {
          random_list(w, rng, {0, 1, 2, 3});
        } else {
          random_vector_list(w, rng);
        }
      }
      std::vector<uint8_t> data = w.bytes();
      int32_t count = entries;
      damage(data, count, pick, 4);
      const std::string expected =
          entity_test::outcome(checked.entities, checked.apply_checked(data, count, vis));
      const Result<void> result = fast.apply_fast(data, count, vis);
      if (!result) {
        ++fell_back;
        if (expected.find("entity field paths") != std::string::npos) ++over_limit;
      }
      ASSERT_EQ(entity_test::outcome(fast.entities, result), expected)
          << "round " << round << " message " << message;
      fast.entities.clear_tick_changes();
      checked.entities.clear_tick_changes();
    }
  }
  out = {fell_back, over_limit};
}

TEST(PacketEntities, UncheckedPassAgreesWithTheCheckedDecoding) {
  Failures failures;
  ASSERT_NO_FATAL_FAILURE(
      unchecked_against_checked(21, 400, DecodeLimits{}.entity_field_paths, failures));
  EXPECT_GT(failures.fell_back, 200) << "the failing messages are a large share";
}

// The same with a path limit that lists taken from the class's programs go over.
TEST(PacketEntities, UncheckedPassKeepsThePathLimit) {
  Failures failures;
  ASSERT_NO_FATAL_FAILURE(unchecked_against_checked(22, 150, 2, failures));
  EXPECT_GT(failures.over_limit, 20);
}

// CWide, class id 7: a field of each skip form, fixed widths next to variable ones: 0 bool,
// 1 f32, 2 quantized (10 bits), 3 quantized with low and zero flags (8 bits), 4 coord, 5 string,
// 6 vector of three f32, 7 pitch and yaw (8 bits each), 8 fixed 8 bits, 9 normal vector,
// 10 uint64, 11 binary block, 12 precise angle.
void add_wide_class(World& world) {
  using Q = QuantizedFloat;
  Q flagged = Q::make(8, -1.0f, 1.0f, 0);
  flagged.encode_flags = Q::kRoundDown | Q::kZeroExact;
  const SharedSerializer wide = std::make_shared<Serializer>(
      "CWide",
      std::vector<SharedField>{
          make_field("bool", Decoder(DecoderKind::Bool)),
          make_field("float32", Decoder(DecoderKind::F32NoScale)),
          make_field("float32", Decoder::quantized(Q::make(10, 0.0f, 1.0f, 0))),
          make_field("float32", Decoder::quantized(flagged)),
          make_field("float32", Decoder(DecoderKind::F32Coord)),
          make_field("char*", Decoder(DecoderKind::String)),
          make_field("Vector", Decoder::vector3(Decoder(DecoderKind::F32NoScale))),
          make_field("QAngle", Decoder::qangle_pitch_yaw(8)),
          make_field("uint8", Decoder(DecoderKind::U64Fixed8)),
          make_field("Vector", Decoder(DecoderKind::Vector3Normal)),
          make_field("uint64", Decoder(DecoderKind::U64)),
          make_field("bytes", Decoder(DecoderKind::BinaryBlock)),
          make_field("QAngle", Decoder(DecoderKind::QAnglePrecise))},
      world.symbols);
  world.serializers = SerializerContainer(
      SerializerContainer::Map{{"CFoo", world.foo}, {"CSkip", world.skip}, {"CWide", wide}},
      world.symbols);
  world.class_info =
      ClassInfo::from_entries({{0, std::make_shared<const std::string>("CFoo"), ""},
                               {7, std::make_shared<const std::string>("CWide"), ""},
                               {300, std::make_shared<const std::string>("CSkip"), ""}});
}

// The list of CWide's `fields` and random values for them.
void wide_list(BitWriter& w, std::mt19937_64& rng, const std::vector<int>& fields) {
  top_paths(w, fields);
  for (const int f : fields) {
    switch (f) {
      case 0:
        w.bit(rng() % 2 == 0);
        break;
      case 1:
        w.bits(rng(), 32);
        break;
      case 2:
        w.bits(rng(), 10);
        break;
      case 3:
        if (rng() % 3 == 0) {
          w.bit(true);
        } else if (rng() % 2 == 0) {
          w.bit(false).bit(true);
        } else {
          w.bit(false).bit(false).bits(rng(), 8);
        }
        break;
      case 4: {
        const bool integer = rng() % 2 == 0;
        const bool fraction = rng() % 2 == 0;
        w.bit(integer).bit(fraction);
        if (integer || fraction) w.bit(rng() % 2 == 0);
        if (integer) w.bits(rng(), 14);
        if (fraction) w.bits(rng(), 5);
        break;
      }
      case 5:
        for (uint64_t i = 0, n = rng() % 4; i < n; ++i)
          w.byte(static_cast<uint8_t>(1 + rng() % 255));
        w.byte(0);
        break;
      case 6:
        w.bits(rng(), 32).bits(rng(), 32).bits(rng(), 32);
        break;
      case 7:
        w.bits(rng(), 16);
        break;
      case 8:
        w.bits(rng(), 8);
        break;
      case 9: {
        const bool x = rng() % 2 == 0;
        const bool y = rng() % 2 == 0;
        w.bit(x).bit(y);
        if (x) w.bits(rng(), 12);
        if (y) w.bits(rng(), 12);
        w.bit(rng() % 2 == 0);
        break;
      }
      case 10:
        w.uvarint(rng() % 4 == 0 ? rng() : rng() % 300);
        break;
      case 11: {
        const uint64_t n = rng() % 4;
        w.uvarint(n);
        for (uint64_t i = 0; i < n; ++i) w.byte(static_cast<uint8_t>(rng()));
        break;
      }
      default: {
        const bool present[3] = {rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0};
        for (const bool p : present) w.bit(p);
        for (const bool p : present) {
          if (p) w.bits(rng(), 20);
        }
        break;
      }
    }
  }
}

// The one-pass decoding with a class filter (CFoo kept; CWide and CSkip read past through the
// programs' skip steps) against the checked decoding with the filter, over random messages whose
// updates mostly send lists of the class at their index, whole, cut short or with a bit flipped:
// the same error, change lists, entities and read-past slots after every message.
TEST(PacketEntities, UncheckedFilteredPassAgreesWithTheCheckedDecoding) {
  std::mt19937_64 rng(55);
  const auto pick = [&](uint64_t n) { return rng() % n; };
  const ClassFilter filter = {"CFoo"};
  const auto read_past = [](const EntityContainer& entities) {
    std::string out;
    for (size_t i = 0; i < entities.skipped.size(); ++i) {
      if (entities.skipped[i] >= 0) {
        out += " " + std::to_string(i) + ":" + std::to_string(entities.skipped[i]);
      }
    }
    return out;
  };
  int skipped_ok = 0;
  int fell_back = 0;
  for (int round = 0; round < 400; ++round) {
    World fast;
    World checked;
    add_wide_class(fast);
    add_wide_class(checked);
    // The class the writer believes each index holds.
    std::map<int64_t, uint32_t> classes;
    // A few lists of CWide's fields (each with even odds), so that lists come again and are
    // skipped through their programs.
    std::vector<std::vector<int>> wide_lists(3);
    for (auto& fields : wide_lists) {
      for (int f = 0; f < 13; ++f) {
        if (pick(2) == 0) fields.push_back(f);
      }
    }
    for (int message = 0; message < 8; ++message) {
      BitWriter w;
      const int32_t entries = static_cast<int32_t>(1 + pick(8));
      const int32_t vis = static_cast<int32_t>(pick(2));
      int64_t index = -1;
      int skips = 0;
      for (int32_t n = 0; n < entries; ++n) {
        const uint32_t delta = static_cast<uint32_t>(pick(3));
        index += delta + 1;
        const uint64_t what = pick(12);
        if (what < 2) {
          leave(w, delta, what == 1);
          if (what == 1) classes.erase(index);
          continue;
        }
        uint32_t cls = 0;
        if (what < 5 || !classes.contains(index)) {
          static constexpr uint32_t kClasses[] = {0, 7, 7, 300};
          cls = kClasses[pick(4)];
          create(w, delta, cls, static_cast<uint32_t>(pick(1000)));
          classes[index] = cls;
        } else {
          cls = classes[index];
          update(w, delta);
          if (vis != 0) w.bits(pick(4) == 0 ? 1 : 0, 2);
          if (cls != 0) ++skips;
        }
        if (cls == 7) {
          wide_list(w, rng, wide_lists[pick(wide_lists.size())]);
        } else {
          random_list(w, rng, cls == 0 ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0});
        }
      }
      std::vector<uint8_t> data = w.bytes();
      int32_t count = entries;
      damage(data, count, pick, 5);
      const Result<void> expected_result = checked.apply_checked(data, count, vis, &filter);
      const std::string expected =
          entity_test::outcome(checked.entities, expected_result) + read_past(checked.entities);
      const Result<void> result = fast.apply_fast(data, count, vis, &filter);
      if (!result) ++fell_back;
      if (result && skips > 0) ++skipped_ok;
      ASSERT_EQ(entity_test::outcome(fast.entities, result) + read_past(fast.entities), expected)
          << "round " << round << " message " << message;
      fast.entities.clear_tick_changes();
      checked.entities.clear_tick_changes();
    }
  }
  EXPECT_GT(skipped_ok, 250) << "messages that read past entities whole";
  EXPECT_GT(fell_back, 200) << "the failing messages are a large share";
}

// Skipping an update through the class's programs against skipping it path by path, over random
// lists (some cut short, some with a bit flipped, some over the path limit): the same outcome
// and end position, whether the list is new to the programs or taken from one.
TEST(PacketEntities, SkipThroughProgramsAgreesWithThePathByPathSkip) {
  World world;
  world.limits.entity_field_paths = 3;
  ClassPrograms programs(world.foo);
  std::mt19937_64 rng(34);
  const auto pick = [&](uint64_t n) { return rng() % n; };
  int from_programs = 0;
  int failed = 0;
  for (int round = 0; round < 3000; ++round) {
    BitWriter w;
    random_list(w, rng, {0, 1, 2, 3, 5});  // 5 lies past the fields
    std::vector<uint8_t> data = w.bytes();
    if (pick(3) == 0 && !data.empty()) data.resize(pick(data.size() + 1));
    if (pick(4) == 0 && !data.empty())
      data[pick(data.size())] ^= static_cast<uint8_t>(1 << pick(8));
    BitReader plain(data);
    const std::string expected =
        error_text(Entity::skip_update(plain, *world.foo, nullptr, world.paths, world.limits));
    if (expected != "<ok>") ++failed;
    for (int pass = 0; pass < 2; ++pass) {
      BitReader kept(data);
      const uint64_t available = std::min<uint64_t>(kept.remaining(), FieldProgram::kMaxBits);
      if (available != 0 &&
          programs.find(kept.peek_bits(static_cast<uint32_t>(available)), available) != nullptr) {
        ++from_programs;
      }
      ASSERT_EQ(
          error_text(Entity::skip_update(kept, *world.foo, &programs, world.paths, world.limits)),
          expected)
          << "round " << round << " pass " << pass;
      ASSERT_EQ(kept.position(), plain.position()) << "round " << round << " pass " << pass;
    }
  }
  EXPECT_GT(from_programs, 2000);
  EXPECT_GT(failed, 500);
}

TEST(FieldPathResolution, NestedAndArrays) {
  World world;
  auto path = [](std::vector<uint8_t> c) {
    FieldPath p;
    p.components = {0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < c.size(); ++i) p.components[i] = c[i];
    p.last = c.size() - 1;
    return p;
  };
  EXPECT_EQ((*resolve_field_path(*world.foo, path({3, 0})))->var_type, "int64");
  EXPECT_EQ((*resolve_field_path(*world.foo, path({4, 200})))->var_type, "uint64")
      << "any element index follows the element field";
  EXPECT_EQ(*resolve_field_path(*world.foo, path({1, 9})), world.foo->field(1).get())
      << "a field without nested serializer ends the walk";
  EXPECT_EQ(error_text(resolve_field_path(*world.foo, path({3, 1}))),
            "parse error: field path out of range for serializer 'CFoo' (5 fields)");
  EXPECT_EQ(field_key_of(path({3, 0})), 0x0100000000000003ull);
}

TEST(EntityGetters, ConversionsAndDefaults) {
  Entity e;
  e.fields.insert_or_assign(1, FieldValue::i32(-1));
  e.fields.insert_or_assign(2, FieldValue::u64((uint64_t{1} << 32) + 5));
  e.fields.insert_or_assign(3, FieldValue::f32(2.5f));
  e.fields.insert_or_assign(4, FieldValue::qangle({1, 2, 3}));
  e.fields.insert_or_assign(5, FieldValue::boolean(true));
  e.fields.insert_or_assign(6, FieldValue::u32(7));
  e.fields.insert_or_assign(7, FieldValue::i64(-2));

  EXPECT_EQ(e.get_i64(1), -1);
  EXPECT_EQ(e.get_u32(1), 0xFFFFFFFFu);
  EXPECT_EQ(e.get_handle(1), 0xFFFFFFFFu);
  EXPECT_EQ(e.get_u64(1), ~uint64_t{0});
  EXPECT_EQ(e.get_u32(2), 5u);
  EXPECT_EQ(e.get_handle(2), 5u);
  EXPECT_EQ(e.get_i64(2), (int64_t{1} << 32) + 5);
  EXPECT_EQ(e.get_u64(2), (uint64_t{1} << 32) + 5);
  EXPECT_EQ(e.get_i64(3), 0);
  EXPECT_EQ(e.get_u64(3), std::nullopt);
  EXPECT_EQ(e.get_f32(3), 2.5f);
  EXPECT_EQ(e.get_f32(1), 0.0f) << "no conversion between integers and floats";
  EXPECT_FALSE(e.get_bool(6)) << "get_bool reads no integers";
  EXPECT_TRUE(e.get_bool(5));
  EXPECT_EQ(e.get_qangle(4), (FieldValue::QAngle{1, 2, 3}));
  EXPECT_EQ(e.get_i64(6), 7);
  EXPECT_EQ(e.get_u64(7), static_cast<uint64_t>(-2));
  EXPECT_EQ(e.get_u32(7), 0xFFFFFFFEu);
  for (std::optional<FieldKey> missing : {std::optional<FieldKey>(99), std::optional<FieldKey>()}) {
    EXPECT_EQ(e.get_f32(missing), 0.0f);
    EXPECT_EQ(e.get_i64(missing), 0);
    EXPECT_EQ(e.get_u32(missing), 0u);
    EXPECT_EQ(e.get_u64(missing), std::nullopt);
    EXPECT_EQ(e.get_handle(missing), std::nullopt);
    EXPECT_FALSE(e.get_bool(missing));
    EXPECT_EQ(e.get_qangle(missing), FieldValue::QAngle{});
    EXPECT_EQ(e.field_value(missing), nullptr);
  }
}

TEST(FieldMapTest, GrowsReplacesAndCopies) {
  FieldMap m;
  for (FieldKey k = 0; k < 1000; ++k) m.insert_or_assign(k * 257, FieldValue::u64(k));
  m.insert_or_assign(257, FieldValue::u64(42));
  EXPECT_EQ(m.size(), 1000u);
  for (FieldKey k = 0; k < 1000; ++k) {
    ASSERT_NE(m.find(k * 257), nullptr) << k;
    EXPECT_EQ(*m.find(k * 257)->get_if<FieldValueKind::U64>(), k == 1 ? 42u : k);
  }
  EXPECT_EQ(m.find(1), nullptr);
  FieldMap copy = m;
  copy.insert_or_assign(0, FieldValue::u64(5));
  EXPECT_EQ(*m.find(0)->get_if<FieldValueKind::U64>(), 0u);
}

}  // namespace
}  // namespace tarvel
