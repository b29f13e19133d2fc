// Variable arrays that shrink and grow again: a shrink drops the fields of the elements it
// removes, so an element that grows back reads only what is sent after it grows back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/bit_writer.hpp"
#include "common/result_text.hpp"
#include "tarvel/entity/baseline_table.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/flattened.hpp"
#include "tarvel/entity/path_list.hpp"

namespace tarvel {
namespace {

using entity_test::Flattened;
using entity_test::Path;
using vesk_test::BitWriter;
using vesk_test::error_text;

// One value written under a field name: a dotted name as the getters resolve it, or a fixed
// array's name with "#i" for its element i.
struct Write {
  std::string name;
  uint64_t value;
};

// CVec (class 0): 0 m_nPlain, 1 m_vecValues (a vector of integers), 2 m_vecItems (a vector of
// CItem), 3 m_arrLevels (a fixed array of 4). CItem: 0 m_nCount, 1 m_vecInner (a vector of
// integers inside each element). Every value reads as an unsigned varint.
SerializerContainer vector_classes() {
  Flattened f;
  const int32_t count = f.field({"uint32", "m_nCount"});
  const int32_t inner = f.field({"CUtlVector< uint32 >", "m_vecInner"});
  f.serializer("CItem", {count, inner});
  const int32_t plain = f.field({"uint32", "m_nPlain"});
  const int32_t values = f.field({"CUtlVector< uint32 >", "m_vecValues"});
  const int32_t items = f.field({"CUtlVector< CItem >", "m_vecItems", "CItem"});
  const int32_t levels = f.field({"uint32[4]", "m_arrLevels"});
  f.serializer("CVec", {plain, values, items, levels});
  auto installed = f.install();
  EXPECT_TRUE(installed) << error_text(installed);
  return installed ? std::move(*installed) : SerializerContainer();
}

struct VectorWorld {
  SerializerContainer serializers = vector_classes();
  SharedSerializer cvec = serializers.find("CVec");
  ClassInfo class_info =
      ClassInfo::from_entries({{0, std::make_shared<const std::string>("CVec"), ""}});
  StringTableContainer string_tables;
  EntityContainer entities;
  DecodeLimits limits;
  FieldDecodeContext context = FieldDecodeContext::with_limits(limits, 1.0f / 30);
  std::vector<FieldPath> paths;

  FieldKey key(const std::string& name) const {
    const size_t hash = name.find('#');
    const auto key = cvec->resolve_field_key(name.substr(0, hash));
    EXPECT_TRUE(key) << name;
    if (hash == std::string::npos) return *key;
    return *field_key_append(*key, std::stoul(name.substr(hash + 1)));
  }

  Path path(const std::string& name) const {
    const FieldKey k = key(name);
    Path out;
    for (uint32_t i = 0; i <= field_key_last_index(k); ++i)
      out.push_back(field_key_component(k, i));
    return out;
  }

  // The field-path list of the writes, in their order, then their values.
  void write_update(BitWriter& w, const std::vector<Write>& writes) const {
    std::vector<Path> list;
    for (const Write& write : writes) list.push_back(path(write.name));
    entity_test::path_list(w, list);
    for (const Write& write : writes) w.uvarint(write.value);
  }

  void set_baseline(const std::vector<Write>& writes) {
    BitWriter baseline;
    write_update(baseline, writes);
    ASSERT_TRUE(entity_test::create_baseline_table(string_tables, baseline).has_value());
  }

  Result<void> apply(const BitWriter& w, int32_t count, bool fast) {
    const PacketEntitiesTarget target{entities, serializers, class_info, string_tables,
                                      context,  paths,       nullptr,    limits};
    return fast ? apply_packet_entities(target, w.bytes(), count, 0)
                : apply_packet_entities_checked(target, w.bytes(), count, 0);
  }

