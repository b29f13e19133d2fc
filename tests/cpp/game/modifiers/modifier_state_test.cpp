/*
 * Tests how ModifierState turns decoded deltas into Added, Updated and Removed reports, how
 * expired_at judges an entry's end time, and how EffectiveModifierState rebuilds its live and
 * effective sets. Every entry goes through EntryBuilder's wire bytes and a decode, so each case
 * exercises the encoding too. The table-driven tests run each case on a fresh state.
 */
#include "game/modifiers/modifier_state.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using testing::entry;
using testing::EntryBuilder;
using Kind = ModifierChangeKind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Decodes in list order and keeps duplicates as separate elements, so the rebuild test can pass
// serial 1 twice.
std::vector<CModifierTableEntry> entries(std::initializer_list<EntryBuilder> builders) {
  std::vector<CModifierTableEntry> out;
  for (const auto& b : builders) out.push_back(b.build());
  return out;
}

TEST(ModifierDelta, WhatCountsAsAChange) {
  struct Case {
    std::string name;
    std::vector<EntryBuilder> before;
    EntryBuilder delta;
    std::optional<Kind> expected;
  };
  // The rows pin the comparison rules: a delta without a serial is ignored, entry_type 2 removes
  // only a live serial, a field absent from the delta is no difference, floats compare with ==, so
  // a resent NaN is an update while 0.0 equals -0.0, and a vector counts as one value, so dropping
  // components is a change.
  const std::vector<Case> cases = {
      {"no serial", {entry().serial(7)}, entry().stack(3), std::nullopt},
      {"removal of a serial that is not live", {}, entry().serial(7).type(2), std::nullopt},
      {"removal of a live serial", {entry().serial(7)}, entry().serial(7).type(2), Kind::Removed},
      {"new serial", {}, entry().serial(7).stack(1), Kind::Added},
      {"resend of equal values",
       {entry().serial(7).stack(1).float1(2.5f)},
       entry().serial(7).stack(1),
       std::nullopt},
      {"a different value",
       {entry().serial(7).stack(1)},
       entry().serial(7).stack(2),
       Kind::Updated},
      {"a field the stored entry lacked",
       {entry().serial(7).stack(1)},
       entry().serial(7).float1(1.0f),
       Kind::Updated},
      {"a NaN resent",
       {entry().serial(7).float1(kNaN)},
       entry().serial(7).float1(kNaN),
       Kind::Updated},
      {"0.0 over -0.0",
       {entry().serial(7).float1(-0.0f)},
       entry().serial(7).float1(0.0f),
       std::nullopt},
      {"equal string",
       {entry().serial(7).string1("a")},
       entry().serial(7).string1("a"),
       std::nullopt},
      {"other string",
       {entry().serial(7).string1("a")},
       entry().serial(7).string1("b"),
       Kind::Updated},
      {"equal vector",
       {entry().serial(7).vec1(1.0f, 2.0f)},
       entry().serial(7).vec1(1.0f, 2.0f),
       std::nullopt},
      {"vector with fewer components",
       {entry().serial(7).vec1(1.0f, 2.0f, 3.0f, 4.0f)},
       entry().serial(7).vec1(1.0f),
       Kind::Updated},
      {"entry_type other than 2", {entry().serial(7)}, entry().serial(7).type(1), Kind::Updated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModifierState state;
    for (const auto& b : c.before) state.apply_delta(b.build());
    const auto change = state.apply_delta(c.delta.build());
    // Presence is checked first, so *c.expected is only read when both sides hold a report.
    ASSERT_EQ(change.has_value(), c.expected.has_value());
    if (change) {
      EXPECT_EQ(change->kind, *c.expected);
      EXPECT_EQ(change->serial, 7u);
    }
  }
}

TEST(ModifierDelta, UpdatesCarryTheMergedEntry) {
  ModifierState state;
  state.apply_delta(entry().serial(7).stack(1).vec1(1.0f, 2.0f, 3.0f, 4.0f).build());

  auto change = state.apply_delta(entry().serial(7).float1(0.5f).vec1(9.0f).build());
  ASSERT_TRUE(change);
  EXPECT_EQ(change->kind, Kind::Updated);
  // The stored fields the partial update lacks are kept; the vector is replaced whole.
  EXPECT_EQ(change->entry.stack_count(), 1);
  EXPECT_EQ(change->entry.float1(), 0.5f);
  const auto vec = change->entry.vec1();
  ASSERT_TRUE(vec);
  EXPECT_EQ(vec->x, 9.0f);
  EXPECT_FALSE(vec->y || vec->z || vec->w);
  EXPECT_TRUE(state.entries().at(7) == change->entry);

  // A removal carries the stored entry as it was.
  change = state.apply_delta(entry().serial(7).type(2).build());
  ASSERT_TRUE(change);
  EXPECT_EQ(change->kind, Kind::Removed);
  EXPECT_EQ(change->entry.stack_count(), 1);
  EXPECT_EQ(change->entry.float1(), 0.5f);
  EXPECT_TRUE(state.entries().empty());
}

TEST(ModifierDelta, EqualButDifferentBitsAreStoredWithoutReport) {
  ModifierState state;
  state.apply_delta(entry().serial(7).float1(0.0f).build());
  // -0.0 == 0.0, so nothing is reported, yet the next check finds the sign bit stored: the delta
  // is merged even when no change is reported.
  EXPECT_FALSE(state.apply_delta(entry().serial(7).float1(-0.0f).build()));
  EXPECT_TRUE(std::signbit(*state.entries().at(7).float1()));
}

TEST(ModifierDelta, NaNResendReportsEveryTime) {
  ModifierState state;
  state.apply_delta(entry().serial(7).float1(kNaN).build());
  // NaN never compares equal, so each resend reports again instead of settling after the first
  // update.
  for (int i = 0; i < 2; ++i) {
    const auto change = state.apply_delta(entry().serial(7).float1(kNaN).build());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->kind, Kind::Updated);
  }
}

