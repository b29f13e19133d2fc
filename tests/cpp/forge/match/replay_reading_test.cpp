// The synthetic match read back by the parser: the full walk, seeks to a tick, the
// direct event scan and the post-match details, each compared with what the forge wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "forge/match/state_compare.hpp"
#include "game/demo/parser.hpp"
#include "match.hpp"
#include "proto/match_metadata.hpp"

namespace {

using forge_match_test::compare_decoded;
using forge_match_test::compare_state;
using forge_match_test::compare_touched;
using forge_match_test::first_lines;

// A written match together with a parser built over its demo bytes.
struct Written {
  forge::Match match;
  std::unique_ptr<vesk::Parser> parser;
};

// Writes one match per size with seed 2026 on first request and keeps it for the rest of the run,
// so every test in this file reads the same match and uses the same parser; a failed write aborts
// the run.
const Written& written(forge::MatchSize size) {
  static std::map<forge::MatchSize, std::unique_ptr<Written>> cache;
  auto& slot = cache[size];
  if (!slot) {
    auto m = forge::Match::write(forge::match_options(size, 2026));
    EXPECT_TRUE(m) << (m ? "" : m.error().message);
    if (!m) std::abort();
    slot = std::make_unique<Written>();
    slot->match = std::move(*m);
    slot->parser = std::make_unique<vesk::Parser>(slot->match.demo);
  }
  return *slot;
}

// Message id of game events; it is left out of the user-message set and gathered separately.
constexpr int32_t kGameEvent = 207;

// Every user-message id from 101 through 400 except the game-event id.
vesk::EventTypeSet every_user_message() {
  vesk::EventTypeSet ids;
  for (int32_t id = 101; id <= 400; ++id)
    if (id != kGameEvent) ids.insert(id);
  return ids;
}

// Every entity value, every modifier entry, every message and game event of a two-minute
// match.
TEST(MatchReading, ShortWalkEqualsTheTruth) {
  const Written& w = written(forge::MatchSize::Short);
  const forge::Truth& truth = w.match.truth;
  forge_match_test::TruthFollower follower(truth);
  const std::map<int32_t, forge::TruthEntity>& expected = follower.entities();
  std::vector<std::string> problems;
  int32_t visits = 0;
  int32_t first_tick = 0;
  std::vector<vesk::GameEvent> walk_events;
  auto r = w.parser->decode_segment(
      std::nullopt, INT32_MAX, nullptr,
      [&](const tarvel::ParserState& state, vesk::CitadelAdapter& adapter) {
        // The walk's own events, from the tick after the first visit on.
        if (visits == 0) {
          vesk::EventTypeSet ids = every_user_message();
          ids.insert(kGameEvent);
          adapter.enable_event_types(ids);
          first_tick = state.tick;
        }
        // Moves this visit's events out and clears the adapter's list, so that each visit adds
        // only new events.
        for (vesk::GameEvent& e : adapter.events()) walk_events.push_back(std::move(e));
        adapter.events().clear();
        ++visits;
        // The follower advances on every visit even after problems stop being collected, so the
        // expected entities stay in step with the walk.
        const std::set<int32_t> touched = follower.advance_to(state.tick);
        if (problems.size() > 20) return;
        std::vector<std::string> found;
        // Compares the whole state every 256 ticks and otherwise only the entities the truth
        // changed at this tick.
        if (state.tick % 256 == 0) {
          found = compare_state(expected, state.entities);
        } else {
          compare_touched(expected, touched, state.entities, found);
        }
        for (std::string& f : found)
          problems.push_back("tick " + std::to_string(state.tick) + ": " + f);
      });
  ASSERT_TRUE(r) << r.error().to_string();
  // One visit per tick, from 0 through playback_ticks.
  EXPECT_EQ(visits, truth.playback_ticks + 1);
  EXPECT_TRUE(problems.empty()) << first_lines(problems);

  // The modifier table as it stands at the end.
  auto end = w.parser->parse_to_tick(truth.playback_ticks);
  ASSERT_TRUE(end) << end.error().to_string();
  EXPECT_TRUE(compare_state(expected, end->entities).empty())
      << first_lines(compare_state(expected, end->entities));
  vesk_test::expect_string_table(end->string_tables, "ActiveModifiers",
                                 truth.string_tables.at("ActiveModifiers"));

  // Every message and game event, through the direct scan and through the walk.
  auto same = [](const std::vector<vesk::GameEvent>& got, const auto& want, auto&& identity) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(got[i].tick, want[i].tick);
      ASSERT_EQ(std::string(got[i].payload.begin(), got[i].payload.end()), want[i].payload);
      identity(got[i], want[i]);
    }
  };
  auto same_messages = [&](const std::vector<vesk::GameEvent>& got,
                           const std::vector<forge::TruthMessage>& want) {
    same(got, want, [](const vesk::GameEvent& g, const forge::TruthMessage& m) {
      EXPECT_EQ(g.message_id, m.id);
    });
  };
  // Game events are named and keyed by the descriptors of the signon's event list.
  auto same_game_events = [&](const std::vector<vesk::GameEvent>& got,
                              const std::vector<forge::TruthEvent>& want) {
    same(got, want, [](const vesk::GameEvent& g, const forge::TruthEvent& e) {
      EXPECT_EQ(g.name, e.name);
      EXPECT_EQ(g.fields, e.fields);
    });
  };
  auto events = w.parser->events_filtered(every_user_message());
  ASSERT_TRUE(events) << events.error().to_string();
  same_messages(*events, truth.user_messages);
  std::vector<vesk::GameEvent> walk_messages, walk_game_events;
  for (vesk::GameEvent& e : walk_events)
    (e.message_id == kGameEvent ? walk_game_events : walk_messages).push_back(std::move(e));
  std::vector<forge::TruthMessage> later;
  for (const forge::TruthMessage& m : truth.user_messages)
    if (m.tick > first_tick) later.push_back(m);
  same_messages(walk_messages, later);
  // The walk may miss only the few messages sent at or before its first tick, fewer than ten.
  EXPECT_GT(later.size(), truth.user_messages.size() - 10);

  auto game_events = w.parser->events_filtered({kGameEvent});
  ASSERT_TRUE(game_events) << game_events.error().to_string();
  same_game_events(*game_events, truth.events);
  std::vector<forge::TruthEvent> later_events;
  for (const forge::TruthEvent& e : truth.events)
    if (e.tick > first_tick) later_events.push_back(e);
  same_game_events(walk_game_events, later_events);
  std::set<std::string> names;
  for (const forge::TruthEvent& e : truth.events) names.insert(e.name);
  // The match sends exactly these five event names.
  EXPECT_EQ(names, (std::set<std::string>{"map_loaded", "player_death", "player_respawned",
                                          "game_pause_changed", "match_end"}));
}

