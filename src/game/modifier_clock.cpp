/*
 * Turns a tick count, less its paused ticks, into seconds of game time; returns nothing for a
 * non-positive or non-finite interval or a non-finite result.
 */
#include "game/modifier_clock.hpp"

#include <cmath>

namespace vesk {

std::optional<float> game_time_from_ticks(std::uint32_t tick, std::uint32_t paused_ticks,
                                          float tick_interval) {
  if (!std::isfinite(tick_interval) || !(tick_interval > 0.0f)) return std::nullopt;
  const float elapsed = static_cast<float>(tick) * tick_interval;
  const float paused = tick_interval * static_cast<float>(paused_ticks);
  const float seconds = elapsed - paused;
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

}  // namespace vesk
