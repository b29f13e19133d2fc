/*
 * Builds the player-position frame for a chosen set of ticks. PlayerPositionCols fills four column
 * builders one row per qualifying controller through collect_tick, then into_dataframe turns them
 * into a frame once. build_player_positions either seeks to each tick or makes one walk:
 * walk_positions decodes one keyframe range with only pawns and controllers, feeding collect_tick
 * for wanted ticks. Per-segment frames are then stacked in segment order.
 */
#include "game/snapshots/player_positions.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "game/players/position.hpp"

namespace vesk::snapshots {

namespace {

using tarvel::Entity;
using PositionResult = std::expected<support::DataFrame, SnapshotError>;

// Key numbers in kPlayerKeys.
constexpr uint8_t kOffsetX = 2;
// axis_keys takes three consecutive key numbers, so offsets use keys 2, 3, 4 and cells use keys 5,
// 6, 7.
constexpr uint8_t kCellX = 5;

bool is_class(const Entity& entity, std::string_view name) {
  // An entity without a class name never matches.
  return entity.class_name && *entity.class_name == name;
}

AxisKeys axis_keys(const PtKeys& keys, uint8_t first) {
  return {keys[first], keys[first + 1], keys[first + 2]};
}

// Only the two classes collect_tick reads are decoded, which keeps each walk cheap.
tarvel::ClassFilter position_class_filter() {
  tarvel::ClassFilter filter;
  filter.emplace(kPawnClass);
  filter.emplace(kControllerClass);
  return filter;
}

PositionResult walk_positions(const Parser& parser, const SegmentRange& range,
                              const tarvel::ClassFilter& filter, const PtKeys& keys,
                              const std::unordered_set<int32_t>& ticks) {
  PlayerPositionCols cols;
  auto walked = parser.decode_segment(range.start, range.end, &filter,
                                      [&](const tarvel::ParserState& state, CitadelAdapter&) {
                                        // Each segment has its own builders, so workers share no
                                        // state; a tick outside the wanted set is visited but adds
                                        // nothing.
                                        if (ticks.contains(state.tick))
                                          cols.collect_tick(state, keys);
                                      });
  // A failed walk drops the rows this segment had collected.
  if (!walked) return std::unexpected(SnapshotError{std::move(walked.error())});
  return std::move(cols).into_dataframe();
}

}  // namespace

void PlayerPositionCols::collect_tick(const tarvel::ParserState& state, const PtKeys& keys) {
  const OptionalKey& pawn_key = keys[pt::kPawnHandle];
  // Without a resolved pawn-handle key, the tick adds no rows at all.
  if (!pawn_key) return;
  const AxisKeys cells = axis_keys(keys, kCellX);
  const AxisKeys offsets = axis_keys(keys, kOffsetX);
  state.entities.for_each([&](int32_t, const Entity& controller) {
    if (!is_class(controller, kControllerClass) || controller.fields.empty()) return;
    const std::optional<uint32_t> handle = controller.get_handle(pawn_key);
    if (!handle) return;
    // The low 14 bits pick the entity slot; for example, handle 0x4005 gives slot 5.
    const Entity* pawn = state.entities.find(*handle & 0x3FFF);
    if (pawn == nullptr || !is_class(*pawn, kPawnClass)) return;
    const int64_t hero_id = pawn->get_i64(keys[pt::kHeroId]);
    if (hero_id == 0) return;
    // Only the first two components of the position are stored.
    const std::array<float, 3> position = world_position(*pawn, cells, offsets);
    // All four builders are pushed together, so they stay the same length.
    tick_.push(state.tick);
    hero_id_.push(hero_id);
    x_.push(position[0]);
    y_.push(position[1]);
  });
}

std::expected<support::DataFrame, SnapshotError> PlayerPositionCols::into_dataframe() && {
  std::vector<support::Column> columns;
  columns.push_back(std::move(tick_).finish("tick"));
  columns.push_back(std::move(hero_id_).finish("hero_id"));
  columns.push_back(std::move(x_).finish("x"));
  columns.push_back(std::move(y_).finish("y"));
  auto frame = support::df_from_columns(std::move(columns));
  if (!frame) {
    return std::unexpected(SnapshotError{
        FrameFailure{"Failed to create position DataFrame: " + frame.error().message}});
  }
  return std::move(*frame);
}

std::expected<support::DataFrame, SnapshotError> build_player_positions(
    const Parser& parser, std::vector<int32_t> ticks) {
  const auto demo_error = [](Error error) {
    return std::unexpected(SnapshotError{std::move(error)});
  };
  // Sorting then dropping adjacent repeats leaves each tick once; for example, [30, 10, 30]
  // becomes [10, 30].
  std::ranges::sort(ticks);
  ticks.erase(std::ranges::unique(ticks).begin(), ticks.end());

  auto prepared = parser.prepared();
  if (!prepared) return demo_error(std::move(prepared.error()));
  const PtKeys keys = PtKeys::resolve((*prepared)->state());

  if (ticks.size() < kPositionSeekLimit) {
    PlayerPositionCols cols;
    for (const int32_t tick : ticks) {
      auto state = parser.parse_to_tick(tick);
      if (!state) return demo_error(std::move(state.error()));
      // A seek may stop at a tick other than the one asked for, and then that tick gives no row.
      if (state->tick == tick) cols.collect_tick(*state, keys);
    }
    return std::move(cols).into_dataframe();
  }

  const std::unordered_set<int32_t> wanted(ticks.begin(), ticks.end());
  auto keyframes = parser.full_packet_offsets();
  if (!keyframes) return demo_error(std::move(keyframes.error()));
  const tarvel::ClassFilter filter = position_class_filter();
  const uint64_t count = keyframes->size();
  // The count is the number of keyframes (at least 1), capped by the configured parallel segments.
  const uint64_t n = segment_count(count);
  const auto walk = [&](const SegmentRange& range) {
    return walk_positions(parser, range, filter, keys, wanted);
  };
  // With fewer than two segments, the default range covers the whole demo and is walked on this
  // thread.
  if (n < 2) return walk(SegmentRange{});

  const std::vector<SegmentRange> ranges = segment_ranges(*keyframes, count, n);
  std::vector<WorkerResult<PositionResult>> results =
      run_segment_workers<PositionResult>(ranges, walk, kPositionWorkerFailure);
  std::vector<support::DataFrame> parts;
  parts.reserve(results.size());
  for (WorkerResult<PositionResult>& result : results) {
    // The outer error is a worker thread's failure and the inner one is the walk's; the first
    // failing segment in range order is returned.
    if (!result) return std::unexpected(SnapshotError{std::move(result.error())});
    if (!*result) return std::unexpected(std::move(result->error()));
    parts.push_back(std::move(**result));
  }
  // Segments are stacked in range order, so rows stay in ascending tick order across segments.
  auto stacked = support::concat_frames(parts);
  if (!stacked) {
    return std::unexpected(SnapshotError{
        FrameFailure{"Failed to combine position frames: " + stacked.error().message}});
  }
  return std::move(*stacked);
}

}  // namespace vesk::snapshots
