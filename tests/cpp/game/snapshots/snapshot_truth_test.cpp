// player_ticks, world_ticks and troopers of a short forge match against what the match scripted,
// cell by cell, and the same frames whatever the segment count.
#include "common/snapshot_truth.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "game/snapshots/snapshot_pass.hpp"
#include "match.hpp"

namespace vesk::snapshots {
namespace {

using vesk_test::expect_scripted;
using vesk_test::short_snapshot_match;
using vesk_test::truth_cell;

TEST(SnapshotTruth, ShortMatchFramesEqualTheScriptForEverySegmentCount) {
  ASSERT_NE(short_snapshot_match(), nullptr);
  const forge::Match& match = *short_snapshot_match();
  Parser parser(match.demo);
  const std::string cpus = std::to_string(std::max<uint64_t>(online_processors(), 1));
  for (const std::string segments : {"1", "2", "3", cpus.c_str()}) {
    setenv("VESK_TICK_SEGMENTS", segments.c_str(), 1);
    BarrierTimelineCell cell;
    auto frames = build_snapshots_parallel(parser, cell, {true, true, true}, TickPredicate::All{});
    unsetenv("VESK_TICK_SEGMENTS");
    ASSERT_TRUE(frames) << segments << ": " << frames.error().to_string();
    EXPECT_EQ(frames->player_ticks->width(), match.snapshots.player_ticks.columns().size());
    EXPECT_EQ(frames->world_ticks->width(), match.snapshots.world_ticks.columns().size());
    EXPECT_EQ(frames->troopers->width(), match.snapshots.troopers.columns().size());
    expect_scripted(*frames->player_ticks, match.snapshots.player_ticks,
                    "player_ticks on " + segments);
    expect_scripted(*frames->world_ticks, match.snapshots.world_ticks,
                    "world_ticks on " + segments);
    expect_scripted(*frames->troopers, match.snapshots.troopers, "troopers on " + segments);
  }
  EXPECT_EQ(match.snapshots.player_ticks.height(), 12 * match.snapshots.world_ticks.height());
  // Every player column but three the match keeps level (heroes stay on the ground, cameras do
  // not roll, nobody grows) takes more than one value, so no column passes by being constant on
  // both sides; ammo_fraction also has nulls.
  for (const forge::TruthColumn& column : match.snapshots.player_ticks.columns()) {
    if (column.name == "z" || column.name == "roll" || column.name == "max_health") continue;
    bool varies = false;
    for (size_t r = 1; r < column.nulls.size() && !varies; ++r) {
      varies = truth_cell(column, r) != truth_cell(column, 0);
    }
    EXPECT_TRUE(varies) << column.name;
  }
  EXPECT_GT(match.snapshots.world_ticks.height(), 0u);
  EXPECT_GT(match.snapshots.troopers.height(), 0u);
}

}  // namespace
}  // namespace vesk::snapshots