  std::map<FieldKey, uint64_t> fields_of(int32_t index) const {
    std::map<FieldKey, uint64_t> out;
    const Entity* e = entities.find(index);
    if (e == nullptr) return out;
    e->fields.for_each([&](FieldKey k, const FieldValue&) { out[k] = *e->get_u64(k); });
    return out;
  }
};

struct ShrinkCase {
  const char* name;
  std::vector<Write> baseline;            // none when empty
  std::vector<std::vector<Write>> steps;  // the create's data, then one update each
  std::vector<Write> expected;            // every field the entity holds afterwards
};

// Each case runs on two entities of the class, in the checked decoding and in the fast pass:
// the first entity decodes each list path by path, the second takes it from its program.
TEST(VectorLength, ShrinkDropsRemovedElementsAndRegrownOnesStartEmpty) {
  const std::vector<ShrinkCase> cases = {
      {"a regrown element reads only what is sent after it regrows",
       {},
       {{{"m_nPlain", 1},
         {"m_vecValues", 3},
         {"m_vecValues.0", 5},
         {"m_vecValues.1", 6},
         {"m_vecValues.2", 7}},
        {{"m_vecValues", 1}},
        // Element 1 grows back at its default: the server sends nothing for it.
        {{"m_vecValues", 3}, {"m_vecValues.2", 9}}},
       {{"m_nPlain", 1}, {"m_vecValues", 3}, {"m_vecValues.0", 5}, {"m_vecValues.2", 9}}},
      {"a shrink to 0 drops every element",
       {},
       {{{"m_vecValues", 2}, {"m_vecValues.0", 5}, {"m_vecValues.1", 6}}, {{"m_vecValues", 0}}},
       {{"m_vecValues", 0}}},
      {"growing keeps every element",
       {},
       {{{"m_vecValues", 1}, {"m_vecValues.0", 4}}, {{"m_vecValues", 3}, {"m_vecValues.2", 8}}},
       {{"m_vecValues", 3}, {"m_vecValues.0", 4}, {"m_vecValues.2", 8}}},
      {"the same length again keeps every element",
       {},
       {{{"m_vecValues", 2}, {"m_vecValues.0", 4}, {"m_vecValues.1", 5}},
        {{"m_vecValues", 2}, {"m_vecValues.0", 6}}},
       {{"m_vecValues", 2}, {"m_vecValues.0", 6}, {"m_vecValues.1", 5}}},
      {"a shrink and a write to a kept element in one update",
       {},
       {{{"m_vecValues", 3}, {"m_vecValues.0", 4}, {"m_vecValues.1", 5}, {"m_vecValues.2", 6}},
        {{"m_vecValues", 1}, {"m_vecValues.0", 11}}},
       {{"m_vecValues", 1}, {"m_vecValues.0", 11}}},
      {"a fixed array has no length: a smaller value at its own key drops nothing",
       {},
       {{{"m_arrLevels#0", 1}, {"m_arrLevels#3", 4}}, {{"m_arrLevels", 0}}},
       {{"m_arrLevels", 0}, {"m_arrLevels#0", 1}, {"m_arrLevels#3", 4}}},
      {"a shrink drops the nested fields of removed elements, vectors inside them included",
       {},
       {{{"m_vecItems", 3},
         {"m_vecItems.0.m_nCount", 1},
         {"m_vecItems.1.m_nCount", 2},
         {"m_vecItems.2.m_nCount", 3},
         {"m_vecItems.2.m_vecInner", 2},
         {"m_vecItems.2.m_vecInner.0", 9},
         {"m_vecItems.2.m_vecInner.1", 10}},
        {{"m_vecItems", 1}},
        {{"m_vecItems", 3}, {"m_vecItems.2.m_nCount", 30}}},
       {{"m_vecItems", 3}, {"m_vecItems.0.m_nCount", 1}, {"m_vecItems.2.m_nCount", 30}}},
      {"a vector inside a removed element goes with it, its length never sent",
       {},
       {{{"m_vecItems", 2}, {"m_vecItems.1.m_vecInner.0", 5}, {"m_vecItems.0.m_vecInner.0", 4}},
        {{"m_vecItems", 1}}},
       {{"m_vecItems", 1}, {"m_vecItems.0.m_vecInner.0", 4}}},
      {"a vector inside a regrown element starts empty and shrinks again",
       {},
       {{{"m_vecItems", 2},
         {"m_vecItems.1.m_vecInner", 2},
         {"m_vecItems.1.m_vecInner.0", 6},
         {"m_vecItems.1.m_vecInner.1", 7}},
        {{"m_vecItems", 1}},
        {{"m_vecItems", 2}, {"m_vecItems.1.m_vecInner", 2}, {"m_vecItems.1.m_vecInner.1", 8}},
        {{"m_vecItems.1.m_vecInner", 1}}},
       {{"m_vecItems", 2}, {"m_vecItems.1.m_vecInner", 1}}},
      {"a vector inside an element shrinks alone",
       {},
       {{{"m_vecItems", 2},
         {"m_vecItems.0.m_vecInner", 3},
         {"m_vecItems.0.m_vecInner.0", 1},
         {"m_vecItems.0.m_vecInner.1", 2},
         {"m_vecItems.0.m_vecInner.2", 3},
         {"m_vecItems.1.m_vecInner", 2},
         {"m_vecItems.1.m_vecInner.0", 4},
         {"m_vecItems.1.m_vecInner.1", 5}},
        {{"m_vecItems.0.m_vecInner", 1}}},
       {{"m_vecItems", 2},
        {"m_vecItems.0.m_vecInner", 1},
        {"m_vecItems.0.m_vecInner.0", 1},
        {"m_vecItems.1.m_vecInner", 2},
        {"m_vecItems.1.m_vecInner.0", 4},
        {"m_vecItems.1.m_vecInner.1", 5}}},
      {"a shrink of one vector leaves the other vectors alone",
       {},
       {{{"m_vecValues", 2}, {"m_vecValues.1", 5}, {"m_vecItems", 2}, {"m_vecItems.1.m_nCount", 6}},
        {{"m_vecValues", 0}}},
       {{"m_vecValues", 0}, {"m_vecItems", 2}, {"m_vecItems.1.m_nCount", 6}}},
      {"a create's data shrinks a vector of the baseline",
       {{"m_nPlain", 7}, {"m_vecValues", 3}, {"m_vecValues.0", 1}, {"m_vecValues.2", 3}},
       {{{"m_vecValues", 1}}},
       {{"m_nPlain", 7}, {"m_vecValues", 1}, {"m_vecValues.0", 1}}},
      {"a create's data grows a vector of the baseline",
       {{"m_vecValues", 1}, {"m_vecValues.0", 1}},
       {{{"m_vecValues", 2}, {"m_vecValues.1", 2}}},
       {{"m_vecValues", 2}, {"m_vecValues.0", 1}, {"m_vecValues.1", 2}}},
      // Element indexes are kept as their low byte, so past 255 every byte may be a live
      // element's.
      {"a length from 256 on drops nothing",
       {},
       {{{"m_vecValues", 300}, {"m_vecValues.5", 1}}, {{"m_vecValues", 260}}},
       {{"m_vecValues", 260}, {"m_vecValues.5", 1}}},
  };
  for (const ShrinkCase& c : cases) {
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? " (fast pass)" : " (checked)"));
      VectorWorld world;
      if (!c.baseline.empty()) world.set_baseline(c.baseline);
      std::map<FieldKey, uint64_t> expected;
      for (const Write& w : c.expected) expected[world.key(w.name)] = w.value;

