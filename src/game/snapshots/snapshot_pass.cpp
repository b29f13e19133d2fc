/*
 * Builds the player, world and trooper frames of one demo in one pass: it fetches the barrier
 * timeline, resolves the field keys once, narrows decoding to the needed classes, then walks the
 * demo once or as keyframe segments on worker threads. Each walk feeds a collector that turns its
 * selected ticks into frames; the segments' frames are then stacked column by column, in segment
 * order, on a pool of threads. Demo, frame-building and worker failures all end up as
 * SnapshotError, and append_snapshot_frame stacks frames built by separate calls.
 */
#include "game/snapshots/snapshot_pass.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <utility>
#include <vector>

#include "support/free_memory.hpp"
#include "support/stable_sort.hpp"

namespace vesk::snapshots {

namespace {

constexpr const char* kBarrierPoisoned = "barrier timeline cell poisoned";

using SegmentResult = std::expected<SnapshotFrames, SnapshotError>;

// Every stacking failure, here or in append_snapshot_frame, carries this prefix and lands in the
// FrameFailure alternative.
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
  // range.start is a command-stream offset while the index stores file offsets, hence the header
  // size added. The loop does not stop at a match, so the last matching keyframe sets the tick;
  // with no match or no start, counting begins at INT32_MIN, that is from the first tick.
  if (range.start) {
    for (const tarvel::CommandPosition& keyframe : index.full_packets) {
      if (keyframe.offset == *range.start + tarvel::kDemoHeaderSize) first = keyframe.tick;
    }
  }
  size_t count = 0;
  for (int32_t tick : index.ticks) {
    // Example: start tick 1200, end 2400 and a selection taking every tick count the indexed ticks
    // 1200..2399; kNoEndTick lifts the upper bound.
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
  // The first segment's lists are the ones the others are stacked onto (ColumnStack), so they
  // are sized for the whole demo: room that is never written costs address space, not memory.
  collector.expect_ticks(selected_ticks(parser, range.start ? range : SegmentRange{}, selection));
  // Only ticks the selection takes reach the collector; keys, flags and barrier are shared
  // read-only with the other segments.
  auto walked = parser.decode_segment(range.start, range.end, &filter,
                                      [&](const tarvel::ParserState& state, CitadelAdapter&) {
                                        if (selection.selects(state.tick))
                                          collector.collect_tick(state, keys, flags, barrier);
                                      });
  // A decode failure becomes the Error alternative; frames are built only after the whole segment
  // was walked.
  if (!walked) return std::unexpected(SnapshotError{std::move(walked.error())});
  auto frames = std::move(collector).into_frames(flags);
  if (!frames) return std::unexpected(SnapshotError{std::move(frames.error())});
  return std::move(*frames);
}

// The segments' frames of each dataset stacked in segment order. Stacking copies every row into
// new memory once, which one thread alone would pay for about as long as a segment's walk, so
// the pieces of work (a column, or a string column's offsets and its bytes) are spread over
// `threads` threads, the largest first. Each part is released as soon as it is copied and the
// freed pages are handed back after every piece, so the rows are held about once.
std::expected<SnapshotFrames, SnapshotError> stack_segments(std::vector<SnapshotFrames> segments,
                                                            uint64_t threads) {
  using Slot = std::optional<support::DataFrame> SnapshotFrames::*;
  // A slot's index here is the dataset number kept in Stack and used for the columns array at the
  // end.
  static constexpr std::array<Slot, 3> kSlots{
      &SnapshotFrames::player_ticks, &SnapshotFrames::world_ticks, &SnapshotFrames::troopers};
  struct Stack {
    size_t dataset = 0;
    support::ColumnStack column;
  };
  SnapshotFrames merged;
  std::vector<Stack> stacks;
  for (size_t d = 0; d < kSlots.size(); ++d) {
    std::vector<std::vector<support::Column>> frames;
    for (SnapshotFrames& segment : segments) {
      // Each frame is moved out and reset at once; segments lacking this dataset are skipped.
      if (std::optional<support::DataFrame>& frame = segment.*kSlots[d]) {
        frames.push_back(std::move(*frame).take_columns());
        frame.reset();
      }
    }
    if (frames.empty()) continue;
    const std::vector<support::Column>& first = frames.front();
    // Only the column count and the names, in order, are compared against the first segment.
    for (const std::vector<support::Column>& frame : frames) {
      bool same = frame.size() == first.size();
      for (size_t c = 0; same && c < first.size(); ++c) same = frame[c].name() == first[c].name();
      if (!same) {
        return std::unexpected(
            combine_failure(support::FrameError{"cannot concat frames with different columns"}));
      }
    }
    // A dataset with no columns still has a frame.
    if (first.empty()) merged.*kSlots[d] = support::DataFrame{};
    // Column c of every segment, in segment order, forms one ColumnStack, so stacked rows stay in
    // tick order.
    for (size_t c = 0; c < first.size(); ++c) {
      std::vector<support::Column> parts;
      parts.reserve(frames.size());
      for (std::vector<support::Column>& frame : frames) parts.push_back(std::move(frame[c]));
      auto column = support::ColumnStack::of(std::move(parts));
      if (!column) return std::unexpected(combine_failure({std::move(column.error().message)}));
      stacks.push_back({d, std::move(*column)});
    }
  }
  segments.clear();

  // Pieces point into stacks, which is not resized after this, so the pointers stay valid while
  // the tasks run.
  struct Piece {
    support::ColumnStack* column;
    size_t piece;
    size_t bytes;
  };
  std::vector<Piece> pieces;
  for (Stack& stack : stacks) {
    for (size_t p = 0; p < stack.column.pieces(); ++p) {
      pieces.push_back({&stack.column, p, stack.column.piece_bytes(p)});
    }
  }
  // Largest first so long copies start early and small ones fill in behind; the stable sort keeps
  // equal sizes in dataset and column order.
  support::stable_sort(pieces, [](const Piece& a, const Piece& b) { return a.bytes > b.bytes; });
  // An exception from a piece is rethrown here by run_tasks once every thread has ended.
  run_tasks(pieces.size(), threads, [&](size_t i) {
    pieces[i].column->run(pieces[i].piece);
    support::give_back_free_memory();
  });

  std::array<std::vector<support::Column>, 3> columns;
  // stacks is ordered by dataset, then column, so each dataset's columns come back in their
  // original order.
  for (Stack& stack : stacks) columns[stack.dataset].push_back(std::move(stack.column).finish());
  for (size_t d = 0; d < kSlots.size(); ++d) {
    // A dataset with no stacked columns keeps what the first loop left: absent, or the empty frame
    // of a column-less dataset.
    if (columns[d].empty()) continue;
    auto frame = support::df_from_columns(std::move(columns[d]));
    if (!frame) return std::unexpected(combine_failure(frame.error()));
    merged.*kSlots[d] = std::move(*frame);
  }
  return merged;
}

}  // namespace

std::string SnapshotError::to_string() const {
  if (const auto* error = std::get_if<Error>(&payload)) return error->to_string();
  if (const auto* frame = std::get_if<FrameFailure>(&payload)) return frame->message;
  return std::get<WorkerFailure>(payload).message;
}

Result<const BarrierTimeline*> barrier_timeline(BarrierTimelineCell& cell, const Parser& parser,
                                                SnapshotFlags requested) {
  // Without player_ticks no timeline is built and every walk gets a null pointer.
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
  // The lambda captures locals by reference; every worker is joined before this function returns,
  // so they outlive the threads.
  const auto walk = [&](const SegmentRange& range) {
    return walk_segment(parser, range, filter, keys, flags, selection, *barrier);
  };
  // Fewer than two segments, e.g. a demo with zero or one keyframe, means one walk over the whole
  // demo on this thread, with no stacking.
  if (n < 2) return walk(SegmentRange{});

  const std::vector<SegmentRange> ranges = segment_ranges(*keyframes, count, n);
  std::vector<WorkerResult<SegmentResult>> results =
      run_segment_workers<SegmentResult>(ranges, walk, kSnapshotWorkerFailure);

  std::vector<SnapshotFrames> segments;
  segments.reserve(results.size());
  // The outer layer fails when the thread itself failed, the inner when the walk did; the first
  // failure in segment order is returned and later results are dropped.
  for (WorkerResult<SegmentResult>& result : results) {
    if (!result) return std::unexpected(SnapshotError{std::move(result.error())});
    if (!*result) return std::unexpected(std::move(result->error()));
    segments.push_back(std::move(**result));
  }
  results.clear();
  return stack_segments(std::move(segments), n);
}

std::optional<SnapshotError> append_snapshot_frame(std::optional<support::DataFrame>& accumulated,
                                                   std::optional<support::DataFrame> next) {
  if (!next) return std::nullopt;
  if (!accumulated) {
    accumulated = std::move(next);
    return std::nullopt;
  }
  // parts is const, so on failure accumulated is restored by copying the first part back, and next
  // is lost.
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