TEST(ModifierExpiry, RuleTable) {
  struct Case {
    std::optional<float> applied;
    std::optional<float> duration;
    std::optional<float> t;
    bool expired;
  };
  // The rows show expiry at t >= applied + duration, and no expiry when duration is 0, negative,
  // NaN or infinite, when applied is absent or NaN, or when t is absent, infinite or NaN.
  const std::vector<Case> cases = {
      {10.0f, 5.0f, 14.9f, false},
      {10.0f, 5.0f, 15.0f, true},  // the boundary belongs to the expiry
      {10.0f, 5.0f, 100.0f, true},
      {10.0f, 5.0f, std::nullopt, false},
      {10.0f, 0.0f, 1e9f, false},
      {10.0f, -1.0f, 1e9f, false},
      {10.0f, kNaN, 1e9f, false},
      {10.0f, kInf, 1e9f, false},
      {std::nullopt, 5.0f, 1e9f, false},
      {kNaN, 5.0f, 1e9f, false},
      {10.0f, 5.0f, kInf, false},
      {10.0f, 5.0f, kNaN, false},
      // The sum is taken in single precision: 2^24 + 1 rounds to 2^24.
      {16777216.0f, 1.0f, 16777216.0f, true},
  };
  for (const auto& c : cases) {
    EntryBuilder b = entry().serial(1);
    if (c.applied) b.applied(*c.applied);
    if (c.duration) b.duration(*c.duration);
    const auto e = b.build();
    // Absent values print as -99, to tell the rows apart in a failure message.
    EXPECT_EQ(expired_at(e, c.t), c.expired)
        << (c.applied ? *c.applied : -99) << " + " << (c.duration ? *c.duration : -99) << " at "
        << (c.t ? *c.t : -99);
  }
}

TEST(EffectiveModifiers, RebuildReplacesBothSets) {
  EffectiveModifierState state;
  // Serial 99 exists only before the rebuild, so the live count of 3 shows the rebuild discards
  // it.
  state.update_entries(entries({entry().serial(99)}), 0.0f);
  // The entry without a serial is dropped and serial 1 comes twice, leaving live serials 1, 2 and
  // 3; at t = 5 serial 3 has expired (1 + 1 = 2), serial 2 has aura false, so only serial 1 is
  // effective, carrying the second copy's stack of 5.
  state.rebuild_entries(entries({entry().serial(1), entry().serial(2).aura(false),
                                 entry().serial(3).applied(1.0f).duration(1.0f),
                                 entry().serial(1).stack(5), entry().stack(1)}),
                        5.0f);
  EXPECT_EQ(state.live().entries().size(), 3u);
  ASSERT_EQ(state.effective().size(), 1u);
  EXPECT_EQ(state.effective().at(1).stack_count(), 5);
  // Nothing is reported for what the rebuild already holds.
  EXPECT_TRUE(state.update_entries({}, 5.0f).empty());
}

}  // namespace
}  // namespace vesk