// The short match holds the load and the kinds of event the datasets read.
TEST(MatchReading, ShortMatchCarriesEveryEventKind) {
  const Written& w = written(forge::MatchSize::Short);
  std::map<int32_t, size_t> counts;
  size_t wrapped = 0;
  for (const forge::TruthMessage& m : w.match.truth.user_messages) {
    // Counts messages by id and how many were marked wrapped.
    ++counts[m.id];
    wrapped += m.wrapped;
  }
  for (int32_t id :
       {forge::user_msg::kDamage, forge::user_msg::kAbilitiesChanged, forge::user_msg::kChatMsg,
        forge::user_msg::kPostMatchDetails, forge::user_msg::kHeroKilled,
        forge::user_msg::kGameOver, forge::user_msg::kBossKilled, forge::user_msg::kMidBossSpawned,
        forge::user_msg::kRejuvStatus, forge::user_msg::kFlexSlotUnlocked,
        forge::user_msg::kImportantAbilityUsed, forge::user_msg::kBannedHeroes})
    EXPECT_GT(counts[id], 0u) << id;
  EXPECT_GT(wrapped, 0u);
  const double seconds = w.match.truth.playback_time;
  // Load floors per second of playback: over 10 damage messages and over 3000 field changes, with
  // over 250 entities live at the peak.
  EXPECT_GT(static_cast<double>(counts[forge::user_msg::kDamage]) / seconds, 10.0);
  EXPECT_GT(static_cast<double>(w.match.facts.field_changes) / seconds, 3000.0);
  EXPECT_GT(w.match.facts.peak_live_entities, 250u);
  size_t removed = 0, added = 0;
  for (const forge::TruthTick& t : w.match.truth.ticks)
    for (const forge::TruthStringChange& s : t.strings)
      if (s.table == "ActiveModifiers" && s.value) {
        // entry_type 2 (key 0x08, value 2) starts a removal.
        (s.value->size() >= 2 && (*s.value)[0] == 0x08 && (*s.value)[1] == 0x02 ? removed
                                                                                : added)++;
      }
  EXPECT_GT(added, 50u);
  EXPECT_GT(removed, 20u);
}

// A seek from the nearest keyframe gives the state the walk reached at that tick.
TEST(MatchReading, ParseToTickEqualsTheWalk) {
  const Written& w = written(forge::MatchSize::Tiny);
  const forge::Truth& truth = w.match.truth;
  ASSERT_GE(truth.keyframes.size(), 2u);
  // Seek targets: tick 3, the tick before the second keyframe, the last tick, and each keyframe
  // with the ticks 1 and 29 after it; duplicates collapse in the set.
  std::set<int32_t> targets = {3, truth.keyframes[1] - 1, truth.playback_ticks - 1};
  for (int32_t k : truth.keyframes) {
    targets.insert(k);
    targets.insert(k + 1);
    targets.insert(k + 29);
  }
  std::map<int32_t, tarvel::ParserState> walked;
  auto r = w.parser->decode_segment(std::nullopt, INT32_MAX, nullptr,
                                    [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) {
                                      // A clone is kept for each target; the size check at 756
                                      // requires every target to be a tick the walk visits.
                                      if (targets.contains(state.tick))
                                        walked.emplace(state.tick, state.clone());
                                    });
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_EQ(walked.size(), targets.size());
  for (int32_t target : targets) {
    SCOPED_TRACE(target);
    auto seek = w.parser->parse_to_tick(target);
    ASSERT_TRUE(seek) << seek.error().to_string();
    EXPECT_EQ(seek->tick, target);
    // A seek must match both the walk's state at that tick and the truth.
    auto diff = compare_decoded(walked.at(target).entities, seek->entities);
    EXPECT_TRUE(diff.empty()) << first_lines(diff);
    auto want = truth.state_at(target);
    auto against_truth = compare_state(want, seek->entities);
    EXPECT_TRUE(against_truth.empty()) << first_lines(against_truth);
  }
}

