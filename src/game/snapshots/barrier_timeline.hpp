// BarrierTimeline: per pawn handle, the points at which its barrier amount changed.
//
// No entity field carries a player's barrier: it is the float2 of a modifier of subclass
// 0xFE62258E in the "ActiveModifiers" table whose parent is the pawn. Segments that start
// mid-demo have no modifier history, so one sequential walk over the whole demo (build) records
// the changes beforehand, and the collectors look values up by handle and tick.
//
// Keys are handles as the modifier entry's parent carries them (all 32 bits, not the index).
// Within a handle's list the ticks strictly ascend. record(tick, handle, value) replaces the
// value of a point at the same tick, skips a value equal to the last point's and appends
// otherwise. value_at(handle, tick) is the value of the last point at or before tick, 0.0 before
// the first point and for unknown handles.
//
// BarrierTracker applies the change rule: a barrier change (the subclass, a parent other than
// 0xFFFFFF, not Removed) maps its serial to its parent, drops other serials of that parent
// without a point, gives the serial's previous parent 0.0 and records max(float2, 0) (0.0 when
// float2 is absent or not finite); any other change of a tracked serial untracks it and gives
// its parent 0.0.
//
// A finished timeline is read-only and shared by reference between threads.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "game/demo/parser.hpp"
#include "game/error.hpp"
#include "game/modifiers/modifier_state.hpp"

namespace vesk::snapshots {

inline constexpr uint32_t kNoEntityHandle = 0xFFFFFF;
inline constexpr int32_t kBarrierSubclass = static_cast<int32_t>(0xFE62258Eu);

struct BarrierPoint {
  int32_t tick = 0;
  float value = 0.0f;

  friend bool operator==(const BarrierPoint&, const BarrierPoint&) = default;
};

class BarrierTimeline {
 public:
  // One walk over the whole demo; the walk's first error ends it.
  static Result<BarrierTimeline> build(const Parser& parser);

  void record(int32_t tick, uint32_t handle, float value);
  float value_at(uint32_t handle, int32_t tick) const;

  bool empty() const { return points_.empty(); }
  // The points of `handle`, empty when it has none.
  const std::vector<BarrierPoint>& points(uint32_t handle) const;

 private:
  std::unordered_map<uint32_t, std::vector<BarrierPoint>> points_;
};

class BarrierTracker {
 public:
  explicit BarrierTracker(BarrierTimeline& timeline) : timeline_(timeline) {}
  void apply(const ModifierChange& change, int32_t tick);

 private:
  BarrierTimeline& timeline_;
  std::unordered_map<uint32_t, uint32_t> parents_;  // serial -> parent handle
};

}  // namespace vesk::snapshots
