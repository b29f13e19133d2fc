// Rules and clock: the match schedule, the rules proxy, pauses and the match clock.

#include <algorithm>

#include "match_sim.hpp"

namespace forge::match_sim {

// Lays out the whole schedule from o_.ticks and must run before create_rules, which writes the
// pregame end and mid-boss times planned here. Example with 800 ticks: over_ = 800 - max(16, 20) =
// 780 and details_ = 780 + 10 = 790; with 400 ticks the 16-tick floor gives over_ = 384.
void Sim::plan_rules() {
  const int32_t ticks = o_.ticks;
  // Pregame is an eighth of the recording, capped at 45 seconds.
  start_ = std::min(ticks / 8, 45 * kRate);
  over_ = ticks - std::max(16, ticks / 40);
  details_ = over_ + (ticks - over_) / 2;
  const int32_t game = over_ - start_;
  // Recordings of three minutes or more get two pauses, at 30% and 65% of the game ticks; shorter
  // ones get one halfway, at least 4 ticks long.
  if (ticks >= 3 * 60 * kRate) {
    facts_.pauses.push_back({start_ + game * 3 / 10, 15 * kRate, 2});
    facts_.pauses.push_back({start_ + game * 13 / 20, 8 * kRate, 3});
  } else {
    facts_.pauses.push_back({start_ + game / 2, std::max(4, game / 30), 3});
  }
  // total_paused_ is the planned sum; step_rules writes its own running sum as each pause ends.
  for (const MatchPause& p : facts_.pauses) total_paused_ += p.ticks;
  boss_spawn_ = start_ + game * 45 / 100;
  boss_deadline_ = start_ + game * 60 / 100;
  // The first wave comes game / 20 ticks after start_, kept between 1 tick and 5 seconds; waves
  // then repeat every game / 3 ticks, kept between 1 and 30 seconds.
  next_wave_ = start_ + std::min(5 * kRate, std::max(1, game / 20));
  wave_period_ = std::min(30 * kRate, std::max(kRate, game / 3));
  // Flex ticks fall at each quarter of the game, change ticks at 30, 50, 70 and 90 percent.
  for (int k = 1; k <= 3; ++k) flex_ticks_.push_back(start_ + game * k / 4);
  for (int k = 1; k <= 4; ++k) change_ticks_.push_back(start_ + game * (2 * k + 1) / 10);
  if (o_.game_mode == kGameModeStreetBrawl)
    for (int k = 1; k <= 5; ++k) round_ticks_.push_back(start_ + game * k / 6);
  // Samples fall every game / 4 ticks, kept between 1 and 180 seconds, and over_ is always the
  // last sample. Example: game = 4000 ticks within those bounds gives samples at start_ + 1000, +
  // 2000, + 3000, then over_.
  const int32_t sample_every = std::max(kRate, std::min(180 * kRate, game / 4));
  for (int32_t t = start_ + sample_every; t < over_; t += sample_every) sample_ticks_.push_back(t);
  sample_ticks_.push_back(over_);

  // The id lies in [20'000'000, 60'000'000). This draw and the winner draw come from rng_ in a
  // fixed order; reordering them changes every later draw for the same seed.
  facts_.match_id = 20'000'000 + rng_.below(40'000'000);
  facts_.game_mode = o_.game_mode;
  facts_.game_start_tick = start_;
  facts_.game_over_tick = over_;
  // The winner is one of the two kTeams.
  facts_.winning_team = static_cast<uint32_t>(kTeams[rng_.below(2)]);
}

// Creates the rules proxy in its pregame state. VESK_TRY returns on failure, so the live and
// created counts rise only after the entity exists.
Result<void> Sim::create_rules() {
  serials_[kRulesIndex] = 1;
  std::vector<NamedValue> rules = {
      {"m_pGameRules", Value::boolean(true)},
      {"m_pGameRules.m_unMatchID", Value::u64(facts_.match_id)},
      {"m_pGameRules.m_eGameMode", Value::u64(static_cast<uint64_t>(facts_.game_mode))},
      {"m_pGameRules.m_eGameState", Value::u64(kStatePreGame)},
      {"m_pGameRules.m_nTotalPausedTicks", Value::i32(0)},
      {"m_pGameRules.m_flMatchClockAtLastUpdate", Value::f32(0.0f)},
      {"m_pGameRules.m_flPreGameWaitEndTime", Value::f32(game_time(start_))},
      {"m_pGameRules.m_tNextMidBossSpawnTime", Value::f32(game_time(boss_spawn_))}};
  // The street brawl fields are written only in that mode.
  if (o_.game_mode == kGameModeStreetBrawl) {
    // Round 1 opens with its buy phase; the round scores start at 0.
    const std::string sb = "m_pGameRules.m_tStreetBrawl.";
    rules.push_back({sb + "m_iRound", Value::i32(1)});
    rules.push_back({sb + "m_eStreetBrawlState", Value::u64(kBrawlBuy)});
    rules.push_back({sb + "m_iTeamAmberScore", Value::i32(0)});
    rules.push_back({sb + "m_iTeamSapphireScore", Value::i32(0)});
    rules.push_back({sb + "m_iLastBuyCountDown", Value::i32(10)});
    rules.push_back({sb + "m_flNextStateTime", Value::f32(game_time(start_))});
    rules.push_back({sb + "m_flStreetBrawlStateStartTime", Value::f32(0.0f)});
    rules.push_back({sb + "m_flStreetBrawlTotalNonCombatTime", Value::f32(0.0f)});
  }
  VESK_TRY(w_.create(kRulesIndex, mc::kRules, 1, rules));

  live_ += 1;
  facts_.entities_created += 1;
  return {};
}

// Acts only on exact ticks (start_, each pause edge, over_), so it must be called for every tick
// or those changes are missed.
Result<void> Sim::step_rules(int32_t t) {
  const char* rules = mc::kRules;
  if (t == start_) {
    VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_eGameState", Value::u64(kStateInProgress)));
    VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_flGameStartTime", Value::f32(game_time(t))));
    VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_nMatchClockUpdateTick", Value::i32(t)));
  }
  // Sum of the pauses already over at t, so the value written at a pause's end includes that
  // pause.
  int32_t paused_total = 0;
  for (const MatchPause& p : facts_.pauses) {
    if (t == p.start_tick) {
      VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_bGamePaused", Value::boolean(true)));
      VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_nPauseStartTick", Value::i32(t)));
      VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_iPauseTeam", Value::i32(p.team)));
      VESK_TRY(w_.game_event(kEventPauseChanged, {event_integer(5, p.team), event_integer(6, 1)}));
      // At a pause's first tick paused_before(t) does not yet count the new pause, so the clock
      // snapshot is the time the pause began.
      VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_flMatchClockAtLastUpdate",
                   Value::f32(match_clock(t))));
      VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_nMatchClockUpdateTick", Value::i32(t)));
    }
    if (t >= p.start_tick + p.ticks) paused_total += p.ticks;
    if (t == p.start_tick + p.ticks) {
      VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_bGamePaused", Value::boolean(false)));
      VESK_TRY(w_.game_event(kEventPauseChanged, {event_integer(5, p.team), event_integer(6, 0)}));
      VESK_TRY(
          set(kRulesIndex, rules, "m_pGameRules.m_nTotalPausedTicks", Value::i32(paused_total)));
      VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_flMatchClockAtLastUpdate",
                   Value::f32(match_clock(t))));
      VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_nMatchClockUpdateTick", Value::i32(t)));
    }
  }
  // Street brawl round changes run before the game-over block on the same tick.
  if (o_.game_mode == kGameModeStreetBrawl) VESK_TRY(step_street_brawl(t));
  if (t == over_) {
    VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_eGameState", Value::u64(kStatePostGame)));
    VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_iWinningTeam",
                 Value::i32(static_cast<int32_t>(facts_.winning_team))));
    VESK_TRY(set(kRulesIndex, rules, "m_pGameRules.m_flMatchClockAtLastUpdate",
                 Value::f32(match_clock(t))));
  }
  return {};
}

