// The binding side of the snapshot pass: the Demo's snapshot cache slots and its barrier
// timeline, and the exceptions of a failed pass.
//
// ensure_snapshots(demo, packed) builds, in one snapshot pass, those of player_ticks (code 6),
// world_ticks (7) and troopers (12) that `packed` asks for (bits 0-7, 8-15 and 16-23) and whose
// cache slots are empty, and stores them together once the whole pass has succeeded. With
// nothing to build it returns at once, building no barrier timeline. It runs with the
// interpreter lock released (the caller holds the Demo's exclusive borrow); its error is raised
// with snapshot_error_to_py once the lock is held again.
#pragma once

#include <cstdint>
#include <optional>

#include "bindings/demo.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/python.hpp"
#include "game/snapshots/snapshot_pass.hpp"

namespace vesk::py {

inline constexpr std::size_t kPlayerTicksCode = 6;
inline constexpr std::size_t kWorldTicksCode = 7;
inline constexpr std::size_t kTroopersCode = 12;

std::optional<snapshots::SnapshotError> ensure_snapshots(Demo& demo, uint32_t packed_flags);

// The exception to raise: a library error through to_py_err, a frame failure as
// InvalidDemoError, a failed worker as RuntimeError. Needs the interpreter lock.
OwnedRef snapshot_error_to_py(const snapshots::SnapshotError& error);
// Sets it and returns nullptr.
PyObject* raise_snapshot_error(const snapshots::SnapshotError& error);

}  // namespace vesk::py
