// The snapshot pass: player_ticks, world_ticks and troopers built together by one walk over the
// whole demo, cut at its keyframes and decoded on parallel threads.
//
// API (what the dataset loader and the binding layer use):
//
//   SnapshotFlags flags = SnapshotFlags::from_packed(bits);   // collector.hpp
//   BarrierTimelineCell cell;                                 // one per Demo, filled once
//   std::expected<SnapshotFrames, SnapshotError> frames =
//       build_snapshots_parallel(parser, cell, flags, TickPredicate::All{});
//
// build_snapshots_parallel runs without the interpreter lock and never calls into Python: it
// asks the cell for the barrier timeline (built by its own sequential walk the first time, only
// when player_ticks is asked for), resolves SnapKeys once from the signon state, decodes only the
// classes the requested datasets read (weapons only for player_ticks), and walks
// segment_count(K) segments: below 2 on the calling thread, else one worker thread per segment
// (segments.hpp), each with its own engine view and playback session of the parser's shared
// prepared playback. It returns after every worker has ended. The result holds a frame for each
// requested dataset (possibly empty) and none for the others; segment frames are stacked in
// segment order, so rows come in tick order. Stacking, which copies every row once, runs on as
// many threads as there are segments, a column (or a string column's offsets or bytes) at a
// time, onto the first segment's lists, which are sized for the whole demo.
//
// SnapshotError is what the caller raises once it holds the interpreter lock again:
//   Demo    a library error (to_py_err): the barrier walk's, the keyframe index's, or the first
//           failing segment's in segment order
//   Frame   InvalidDemoError with the message ("Failed to create DataFrame: ..." or
//           "Failed to combine snapshot frames: ...")
//   Worker  a worker that failed without an error of its own (an exception, a thread that could
//           not start): "snapshot segment thread panicked: ..."
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "game/demo/parser.hpp"
#include "game/demo/playback.hpp"
#include "game/error.hpp"
#include "game/snapshots/barrier_timeline.hpp"
#include "game/snapshots/collector.hpp"
#include "game/snapshots/segments.hpp"
#include "game/snapshots/snap_keys.hpp"
#include "game/snapshots/tick_predicate.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk::snapshots {

inline constexpr std::string_view kSnapshotWorkerFailure = "snapshot segment thread panicked";

struct SnapshotError {
  std::variant<Error, FrameFailure, WorkerFailure> payload;

  // The message as raised.
  std::string to_string() const;
};

using BarrierTimelineCell = BuildOnceCell<BarrierTimeline>;

// The demo's timeline when player_ticks is asked for (built on first need), else none.
Result<const BarrierTimeline*> barrier_timeline(BarrierTimelineCell& cell, const Parser& parser,
                                                SnapshotFlags requested);

// The entity classes a pass decodes for `flags`, the weapon classes of `ammo` included.
tarvel::ClassFilter snapshot_class_filter(SnapshotFlags flags, const AmmoKeys& ammo);

std::expected<SnapshotFrames, SnapshotError> build_snapshots_parallel(
    const Parser& parser, BarrierTimelineCell& barrier_cell, SnapshotFlags flags,
    const TickPredicate& selection);

// Stacks `next` below `accumulated` (either may be absent).
std::optional<SnapshotError> append_snapshot_frame(std::optional<support::DataFrame>& accumulated,
                                                   std::optional<support::DataFrame> next);

}  // namespace vesk::snapshots
