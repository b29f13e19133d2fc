// The snapshot pass over forge matches: the same frames whatever the segment count, and a
// decoding failure inside a segment reported as the first failing segment's error.
#include "game/snapshots/snapshot_pass.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/frame_cells.hpp"
#include "match.hpp"
#include "tarvel/demo/stream.hpp"

namespace vesk::snapshots {
namespace {

// All three datasets: player_ticks, world_ticks and troopers, in that order.
constexpr SnapshotFlags kAll{true, true, true};

// Sets VESK_TICK_SEGMENTS for its lifetime and removes it in the destructor, so an assertion
// returning early still clears it.
class SegmentsVariable {
 public:
  explicit SegmentsVariable(const std::string& value) {
    setenv("VESK_TICK_SEGMENTS", value.c_str(), 1);
  }
  ~SegmentsVariable() { unsetenv("VESK_TICK_SEGMENTS"); }
};

std::unique_ptr<Parser> parser_of(std::vector<uint8_t> bytes) {
  return std::make_unique<Parser>(std::move(bytes));
}

// Runs the whole-demo pass with the given segment count and a fresh barrier cell; the variable is
// gone once run returns.
std::expected<SnapshotFrames, SnapshotError> run(const Parser& parser, const std::string& segments,
                                                 SnapshotFlags flags = kAll) {
  SegmentsVariable variable(segments);
  BarrierTimelineCell cell;
  return build_snapshots_parallel(parser, cell, flags, TickPredicate::All{});
}

// A match with ten keyframes, written once for the file.
const forge::Match& small_match(bool compress) {
  // Each variant is written on first use and kept for the program's life; 640 ticks with a
  // keyframe every 64 gives the ten keyframes the failure test relies on.
  static const auto make = [](bool c) {
    forge::MatchOptions options;
    options.ticks = 640;
    options.keyframe_interval = 64;
    options.compress = c;
    auto match = forge::Match::write(options);
    EXPECT_TRUE(match.has_value());
    return std::make_unique<forge::Match>(std::move(*match));
  };
  static const auto compressed = make(true);
  static const auto plain = make(false);
  return compress ? *compressed : *plain;
}

TEST(SnapshotPass, FramesAreTheSameForEverySegmentCount) {
  const auto parser = parser_of(small_match(true).demo);
  auto one = run(*parser, "1");
  ASSERT_TRUE(one) << one.error().to_string();
  ASSERT_GT(one->world_ticks->height(), 0u);
  ASSERT_GT(one->troopers->height(), 0u);
  const std::string cpus = std::to_string(std::max<uint64_t>(online_processors(), 1));
  // Counts from two up past the ten keyframes, so 1000 is capped to the keyframe count; each must
  // give the single-walk frames.
  for (const std::string segments : {"2", "3", "7", cpus.c_str(), "1000"}) {
    auto split = run(*parser, segments);
    ASSERT_TRUE(split) << segments << ": " << split.error().to_string();
    vesk_test::expect_frames_equal(*split->player_ticks, *one->player_ticks,
                                   "player_ticks on " + segments);
    vesk_test::expect_frames_equal(*split->world_ticks, *one->world_ticks,
                                   "world_ticks on " + segments);
    vesk_test::expect_frames_equal(*split->troopers, *one->troopers, "troopers on " + segments);
  }
}

TEST(SnapshotPass, OnlyTheRequestedDatasetsComeBack) {
  const auto parser = parser_of(small_match(true).demo);
  SegmentsVariable variable("3");
  BarrierTimelineCell cell;
  auto world = build_snapshots_parallel(*parser, cell, {false, true, false}, TickPredicate::All{});
  ASSERT_TRUE(world);
  EXPECT_FALSE(world->player_ticks);
  EXPECT_FALSE(world->troopers);
  EXPECT_TRUE(world->world_ticks);
  EXPECT_EQ(cell.builds(), 0u) << "no barrier timeline without player_ticks";

  // Window{50, 40} ends before it starts, so no tick passes, yet every frame comes back with its
  // full schema and the timeline is built for player_ticks.
  auto none = build_snapshots_parallel(*parser, cell, kAll, TickPredicate::Window{50, 40});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->world_ticks->height(), 0u);
  EXPECT_EQ(none->player_ticks->width(), 52u);
  EXPECT_EQ(cell.builds(), 1u);

