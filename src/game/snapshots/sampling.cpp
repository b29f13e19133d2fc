/*
 * Decides which ticks a snapshot request samples, and collects them. The stride helpers turn
 * seconds into a tick stride and pick stride-spaced ticks from the demo's distinct ticks.
 * choose_samples merges explicit, event and stride ticks into a SampleChoice. sample_snapshots
 * either hands the choice's predicate to the segmented pass or seeks tick by tick, appending each
 * tick's frames.
 */
#include "game/snapshots/sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vesk::snapshots {

std::optional<int32_t> seconds_stride(double seconds, int32_t tick_rate) {
  // The value is narrowed first, so the finite and positive test applies to the same
  // single-precision value that is multiplied; for example, 0.5 s at 60 gives 30.
  const auto narrowed = static_cast<float>(seconds);
  if (!std::isfinite(narrowed) || !(narrowed > 0.0f)) return std::nullopt;
  const float ticks = std::round(narrowed * static_cast<float>(tick_rate));
  int32_t stride = 0;
  if (std::isnan(ticks)) {
    stride = 0;
  } else if (ticks >= 2147483648.0f) {
    stride = std::numeric_limits<int32_t>::max();
  } else if (ticks <= -2147483648.0f) {
    stride = std::numeric_limits<int32_t>::min();
  } else {
    stride = static_cast<int32_t>(ticks);
  }
  // A product that rounds to 0, such as 0.001 s at 60 (0.06), is raised to a stride of 1.
  return std::max(stride, 1);
}

std::vector<int32_t> stride_ticks(std::span<const int32_t> distinct, int32_t stride) {
  std::vector<int32_t> picked;
  if (distinct.empty()) return picked;
  // Holding the last pick in 64 bits keeps tick minus last from overflowing at extreme ticks.
  int64_t last = distinct.front();
  picked.push_back(distinct.front());
  for (const int32_t tick : distinct.subspan(1)) {
    // For example, ticks [0, 10, 25, 31, 50] with stride 20 pick 0, 25 and 50.
    if (int64_t{tick} - last >= stride) {
      picked.push_back(tick);
      last = tick;
    }
  }
  return picked;
}

Result<std::optional<SampleChoice>> choose_samples(const Parser& parser, SampleRequest request) {
  std::unordered_set<int32_t> set = std::move(request.event_ticks);
  if (request.ticks) set.insert(request.ticks->begin(), request.ticks->end());

  if (!request.start_tick && !request.end_tick && !request.stride) {
    if (set.empty()) return std::nullopt;
    // For example, three explicit ticks with no event names are seeked one by one, five ticks make
    // one pass, and a single tick is always seeked, even when it came from events.
    if (set.size() == 1 || (set.size() <= kPerTickLimit && !request.event_names)) {
      std::vector<int32_t> ticks(set.begin(), set.end());
      std::ranges::sort(ticks);
      return SampleChoice{true, std::move(ticks), {}};
    }
    // The full 32-bit bounds make only membership in the set decide.
    return SampleChoice{false,
                        {},
                        TickPredicate::Ticks{std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max(), std::move(set)}};
  }

  const int32_t start = request.start_tick.value_or(std::numeric_limits<int32_t>::min());
  const int32_t end = request.end_tick.value_or(std::numeric_limits<int32_t>::max());
  // Only a window with no stride, ticks or events takes every tick it covers.
  if (!request.stride && !request.ticks && !request.events_given) {
    return SampleChoice{false, {}, TickPredicate::Window{start, end}};
  }
  // Stride ticks are anchored at the demo's first distinct tick, not at the window start; a
  // library error from reading the ticks ends the choice.
  if (request.stride) {
    auto distinct = parser.distinct_ticks();
    if (!distinct) return std::unexpected(std::move(distinct.error()));
    const std::vector<int32_t> picked = stride_ticks(*distinct, *request.stride);
    set.insert(picked.begin(), picked.end());
  }
  return SampleChoice{false, {}, TickPredicate::Ticks{start, end, std::move(set)}};
}

std::expected<SnapshotFrames, SnapshotError> sample_snapshots(const Parser& parser,
                                                              BarrierTimelineCell& barrier_cell,
                                                              SnapshotFlags flags,
                                                              const SampleChoice& choice) {
  if (!choice.per_tick) {
    return build_snapshots_parallel(parser, barrier_cell, flags, choice.predicate);
  }
  const auto demo_error = [](Error error) {
    return std::unexpected(SnapshotError{std::move(error)});
  };
  SnapshotFrames result;
  for (const int32_t tick : choice.ticks) {
    // A barrier error ends the whole sample, even after earlier ticks succeeded.
    auto barrier = barrier_timeline(barrier_cell, parser, flags);
    if (!barrier) return demo_error(std::move(barrier.error()));
    auto state = parser.parse_to_tick(tick);
    if (!state) return demo_error(std::move(state.error()));
    // Each tick gets a fresh collector, so a missed seek still yields frames with the full schema
    // and no rows.
    SegSnap collector;
    if (state->tick == tick) {
      // Keys from this state, so classes first seen after the signon are found too.
      const SnapKeys keys = SnapKeys::resolve(*state, flags.player_ticks);
      collector.collect_tick(*state, keys, flags, *barrier);
    }
    auto frames = std::move(collector).into_frames(flags);
    if (!frames) return std::unexpected(SnapshotError{std::move(frames.error())});
    for (auto [into, from] : {std::pair{&result.player_ticks, &frames->player_ticks},
                              std::pair{&result.world_ticks, &frames->world_ticks},
                              std::pair{&result.troopers, &frames->troopers}}) {
      // The first append that fails stops the loop, and its error is returned.
      if (auto failed = append_snapshot_frame(*into, std::move(*from))) {
        return std::unexpected(std::move(*failed));
      }
    }
  }
  return result;
}

}  // namespace vesk::snapshots
