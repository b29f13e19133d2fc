// Post-match: the counters the record keeps, the stat samples and the post-match details record.

#include <algorithm>

#include "match_sim.hpp"

namespace forge::match_sim {

namespace {

// The damage matrix's sources; the two categories sum the specific sources under them, as the
// game's matrix repeats them.
enum MatrixSource : uint32_t {
  // Each value is also the index of its entry in kMatrixSources, so both lists must keep the same
  // order; sample_stats looks names up by this index and build_post_match copies the table whole.
  kBullet = 0,
  kSpirit = 1,
  kBulletCategory = 2,
  kSpiritCategory = 3,
  kRegen = 4,
  kHealingCategory = 5,
};
// Stat ids carried by the source details in kMatrixSources.
constexpr int32_t kStatDamage = 0, kStatHealing = 1, kStatRegen = 5;
const MatchInfoRecord::DamageMatrix::SourceDetail kMatrixSources[] = {
    {kStatDamage, "citadel_weapon_bullet"},
    {kStatDamage, "citadel_ability_spirit"},
    {kStatDamage, "Bullet"},
    {kStatDamage, "Spirit"},
    {kStatRegen, "health_regen"},
    {kStatHealing, "Healing"}};

// Damage messages of type 64 are spirit damage, the others bullets.
constexpr uint32_t kSpiritDamageType = 64;

// Victim classes of the damage messages.
constexpr uint32_t kHeroVictim = 1, kTrooperVictim = 3, kNeutralVictim = 4, kGuardianVictim = 5,
                   kMidBossVictim = 8;

// Team 2 maps to 0 and every other team value maps to 1; the same mapping serves players,
// objectives and the winner.
uint32_t metadata_team(int32_t team) {
  return team == 2 ? 0u : 1u;
}

}  // namespace

// Books one damage message by victim class. A hero hit adds to the victim's damage_taken and, for
// the attacker and victim slots, to two matrix cells in both the running totals and the current
// interval: the specific source and its category. Example: 50 spirit damage from slot 3 to slot 7
// adds 50 to {3, 1, 7} and {3, 3, 7}. Trooper, neutral and mid-boss hits only raise the attacker's
// counters, guardian hits also feed the objective record, and other classes are ignored.
void Sim::note_damage(int32_t t, Player& attacker, int32_t victim_index, uint32_t victim_class,
                      uint32_t damage_type, uint32_t amount, int32_t health_new) {
  const bool spirit = damage_type == kSpiritDamageType;
  switch (victim_class) {
    case kHeroVictim: {
      // Precondition: a hero victim's index is a pawn index at or above kFirstPawn, so the
      // difference is its position in players_.
      Player& victim = players_[static_cast<size_t>(victim_index - kFirstPawn)];
      victim.damage_taken += amount;
      const int32_t from = attacker.info.slot, to = victim.info.slot;
      for (uint32_t source :
           {spirit ? kSpirit : kBullet, spirit ? kSpiritCategory : kBulletCategory}) {
        matrix_totals_[{from, source, to}] += amount;
        matrix_interval_[{from, source, to}] += amount;
      }
      break;
    }
    case kTrooperVictim:
      attacker.creep_damage += amount;
      break;
    case kNeutralVictim:
      attacker.neutral_damage += amount;
      break;
    case kGuardianVictim: {
      attacker.boss_damage += amount;
      // A guardian-class victim not found in guardians_ still counts toward boss_damage but gets
      // no objective record.
      auto guardian = std::find_if(guardians_.begin(), guardians_.end(),
                                   [&](const Npc& n) { return n.index == victim_index; });
      if (guardian == guardians_.end()) break;
      // Whole seconds of the match clock, truncated: 95.9 s becomes 95.
      const uint32_t now = static_cast<uint32_t>(match_clock(t));
      // Keyed by the guardian's entity index; an existing record keeps its id, team and
      // first-damage time, and only a new one has them filled in below.
      auto [objective, fresh] = objectives_.try_emplace(victim_index);
      if (fresh) {
        const auto lane = std::find(std::begin(kLanes), std::end(kLanes), guardian->lane);
        // The objective id is the 1-based position of the guardian's lane in kLanes.
        objective->second.team_objective_id = static_cast<uint32_t>(lane - std::begin(kLanes)) + 1;
        objective->second.team = metadata_team(guardian->team);
        objective->second.first_damage_time_s = now;
      }
      objective->second.player_damage += amount;
      // Spirit damage is added to both totals, so player_spirit_damage is a part of player_damage.
      if (spirit) objective->second.player_spirit_damage += amount;
      // Every hit that leaves the guardian at or below zero health sets the time, so a later such
      // hit moves it forward.
      if (health_new <= 0) objective->second.destroyed_time_s = now;
      break;
    }
    case kMidBossVictim:
      attacker.boss_damage += amount;
      break;
    default:
      break;
  }
}

// Regen enters the matrix as the player dealing to its own slot, under both the regen source and
// the healing category. Zero amounts return early because even adding zero would create the cell,
// giving it a series and interval rows of its own.
void Sim::note_regen(Player& p, uint32_t amount) {
  if (amount == 0) return;
  p.regen += amount;
  const int32_t slot = p.info.slot;
  for (uint32_t source : {kRegen, kHealingCategory}) {
    matrix_totals_[{slot, source, slot}] += amount;
    matrix_interval_[{slot, source, slot}] += amount;
  }
}

// Takes one StatsSampleRecord per player from the live counters, records the sample time, then for
// every matrix cell appends its running total to the cell's series and emits an interval row with
// the amount since the previous sample. Clearing the interval map at the end starts the next
// interval at zero; the totals are never reset.
void Sim::sample_stats(int32_t t) {
  const uint32_t now = static_cast<uint32_t>(match_clock(t));
  // Samples are whole seconds of the match clock; a second sample within one second would
  // repeat the time, which the game never records.
  if (!facts_.post_match.damage_matrix.sample_time_s.empty() &&
      facts_.post_match.damage_matrix.sample_time_s.back() >= now)
    return;
  for (Player& p : players_) {
    StatsSampleRecord s;
    s.time_stamp_s = now;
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
    s.creep_damage = p.creep_damage;
    s.neutral_damage = p.neutral_damage;
    s.boss_damage = p.boss_damage;
    s.player_damage_taken = p.damage_taken;
    s.player_healing = p.regen;
    s.self_healing = p.regen;
    // Sources 1 to 3 are written even when their gold is zero; gold_lane / 4 is integer division,
    // so 103 gives 25.
    s.gold_sources = {{1, p.kills, p.player_damage, p.gold_player, 0},
                      {2, p.creep_kills, 0, p.gold_lane, p.gold_lane / 4},
                      {3, p.neutral_kills, 0, p.gold_neutral, 0}};
    // The boss source is added only once the player has boss gold.
    if (p.gold_boss > 0) s.gold_sources.push_back({4, 0, p.boss_damage, p.gold_boss, 0});
    p.samples.push_back(std::move(s));
  }
  facts_.post_match.damage_matrix.sample_time_s.push_back(now);
  for (const auto& [key, total] : matrix_totals_) {
    matrix_series_[key].push_back(total);
    const auto& [dealer, source, target] = key;
    // operator[] on matrix_interval_ yields 0 for a cell not hit since the last sample, so such a
    // cell still gets a row carrying its unchanged total.
    facts_.matrix_intervals.push_back(
        {dealer, target, kMatrixSources[source].name, now, matrix_interval_[key], total});
  }
  matrix_interval_.clear();
}

// Fills the post-match record from state left by note_damage, note_regen and sample_stats. Pauses
// that start at or after t are left out, while the duration always runs to over_.
void Sim::build_post_match(int32_t t) {
  MatchInfoRecord& m = facts_.post_match;
  m.duration_s = static_cast<uint32_t>(match_clock(over_));
  // match_outcome and winning_team use the same mapping: a team 2 win gives 0 for both, any other
  // gives 1.
  m.match_outcome = facts_.winning_team == 2 ? 0 : 1;
  m.winning_team = metadata_team(static_cast<int32_t>(facts_.winning_team));
  // The start time depends only on the seed, so one seed always gives the same start time.
  m.start_time = 1'765'000'000u + static_cast<uint32_t>(o_.seed % 1'000'000);
  m.match_id = facts_.match_id;
  m.game_mode = static_cast<uint32_t>(facts_.game_mode);
  m.match_mode = 4;
  // Each pause entry holds its start in whole match-clock seconds, its length in whole seconds
  // (ticks / kRate truncates) and a code chosen by whether team 2 paused.
  for (const MatchPause& p : facts_.pauses)
    if (p.start_tick < t)
      m.pauses.push_back({static_cast<uint32_t>(match_clock(p.start_tick)),
                          static_cast<uint32_t>(p.ticks / kRate), p.team == 2 ? 0u : 6u});
  for (const Player& p : players_) {
    PlayerRecord r;
    // The account id is the steam id's offset from kSteamBase, cut to 32 bits.
    r.account_id = static_cast<uint32_t>(p.info.steam_id - kSteamBase);
    r.player_slot = static_cast<uint32_t>(p.info.slot);
    r.team = metadata_team(p.info.team);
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
  // Guardians still standing and never hit are objectives too; all in (team, objective) order.
  for (const Npc& n : guardians_) {
    // Guardians note_damage already recorded are skipped; the rest get an id and team but no
    // damage or times.
    auto [objective, fresh] = objectives_.try_emplace(n.index);
    if (!fresh) continue;
    const auto lane = std::find(std::begin(kLanes), std::end(kLanes), n.lane);
    objective->second.team_objective_id = static_cast<uint32_t>(lane - std::begin(kLanes)) + 1;
    objective->second.team = metadata_team(n.team);
  }
  for (const auto& [index, objective] : objectives_) m.objectives.push_back(objective);
  // stable_sort keeps the objectives_ iteration order among records with equal (team, id) pairs.
  std::stable_sort(m.objectives.begin(), m.objectives.end(), [](const auto& a, const auto& b) {
    return std::pair(a.team, a.team_objective_id) < std::pair(b.team, b.team_objective_id);
  });
  MatchInfoRecord::DamageMatrix& matrix = m.damage_matrix;
  // The whole source table is copied, so each source index in the matrix points into
  // kMatrixSources.
  matrix.sources.assign(std::begin(kMatrixSources), std::end(kMatrixSources));
  // Nests each series as dealer, then source, then target by comparing only with the last entry
  // added; this relies on matrix_series_ yielding keys grouped by dealer and then by source, or
  // the same dealer or source would appear in more than one entry.
  for (const auto& [key, values] : matrix_series_) {
    const auto& [dealer, source, target] = key;
    if (matrix.dealers.empty() || matrix.dealers.back().slot != static_cast<uint32_t>(dealer))
      matrix.dealers.push_back({static_cast<uint32_t>(dealer), {}});
    auto& sources = matrix.dealers.back().sources;
    if (sources.empty() || sources.back().index != source) sources.push_back({source, {}});
    sources.back().targets.push_back({static_cast<uint32_t>(target), values});
  }
}

}  // namespace forge::match_sim