      BitWriter creates;
      for (uint32_t n = 0; n < 2; ++n) {
        creates.ubitvar(0).bits(2, 2).bits(0, 1).bits(n + 1, 17).uvarint(0);  // class 0 in 1 bit
        world.write_update(creates, c.steps[0]);
      }
      ASSERT_EQ(error_text(world.apply(creates, 2, fast)), "<ok>");
      for (size_t s = 1; s < c.steps.size(); ++s) {
        BitWriter updates;
        for (uint32_t n = 0; n < 2; ++n) {
          updates.ubitvar(0).bits(0, 2);
          world.write_update(updates, c.steps[s]);
        }
        ASSERT_EQ(error_text(world.apply(updates, 2, fast)), "<ok>") << "step " << s;
      }
      EXPECT_EQ(world.fields_of(0), expected) << "decoded path by path";
      EXPECT_EQ(world.fields_of(1), expected) << "taken from the program";
    }
  }
}

// The entity's fields after random updates against a model that applies each update's values
// in order and, when a length goes down, drops every field whose key continues the array's with
// an element index at or past the new length. Lists come in any order, with repeats, over plain
// fields, a fixed array, a vector, a vector of structs and the vectors inside its elements.
TEST(VectorLength, RandomUpdatesAgreeWithDroppingByKey) {
  const std::vector<std::string> names = {"m_nPlain",
                                          "m_arrLevels#1",
                                          "m_vecValues",
                                          "m_vecValues.0",
                                          "m_vecValues.2",
                                          "m_vecValues.3",
                                          "m_vecItems",
                                          "m_vecItems.0",
                                          "m_vecItems.2",
                                          "m_vecItems.0.m_nCount",
                                          "m_vecItems.1.m_nCount",
                                          "m_vecItems.3.m_nCount",
                                          "m_vecItems.0.m_vecInner",
                                          "m_vecItems.1.m_vecInner",
                                          "m_vecItems.0.m_vecInner.0",
                                          "m_vecItems.0.m_vecInner.2",
                                          "m_vecItems.1.m_vecInner.1",
                                          "m_vecItems.3.m_vecInner.0"};
  const std::vector<std::string> lengths = {"m_vecValues", "m_vecItems", "m_vecItems.0.m_vecInner",
                                            "m_vecItems.1.m_vecInner"};
  std::mt19937_64 rng(38);
  int dropped = 0;
  for (int round = 0; round < 300; ++round) {
    VectorWorld world;
    std::map<FieldKey, uint64_t> model;
    BitWriter create;
    create.ubitvar(0).bits(2, 2).bits(0, 1).bits(1, 17).uvarint(0);
    world.write_update(create, {});
    ASSERT_EQ(error_text(world.apply(create, 1, round % 2 == 0)), "<ok>");
    for (int update = 0; update < 12; ++update) {
      std::vector<Write> writes;
      for (uint64_t n = 1 + rng() % 6; n > 0; --n) {
        const std::string& name = names[rng() % names.size()];
        const bool length = std::ranges::find(lengths, name) != lengths.end();
        writes.push_back({name, length ? rng() % 5 : rng() % 1000});
      }
      for (const Write& w : writes) {
        const FieldKey key = world.key(w.name);
        const bool length = std::ranges::find(lengths, w.name) != lengths.end();
        const uint64_t previous = model.contains(key) ? model[key] : 0;
        model[key] = w.value;
        if (!length || w.value >= previous) continue;
        const uint32_t depth = field_key_last_index(key);
        const FieldKey mask = (FieldKey{1} << (8 * (depth + 1))) - 1;
        dropped += static_cast<int>(std::erase_if(model, [&](const auto& field) {
          const FieldKey k = field.first;
          return field_key_last_index(k) > depth && (k & mask) == (key & mask) &&
                 field_key_component(k, depth + 1) >= w.value;
        }));
      }
      BitWriter msg;
      msg.ubitvar(0).bits(0, 2);
      world.write_update(msg, writes);
      ASSERT_EQ(error_text(world.apply(msg, 1, round % 2 == 0)), "<ok>");
      ASSERT_EQ(world.fields_of(0), model) << "round " << round << " update " << update;
    }
  }
  EXPECT_GT(dropped, 1000);
}

