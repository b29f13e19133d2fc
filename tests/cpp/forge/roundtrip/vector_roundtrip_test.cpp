// Vectors that shrink and grow again, as the engine sends them: a shrink destroys the elements
// beyond the new length, a regrown element starts from its defaults and only its members that
// are not at their default are sent, and keyframes list only elements within each length. Each
// case is one entity's course over a few ticks, with keyframes in between; the forge's truth
// must end as the case says, and the parser must read the truth at every tick from the signon,
// from every keyframe and by a seek to every tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/forge_fields.hpp"
#include "forge/roundtrip/roundtrip.hpp"
#include "forge/vector_checks.hpp"
#include "replay_writer.hpp"

namespace {

using forge::NamedValue;
using forge::Value;
using vesk_test::field;
using vesk_test::nested;

constexpr int32_t kKeyframeInterval = 4;
constexpr int32_t kEntity = 1;

void add_schema(forge::ReplayWriter& w) {
  ASSERT_TRUE(w.schema().add({"CItem",
                              {field("int32", "m_nCount"), field("CUtlString", "m_szName"),
                               field("CUtlVector< int32 >", "m_vecLevels")}}));
  ASSERT_TRUE(w.schema().add(
      {"CThing",
       {field("int32", "m_iHealth"), nested(field("CUtlVector< CItem >", "m_vecItems"), "CItem"),
        field("CUtlVector< int32 >", "m_vecInts")}}));
  ASSERT_TRUE(w.add_class("CThing"));
}

// What the script does to the entity in one tick: values set in order, then perhaps a leave.
struct Step {
  std::vector<NamedValue> sets;
  bool leave = false;
};

struct VectorCase {
  std::string name;
  std::vector<NamedValue> baseline;
  std::vector<NamedValue> create;  // at tick 0
  std::vector<Step> steps;         // ticks 1, 2, ...
  // The entity's complete field set at the end, by name, as a reader must hold it.
  std::map<std::string, Value> final_fields;
};

void PrintTo(const VectorCase& c, std::ostream* os) {
  *os << c.name;
}

Value n(uint64_t v) {
  return Value::u64(v);
}
Value i(int64_t v) {
  return Value::i64(v);
}
Value s(std::string v) {
  return Value::string(std::move(v));
}

std::vector<VectorCase> cases() {
  return {
      {"RegrownElementStartsFromItsDefaults",
       {},
       {{"m_vecItems", n(2)},
        {"m_vecItems.0.m_nCount", i(1)},
        {"m_vecItems.1.m_nCount", i(5)},
        {"m_vecItems.1.m_szName", s("b")}},
       {{{{"m_vecItems", n(1)}}},
        // The count set to its default is not sent: a reader that kept the destroyed
        // element's 5 would show it here.
        {{{"m_vecItems", n(2)},
          {"m_vecItems.1.m_nCount", i(0)},
          {"m_vecItems.1.m_szName", s("c")}}}},
       {{"m_vecItems", n(2)}, {"m_vecItems.0.m_nCount", i(1)}, {"m_vecItems.1.m_szName", s("c")}}},
      {"RegrownElementResendsEqualValues",
       {},
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(7)}, {"m_vecInts.1", i(8)}},
       {{{{"m_vecInts", n(1)}}}, {}, {{{"m_vecInts", n(2)}, {"m_vecInts.1", i(8)}}}},
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(7)}, {"m_vecInts.1", i(8)}}},
      {"ValueElementComesBackAtZero",
       {},
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(7)}, {"m_vecInts.1", i(8)}},
       {{{{"m_vecInts", n(1)}}}, {{{"m_vecInts", n(2)}, {"m_vecInts.1", i(0)}}}},
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(7)}}},
      // The reader never sees the vector shorter, so it still holds the old member, which the
      // new element's default must overwrite; an equal member needs nothing.
      {"ShrinksAndRegrowsWithinOneTick",
       {},
       {{"m_vecItems", n(2)}, {"m_vecItems.1.m_nCount", i(5)}, {"m_vecItems.1.m_szName", s("b")}},
       {{{{"m_vecItems", n(1)}, {"m_vecItems", n(2)}, {"m_vecItems.1.m_szName", s("b")}}}},
       {{"m_vecItems", n(2)}, {"m_vecItems.1.m_nCount", i(0)}, {"m_vecItems.1.m_szName", s("b")}}},
      {"GrowsAndShrinksWithinOneTick",
       {},
       {{"m_vecInts", n(1)}, {"m_vecInts.0", i(5)}},
       {{{{"m_vecInts", n(3)}, {"m_vecInts.2", i(4)}, {"m_vecInts", n(1)}}},
        {{{"m_vecInts", n(3)}, {"m_vecInts.1", i(0)}, {"m_vecInts.2", i(6)}}}},
       {{"m_vecInts", n(3)}, {"m_vecInts.0", i(5)}, {"m_vecInts.2", i(6)}}},
      {"ShrinksToZero",
       {},
       {{"m_vecInts", n(3)}, {"m_vecInts.0", i(7)}, {"m_vecInts.1", i(8)}, {"m_vecInts.2", i(9)}},
       {{{{"m_vecInts", n(0)}}}},
       {{"m_vecInts", n(0)}}},
      {"NestedVectorGoesWithItsElement",
       {},
       {{"m_vecItems", n(1)},
        {"m_vecItems.0.m_vecLevels", n(2)},
        {"m_vecItems.0.m_vecLevels.0", i(3)},
        {"m_vecItems.0.m_vecLevels.1", i(4)}},
       {{{{"m_vecItems", n(0)}}}, {{{"m_vecItems", n(1)}, {"m_vecItems.0.m_nCount", i(6)}}}},
       {{"m_vecItems", n(1)}, {"m_vecItems.0.m_nCount", i(6)}}},
      {"NestedVectorShrinksAndRegrows",
       {},
       {{"m_vecItems", n(1)},
        {"m_vecItems.0.m_vecLevels", n(3)},
        {"m_vecItems.0.m_vecLevels.0", i(3)},
        {"m_vecItems.0.m_vecLevels.1", i(4)},
        {"m_vecItems.0.m_vecLevels.2", i(5)}},
       {{{{"m_vecItems.0.m_vecLevels", n(1)}}},
        {{{"m_vecItems.0.m_vecLevels", n(3)},
          {"m_vecItems.0.m_vecLevels.1", i(0)},
          {"m_vecItems.0.m_vecLevels.2", i(9)}}}},
       {{"m_vecItems", n(1)},
        {"m_vecItems.0.m_vecLevels", n(3)},
        {"m_vecItems.0.m_vecLevels.0", i(3)},
        {"m_vecItems.0.m_vecLevels.2", i(9)}}},
      // Shrunk at tick 3, so the keyframe at tick 4 lists element 0 only; regrown at tick 5.
      {"ShrunkAcrossAKeyframe",
       {},
       {{"m_vecItems", n(3)},
        {"m_vecItems.0.m_nCount", i(1)},
        {"m_vecItems.1.m_nCount", i(2)},
        {"m_vecItems.2.m_nCount", i(3)},
        {"m_vecItems.2.m_szName", s("z")}},
       {{},
        {},
        {{{"m_vecItems", n(1)}}},
        {},
        {{{"m_vecItems", n(3)}, {"m_vecItems.2.m_nCount", i(9)}}}},
       {{"m_vecItems", n(3)}, {"m_vecItems.0.m_nCount", i(1)}, {"m_vecItems.2.m_nCount", i(9)}}},
      {"DormantEntityShrinks",
       {},
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(7)}, {"m_vecInts.1", i(8)}},
       {{{}, true}, {{{"m_vecInts", n(1)}}}, {{{"m_vecInts", n(2)}, {"m_vecInts.1", i(2)}}}},
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(7)}, {"m_vecInts.1", i(2)}}},
      // A reader applies the baseline before the create's values.
      {"CreateShortensTheBaselineVector",
       {{"m_iHealth", i(100)}, {"m_vecInts", n(2)}, {"m_vecInts.0", i(1)}, {"m_vecInts.1", i(2)}},
       {{"m_vecInts", n(1)}},
       {{}},
       {{"m_iHealth", i(100)}, {"m_vecInts", n(1)}, {"m_vecInts.0", i(1)}}},
      {"CreateRegrowsABaselineElement",
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(1)}, {"m_vecInts.1", i(2)}},
       {{"m_vecInts", n(1)}, {"m_vecInts", n(2)}},
       {{}},
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(1)}, {"m_vecInts.1", i(0)}}},
      // The baseline's element 1 is gone at the keyframe of tick 4; the keyframe must not bring
      // it back from the baseline.
      {"BaselineElementRegrownBeforeAKeyframe",
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(1)}, {"m_vecInts.1", i(2)}},
       {},
       {{{{"m_vecInts", n(1)}}}, {{{"m_vecInts", n(2)}}}},
       {{"m_vecInts", n(2)}, {"m_vecInts.0", i(1)}, {"m_vecInts.1", i(0)}}},
  };
}

