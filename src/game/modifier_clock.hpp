// ModifierClock: the game time in seconds, which the modifiers' expiry needs.
//
// The time is the largest tick base among the player controllers that have a live pawn, less
// the paused ticks of the game rules, in seconds of the tick interval:
//   tick × interval − interval × paused
// in single precision in that order, each count first rounded to the nearest float. It is
// absent when any input is missing or out of range (counts above 4294967295), when the interval
// is not positive and finite, or when the result is not finite.
#pragma once

#include <cstdint>
#include <optional>

namespace vesk {

std::optional<float> game_time_from_ticks(std::uint32_t tick, std::uint32_t paused_ticks,
                                          float tick_interval);

}  // namespace vesk
