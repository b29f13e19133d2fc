// Ticks as time: seconds net of paused time, the pre-game offset of the on-screen match clock,
// and the regulation length of a match.
//
// The paused ticks are the ticks of world_ticks whose "is_paused" is true, ascending. A tick's
// paused count is the number of paused ticks strictly below it (a pause at the tick itself does
// not count yet); its active ticks are the tick minus that count, or 0 when that is not
// positive; its active seconds are the active ticks over the tick rate in double precision, 0.0
// when the rate is 0. So tick 12800 with 64 paused ticks below it at 64 ticks per second is
// 199.0 seconds.
//
// The recording starts in the pre-game lobby, so tick 0 leads the on-screen clock by the
// pre-game seconds: the active seconds of the game-over tick minus the match clock read there.
// Both exclude pauses, so the difference is one constant offset; it is absent when negative (a
// recording that starts after the game began). The game-start tick is that offset times the
// tick rate, rounded; a tick's match seconds are its active seconds minus the offset.
//
// Conversions to integers round half away from zero and saturate to the signed 32-bit range
// (NaN gives 0).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "support/frame/data_frame.hpp"

namespace vesk {

// The paused ticks of a world_ticks frame, in row order: every row whose "tick" (Int32) is not
// null and whose "is_paused" (Boolean) is true. A missing column or one of another type fails
// with the frame's error.
std::expected<std::vector<int32_t>, support::FrameError> paused_ticks_of(
    const support::DataFrame& world_ticks);

int32_t paused_count_below(std::span<const int32_t> paused_ticks, int32_t tick);
int32_t active_ticks(std::span<const int32_t> paused_ticks, int32_t tick);
double active_seconds(std::span<const int32_t> paused_ticks, int32_t tick, int32_t tick_rate);

int32_t round_to_i32(double value);

// The active seconds of the game-over tick minus the clock there, when not negative.
std::optional<double> pregame_seconds_of(double game_over_active_seconds, float match_clock);
int32_t game_start_tick_of(double pregame_seconds, int32_t tick_rate);

// Without a usable match clock: the game-over tick's active ticks over the tick rate, in single
// precision (rate not 0).
float regulation_fallback_seconds(int32_t game_over_active_ticks, int32_t tick_rate);
// The regulation seconds as ticks: rate times seconds in single precision, rounded.
int32_t regulation_ticks_of(float regulation_seconds, int32_t tick_rate);

}  // namespace vesk
