#include "game/snapshots/snapshot_pass.hpp"

#include <array>
#include <climits>
#include <span>
#include <utility>
#include <vector>

namespace vesk::snapshots {

namespace {

constexpr const char* kBarrierPoisoned = "barrier timeline cell poisoned";

using SegmentResult = std::expected<SnapshotFrames, SnapshotError>;

SnapshotError combine_failure(const support::FrameError& error) {
  return SnapshotError{FrameFailure{"Failed to combine snapshot frames: " + error.message}};
}

// How many of the demo's ticks `range` visits and `selection` takes.
size_t selected_ticks(const Parser& parser, const SegmentRange& range,
                      const TickPredicate& selection) {
  auto prepared = parser.prepared();
  if (!prepared) return 0;
  const tarvel::DemoIndex& index = (*prepared)->index();
  int32_t first = INT32_MIN;
  if (range.start) {
    for (const tarvel::CommandPosition& keyframe : index.full_packets) {
      if (keyframe.offset == *range.start + tarvel::kDemoHeaderSize) first = keyframe.tick;
    }
  }
  size_t count = 0;
  for (int32_t tick : index.ticks) {
    if (tick >= first && (range.end == kNoEndTick || tick < range.end) && selection.selects(tick)) {
      ++count;
    }
  }
  return count;
}

// One walk over `range` with its own session, collecting at the selected ticks.
SegmentResult walk_segment(const Parser& parser, const SegmentRange& range,
                           const tarvel::ClassFilter& filter, const SnapKeys& keys,
                           SnapshotFlags flags, const TickPredicate& selection,
                           const BarrierTimeline* barrier) {
  SegSnap collector;
  collector.expect_ticks(selected_ticks(parser, range, selection));
  auto walked = parser.decode_segment(range.start, range.end, &filter,
                                      [&](const tarvel::ParserState& state, CitadelAdapter&) {
                                        if (selection.selects(state.tick))
                                          collector.collect_tick(state, keys, flags, barrier);
                                      });
  if (!walked) return std::unexpected(SnapshotError{std::move(walked.error())});
  auto frames = std::move(collector).into_frames(flags);
  if (!frames) return std::unexpected(SnapshotError{std::move(frames.error())});
  return std::move(*frames);
}

}  // namespace

std::string SnapshotError::to_string() const {
  if (const auto* error = std::get_if<Error>(&payload)) return error->to_string();
  if (const auto* frame = std::get_if<FrameFailure>(&payload)) return frame->message;
  return std::get<WorkerFailure>(payload).message;
}

Result<const BarrierTimeline*> barrier_timeline(BarrierTimelineCell& cell, const Parser& parser,
                                                SnapshotFlags requested) {
  if (!requested.player_ticks) return nullptr;
  return cell.get_or_build([&] { return BarrierTimeline::build(parser); }, kBarrierPoisoned);
}

tarvel::ClassFilter snapshot_class_filter(SnapshotFlags flags, const AmmoKeys& ammo) {
  tarvel::ClassFilter filter;
  if (flags.player_ticks) {
    filter.emplace(kPawnClass);
    filter.emplace(kControllerClass);
  }
  if (flags.world_ticks) filter.emplace(kGameRulesClass);
  if (flags.troopers) {
    filter.emplace(kTrooperClass);
    filter.emplace(kTrooperBossClass);
  }
  for (const auto& [name, keys] : ammo.classes) filter.emplace(name);
  return filter;
}

std::expected<SnapshotFrames, SnapshotError> build_snapshots_parallel(
    const Parser& parser, BarrierTimelineCell& barrier_cell, SnapshotFlags flags,
    const TickPredicate& selection) {
  const auto demo_error = [](Error error) {
    return std::unexpected(SnapshotError{std::move(error)});
  };
  auto barrier = barrier_timeline(barrier_cell, parser, flags);
  if (!barrier) return demo_error(std::move(barrier.error()));
  auto prepared = parser.prepared();
  if (!prepared) return demo_error(std::move(prepared.error()));
  // Keys come from the signon state, once; the workers only read them.
  const SnapKeys keys = SnapKeys::resolve((*prepared)->state(), flags.player_ticks);
  const tarvel::ClassFilter filter = snapshot_class_filter(flags, keys.ammo);
  auto keyframes = parser.full_packet_offsets();
  if (!keyframes) return demo_error(std::move(keyframes.error()));

  const uint64_t count = keyframes->size();
  const uint64_t n = segment_count(count);
  const auto walk = [&](const SegmentRange& range) {
    return walk_segment(parser, range, filter, keys, flags, selection, *barrier);
  };
  if (n < 2) return walk(SegmentRange{});

  const std::vector<SegmentRange> ranges = segment_ranges(*keyframes, count, n);
  std::vector<WorkerResult<SegmentResult>> results =
      run_segment_workers<SegmentResult>(ranges, walk, kSnapshotWorkerFailure);

  // Stacked once per dataset rather than segment by segment, so each row is copied once; the
  // segments' columns are released as they are stacked.
  std::array<std::vector<support::DataFrame>, 3> parts;
  for (WorkerResult<SegmentResult>& result : results) {
    if (!result) return std::unexpected(SnapshotError{std::move(result.error())});
    if (!*result) return std::unexpected(std::move(result->error()));
    SnapshotFrames& frames = **result;
    for (auto [into, from] :
         {std::pair{&parts[0], &frames.player_ticks}, std::pair{&parts[1], &frames.world_ticks},
          std::pair{&parts[2], &frames.troopers}}) {
      if (*from) into->push_back(std::move(**from));
    }
  }
  SnapshotFrames merged;
  for (auto [from, into] :
       {std::pair{&parts[0], &merged.player_ticks}, std::pair{&parts[1], &merged.world_ticks},
        std::pair{&parts[2], &merged.troopers}}) {
    if (from->empty()) continue;
    if (from->size() == 1) {
      *into = std::move(from->front());
      continue;
    }
    auto stacked = support::concat_frames(std::move(*from));
    if (!stacked) return std::unexpected(combine_failure(stacked.error()));
    *into = std::move(*stacked);
  }
  return merged;
}

std::optional<SnapshotError> append_snapshot_frame(std::optional<support::DataFrame>& accumulated,
                                                   std::optional<support::DataFrame> next) {
  if (!next) return std::nullopt;
  if (!accumulated) {
    accumulated = std::move(next);
    return std::nullopt;
  }
  const std::array<support::DataFrame, 2> parts{std::move(*accumulated), std::move(*next)};
  auto stacked = support::concat_frames(parts);
  if (!stacked) {
    accumulated = parts[0];
    return combine_failure(stacked.error());
  }
  accumulated = std::move(*stacked);
  return std::nullopt;
}

}  // namespace vesk::snapshots
