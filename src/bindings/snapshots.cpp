/*
 * Finds which snapshot frames a Demo still lacks, builds them, stores them in its dataset_cache
 * and turns a failed build into a Python exception. The calls run in order: snapshots_needed, then
 * build_snapshots, then store_snapshots after a success or raise_snapshot_error after a failure.
 */
#include "bindings/snapshots.hpp"

#include <utility>

#include "bindings/exceptions.hpp"
#include "bindings/to_py_err.hpp"

namespace vesk::py {

snapshots::SnapshotFlags snapshots_needed(const Demo& demo, uint32_t packed_flags) {
  const snapshots::SnapshotFlags requested = snapshots::SnapshotFlags::from_packed(packed_flags);
  const DatasetCache& cache = demo.dataset_cache;
  // A requested frame whose slot is already filled is dropped, so a second call with the same
  // flags needs nothing.
  return {
      requested.player_ticks && !cache[kPlayerTicksCode],
      requested.world_ticks && !cache[kWorldTicksCode],
      requested.troopers && !cache[kTroopersCode],
  };
}

SnapshotBuild build_snapshots(Demo& demo, snapshots::SnapshotFlags needed) {
  // Returns a success with no frames set, so store_snapshots then leaves every slot untouched.
  if (!needed.any()) return snapshots::SnapshotFrames{};
  return snapshots::build_snapshots_parallel(*demo.parser, demo.barrier_timeline, needed,
                                             snapshots::TickPredicate::All{});
}

void store_snapshots(Demo& demo, snapshots::SnapshotFrames&& frames) {
  DatasetCache& cache = demo.dataset_cache;
  // Only frames the pass produced are moved in; an empty one leaves its slot as it was.
  if (frames.player_ticks) cache[kPlayerTicksCode] = std::move(frames.player_ticks);
  if (frames.world_ticks) cache[kWorldTicksCode] = std::move(frames.world_ticks);
  if (frames.troopers) cache[kTroopersCode] = std::move(frames.troopers);
}

OwnedRef snapshot_error_to_py(const snapshots::SnapshotError& error) {
  if (const auto* demo_error = std::get_if<Error>(&error.payload)) return to_py_err(*demo_error);
  if (std::holds_alternative<snapshots::FrameFailure>(error.payload)) {
    raise(ExceptionKind::InvalidDemo, error.to_string());
  } else {
    raise(PyExc_RuntimeError, error.to_string());
  }
  // Fetches back whatever raise left set, including an error from a failed decode or class
  // creation, as one owned object.
  return OwnedRef::steal(PyErr_GetRaisedException());
}

PyObject* raise_snapshot_error(const snapshots::SnapshotError& error) {
  OwnedRef exception = snapshot_error_to_py(error);
  // When the conversion yields nothing, no error is set here.
  if (exception) PyErr_SetRaisedException(exception.release());
  return nullptr;
}

}  // namespace vesk::py