// An update that writes an element, then shrinks the vector below it, then fails: the fast pass
// leaves the entity as the checked decoding does (the element written and dropped, the cut
// value not stored) and reports the same error, whether the list is new or a program.
TEST(VectorLength, FailedUpdateAfterAShrinkEndsAsTheCheckedDecoding) {
  const std::vector<Write> list = {{"m_vecValues.2", 9}, {"m_vecValues", 1}, {"m_vecValues.0", 5}};
  for (const bool from_program : {false, true}) {
    std::string error[2];
    std::map<FieldKey, uint64_t> fields[2];
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(from_program ? "program" : "new list") +
                   (fast ? " (fast pass)" : " (checked)"));
      VectorWorld world;
      BitWriter creates;
      for (uint32_t n = 0; n < 2; ++n) {
        creates.ubitvar(0).bits(2, 2).bits(0, 1).bits(n + 1, 17).uvarint(0);
        world.write_update(
            creates,
            {{"m_vecValues", 3}, {"m_vecValues.0", 1}, {"m_vecValues.1", 2}, {"m_vecValues.2", 3}});
      }
      ASSERT_EQ(error_text(world.apply(creates, 2, fast)), "<ok>");
      if (from_program) {
        // Entity 1 sends the same list whole first, without shrinking.
        BitWriter whole;
        whole.ubitvar(1).bits(0, 2);
        world.write_update(whole, {{"m_vecValues.2", 7}, {"m_vecValues", 3}, {"m_vecValues.0", 8}});
        ASSERT_EQ(error_text(world.apply(whole, 1, fast)), "<ok>");
      }
      // The list, its first two values, then a varint that never ends.
      std::vector<Path> paths;
      for (const Write& w : list) paths.push_back(world.path(w.name));
      BitWriter cut;
      cut.ubitvar(0).bits(0, 2);
      entity_test::path_list(cut, paths).uvarint(list[0].value).uvarint(list[1].value).byte(0x80);
      error[fast] = error_text(world.apply(cut, 1, fast));
      fields[fast] = world.fields_of(0);
    }
    EXPECT_NE(error[0], "<ok>");
    EXPECT_EQ(error[1], error[0]);
    const VectorWorld names;
    EXPECT_EQ(fields[0], (std::map<FieldKey, uint64_t>{{names.key("m_vecValues"), 1},
                                                       {names.key("m_vecValues.0"), 1}}));
    EXPECT_EQ(fields[1], fields[0]);
  }
}

// A dropped element reads as never sent through every getter.
TEST(VectorLength, DroppedElementsReadTheirDefaults) {
  VectorWorld world;
  BitWriter create;
  create.ubitvar(0).bits(2, 2).bits(0, 1).bits(1, 17).uvarint(0);
  world.write_update(create, {{"m_vecValues", 2}, {"m_vecValues.1", 5}});
  ASSERT_EQ(error_text(world.apply(create, 1, true)), "<ok>");
  BitWriter shrink;
  shrink.ubitvar(0).bits(0, 2);
  world.write_update(shrink, {{"m_vecValues", 1}});
  ASSERT_EQ(error_text(world.apply(shrink, 1, true)), "<ok>");
  const Entity& e = *world.entities.find(0);
  const FieldKey element = world.key("m_vecValues.1");
  EXPECT_EQ(e.field_value(element), nullptr);
  EXPECT_EQ(e.get_i64(element), 0);
  EXPECT_EQ(e.get_u64(element), std::nullopt);
  EXPECT_EQ(e.get_u32(element), 0u);
  EXPECT_EQ(e.get_by_name("m_vecValues.1", *world.cvec), nullptr);
}

}  // namespace
}  // namespace tarvel
