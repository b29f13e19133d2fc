/*
 * Feeds user messages to the collector one at a time, and runs a whole-demo scan that asks the
 * parser only for the two ids the collector reads.
 */
#include "game/demo/always_events.hpp"

#include "proto/user_messages.hpp"
#include "support/try.hpp"

namespace vesk {

void AlwaysEventCollector::take(int32_t message_id, std::span<const uint8_t> payload,
                                int32_t tick) {
  if (message_id == kGameOverMessageId) {
    // Checked before decoding, so under First every later game-over message costs no decode.
    if (pick_ == GameOverPick::First && found_.game_over) return;
    const auto message = proto::CCitadelUserMessageGameOver::decode(payload);
    // A message that does not decode is dropped, so under Last it does not erase a game-over kept
    // earlier.
    if (!message) return;
    found_.game_over = GameOver{message->winning_team.value_or(0), tick};
  } else if (message_id == kBannedHeroesMessageId) {
    const auto message = proto::CCitadelUserMsgBannedHeroes::decode(payload);
    if (!message) return;
    found_.banned_hero_ids.insert(found_.banned_hero_ids.end(), message->banned_hero_ids.begin(),
                                  message->banned_hero_ids.end());
  }
}

EventTypeSet always_event_ids() {
  return {kGameOverMessageId, kBannedHeroesMessageId};
}

Result<AlwaysEvents> scan_always_events(const Parser& parser) {
  VESK_TRY_ASSIGN(const std::vector<GameEvent> events, parser.events_filtered(always_event_ids()));
  AlwaysEventCollector collector(GameOverPick::Last);
  for (const GameEvent& event : events) collector.take(event.message_id, event.payload, event.tick);
  // finish() takes only an rvalue, so the collector is moved into it.
  return std::move(collector).finish();
}

}  // namespace vesk
