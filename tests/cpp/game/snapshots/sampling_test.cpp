// Sampled snapshot rows of a short forge match against the rows it scripted, for each kind of
// selector and their mixes, by seeking and by the segmented pass; and the stride arithmetic.
#include "game/snapshots/sampling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/frame_text.hpp"
#include "common/snapshot_truth.hpp"

namespace vesk::snapshots {
namespace {

// The largest int32, used both as a tick that has no rows and as the value a stride saturates to.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(Sampling, SecondsStride) {
  struct Case {
    const char* name;
    double seconds;
    int32_t rate;
    std::optional<int32_t> stride;
  };
  // The stride is seconds times rate, rounded half away from zero: 0.5 * 64 = 32, and 1/128 * 64 =
  // 0.5 rounds up to 1. Rate 0 still gives 1, and huge products clamp to kMax. Zero, negative, NaN
  // and infinite seconds give no stride, as do values that turn zero or infinite once narrowed.
  const Case cases[] = {
      {"half a second at 64", 0.5, 64, 32},
      {"1/128 s rounds half away from zero", 1.0 / 128, 64, 1},
      {"tick rate 0 gives 1", 1.0, 0, 1},
      {"saturates", 1e30, 64, kMax},
      {"zero", 0.0, 64, std::nullopt},
      {"negative zero", -0.0, 64, std::nullopt},
      {"negative", -1.0, 64, std::nullopt},
      {"nan", std::nan(""), 64, std::nullopt},
      {"infinity", INFINITY, 64, std::nullopt},
      {"zero once narrowed", 1e-50, 64, std::nullopt},
      {"infinite once narrowed", 1e300, 64, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(seconds_stride(c.seconds, c.rate), c.stride) << c.name;
}

TEST(Sampling, StrideRestartsAfterGaps) {
  // The next kept tick is the first at least one stride past the last kept one: with 10, 3 is
  // kept, 4, 10 and 11 are below 13 and skipped, 30 is kept, 31 and 32 are skipped, and 45 is 15
  // past 30 so it is kept.
  const std::vector<int32_t> distinct{3, 4, 10, 11, 30, 31, 32, 45};
  EXPECT_EQ(stride_ticks(distinct, 10), (std::vector<int32_t>{3, 30, 45}));
  EXPECT_EQ(stride_ticks(distinct, 1), distinct);
  EXPECT_TRUE(stride_ticks({}, 5).empty());
}

// One request, whether it must resolve to seeking single ticks (per_tick) rather than one
// predicate walk, and the filter on scripted rows.
struct SampleCase {
  const char* name;
  SampleRequest request;
  bool per_tick;
  // Whether the scripted rows of a tick belong to the result.
  std::function<bool(int32_t)> keep;
};

// Wraps a tick list in the optional that SampleRequest's ticks field holds, so the cases can pass
// a braced list inside designated initialisers.
std::optional<std::vector<int32_t>> ticks_of(std::vector<int32_t> ticks) {
  return ticks;
}

TEST(Sampling, RowsEqualTheScriptedRows) {
  ASSERT_NE(vesk_test::short_snapshot_match(), nullptr);
  const forge::Match& match = *vesk_test::short_snapshot_match();
  Parser parser(match.demo);
  // The match writes every tick from its first one on, so strides count from there.
  const forge::TruthColumn& world_ticks =
      *vesk_test::truth_column(match.snapshots.world_ticks, "tick");
  const auto first = static_cast<int32_t>(world_ticks.bits.front());
  const auto last = static_cast<int32_t>(world_ticks.bits.back());
  // The world ticks must be contiguous, so every tick from first to last has scripted rows and
  // strides can be counted from first.
  ASSERT_EQ(world_ticks.bits.size(), static_cast<size_t>(last - first + 1));
  const auto in = [](std::vector<int32_t> ticks) {
    return [ticks](int32_t t) { return std::find(ticks.begin(), ticks.end(), t) != ticks.end(); };
  };
  // A stride keeps ticks whose distance from the match's first tick is a multiple of it, so t =
  // first + 128 is kept for 64.
  const auto on_stride = [first](int32_t stride) {
    return [first, stride](int32_t t) { return (t - first) % stride == 0; };
  };
  std::vector<SampleCase> cases;
  const auto add = [&](const char* name, SampleRequest request, bool per_tick,
                       std::function<bool(int32_t)> keep) {
    cases.push_back(SampleCase{name, std::move(request), per_tick, std::move(keep)});
  };
  // In these cases per_tick is true for up to four distinct ticks (kMax counts although it has no
  // rows) and for events giving one tick; five ticks, ticks mixed with events, strides and windows
  // give false.
  add("one tick", {.ticks = ticks_of({100})}, true, in({100}));
  add("a repeated tick", {.ticks = ticks_of({150, 150})}, true, in({150}));
  add("four ticks, one absent", {.ticks = ticks_of({5000, 100, 1920, kMax})}, true,
      in({100, 1920, 5000}));
  add("five ticks", {.ticks = ticks_of({5000, 100, 1920, 1919, -3})}, false,
      in({100, 1919, 1920, 5000}));
  // Event ticks are used only when events_given and event_names are both set; 200 is both a tick
  // and an event and still yields one set of rows.
  add("two ticks and events",
      {.ticks = ticks_of({100, 200}),
       .event_ticks = {200, 3001},
       .events_given = true,
       .event_names = true},
      false, in({100, 200, 3001}));
  add("events giving one tick", {.event_ticks = {3001}, .events_given = true, .event_names = true},
      true, in({3001}));
  add("every 64", {.stride = 64}, false, on_stride(64));
  add("every 64 from 1000", {.stride = 64, .start_tick = 1000}, false,
      [&](int32_t t) { return t >= 1000 && on_stride(64)(t); });
  add("a window alone", {.start_tick = 100, .end_tick = 200}, false,
      [](int32_t t) { return t >= 100 && t <= 200; });
  add("an end alone", {.end_tick = 200}, false, [](int32_t t) { return t <= 200; });
  // A start after the end leaves no tick.
  add("an empty window", {.start_tick = 300, .end_tick = 200}, false,
      [](int32_t) { return false; });
  add("ticks outside the window",
      {.ticks = ticks_of({50, 150, 250, 7000}), .start_tick = 100, .end_tick = 200}, false,
      in({150}));
  // events_given without event_names, or an empty tick list, is a selector that picks nothing, so
  // the window keeps nothing rather than every tick in it.
  add("no event names in a window", {.events_given = true, .start_tick = 100}, false,
      [](int32_t) { return false; });
  add("no ticks in a window", {.ticks = ticks_of({}), .start_tick = 100}, false,
      [](int32_t) { return false; });
  add("no event ticks in a window",
      {.events_given = true, .event_names = true, .start_tick = 100, .end_tick = 200}, false,
      [](int32_t) { return false; });
  // In the window 1000..6000, 5 and 9000 drop out, 1500 and 2222 stay, and stride ticks still
  // count from the match's first tick, not from the window's start.
  add("ticks, events and a stride in a window",
      {.ticks = ticks_of({5, 1500}),
       .stride = 640,
       .event_ticks = {2222, 9000},
       .events_given = true,
       .event_names = true,
       .start_tick = 1000,
       .end_tick = 6000},
      false, [&](int32_t t) {
        return t >= 1000 && t <= 6000 && (t == 1500 || t == 2222 || on_stride(640)(t));
      });

  // Three segments for every case, so the walking cases also cross segment boundaries.
  setenv("VESK_TICK_SEGMENTS", "3", 1);
  for (const SampleCase& c : cases) {
    auto choice = choose_samples(parser, c.request);
    ASSERT_TRUE(choice) << c.name << ": " << choice.error().to_string();
    // choose_samples gives an expected of an optional: the outer holds errors, the inner is empty
    // when no selector chose anything.
    ASSERT_TRUE(*choice) << c.name;
    EXPECT_EQ((*choice)->per_tick, c.per_tick) << c.name;
    BarrierTimelineCell cell;
    // The flags ask for player_ticks, world_ticks and troopers, in that order; each case gets a
    // fresh barrier cell.
    auto frames = sample_snapshots(parser, cell, {true, true, true}, **choice);
    ASSERT_TRUE(frames) << c.name << ": " << frames.error().to_string();
    vesk_test::expect_scripted(*frames->player_ticks, match.snapshots.player_ticks, c.name, c.keep);
    vesk_test::expect_scripted(*frames->world_ticks, match.snapshots.world_ticks, c.name, c.keep);
    vesk_test::expect_scripted(*frames->troopers, match.snapshots.troopers, c.name, c.keep);
    // player_ticks keeps its 52 columns whatever ticks were chosen.
    EXPECT_EQ(frames->player_ticks->width(), 52u) << c.name;
  }
  unsetenv("VESK_TICK_SEGMENTS");
}

TEST(Sampling, PerTickAndSegmentedGiveTheSameFrames) {
  ASSERT_NE(vesk_test::short_snapshot_match(), nullptr);
  Parser parser(vesk_test::short_snapshot_match()->demo);
  const std::vector<int32_t> list{-4, 100, 1919, 1920, 4000, kMax};
  // The same ticks given two ways: as a per-tick list, which seeks, and as a Ticks predicate
  // bounded by the whole int32 range, which walks; the rows must match.
  const SampleChoice ticks{true, list, {}};
  const SampleChoice set{
      false,
      {},
      TickPredicate::Ticks{std::numeric_limits<int32_t>::min(), kMax, {list.begin(), list.end()}}};
  BarrierTimelineCell cell;
  // One set with player_ticks alone and one with the other two datasets, sharing one cell across
  // both runs of each.
  for (const SnapshotFlags flags :
       {SnapshotFlags{true, false, false}, SnapshotFlags{false, true, true}}) {
    auto seeked = sample_snapshots(parser, cell, flags, ticks);
    auto walked = sample_snapshots(parser, cell, flags, set);
    ASSERT_TRUE(seeked && walked);
    for (auto [a, b] : {std::pair{&seeked->player_ticks, &walked->player_ticks},
                        std::pair{&seeked->world_ticks, &walked->world_ticks},
                        std::pair{&seeked->troopers, &walked->troopers}}) {
      // A dataset not asked for is absent on both sides; one asked for must have rows, so two
      // equal empty frames cannot pass.
      ASSERT_EQ(a->has_value(), b->has_value());
      if (*a) {
        EXPECT_GT((*a)->height(), 0u);
        EXPECT_EQ(vesk_test::frame_rows(**a), vesk_test::frame_rows(**b));
      }
    }
  }
}

TEST(Sampling, NoSelectorChoosesNothing) {
  ASSERT_NE(vesk_test::short_snapshot_match(), nullptr);
  Parser parser(vesk_test::short_snapshot_match()->demo);
  // None of these selects a tick: no selector, an empty tick list, event names with no event
  // ticks, and events_given alone; each resolves without error to an empty choice.
  for (const SampleRequest& request : {SampleRequest{}, SampleRequest{.ticks = ticks_of({})},
                                       SampleRequest{.events_given = true, .event_names = true},
                                       SampleRequest{.events_given = true}}) {
    auto choice = choose_samples(parser, request);
    ASSERT_TRUE(choice);
    EXPECT_FALSE(*choice);
  }
}

}  // namespace
}  // namespace vesk::snapshots
