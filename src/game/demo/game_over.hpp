// The game-over facts of a demo: the winning team and tick of a GameOver user message.
#pragma once

#include <cstdint>

namespace vesk {

struct GameOver {
  int32_t winning_team = 0;
  int32_t tick = 0;

  friend bool operator==(const GameOver&, const GameOver&) = default;
};

}  // namespace vesk
