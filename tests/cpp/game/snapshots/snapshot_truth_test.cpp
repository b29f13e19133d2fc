// player_ticks, world_ticks and troopers of a short forge match against what the match scripted,
// cell by cell, and the same frames whatever the segment count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/frame_cells.hpp"
#include "game/snapshots/snapshot_pass.hpp"
#include "match.hpp"

namespace vesk::snapshots {
namespace {

vesk_test::Cell truth_cell(const forge::TruthColumn& column, size_t row) {
  using vesk_test::CellValue;
  if (column.null_at(row)) return std::nullopt;
  const uint64_t bits = column.bits[row];
  switch (column.type) {
    case forge::TruthType::Int:
      return CellValue(static_cast<int64_t>(bits));
    case forge::TruthType::UInt:
      return CellValue(bits);
    case forge::TruthType::Float:
      return CellValue(vesk_test::FloatBits{static_cast<uint32_t>(bits)});
    case forge::TruthType::Bool:
      return CellValue(bits != 0);
    case forge::TruthType::Text:
      return CellValue(column.texts[row]);
  }
  return std::nullopt;
}

void expect_truth(const support::DataFrame& frame, const forge::TruthTable& truth,
                  const std::string& what) {
  ASSERT_EQ(frame.width(), truth.columns().size()) << what;
  ASSERT_EQ(frame.height(), truth.height()) << what;
  int reported = 0;
  for (size_t c = 0; c < frame.width(); ++c) {
    const support::Column& got = frame.columns()[c];
    const forge::TruthColumn& want = truth.columns()[c];
    ASSERT_EQ(got.name(), want.name) << what;
    for (size_t r = 0; r < frame.height() && reported < 10; ++r) {
      const vesk_test::Cell a = vesk_test::cell_at(got, r), b = truth_cell(want, r);
      if (a != b) {
        ADD_FAILURE() << what << ": " << got.name() << " row " << r << ": read "
                      << vesk_test::cell_text(a) << ", scripted " << vesk_test::cell_text(b);
        ++reported;
      }
    }
  }
}

// Null when the match could not be written.
const forge::Match* short_match() {
  static const auto match = []() -> std::unique_ptr<forge::Match> {
    forge::MatchOptions options = forge::match_options(forge::MatchSize::Short);
    options.record_changes = false;
    options.record_snapshots = true;
    auto written = forge::Match::write(options);
    if (!written) {
      ADD_FAILURE() << written.error().message;
      return nullptr;
    }
    return std::make_unique<forge::Match>(std::move(*written));
  }();
  return match.get();
}

TEST(SnapshotTruth, ShortMatchFramesEqualTheScriptForEverySegmentCount) {
  ASSERT_NE(short_match(), nullptr);
  const forge::Match& match = *short_match();
  Parser parser(match.demo);
  const std::string cpus = std::to_string(std::max<uint64_t>(online_processors(), 1));
  for (const std::string segments : {"1", "2", "3", cpus.c_str()}) {
    setenv("VESK_TICK_SEGMENTS", segments.c_str(), 1);
    BarrierTimelineCell cell;
    auto frames = build_snapshots_parallel(parser, cell, {true, true, true}, TickPredicate::All{});
    unsetenv("VESK_TICK_SEGMENTS");
    ASSERT_TRUE(frames) << segments << ": " << frames.error().to_string();
    expect_truth(*frames->player_ticks, match.snapshots.player_ticks,
                 "player_ticks on " + segments);
    expect_truth(*frames->world_ticks, match.snapshots.world_ticks, "world_ticks on " + segments);
    expect_truth(*frames->troopers, match.snapshots.troopers, "troopers on " + segments);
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
