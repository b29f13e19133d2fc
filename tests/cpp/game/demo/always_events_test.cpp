// The game-over and banned-heroes facts: which game-over message each collector keeps, skipped
// payloads, a missing winning team, banned ids in stream order; then the scan and the match
// clock on a forge match, against what the forge wrote.
#include "game/demo/always_events.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "game/demo/match_clock.hpp"
#include "match.hpp"
#include "proto_writer.hpp"

namespace {

using vesk::AlwaysEventCollector;
using vesk::GameOver;
using vesk::GameOverPick;

struct Message {
  int32_t id;
  std::vector<uint8_t> payload;
  int32_t tick;
};

// Writes the winning team as field 1 only when it is given. With nullopt the body is empty, and
// the collector reads it as team 0.
Message game_over(std::optional<int32_t> team, int32_t tick) {
  forge::ProtoWriter w;
  if (team) w.int32(1, *team);
  return {vesk::kGameOverMessageId, w.take(), tick};
}

// The ids go into one packed field 1, so a single message can carry several ids.
Message banned(std::vector<uint64_t> ids, int32_t tick) {
  forge::ProtoWriter w;
  w.packed(1, ids);
  return {vesk::kBannedHeroesMessageId, w.take(), tick};
}

// A length-delimited field that runs past the end.
Message broken(int32_t id, int32_t tick) {
  return {id, {0x0A, 0x05, 0x01}, tick};
}

TEST(AlwaysEvents, CollectorsKeepTheFirstOrTheLastGameOver) {
  struct Case {
    const char* name;
    std::vector<Message> messages;
    std::optional<GameOver> first, last;
    std::vector<uint32_t> banned;
  };
  // The message with id 314 and a valid body changes neither result. Undecodable bodies are passed
  // over without stopping the messages after them.
  const Case cases[] = {
      {"nothing", {}, std::nullopt, std::nullopt, {}},
      {"two game-over messages",
       {game_over(2, 100), game_over(3, 200)},
       GameOver{2, 100},
       GameOver{3, 200},
       {}},
      {"an undecodable one is skipped",
       {broken(346, 50), game_over(3, 100), broken(346, 150)},
       GameOver{3, 100},
       GameOver{3, 100},
       {}},
      {"no winning team reads 0",
       {game_over(std::nullopt, 70)},
       GameOver{0, 70},
       GameOver{0, 70},
       {}},
      {"banned ids in stream order, repeats kept",
       {banned({5, 9}, 1), broken(366, 2), banned({5, 1}, 3), {314, {0x08, 0x01}, 4}},
       std::nullopt,
       std::nullopt,
       {5, 9, 5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both collectors get the same messages, so any difference between first and last comes only
    // from the GameOverPick.
    AlwaysEventCollector first(GameOverPick::First), last(GameOverPick::Last);
    for (const Message& m : c.messages) {
      first.take(m.id, m.payload, m.tick);
      last.take(m.id, m.payload, m.tick);
    }
    const vesk::AlwaysEvents from_first = std::move(first).finish();
    const vesk::AlwaysEvents from_last = std::move(last).finish();
    EXPECT_EQ(from_first.game_over, c.first);
    EXPECT_EQ(from_last.game_over, c.last);
    EXPECT_EQ(from_first.banned_hero_ids, c.banned);
    EXPECT_EQ(from_last.banned_hero_ids, c.banned);
  }
}

TEST(AlwaysEvents, ScanAndMatchClockOfAForgeMatch) {
  auto match = forge::Match::write(forge::match_options(forge::MatchSize::Tiny, 5));
  ASSERT_TRUE(match) << match.error().message;
  const forge::MatchFacts& facts = match->facts;
  const vesk::Parser parser(match->demo);
  const auto scanned = vesk::scan_always_events(parser);
  ASSERT_TRUE(scanned) << scanned.error().to_string();
  ASSERT_TRUE(scanned->game_over);
  EXPECT_EQ(scanned->game_over->tick, facts.game_over_tick);
  EXPECT_EQ(scanned->game_over->winning_team, static_cast<int32_t>(facts.winning_team));
  EXPECT_EQ(scanned->banned_hero_ids, facts.banned_hero_ids);

  // The clock counts from the game start and stops during pauses.
  int32_t paused = 0;
  // Sums each pause that starts before game over, clipped at game over. For example, a pause at
  // tick 900 lasting 200 ticks, with game over at 1000, counts 100.
  for (const forge::MatchPause& p : facts.pauses) {
    if (p.start_tick < facts.game_over_tick) {
      paused += std::min(p.ticks, facts.game_over_tick - p.start_tick);
    }
  }
  const auto clock = vesk::scan_match_clock(parser, facts.game_over_tick);
  ASSERT_TRUE(clock) << clock.error().to_string();
  ASSERT_TRUE(*clock);
  // For example, a start at 100 and game over at 740 with no pauses gives 640 / 64 = 10.0.
  EXPECT_EQ(**clock,
            static_cast<float>(facts.game_over_tick - facts.game_start_tick - paused) / 64.0f);
  // At tick 0 the clock is still 0: no clock.
  const auto early = vesk::scan_match_clock(parser, 0);
  // The scan succeeds but yields an empty optional.
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early);
}

}  // namespace
