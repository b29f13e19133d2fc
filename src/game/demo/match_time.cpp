/*
 * Converts ticks into seconds without paused time and derives the pre-game offset. paused_ticks_of
 * builds the list that paused_count_below searches by binary search, so that list must be
 * ascending.
 */
#include "game/demo/match_time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/try.hpp"

namespace vesk {

std::expected<std::vector<int32_t>, support::FrameError> paused_ticks_of(
    const support::DataFrame& world_ticks) {
  using support::ColumnType;
  VESK_TRY_ASSIGN(const support::Column* ticks,
                  world_ticks.typed_column("tick", ColumnType::Int32));
  VESK_TRY_ASSIGN(const support::Column* paused,
                  world_ticks.typed_column("is_paused", ColumnType::Boolean));
  // Values are indexed by row; null rows are skipped before any value is read.
  const auto values = ticks->values<int32_t>();
  std::vector<int32_t> out;
  for (std::size_t row = 0; row < world_ticks.height(); ++row) {
    if (ticks->is_null(row) || paused->is_null(row) || !paused->bool_at(row)) continue;
    out.push_back(values[row]);
  }
  return out;
}

int32_t paused_count_below(std::span<const int32_t> paused_ticks, int32_t tick) {
  // lower_bound finds the first paused tick not below `tick`, so ticks equal to it are not
  // counted. With paused {5, 6, 7} and tick 6 the count is 1.
  const auto below = std::lower_bound(paused_ticks.begin(), paused_ticks.end(), tick);
  const auto count = below - paused_ticks.begin();
  // The difference of iterators is wider than 32 bits, so it is clamped before narrowing.
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

int32_t active_ticks(std::span<const int32_t> paused_ticks, int32_t tick) {
  // In 64 bits, so a tick near the bottom of the range cannot wrap.
  const int64_t active =
      static_cast<int64_t>(tick) - static_cast<int64_t>(paused_count_below(paused_ticks, tick));
  // Negative ticks clamp to zero; tick -1 with no paused ticks gives -1, which becomes 0.
  return active > 0 ? static_cast<int32_t>(active) : 0;
}

double active_seconds(std::span<const int32_t> paused_ticks, int32_t tick, int32_t tick_rate) {
  if (tick_rate == 0) return 0.0;
  return static_cast<double>(active_ticks(paused_ticks, tick)) / static_cast<double>(tick_rate);
}

int32_t round_to_i32(double value) {
  if (std::isnan(value)) return 0;
  // std::round rounds half away from zero.
  const double rounded = std::round(value);
  // The bounds are checked on the rounded double before the cast, because converting an
  // out-of-range double to int32_t is undefined. For example, 2.5 gives 3 and -2.5 gives -3.
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

std::optional<double> pregame_seconds_of(double game_over_active_seconds, float match_clock) {
  const double pregame = game_over_active_seconds - static_cast<double>(match_clock);
  // For example, 1800.0 active seconds with a clock of 1750.5 gives 49.5; a clock of 1810 gives
  // -10, which is absent.
  if (pregame < 0.0) return std::nullopt;
  return pregame;
}

int32_t game_start_tick_of(double pregame_seconds, int32_t tick_rate) {
  // With 49.5 seconds at 64 ticks per second this gives 3168.
  return round_to_i32(pregame_seconds * static_cast<double>(tick_rate));
}

float regulation_fallback_seconds(int32_t game_over_active_ticks, int32_t tick_rate) {
  return static_cast<float>(game_over_active_ticks) / static_cast<float>(tick_rate);
}

int32_t regulation_ticks_of(float regulation_seconds, int32_t tick_rate) {
  // The product is formed in float and only then widened, so 64 times 1800.0f gives 115200.
  return round_to_i32(static_cast<double>(static_cast<float>(tick_rate) * regulation_seconds));
}

}  // namespace vesk
