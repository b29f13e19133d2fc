// The facts every demo is scanned for once: the game-over message (winning team and tick) and
// the banned heroes.
//
// AlwaysEventCollector takes user messages one by one, in stream order, and keeps
//   - one game-over message (id 346) that decodes: the first one or the last one, as the
//     collector was told (the dataset pass keeps the first it meets, the dedicated scan the
//     last); a message without `winning_team` reports team 0;
//   - the ids of every banned-heroes message (id 366) that decodes, appended in stream order,
//     repeats kept.
// A payload that does not decode is skipped; messages of other ids are ignored.
//
// scan_always_events walks the demo's command stream once for the two message ids (no entity
// is decoded) and keeps the last game-over message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/demo/game_event.hpp"
#include "game/demo/game_over.hpp"
#include "game/demo/parser.hpp"
#include "game/error.hpp"

namespace vesk {

inline constexpr int32_t kGameOverMessageId = 346;
inline constexpr int32_t kBannedHeroesMessageId = 366;

struct AlwaysEvents {
  std::optional<GameOver> game_over;
  std::vector<uint32_t> banned_hero_ids;
};

enum class GameOverPick : uint8_t { First, Last };

class AlwaysEventCollector {
 public:
  explicit AlwaysEventCollector(GameOverPick pick) : pick_(pick) {}

  void take(int32_t message_id, std::span<const uint8_t> payload, int32_t tick);
  AlwaysEvents finish() && { return std::move(found_); }

 private:
  GameOverPick pick_;
  AlwaysEvents found_;
};

// The message ids the collector reads.
EventTypeSet always_event_ids();

Result<AlwaysEvents> scan_always_events(const Parser& parser);

}  // namespace vesk