struct Written {
  std::vector<uint8_t> bytes;
  forge::Truth truth;
};

Written write(const VectorCase& c, forge::ReplayWriter& w) {
  add_schema(w);
  if (!c.baseline.empty()) {
    auto r = w.set_baseline("CThing", c.baseline);
    EXPECT_TRUE(r) << r.error().message;
  }
  EXPECT_TRUE(w.begin());
  EXPECT_TRUE(w.at_tick(0));
  auto created = w.create(kEntity, "CThing", 1, c.create);
  EXPECT_TRUE(created) << created.error().message;
  // At least one tick past the last step, and through the next keyframe.
  const auto ticks = static_cast<int32_t>(c.steps.size()) + kKeyframeInterval + 1;
  for (int32_t tick = 1; tick < ticks; ++tick) {
    EXPECT_TRUE(w.at_tick(tick));
    if (static_cast<size_t>(tick) > c.steps.size()) continue;
    const Step& step = c.steps[static_cast<size_t>(tick - 1)];
    for (const NamedValue& nv : step.sets) {
      auto r = w.set(kEntity, nv.name, nv.value);
      EXPECT_TRUE(r) << nv.name << ": " << r.error().message;
    }
    if (step.leave) {
      EXPECT_TRUE(w.leave(kEntity));
    }
  }
  auto file = w.finish();
  EXPECT_TRUE(file) << file.error().message;
  return {file ? std::move(*file) : std::vector<uint8_t>{}, w.truth()};
}