TEST(MatchReading, PostMatchDetailsDecodeAsWritten) {
  const Written& w = written(forge::MatchSize::Tiny);
  auto events =
      w.parser->events_filtered({forge::user_msg::kPostMatchDetails, forge::user_msg::kGameOver});
  ASSERT_TRUE(events) << events.error().to_string();
  // Exactly two events, game over first, so the post-match details are at index 1.
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].message_id, forge::user_msg::kGameOver);
  EXPECT_EQ((*events)[0].tick, w.match.facts.game_over_tick);
  // The details come in two layers: the message carries match_details bytes, which are decoded
  // again as the metadata contents.
  auto carrier = vesk::proto::CCitadelUserMsgPostMatchDetails::decode((*events)[1].payload);
  ASSERT_TRUE(carrier);
  ASSERT_TRUE(carrier->match_details);
  auto contents = vesk::proto::CMsgMatchMetaDataContents::decode(*carrier->match_details);
  ASSERT_TRUE(contents);
  ASSERT_TRUE(contents->match_info);
  const auto& info = *contents->match_info;
  const forge::MatchInfoRecord& want = w.match.facts.post_match;
  EXPECT_EQ(info.match_id, want.match_id);
  EXPECT_EQ(info.duration_s, want.duration_s);
  EXPECT_EQ(info.winning_team, static_cast<int32_t>(want.winning_team));
  EXPECT_EQ(info.game_mode, static_cast<int32_t>(want.game_mode));
  EXPECT_EQ(info.start_time, want.start_time);
  ASSERT_EQ(info.match_pauses.size(), want.pauses.size());
  for (size_t i = 0; i < want.pauses.size(); ++i) {
    EXPECT_EQ(info.match_pauses[i].game_time_s, want.pauses[i].game_time_s);
    EXPECT_EQ(info.match_pauses[i].pause_duration_s, want.pauses[i].pause_duration_s);
  }
  // Twelve players, compared by index with the written records in the same order.
  ASSERT_EQ(info.players.size(), 12u);
  for (size_t i = 0; i < info.players.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& got = info.players[i];
    const forge::PlayerRecord& p = want.players[i];
    EXPECT_EQ(got.account_id, p.account_id);
    EXPECT_EQ(got.player_slot, static_cast<int32_t>(p.player_slot));
    EXPECT_EQ(got.hero_id, p.hero_id);
    EXPECT_EQ(got.last_hits, p.last_hits);
    EXPECT_EQ(got.kills, p.kills);
    EXPECT_EQ(got.net_worth, p.net_worth);
    EXPECT_EQ(got.assigned_lane, static_cast<int32_t>(p.assigned_lane));
    ASSERT_EQ(got.items.size(), p.items.size());
    ASSERT_EQ(got.death_details.size(), p.deaths_detail.size());
    ASSERT_EQ(got.stats.size(), p.stats.size());
    ASSERT_FALSE(got.stats.empty());
    for (size_t s = 0; s < p.stats.size(); ++s) {
      EXPECT_EQ(got.stats[s].time_stamp_s, p.stats[s].time_stamp_s);
      EXPECT_EQ(got.stats[s].net_worth, p.stats[s].net_worth);
      EXPECT_EQ(got.stats[s].creep_kills, p.stats[s].creep_kills);
      ASSERT_EQ(got.stats[s].gold_sources.size(), p.stats[s].gold_sources.size());
      for (size_t g = 0; g < p.stats[s].gold_sources.size(); ++g) {
        EXPECT_EQ(got.stats[s].gold_sources[g].source,
                  static_cast<int32_t>(p.stats[s].gold_sources[g].source));
        EXPECT_EQ(got.stats[s].gold_sources[g].gold, p.stats[s].gold_sources[g].gold);
      }
    }
  }
  // The account ids are the players' Steam ids without the individual-account base.
  for (const forge::MatchPlayer& p : w.match.facts.players)
    EXPECT_EQ(info.players[static_cast<size_t>(p.slot)].account_id,
              static_cast<uint32_t>(p.steam_id - 76561197960265728ull));
}

}  // namespace
