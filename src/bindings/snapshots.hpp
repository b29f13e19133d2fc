// The binding side of the snapshot pass: the Demo's snapshot cache slots and its barrier
// timeline, and the exceptions of a failed pass.
//
// snapshots_needed(demo, packed) is those of player_ticks (code 6), world_ticks (7) and troopers
// (12) that `packed` asks for (bits 0-7, 8-15 and 16-23) and whose cache slots are empty;
// build_snapshots(demo, needed) builds them in one snapshot pass (none needed: nothing is built,
// not even the barrier timeline) without touching the cache, so it may run with the interpreter
// lock released and beside other work that reads the Demo's parser (the caller holds the Demo's
// exclusive borrow); store_snapshots puts the frames of a successful pass into their slots, all
// together. A failed pass's error is raised with snapshot_error_to_py once the lock is held
// again.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "bindings/demo.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/python.hpp"
#include "game/snapshots/snapshot_pass.hpp"

namespace vesk::py {

inline constexpr std::size_t kPlayerTicksCode = 6;
inline constexpr std::size_t kWorldTicksCode = 7;
inline constexpr std::size_t kTroopersCode = 12;

using SnapshotBuild = std::expected<snapshots::SnapshotFrames, snapshots::SnapshotError>;

snapshots::SnapshotFlags snapshots_needed(const Demo& demo, uint32_t packed_flags);
SnapshotBuild build_snapshots(Demo& demo, snapshots::SnapshotFlags needed);
void store_snapshots(Demo& demo, snapshots::SnapshotFrames&& frames);

// The exception to raise: a library error through to_py_err, a frame failure as
// InvalidDemoError, a failed worker as RuntimeError. Needs the interpreter lock.
OwnedRef snapshot_error_to_py(const snapshots::SnapshotError& error);
// Sets it and returns nullptr.
PyObject* raise_snapshot_error(const snapshots::SnapshotError& error);

}  // namespace vesk::py