// Street brawl: each round is fought from the end of its buy phase to its scoring tick, where a
// random team wins it; the next round's buy phase follows at once.
Result<void> Sim::step_street_brawl(int32_t t) {
  const char* rules = mc::kRules;
  const std::string sb = "m_pGameRules.m_tStreetBrawl.";
  const auto next_round = std::find(round_ticks_.begin(), round_ticks_.end(), t);
  // At start_ round 1 leaves its buy phase for combat, and its next state time becomes the first
  // scoring tick.
  if (t == start_) {
    VESK_TRY(set(kRulesIndex, rules, sb + "m_eStreetBrawlState", Value::u64(kBrawlCombat)));
    VESK_TRY(set(kRulesIndex, rules, sb + "m_iLastBuyCountDown", Value::i32(0)));
    VESK_TRY(
        set(kRulesIndex, rules, sb + "m_flStreetBrawlStateStartTime", Value::f32(game_time(t))));
    VESK_TRY(set(kRulesIndex, rules, sb + "m_flStreetBrawlTotalNonCombatTime",
                 Value::f32(game_time(t))));
    if (!round_ticks_.empty())
      VESK_TRY(set(kRulesIndex, rules, sb + "m_flNextStateTime",
                   Value::f32(game_time(round_ticks_.front()))));
  }
  // Ticks that are not scoring ticks end here.
  if (next_round == round_ticks_.end()) return {};
  // Round numbers are 1-based; after scoring round k the rules show round k + 1 in its buy phase.
  const auto round = static_cast<int32_t>(next_round - round_ticks_.begin()) + 1;
  // One rng_ draw per round, taken from the same stream as plan_rules.
  const int32_t winner = kTeams[rng_.below(2)];
  (winner == kTeams[0] ? amber_score_ : sapphire_score_) += 1;
  // The payload takes the winner, then sapphire's score, then amber's.
  VESK_TRY(w_.user_message(user_msg::kStreetBrawlScoring,
                           street_brawl_scoring_payload(static_cast<uint32_t>(winner),
                                                        static_cast<uint32_t>(sapphire_score_),
                                                        static_cast<uint32_t>(amber_score_))));
  facts_.rounds.push_back({t, winner, amber_score_, sapphire_score_});
  VESK_TRY(set(kRulesIndex, rules, sb + "m_iTeamAmberScore", Value::i32(amber_score_)));
  VESK_TRY(set(kRulesIndex, rules, sb + "m_iTeamSapphireScore", Value::i32(sapphire_score_)));
  VESK_TRY(set(kRulesIndex, rules, sb + "m_iRound", Value::i32(round + 1)));
  VESK_TRY(set(kRulesIndex, rules, sb + "m_eStreetBrawlState", Value::u64(kBrawlBuy)));
  VESK_TRY(set(kRulesIndex, rules, sb + "m_iLastBuyCountDown", Value::i32(10)));
  VESK_TRY(set(kRulesIndex, rules, sb + "m_flStreetBrawlStateStartTime", Value::f32(game_time(t))));
  const auto after = std::next(next_round);
  // The last round's buy phase runs until over_.
  const int32_t next_state = after == round_ticks_.end() ? over_ : *after;
  return set(kRulesIndex, rules, sb + "m_flNextStateTime", Value::f32(game_time(next_state)));
}

// Counts paused ticks before t: whole pauses that have ended plus the elapsed part of one in
// progress. Example: a 30-tick pause at tick 100 gives 0 at t = 100, 10 at t = 110 and 30 from t =
// 130 on.
int32_t Sim::paused_before(int32_t t) const {
  int32_t total = 0;
  for (const MatchPause& p : facts_.pauses) {
    if (t <= p.start_tick) continue;
    total += std::min(p.ticks, t - p.start_tick);
  }
  return total;
}

// A pause covers the half-open range [start_tick, start_tick + ticks).
bool Sim::paused_at(int32_t t) const {
  for (const MatchPause& p : facts_.pauses)
    if (t >= p.start_tick && t < p.start_tick + p.ticks) return true;
  return false;
}

// Seconds since start_ minus paused time, clamped to 0 before the game starts; with start_ = 100
// and one 30-tick pause inside, t = 300 gives 170 ticks times kInterval.
float Sim::match_clock(int32_t t) const {
  const int32_t ticks = t - start_ - paused_before(t);
  return ticks <= 0 ? 0.0f : static_cast<float>(ticks) * kInterval;
}

}  // namespace forge::match_sim