class VectorRoundTrip : public testing::TestWithParam<VectorCase> {};

TEST_P(VectorRoundTrip, TheTruthFollowsTheEngineAndTheParserReadsIt) {
  const VectorCase& c = GetParam();
  forge::ReplayOptions options;
  options.keyframe_interval = kKeyframeInterval;
  forge::ReplayWriter w(options);
  const Written written = write(c, w);
  ASSERT_FALSE(written.bytes.empty());
  const forge::Truth& truth = written.truth;

  // What the forge recorded, independent of any reader.
  const auto end = truth.state_at(truth.playback_ticks);
  ASSERT_TRUE(end.contains(kEntity));
  std::map<std::string, Value> held;
  for (const auto& [path, f] : end.at(kEntity).fields) held.emplace(f.name, f.value);
  EXPECT_EQ(held, c.final_fields);
  const forge::SerializerNode* thing = w.schema().find("CThing");
  ASSERT_NE(thing, nullptr);
  for (const forge::TruthTick& t : truth.ticks) {
    for (const forge::TruthChange& change : t.keyframe_changes) {
      EXPECT_EQ(forge_test::elements_beyond_length(w.schema(), *thing, change.fields),
                std::vector<std::string>{})
          << "keyframe " << t.tick;
    }
  }

  vesk::Parser parser(written.bytes);
  EXPECT_EQ(roundtrip::walk_and_compare(parser, truth, std::nullopt),
            roundtrip::ticks_from(truth, 0));
  auto keyframes = parser.full_packet_offsets();
  ASSERT_TRUE(keyframes) << keyframes.error().to_string();
  ASSERT_GE(keyframes->size(), 2u);
  for (const auto& [offset, tick] : *keyframes) {
    SCOPED_TRACE("from the keyframe at tick " + std::to_string(tick));
    EXPECT_EQ(roundtrip::walk_and_compare(parser, truth, offset),
              roundtrip::ticks_from(truth, tick));
  }
  for (int32_t tick = 0; tick <= truth.playback_ticks; ++tick) {
    SCOPED_TRACE("seek to tick " + std::to_string(tick));
    auto state = parser.parse_to_tick(tick);
    ASSERT_TRUE(state) << state.error().to_string();
    vesk_test::expect_entities(*state, truth.state_at(tick));
  }
}

INSTANTIATE_TEST_SUITE_P(ShrinkAndRegrow, VectorRoundTrip, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<VectorCase>& info) {
                           return info.param.name;
                         });

// Elements exist only below their vector's length, in baselines, creates and updates alike.
TEST(VectorRoundTrip, ElementsBeyondTheLengthAreRefused) {
  struct Refused {
    const char* name;
    std::vector<NamedValue> baseline;
    std::vector<NamedValue> create;
    std::vector<NamedValue> sets;
  };
  const Refused refused[] = {
      {"baseline", {{"m_vecInts", n(1)}, {"m_vecInts.1", i(3)}}, {}, {}},
      {"create", {}, {{"m_vecInts.0", i(3)}}, {}},
      {"create after a shrink",
       {},
       {{"m_vecInts", n(2)}, {"m_vecInts", n(1)}, {"m_vecInts.1", i(3)}},
       {}},
      {"update", {}, {{"m_vecItems", n(1)}}, {{"m_vecItems.1.m_nCount", i(3)}}},
      {"nested element", {}, {{"m_vecItems", n(1)}}, {{"m_vecItems.0.m_vecLevels.0", i(3)}}},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    forge::ReplayWriter w;
    add_schema(w);
    if (!r.baseline.empty()) {
      EXPECT_FALSE(w.set_baseline("CThing", r.baseline));
      continue;
    }
    ASSERT_TRUE(w.begin());
    ASSERT_TRUE(w.at_tick(0));
    if (!r.sets.empty()) {
      ASSERT_TRUE(w.create(kEntity, "CThing", 1, r.create));
      EXPECT_FALSE(w.set(kEntity, r.sets[0].name, r.sets[0].value));
    } else {
      EXPECT_FALSE(w.create(kEntity, "CThing", 1, r.create));
    }
  }
}

}  // namespace
