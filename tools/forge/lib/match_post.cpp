// Post-match: the stat samples and the post-match details record.

#include "match_sim.hpp"

namespace forge::match_sim {

void Sim::sample_stats(int32_t t) {
  for (Player& p : players_) {
    StatsSampleRecord s;
    s.time_stamp_s = static_cast<uint32_t>(match_clock(t));
    s.net_worth = p.net_worth;
    s.gold_player = p.gold_player;
    s.gold_lane_creep = p.gold_lane;
    s.gold_neutral_creep = p.gold_neutral;
    s.gold_boss = p.gold_boss;
    s.kills = p.kills;
    s.deaths = p.deaths;
    s.assists = p.assists;
    s.creep_kills = p.creep_kills;
    s.neutral_kills = p.neutral_kills;
    s.player_damage = p.player_damage;
    s.denies = p.denies;
    s.level = p.level;
    s.gold_sources = {{1, p.kills, p.player_damage, p.gold_player, 0},
                      {2, p.creep_kills, 0, p.gold_lane, p.gold_lane / 4},
                      {3, p.neutral_kills, 0, p.gold_neutral, 0}};
    p.samples.push_back(std::move(s));
  }
}

void Sim::build_post_match(int32_t t) {
  MatchInfoRecord& m = facts_.post_match;
  m.duration_s = static_cast<uint32_t>(match_clock(over_));
  m.match_outcome = facts_.winning_team == 2 ? 0 : 1;
  m.winning_team = facts_.winning_team == 2 ? 0 : 1;
  m.start_time = 1'765'000'000u + static_cast<uint32_t>(o_.seed % 1'000'000);
  m.match_id = facts_.match_id;
  m.game_mode = static_cast<uint32_t>(facts_.game_mode);
  m.match_mode = 4;
  for (const MatchPause& p : facts_.pauses)
    if (p.start_tick < t)
      m.pauses.push_back({static_cast<uint32_t>(match_clock(p.start_tick)),
                          static_cast<uint32_t>(p.ticks / kRate), p.team == 2 ? 0u : 6u});
  for (const Player& p : players_) {
    PlayerRecord r;
    r.account_id = static_cast<uint32_t>(p.info.steam_id - kSteamBase);
    r.player_slot = static_cast<uint32_t>(p.info.slot);
    r.team = p.info.team == 2 ? 0 : 1;
    r.kills = p.kills;
    r.deaths = p.deaths;
    r.assists = p.assists;
    r.net_worth = p.net_worth;
    r.hero_id = p.info.hero_id;
    r.last_hits = p.last_hits;
    r.denies = p.denies;
    r.assigned_lane = static_cast<uint32_t>(p.info.lane);
    r.level = p.level;
    r.items = p.bought;
    r.deaths_detail = p.death_log;
    r.stats = p.samples;
    m.players.push_back(std::move(r));
  }
}

}  // namespace forge::match_sim
