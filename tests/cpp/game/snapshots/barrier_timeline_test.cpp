/*
 * BarrierTimeline keeps, per entity handle, a list of (tick, value) points that record builds and
 * value_at reads as a step function. BarrierTracker feeds the timeline from modifier changes
 * applied tick by tick. The change helper builds a ModifierChange whose entry carries the serial,
 * parent handle, subclass and amount only when they are given, so tests can leave any of them out.
 * The tracker cases run whole sequences, then compare each handle's points.
 */
#include "game/snapshots/barrier_timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "game/modifiers/entry_builder.hpp"

namespace vesk::snapshots {
namespace {

using Points = std::vector<BarrierPoint>;

TEST(BarrierTimeline, RecordReplacesSameTickAndSkipsEqualValues) {
  BarrierTimeline timeline;
  timeline.record(10, 7, 5.0f);
  timeline.record(20, 7, 0.0f);
  timeline.record(20, 7, 5.0f);  // same tick: replaced, even back to the previous value
  timeline.record(30, 7, 5.0f);  // equal to the last: skipped
  timeline.record(40, 7, 2.0f);
  // Net result: 5 from tick 10, the overwritten 5 at tick 20 and 2 at tick 40.
  EXPECT_EQ(timeline.points(7), (Points{{10, 5.0f}, {20, 5.0f}, {40, 2.0f}}));
  // A handle never recorded has no points.
  EXPECT_TRUE(timeline.points(8).empty());
}

TEST(BarrierTimeline, ValueAtHoldsFromItsPointToTheNext) {
  BarrierTimeline timeline;
  timeline.record(100, 0x10005, 50.0f);
  timeline.record(200, 0x10005, 0.0f);
  timeline.record(300, 0x10005, 25.0f);
  struct Case {
    const char* name;
    uint32_t handle;
    int32_t tick;
    float expected;
  };
  // A value holds from its tick until the next point. Before the first point, at negative ticks
  // and for unknown handles, value_at gives 0. The whole handle is matched, so 0x20005 shares the
  // index of 0x10005 but has no points.
  const Case cases[] = {
      {"before the first point", 0x10005, 99, 0.0f},
      {"at a point", 0x10005, 100, 50.0f},
      {"between points", 0x10005, 150, 50.0f},
      {"at a change to zero", 0x10005, 200, 0.0f},
      {"after the last point", 0x10005, 5000, 25.0f},
      {"negative tick", 0x10005, -1, 0.0f},
      {"same index, other serial bits", 0x20005, 150, 0.0f},
      {"unknown handle", 3, 150, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timeline.value_at(c.handle, c.tick), c.expected) << c.name;
  }
  EXPECT_EQ(BarrierTimeline().value_at(1, 1), 0.0f);
}

// Fields given as nullopt are left out of the entry. The subclass defaults to kBarrierSubclass,
// the one the tracker follows.
ModifierChange change(ModifierChangeKind kind, uint32_t serial, std::optional<uint32_t> parent,
                      std::optional<float> amount,
                      std::optional<int32_t> subclass = kBarrierSubclass) {
  ModifierChange c;
  c.kind = kind;
  c.serial = serial;
  vesk::testing::EntryBuilder entry;
  entry.serial(serial);
  if (parent) entry.parent(*parent);
  if (subclass) entry.subclass(*subclass);
  if (amount) entry.float2(*amount);
  c.entry = entry.build();
  return c;
}

TEST(BarrierTracker, FollowsTheChangeRule) {
  using K = ModifierChangeKind;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr uint32_t A = 0x4001, B = 0x8002, C = 0xC003, D = 0x10004;
  struct Step {
    int32_t tick;
    ModifierChange change;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<uint32_t, Points>> expected;
  };
  // A negative, NaN, infinite or missing amount is recorded as 0.0. Serial 2 attaching to A
  // replaces serial 1's value; removing serial 1 at tick 3 adds no point, and only removing serial
  // 2 drops A to 0. Moving a parent records 0 on the old handle and the amount on the new one, and
  // moving to no entity records the 0 alone. Two changes in tick 7 leave one point holding the
  // last value. Another subclass, removing an untracked serial and a missing parent add no points.
  const Case cases[] = {
      {"unusable amounts give 0.0 as a first point",
       {{1, change(K::Added, 1, A, -5.0f)},
        {1, change(K::Added, 2, B, kNaN)},
        {1, change(K::Added, 3, C, kInf)},
        {1, change(K::Added, 4, D, std::nullopt)}},
       {{A, {{1, 0.0f}}}, {B, {{1, 0.0f}}}, {C, {{1, 0.0f}}}, {D, {{1, 0.0f}}}}},
      {"a second modifier takes the parent over",
       {{1, change(K::Added, 1, A, 10.0f)},
        {2, change(K::Added, 2, A, 20.0f)},
        {3, change(K::Removed, 1, A, 10.0f)},
        {4, change(K::Removed, 2, A, 20.0f)}},
       {{A, {{1, 10.0f}, {2, 20.0f}, {4, 0.0f}}}}},
      {"a parent moves in an update",
       {{1, change(K::Added, 1, A, 10.0f)}, {5, change(K::Updated, 1, B, 30.0f)}},
       {{A, {{1, 10.0f}, {5, 0.0f}}}, {B, {{5, 30.0f}}}}},
      {"an update to no entity untracks",
       {{1, change(K::Added, 1, A, 10.0f)}, {6, change(K::Updated, 1, kNoEntityHandle, 10.0f)}},
       {{A, {{1, 10.0f}, {6, 0.0f}}}}},
      {"two changes in one tick leave the last value",
       {{1, change(K::Added, 1, A, 10.0f)},
        {7, change(K::Updated, 1, A, 15.0f)},
        {7, change(K::Removed, 1, A, 15.0f)}},
       {{A, {{1, 10.0f}, {7, 0.0f}}}}},
      {"other subclasses and untracked removals leave nothing",
       {{1, change(K::Added, 1, A, 10.0f, 12345)},
        {2, change(K::Removed, 9, A, 10.0f)},
        {3, change(K::Added, 3, std::nullopt, 10.0f)}},
       {{A, {}}}},
  };
  for (const Case& c : cases) {
    BarrierTimeline timeline;
    BarrierTracker tracker(timeline);
    for (const Step& step : c.steps) tracker.apply(step.change, step.tick);
    for (const auto& [handle, points] : c.expected) {
      EXPECT_EQ(timeline.points(handle), points) << c.name << " handle " << handle;
    }
  }
}

}  // namespace
}  // namespace vesk::snapshots
