/*
 * Records each pawn's barrier amount over a whole demo and answers lookups by handle and tick.
 * build walks every tick with entity decoding turned off. It feeds each change in the
 * "ActiveModifiers" table to a BarrierTracker, which keeps a serial-to-parent map and writes
 * points through record into the timeline it references. The timeline keeps one ascending point
 * list per handle, and value_at binary-searches that list.
 */
#include "game/snapshots/barrier_timeline.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tarvel/entity/entities.hpp"

namespace vesk::snapshots {

Result<BarrierTimeline> BarrierTimeline::build(const Parser& parser) {
  BarrierTimeline timeline;
  BarrierTracker tracker(timeline);
  ModifierState modifiers;
  // Only the "ActiveModifiers" table is read, so no entity is decoded: an empty class filter
  // reads every entity past instead of building its values.
  const tarvel::ClassFilter no_classes;
  VESK_TRY(parser.decode_segment(
      std::nullopt, tarvel::PlaybackSession<CitadelAdapter>::kNoEnd, &no_classes,
      [&](const tarvel::ParserState& state, CitadelAdapter&) {
        // The walk visits ticks in ascending order, which is what keeps each handle's point ticks
        // ascending for value_at's binary search.
        for (const ModifierChange& change : modifiers.update(state.string_tables)) {
          tracker.apply(change, state.tick);
        }
      }));
  return timeline;
}

void BarrierTimeline::record(int32_t tick, uint32_t handle, float value) {
  std::vector<BarrierPoint>& points = points_[handle];
  // A second change in the same tick overwrites the point, so the last change of a tick wins:
  // (100, 50) then (100, 0) leaves one point (100, 0).
  if (!points.empty() && points.back().tick == tick) {
    points.back().value = value;
    return;
  }
  if (!points.empty() && points.back().value == value) return;
  points.push_back({tick, value});
}

float BarrierTimeline::value_at(uint32_t handle, int32_t tick) const {
  const auto it = points_.find(handle);
  if (it == points_.end()) return 0.0f;
  const std::vector<BarrierPoint>& points = it->second;
  // upper_bound finds the first point after tick, and the one before it is the last at or before
  // tick. With points (100, 50) and (200, 0), tick 150 gives 50, tick 99 gives 0 and tick 200
  // gives 0.
  const auto after =
      std::upper_bound(points.begin(), points.end(), tick,
                       [](int32_t t, const BarrierPoint& point) { return t < point.tick; });
  return after == points.begin() ? 0.0f : std::prev(after)->value;
}

const std::vector<BarrierPoint>& BarrierTimeline::points(uint32_t handle) const {
  // A static empty list lets the accessor return a reference for unknown handles.
  static const std::vector<BarrierPoint> kNone;
  const auto it = points_.find(handle);
  return it == points_.end() ? kNone : it->second;
}

void BarrierTracker::apply(const ModifierChange& change, int32_t tick) {
  const CModifierTableEntry& entry = change.entry;
  const std::optional<uint32_t> parent = entry.parent();
  const bool barrier = entry.modifier_subclass() == kBarrierSubclass && parent &&
                       *parent != kNoEntityHandle && change.kind != ModifierChangeKind::Removed;
  // A Removed change or a change of a tracked serial to a non-barrier untracks it and zeroes its
  // former parent; untracked non-barrier changes do nothing.
  if (!barrier) {
    if (const auto it = parents_.find(change.serial); it != parents_.end()) {
      const uint32_t old_parent = it->second;
      parents_.erase(it);
      timeline_.record(tick, old_parent, 0.0f);
    }
    return;
  }
  const uint32_t p = *parent;
  const auto [it, inserted] = parents_.try_emplace(change.serial, p);
  // The same serial now points at another pawn, so the pawn it left gets 0.0 at this tick.
  if (!inserted && it->second != p) {
    timeline_.record(tick, it->second, 0.0f);
    it->second = p;
  }
  // One modifier per parent: the newest serial takes the parent over, silently.
  std::erase_if(parents_,
                [&](const auto& item) { return item.second == p && item.first != change.serial; });
  const std::optional<float> amount = entry.float2();
  // Negative amounts (negative zero too) and non-finite ones count as no barrier.
  const float value = amount && std::isfinite(*amount) && *amount > 0.0f ? *amount : 0.0f;
  timeline_.record(tick, p, value);
}

}  // namespace vesk::snapshots
