// Ticks as time: pauses counted strictly below a tick, seconds at a tick rate (0 included), the
// pre-game offset and game-start tick, the regulation fallback and its rounding, and the paused
// ticks read from a world_ticks frame.
#include "game/demo/match_time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/frame/column_builder.hpp"

namespace {

// 64 paused ticks from 6400: one second at 64 ticks per second.
std::vector<int32_t> one_second_pause() {
  std::vector<int32_t> ticks;
  for (int32_t t = 6400; t < 6464; ++t) ticks.push_back(t);
  return ticks;
}

TEST(MatchTime, PausesCountStrictlyBelowTheTick) {
  const std::vector<int32_t> paused = one_second_pause();
  struct Case {
    const char* name;
    int32_t tick;
    int32_t paused_below;
    double seconds;
  };
  // Active seconds are the tick minus the paused ticks below it, divided by the rate. At 6410, ten
  // paused ticks lie below, so (6410 - 10) / 64 = 100. At 12800, (12800 - 64) / 64 = 199. Ticks at
  // or below zero give 0, the lowest int32 included.
  const Case cases[] = {
      {"before the pause", 6399, 0, 6399.0 / 64},
      {"at the first paused tick", 6400, 0, 100.0},
      {"inside the pause", 6410, 10, 100.0},
      {"at the last paused tick", 6463, 63, 100.0},
      {"after the pause", 6464, 64, 100.0},
      {"12800 with 64 paused", 12800, 64, 199.0},
      {"tick 0", 0, 0, 0.0},
      {"a negative tick", -50, 0, 0.0},
      {"the lowest tick", std::numeric_limits<int32_t>::min(), 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only paused ticks strictly less than the given tick count, so the first paused tick itself
    // sees 0.
    EXPECT_EQ(vesk::paused_count_below(paused, c.tick), c.paused_below);
    EXPECT_EQ(vesk::active_seconds(paused, c.tick, 64), c.seconds);
  }
  // The pause costs exactly one second.
  EXPECT_EQ(vesk::active_seconds({}, 12800, 64) - vesk::active_seconds(paused, 12800, 64), 1.0);
  // A tick rate of 0 gives 0 seconds rather than a division by zero.
  EXPECT_EQ(vesk::active_seconds(paused, 12800, 0), 0.0);
}

TEST(MatchTime, PregameAndGameStart) {
  struct Case {
    const char* name;
    double game_over_seconds;
    float clock;
    std::optional<double> pregame;
    int32_t start_tick;  // at 64 ticks per second, when there is a pre-game
  };
  // The pre-game is the game-over time minus the clock: 1950 - 1800 = 150 s, and 150 * 64 = 9600
  // is the start tick. A negative difference gives no pre-game at all. Half a tick, 1/128 s * 64 =
  // 0.5, rounds up to tick 1.
  const Case cases[] = {
      {"a pre-game of 150 s", 1950.0, 1800.0f, 150.0, 9600},
      {"no pre-game", 1800.0, 1800.0f, 0.0, 0},
      {"a recording that starts late", 1700.0, 1800.0f, std::nullopt, 0},
      {"half a tick rounds away from zero", 100.0 + 1.0 / 128, 100.0f, 1.0 / 128, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pregame = vesk::pregame_seconds_of(c.game_over_seconds, c.clock);
    EXPECT_EQ(pregame, c.pregame);
    if (pregame) {
      EXPECT_EQ(vesk::game_start_tick_of(*pregame, 64), c.start_tick);
    }
  }
}

TEST(MatchTime, RegulationSecondsAndTicks) {
  // 1800.5 s * 64 = 115232 ticks exactly, and the fallback divides them back to the same seconds.
  EXPECT_EQ(vesk::regulation_ticks_of(1800.5f, 64), 115232);
  EXPECT_EQ(vesk::regulation_fallback_seconds(115232, 64), 1800.5f);
  // A 33-tick-per-second demo: 1000 active ticks are 30.30303 s in single precision.
  EXPECT_EQ(vesk::regulation_fallback_seconds(1000, 33), 1000.0f / 33.0f);
  EXPECT_EQ(vesk::regulation_ticks_of(1000.0f / 33.0f, 33), 1000);
}

TEST(MatchTime, RoundingSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Halves round away from zero, NaN becomes 0, and out-of-range values clamp to the int32 limits.
  EXPECT_EQ(vesk::round_to_i32(2.5), 3);
  EXPECT_EQ(vesk::round_to_i32(-2.5), -3);
  EXPECT_EQ(vesk::round_to_i32(nan), 0);
  EXPECT_EQ(vesk::round_to_i32(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(vesk::round_to_i32(-1e300), std::numeric_limits<int32_t>::min());
}

// The frame result is dereferenced directly, so the two columns must always form a valid frame.
vesk::support::DataFrame world_ticks(vesk::support::Column ticks, vesk::support::Column paused) {
  std::vector<vesk::support::Column> columns;
  columns.push_back(std::move(ticks));
  columns.push_back(std::move(paused));
  return *vesk::support::df_from_columns(std::move(columns));
}

TEST(MatchTime, PausedTicksComeFromWorldTicks) {
  vesk::support::Int32Builder ticks;
  vesk::support::BooleanBuilder paused;
  // Rows with a null tick or a null flag are left out, so only ticks 11 and 13 come back.
  for (const auto& [tick, is_paused] :
       std::vector<std::pair<std::optional<int32_t>, std::optional<bool>>>{
           {10, false}, {11, true}, {std::nullopt, true}, {12, std::nullopt}, {13, true}}) {
    ticks.push(tick);
    paused.push(is_paused);
  }
  const auto frame =
      world_ticks(std::move(ticks).finish("tick"), std::move(paused).finish("is_paused"));
  EXPECT_EQ(vesk::paused_ticks_of(frame), (std::vector<int32_t>{11, 13}));

  vesk::support::Int64Builder wide;
  vesk::support::BooleanBuilder flags;
  const auto wrong_type =
      world_ticks(std::move(wide).finish("tick"), std::move(flags).finish("is_paused"));
  // Column checks fail by type and by name: an Int64 'tick' column is rejected, and a flag column
  // named 'paused' does not count as 'is_paused'.
  EXPECT_EQ(vesk::paused_ticks_of(wrong_type).error().message,
            "column 'tick' has type Int64, expected Int32");
  vesk::support::Int32Builder narrow;
  vesk::support::BooleanBuilder other;
  const auto missing =
      world_ticks(std::move(narrow).finish("tick"), std::move(other).finish("paused"));
  EXPECT_EQ(vesk::paused_ticks_of(missing).error().message, "column 'is_paused' not found");
}

}  // namespace
