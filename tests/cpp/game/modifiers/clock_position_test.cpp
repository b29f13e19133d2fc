#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "game/modifiers/modifier_clock.hpp"
#include "game/players/position.hpp"

namespace vesk {
namespace {

TEST(GameClock, TicksToSeconds) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint32_t tick, paused;
    float interval;
    std::optional<float> seconds;
  };
  const std::vector<Case> cases = {
      {3200, 640, 0.015625f, 40.0f},
      {3200, 0, 0.015625f, 50.0f},
      {100, 200, 0.5f, -50.0f},
      {3200, 640, 0.0f, std::nullopt},
      {3200, 640, -0.015625f, std::nullopt},
      {3200, 640, inf, std::nullopt},
      {3200, 640, nan, std::nullopt},
      {4294967295u, 0, 3e38f, std::nullopt},  // the product overflows
      // Each count is rounded to a float first: 16777217 becomes 16777216.
      {16777217u, 0, 1.0f, 16777216.0f},
      // Single precision in the stated order: 0.1f * 3 - 0.1f * 1 is not 0.2f.
      {3, 1, 0.1f, 0.1f * 3.0f - 0.1f * 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(game_time_from_ticks(c.tick, c.paused, c.interval), c.seconds)
        << c.tick << " " << c.paused << " " << c.interval;
  }
}

TEST(WorldPosition, CellAndOffset) {
  struct Case {
    std::int32_t cell;
    float offset;
    float expected;
  };
  const std::vector<Case> cases = {
      {64, 0.0f, 0.0f},
      {65, 12.5f, 524.5f},
      {0, 3.25f, -32764.75f},
      {0, 0.0f, -32768.0f},
      {-1, 0.0f, -33280.0f},
      // Rounded to a float before the multiplication: 16777217 becomes 16777216.
      {16777217, 0.0f, 16777216.0f * 512.0f - 32768.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(world_coordinate(c.cell, c.offset), c.expected) << c.cell << " " << c.offset;
  }
}

}  // namespace
}  // namespace vesk