  // A Ticks predicate keeps only the listed ticks within its 0..1000 bounds, and the cell reused
  // from the last call does not build again.
  auto two =
      build_snapshots_parallel(*parser, cell, kAll, TickPredicate::Ticks{0, 1000, {100, 300, 301}});
  ASSERT_TRUE(two);
  const auto ticks = two->world_ticks->column("tick")->values<int32_t>();
  EXPECT_EQ(std::vector<int32_t>(ticks.begin(), ticks.end()),
            (std::vector<int32_t>{100, 300, 301}));
  EXPECT_EQ(cell.builds(), 1u) << "the timeline is built once";
}

// The frame kind treated as a packet command when choosing which bodies to spoil.
constexpr uint32_t kDemPacket = 7;

// The file with the body of the first packet command at or after each tick spoiled (every byte
// set to the tick's byte: protobuf that cannot decode, framing untouched).
std::vector<uint8_t> spoiled(std::vector<uint8_t> bytes,
                             std::vector<std::pair<int32_t, uint8_t>> ticks) {
  // Bodies are located by pointer distance from bytes, so the commands must be read over this very
  // vector; the filling waits until the walk ends so the walk reads the file unspoiled.
  auto demo = tarvel::DemoParser::create(bytes);
  EXPECT_TRUE(demo);
  auto commands = demo->commands_from(tarvel::kDemoHeaderSize);
  EXPECT_TRUE(commands);
  std::vector<std::tuple<uint64_t, uint64_t, uint8_t>> spans;
  while (auto frame = commands->next()) {
    EXPECT_TRUE(*frame);
    const tarvel::CommandFrame& f = **frame;
    // The ticks are consumed in list order, so they must ascend; each spoils the first packet
    // frame at or past it.
    if (!ticks.empty() && f.kind == kDemPacket && f.tick >= ticks.front().first) {
      // A compressed body would not map byte for byte onto the file, so only the plain match can
      // be spoiled.
      EXPECT_FALSE(f.compressed);
      spans.emplace_back(static_cast<uint64_t>(f.body.data() - bytes.data()), f.body.size(),
                         ticks.front().second);
      ticks.erase(ticks.begin());
    }
  }
  EXPECT_TRUE(ticks.empty());
  for (auto [at, size, byte] : spans) std::fill_n(bytes.begin() + at, size, byte);
  return bytes;
}

TEST(SnapshotPass, AFailingSegmentReportsTheFirstFailureInSegmentOrder) {
  const forge::Match& match = small_match(false);
  const auto clean = parser_of(match.demo);
  auto keyframes = clean->full_packet_offsets();
  ASSERT_TRUE(keyframes);
  ASSERT_EQ(keyframes->size(), 10u);
  // Ten keyframes in three segments cut at keyframes 3 and 6; second holds each keyframe's tick,
  // so keyframe 3 plus five ticks lies in segment two and keyframe 7 plus five in segment three.
  const auto ranges = segment_ranges(*keyframes, 10, 3);
  // Inside segment 2 of 3, and inside segments 2 and 3.
  const int32_t in_second = (*keyframes)[3].second + 5;
  const int32_t in_third = (*keyframes)[7].second + 5;
  ASSERT_LT(in_second, ranges[1].end);

  const auto second = parser_of(spoiled(match.demo, {{in_second, 0xFF}}));
  const auto both = parser_of(spoiled(match.demo, {{in_second, 0xFF}, {in_third, 0x07}}));
  // The errors walks of the spoiled segments alone meet; they differ.
  const tarvel::ClassFilter filter = snapshot_class_filter(kAll, {});
  // Walks one segment with the pass's own class filter and a callback that does nothing, so only
  // decoding errors come out.
  const auto walk_alone = [&](const Parser& parser, const SegmentRange& range) {
    return parser.decode_segment(range.start, range.end, &filter,
                                 [](const tarvel::ParserState&, CitadelAdapter&) {});
  };
  auto alone = walk_alone(*second, ranges[1]);
  ASSERT_FALSE(alone);
  auto third_alone = walk_alone(*both, ranges[2]);
  ASSERT_FALSE(third_alone);
  // The two fill bytes make the two segments' errors differ, so the checks below can tell which
  // one the pass reported.
  ASSERT_NE(third_alone.error().to_string(), alone.error().to_string());

  auto failed = run(*second, "3");
  ASSERT_FALSE(failed);
  // The decoding error comes through as an Error payload.
  EXPECT_TRUE(std::holds_alternative<Error>(failed.error().payload));
  EXPECT_EQ(failed.error().to_string(), alone.error().to_string());

  // With both segments spoiled, the pass reports segment two's error, the earlier in segment
  // order.
  auto first = run(*both, "3", {false, true, true});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().to_string(), alone.error().to_string());

  // One walk on the calling thread meets the same error.
  auto serial = run(*second, "1", {false, true, false});
  ASSERT_FALSE(serial);
  EXPECT_EQ(serial.error().to_string(), alone.error().to_string());
}

}  // namespace
}  // namespace vesk::snapshots
