// Tick sampling: which ticks a `_snapshots` request collects, and the rows of player_ticks,
// world_ticks and troopers at those ticks.
//
// SampleRequest holds the selectors after argument checks: explicit ticks (given or not; an
// empty list counts as given), a stride in ticks, event ticks (given or not) and an inclusive
// window. choose_samples turns it into either a per-tick list (sorted, distinct) or a tick
// predicate for one segmented pass:
//   - no window and no stride: no tick at all is "no selector"; one tick, or at most
//     kPerTickLimit ticks that all came from `ticks` (no event names, or an empty list of
//     them), are seeked one by one; anything else is one pass over the set;
//   - with a window or a stride: a window alone (neither ticks nor events given) takes every
//     tick in it; otherwise the set, widened by the stride ticks (anchored at the demo's first
//     tick), limited to the window. A selector that yields no tick therefore selects nothing,
//     even inside a window.
//
// sample_snapshots runs the choice: the segmented pass of snapshot_pass.hpp, or for each tick a
// seek (Parser::parse_to_tick) that collects the tick only when the seek lands on it exactly.
// Frames come in ascending tick order with their full schema, for the requested datasets only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "game/demo/parser.hpp"
#include "game/snapshots/snapshot_pass.hpp"
#include "game/snapshots/tick_predicate.hpp"

namespace vesk::snapshots {

inline constexpr size_t kPerTickLimit = 4;

// The stride of `seconds` at `tick_rate` in single precision (seconds × rate, rounded half away
// from zero, saturated to 32 bits, at least 1); none unless `seconds` is, as a 32-bit float,
// finite and above zero.
std::optional<int32_t> seconds_stride(double seconds, int32_t tick_rate);

// The ticks a stride picks from the demo's distinct ticks: the first, then each one at least
// `stride` after the one picked last.
std::vector<int32_t> stride_ticks(std::span<const int32_t> distinct, int32_t stride);

struct SampleRequest {
  std::optional<std::vector<int32_t>> ticks = std::nullopt;
  std::optional<int32_t> stride = std::nullopt;
  // The event ticks, whether `events` was given at all, and whether it named any dataset.
  std::unordered_set<int32_t> event_ticks = {};
  bool events_given = false;
  bool event_names = false;
  std::optional<int32_t> start_tick = std::nullopt;
  std::optional<int32_t> end_tick = std::nullopt;
};

// Seeks to each of `ticks` when `per_tick`, else one segmented pass with `predicate`.
struct SampleChoice {
  bool per_tick = false;
  std::vector<int32_t> ticks;
  TickPredicate predicate;
};

// The "no selector" case is an empty result; a library error comes from the distinct ticks.
Result<std::optional<SampleChoice>> choose_samples(const Parser& parser, SampleRequest request);

std::expected<SnapshotFrames, SnapshotError> sample_snapshots(const Parser& parser,
                                                              BarrierTimelineCell& barrier_cell,
                                                              SnapshotFlags flags,
                                                              const SampleChoice& choice);

}  // namespace vesk::snapshots
