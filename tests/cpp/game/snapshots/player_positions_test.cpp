// Player positions of a short forge match against the player rows it scripted, by seeking (under
// five distinct ticks) and by one walk on one or several segments.
#include "game/snapshots/player_positions.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/snapshot_truth.hpp"

namespace vesk::snapshots {
namespace {

// One call of build_player_positions: the ticks asked for, the VESK_TICK_SEGMENTS value set around
// the call, and whether any row at all is expected.
struct PositionCase {
  const char* name;
  std::vector<int32_t> ticks;
  const char* segments;
  bool has_rows = true;
};

TEST(PlayerPositions, RowsEqualTheScriptedPlayerRows) {
  ASSERT_NE(vesk_test::short_snapshot_match(), nullptr);
  const forge::Match& match = *vesk_test::short_snapshot_match();
  Parser parser(match.demo);
  // Repeats count once, so the first case has four distinct ticks and seeks, while five distinct
  // ticks take the walk split into the given segment count; -5, -1 and INT32_MAX have no rows.
  const PositionCase cases[] = {
      {"four distinct ticks, repeated and unsorted: seeks", {5000, 100, 1920, 100, 1919}, "4"},
      {"five distinct ticks on one walk", {5000, 100, 1920, 1919, 7000}, "1"},
      {"five distinct ticks over three segments", {5000, 100, 1920, 1919, 7000}, "3"},
      {"ticks outside the demo give no rows", {-5, 100, 2147483647}, "4"},
      {"ticks outside the demo on a walk", {-5, 100, 200, 300, 2147483647}, "2"},
      {"no tick of the demo", {-1, 2147483647}, "2", false},
  };
  for (const PositionCase& c : cases) {
    setenv("VESK_TICK_SEGMENTS", c.segments, 1);
    auto frame = build_player_positions(parser, c.ticks);
    // The variable is removed before the assertions, because a failing ASSERT returns from the
    // test and later tests would still see it.
    unsetenv("VESK_TICK_SEGMENTS");
    ASSERT_TRUE(frame) << c.name << ": " << frame.error().to_string();
    ASSERT_EQ(frame->width(), 4u) << c.name;
    EXPECT_EQ(frame->height() > 0, c.has_rows) << c.name;
    EXPECT_EQ(frame->columns()[0].name(), "tick");
    EXPECT_EQ(frame->columns()[3].name(), "y");
    // Only scripted rows whose tick was asked for must come back; the set also collapses repeated
    // ticks.
    const std::unordered_set<int32_t> wanted(c.ticks.begin(), c.ticks.end());
    vesk_test::expect_scripted(*frame, match.snapshots.player_ticks, c.name,
                               [&](int32_t tick) { return wanted.contains(tick); });
  }
}

}  // namespace
}  // namespace vesk::snapshots
