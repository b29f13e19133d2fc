// Combat and events: hits, kills, damage reports, bosses and the match's other user messages.

#include <algorithm>
#include <optional>

#include "match_sim.hpp"

namespace forge::match_sim {

// Each tick draws once to decide whether any hit happens; at 550'000 per million that is just over
// half the ticks, about 35 hits a second at 64 ticks a second. Rolls 0–44 hit troopers, 45–59
// neutrals, 60–64 guardians, 65–69 breakables and 70–75 the mid boss; 76–99 try an enemy player.
// The number passed with each list is the victim class the damage message carries.
Result<void> Sim::step_combat(int32_t t) {
  // About 35 player hits a second across the match.
  if (!chance(550'000)) return {};
  // The attacker is drawn before the alive check, so a dead attacker still uses up this tick's
  // draws. The draw order is part of what keeps one seed's match the same.
  Player& attacker = players_[rng_.below(players_.size())];
  if (!attacker.alive) return {};
  const uint64_t roll = rng_.below(100);
  if (roll < 45) return hit_npc(t, attacker, troopers_, 3);
  if (roll < 60) return hit_npc(t, attacker, neutrals_, 4);
  if (roll < 65) return hit_npc(t, attacker, guardians_, 5);
  if (roll < 70) return hit_npc(t, attacker, breakables_, 6);
  if (roll < 76) return hit_npc(t, attacker, mid_boss_, 8);
  // The victim may be the attacker itself; the same-team test also rejects that case, so the tick
  // passes with no hit.
  Player& victim = players_[rng_.below(players_.size())];
  if (victim.info.team == attacker.info.team || !victim.alive) return {};
  return hit_player(t, attacker, victim);
}

// Builds the damage report for one hit, records it in the script truth, updates the damage stats
// and sends the Damage message. The random draws (type, citadel type, ability, flag, crit) happen
// in this fixed order, and reordering them changes every later draw of the seed.
Result<void> Sim::damage(int32_t t, Player& attacker, int32_t victim_index, uint32_t victim_class,
                         int32_t health_max, int32_t health_new, uint32_t amount, Pos at) {
  DamageRecord d;
  d.damage = amount;
  // 70% of hits get type 2, the rest type 64.
  d.type = chance(700'000) ? 2 : 64;
  d.citadel_type = static_cast<uint32_t>(rng_.below(4));
  d.origin = {at.x, at.y, at.z};
  d.victim = victim_index;
  d.inflictor = attacker.info.pawn;
  d.attacker = attacker.info.pawn;
  d.ability = attacker.inventory[static_cast<size_t>(rng_.below(kAbilitiesPerHero))];
  d.victim_health_max = static_cast<uint32_t>(health_max);
  // Overkill is clamped to 0 in the message; note_damage still receives the unclamped health.
  d.victim_health_new = std::max(0, health_new);
  // One hit in ten gets flag bit 33, which is what marks a melee hit heavy below.
  d.flags = chance(100'000) ? (uint64_t{1} << 33) : 0;
  d.ability_id = ability_id(attacker, 0);
  d.attacker_class = 1;
  d.victim_class = victim_class;
  d.health_lost = amount;
  // For example, an amount of 100 gives pre_damage 125 and, on a crit, crit_damage 50.
  d.pre_damage = static_cast<float>(amount) * 1.25f;
  d.crit_damage = chance(150'000) ? static_cast<float>(amount) * 0.5f : 0.0f;
  d.server_tick = t;
  int64_t victim_hero = 0;
  // Only a player's pawn can match the victim index, so NPC victims keep hero 0 and get no hit
  // group or shield fields.
  for (const Player& p : players_) {
    if (p.info.pawn != victim_index) continue;
    victim_hero = p.info.hero_id;
    // Hero hits name the body part, and a third of them meet a shield; derived from the
    // amount so that the match's random draws stay as they were.
    d.hitgroup_id = static_cast<int32_t>(amount % 8);
    // Worked case: amount 90 gives hit group 2; 90 is divisible by 3, so shield max is 100 plus
    // the hero id, shield new is that minus 45, and 22.5 is absorbed.
    if (amount % 3 == 0) {
      d.victim_shield_max = 100 + static_cast<int32_t>(p.info.hero_id);
      d.victim_shield_new = std::max(0, *d.victim_shield_max - static_cast<int32_t>(amount / 2));
      d.damage_absorbed = static_cast<float>(amount) * 0.25f;
    }
  }
  // Counts damage to NPCs as well as to heroes.
  attacker.player_damage += amount;
  // Citadel type 3 is a melee hit; the flag the forge may set marks it heavy.
  std::optional<std::string> melee;
  // Only citadel type 3 gets a melee label; every other hit records no label.
  if (d.citadel_type == 3) melee = (d.flags & (uint64_t{1} << 33)) != 0 ? "heavy" : "other";
  script_.damage.push_back({t, victim_hero, attacker.info.hero_id, d, melee});
  note_damage(t, attacker, victim_index, victim_class, d.type, amount, health_new);
  // The truth and stats are recorded before the message is written, so a failed write leaves them
  // already holding this hit.
  return w_.user_message(user_msg::kDamage, damage_payload(d));
}

// Health is lowered before the damage report so the message carries the health after the hit.
Result<void> Sim::hit_player(int32_t t, Player& attacker, Player& victim) {
  const uint32_t amount = static_cast<uint32_t>(rng_.between(30, 140));
  victim.health -= static_cast<int32_t>(amount);
  VESK_TRY(damage(t, attacker, victim.info.pawn, 1, victim.max_health, victim.health, amount,
                  victim.pos));
  // In 30% of hits the victim gets one of the first four modifier kinds, lasting kRate to 6 ×
  // kRate ticks. The modifier is cast by the attacker's pawn, through the attacker's first
  // inventory handle.
  if (chance(300'000)) {
    const uint32_t kind = kModifierKinds[rng_.below(4)];
    const int32_t duration = static_cast<int32_t>(rng_.between(kRate, 6 * kRate));
    VESK_TRY(add_modifier(t, victim.info.slot, kind, duration,
                          handle(attacker.info.pawn, attacker.info.pawn_serial),
                          attacker.inventory_handles[0]));
  }
  // A survivor only has its pawn health rewritten; everything below is the kill.
  if (victim.health > 0)
    return set(victim.info.pawn, mc::kPawn, "m_iHealth", Value::i32(victim.health));
  // The kill.
  victim.health = 0;
  victim.alive = false;
  // The victim respawns 8 to 20 seconds' worth of ticks later.
  victim.respawn_tick = t + static_cast<int32_t>(rng_.between(8 * kRate, 20 * kRate));
  ++victim.deaths;
  ++attacker.kills;
  // The 300 gold matches the killfeed gold in the kill message.
  attacker.net_worth += 300;
  attacker.gold_player += 300;
  HeroKilledRecord k;
  k.victim = victim.info.pawn;
  k.inflictor = attacker.info.pawn;
  k.attacker = attacker.info.pawn;
  // chance is tested last, so an assist draw is made only for living teammates other than the
  // attacker, each with a 25% chance. Each assister's controller stat is written as the assist is
  // counted.
  for (Player& other : players_)
    if (other.info.team == attacker.info.team && &other != &attacker && other.alive &&
        chance(250'000)) {
      k.assisters.push_back(other.info.pawn);
      ++other.assists;
      VESK_TRY(controller_stat(other, "m_PlayerDataGlobal.m_iPlayerAssists", other.assists));
    }
  k.scorer = attacker.info.pawn;
  k.respawn_reason = 1;
  k.victim_team = static_cast<uint32_t>(victim.info.team);
  k.killfeed_gold = 300;
  k.killer_ability_id = ability_id(attacker, 0);
  // The script kill names heroes; the assister pawns are mapped back to their heroes.
  ScriptKill scripted{t, victim.info.hero_id, attacker.info.hero_id, {}};
  for (int32_t pawn : k.assisters)
    for (const Player& p : players_)
      if (p.info.pawn == pawn) scripted.assister_heroes.push_back(p.info.hero_id);
  script_.kills.push_back(std::move(scripted));
  VESK_TRY(w_.user_message(user_msg::kHeroKilled, hero_killed_payload(k)));
  // The values follow the order and key types of the player_death descriptor in describe_events.
  // "assisted" is written as 1 when anyone assisted, otherwise 0.
  VESK_TRY(
      w_.game_event(kEventPlayerDeath,
                    {event_integer(4, victim.info.slot), event_integer(4, attacker.info.slot),
                     event_text("citadel_ability_" + std::to_string(k.killer_ability_id)),
                     event_real(static_cast<float>(amount)), event_integer(6, !k.assisters.empty()),
                     event_integer(3, k.killfeed_gold)}));
  // The death log keeps the match-clock time, the killer's slot and where the victim fell.
  victim.death_log.push_back({static_cast<uint32_t>(match_clock(t)),
                              static_cast<uint32_t>(attacker.info.slot),
                              {victim.pos.x, victim.pos.y, victim.pos.z}});
  VESK_TRY(set(victim.info.pawn, mc::kPawn, "m_iHealth", Value::i32(0)));
  // Life state 2 is written along with health 0 and the death and respawn times.
  VESK_TRY(set(victim.info.pawn, mc::kPawn, "m_lifeState", Value::u64(2)));
  VESK_TRY(set(victim.info.pawn, mc::kPawn, "m_flDeathTime", Value::f32(game_time(t))));
  VESK_TRY(set(victim.info.pawn, mc::kPawn, "m_flRespawnTime",
               Value::f32(game_time(victim.respawn_tick))));
  VESK_TRY(controller_stat(victim, "m_PlayerDataGlobal.m_iDeaths", victim.deaths));
  VESK_TRY(set(victim.info.controller, mc::kController, "m_PlayerDataGlobal.m_bAlive",
               Value::boolean(false)));
  VESK_TRY(set(victim.info.controller, mc::kController, "m_PlayerDataGlobal.m_flRespawnTime",
               Value::f32(game_time(victim.respawn_tick))));
  VESK_TRY(controller_stat(attacker, "m_PlayerDataGlobal.m_iPlayerKills", attacker.kills));
  return controller_stat(attacker, "m_PlayerDataGlobal.m_iGoldNetWorth", attacker.net_worth);
}

// An empty list returns before any draw. A friendly target still uses up the index draw but takes
// no hit.
Result<void> Sim::hit_npc(int32_t t, Player& attacker, std::vector<Npc>& list,
                          uint32_t victim_class) {
  if (list.empty()) return {};
  const size_t at = rng_.below(list.size());
  Npc& n = list[at];
  if (n.team == attacker.info.team) return {};
  const uint32_t amount = static_cast<uint32_t>(rng_.between(40, 160));
  const int32_t before = n.health;
  n.health -= static_cast<int32_t>(amount);
  VESK_TRY(damage(t, attacker, n.index, victim_class, n.max_health, n.health, amount, n.pos));
  const std::string_view cls = n.cls;
  // The mid boss dies through its own event (step_events), with its messages.
  if (cls == mc::kMidBoss) n.health = std::max(n.health, 1);
  // A mid boss already at 1 that is hit again stays at 1, which equals `before`, so nothing new is
  // noted.
  if (n.health > 0 && n.health != before) {
    n.left_at = -1;  // a prop out of view comes back with the change
    n.changed_at = t;
    note_npc(t, n);
  }
  if (n.health > 0) return set(n.index, n.cls, "m_iHealth", Value::i32(n.health));
  // Only a trooper kill counts as a last hit; it is worth 60 lane gold.
  if (cls == mc::kTrooper) {
    ++attacker.last_hits;
    ++attacker.creep_kills;
    attacker.gold_lane += 60;
    attacker.net_worth += 60;
    VESK_TRY(controller_stat(attacker, "m_PlayerDataGlobal.m_iLastHits", attacker.last_hits));
  } else if (cls == mc::kNeutral) {
    ++attacker.neutral_kills;
    attacker.gold_neutral += 80;
    attacker.net_worth += 80;
    // Neutrals come back after 120 seconds' worth of ticks and breakables after 180, each at the
    // same spot and with its old max health.
    respawns_.push_back({t + 120 * kRate, mc::kNeutral, n.pos, 4, n.max_health});
  } else if (cls == mc::kBreakable) {
    respawns_.push_back({t + 180 * kRate, mc::kBreakable, n.pos, 0, n.max_health});
  } else if (cls == mc::kTrooperBoss) {
    BossKilledRecord b;
    b.objective_team = static_cast<uint32_t>(n.team);
    // The mask has the bit of the guardian's lane, e.g. lane 2 gives 4. bosses_remaining is
    // counted before kill_npc removes this one.
    b.objective_mask_change = 1u << static_cast<uint32_t>(n.lane);
    b.entity_killed = n.index;
    b.entity_killed_class = 7;
    b.entity_killer = attacker.info.pawn;
    b.gametime = game_time(t);
    b.bosses_remaining = static_cast<uint32_t>(list.size() - 1);
    b.position = {n.pos.x, n.pos.y, n.pos.z};
    attacker.gold_boss += 500;
    attacker.net_worth += 500;
    VESK_TRY(w_.user_message(user_msg::kBossKilled, boss_killed_payload(b)));
  }
  return kill_npc(list, at);
}

// The key types here (4, 3, 1, 2, 5, 6, 7) must agree with the event_integer, event_text and
// event_real calls that fill these events.
void Sim::describe_events() {
  w_.add_event_descriptor({kEventPlayerDeath,
                           "player_death",
                           {{"userid", 4},
                            {"attacker", 4},
                            {"ability", 1},
                            {"damage", 2},
                            {"assisted", 6},
                            {"gold", 3}}});
  w_.add_event_descriptor(
      {kEventPlayerRespawned, "player_respawned", {{"userid", 4}, {"hero_id", 3}}});
  w_.add_event_descriptor({kEventPauseChanged, "game_pause_changed", {{"team", 5}, {"paused", 6}}});
  w_.add_event_descriptor({kEventMatchEnd, "match_end", {{"winning_team", 5}, {"match_id", 7}}});
  w_.add_event_descriptor({kEventMapLoaded, "map_loaded", {{"mapname", 1}}});
}

Result<void> Sim::change_items(int32_t t, const Player& p, uint32_t ability_id,
                               const char* change) {
  // The wire codes of the change kinds; a level-up is code 4 on builds from 6711 on, as this
  // match's game directory says.
  static constexpr std::pair<std::string_view, uint32_t> kCodes[] = {
      {"purchased", 0}, {"upgraded", 1},   {"sold", 2},
      {"swapped", 3},   {"leveled_up", 4}, {"failure", 5}};
  const auto* code = std::find_if(std::begin(kCodes), std::end(kCodes),
                                  [&](const auto& entry) { return entry.first == change; });
  if (code == std::end(kCodes)) return fail("unknown item change");
  VESK_TRY(w_.user_message(user_msg::kAbilitiesChanged,
                           abilities_changed_payload(p.info.slot, ability_id, code->second)));
  // The fact is recorded only after the message has been written.
  facts_.item_changes.push_back({t, p.info.slot, ability_id, change});
  return {};
}

// The mid boss spawns, dies to a team (class 8 in the kill message), and its rejuvenator is
// dropped, picked up by the killing team, used and expires.
Result<void> Sim::step_mid_boss(int32_t t) {
  // Rejuvenator statuses, by the game's event type.
  constexpr uint32_t kDropped = 1, kPickedUp = 6, kUsed = 7, kExpired = 8;
  // The boss appears at the map centre, 400 units up, with team 4 and 2000 health.
  if (t == boss_spawn_) {
    const Pos at{0.0f, 0.0f, 400.0f};
    VESK_TRY(spawn_npc(mc::kMidBoss, at, 4, 0, 2000, 0, mid_boss_));
    VESK_TRY(w_.user_message(user_msg::kMidBossSpawned, mid_boss_spawned_payload()));
    facts_.mid_boss_events.push_back({t, 0, "spawned"});
  }
  // Besides the 100-health threshold, the deadline makes sure the boss dies. The killer is drawn
  // from either team.
  if (!mid_boss_.empty() && (t >= boss_deadline_ || mid_boss_.front().health <= 100)) {
    // This is a copy, because kill_npc removes the boss from the list.
    const Npc boss = mid_boss_.front();
    const Player& killer = players_[rng_.below(players_.size())];
    BossKilledRecord b;
    b.objective_team = static_cast<uint32_t>(killer.info.team);
    b.entity_killed = boss.index;
    b.entity_killed_class = 8;
    b.entity_killer = killer.info.pawn;
    b.gametime = game_time(t);
    b.position = {boss.pos.x, boss.pos.y, boss.pos.z};
    VESK_TRY(w_.user_message(user_msg::kBossKilled, boss_killed_payload(b)));
    facts_.mid_boss_events.push_back({t, killer.info.team, "killed"});
    VESK_TRY(kill_npc(mid_boss_, 0));
    rejuv_team_ = static_cast<uint32_t>(killer.info.team);
    // The rejuvenator's three later statuses are one step apart. The step is an eighth of the
    // ticks left until game over, capped at 20 seconds' worth and at least 1. For example, 800
    // ticks left gives a step of 100 unless 20 × kRate is smaller.
    const int32_t step = std::max(1, std::min(20 * kRate, (over_ - t) / 8));
    rejuv_pickup_ = t + step;
    rejuv_used_ = rejuv_pickup_ + step;
    rejuv_expires_ = rejuv_used_ + step;
    // The drop names no holder (-1). It is logged as "unknown" because status 1 names none of the
    // fact events.
    VESK_TRY(w_.user_message(user_msg::kRejuvStatus,
                             rejuv_payload(rejuv_team_, -1, rejuv_team_, kDropped)));
    facts_.mid_boss_events.push_back({t, killer.info.team, "unknown"});
    facts_.post_match.mid_boss.push_back(
        {rejuv_team_, rejuv_team_, static_cast<uint32_t>(match_clock(t))});
  }
  const std::pair<int32_t, std::pair<uint32_t, const char*>> statuses[] = {
      {rejuv_pickup_, {kPickedUp, "picked_up"}},
      {rejuv_used_, {kUsed, "used"}},
      {rejuv_expires_, {kExpired, "expired"}}};
  for (const auto& [at, status] : statuses) {
    if (t != at) continue;
    // The holder is player 0 when the rejuvenator team is 2, and player 6 otherwise.
    const Player& p = players_[static_cast<size_t>(rejuv_team_ == 2 ? 0 : 6)];
    VESK_TRY(w_.user_message(
        user_msg::kRejuvStatus,
        rejuv_payload(rejuv_team_, static_cast<int32_t>(handle(p.info.pawn, p.info.pawn_serial)),
                      rejuv_team_, status.first)));
    facts_.mid_boss_events.push_back({t, static_cast<int32_t>(rejuv_team_), status.second});
  }
  return {};
}

Result<void> Sim::step_events(int32_t t) {
  if (t == 1) VESK_TRY(w_.game_event(kEventMapLoaded, {event_text("dl_midtown")}));
  if (t == 1)
    VESK_TRY(
        w_.user_message(user_msg::kBannedHeroes, banned_heroes_payload(facts_.banned_hero_ids)));
  // The k-th flex tick unlocks bit k for both teams.
  for (size_t k = 0; k < flex_ticks_.size(); ++k)
    if (t == flex_ticks_[k])
      for (int32_t team : kTeams) {
        VESK_TRY(w_.user_message(user_msg::kFlexSlotUnlocked,
                                 flex_slot_payload(static_cast<uint32_t>(team), 1u << k)));
        facts_.flex_unlocks.push_back({t, team});
      }
  // A greeting to everyone and a call to the team open the game; more lines follow at random.
  std::optional<ChatRecord> line;
  if (t == start_) line = ChatRecord{0, "gl hf", true, 1};
  if (t == start_ + kRate) line = ChatRecord{6, "mid", false, 1};
  // A random line drawn on the same tick replaces a scripted one. This happens about once every 40
  // seconds' worth of ticks.
  if (t > 0 && t < over_ && chance(1'000'000 / (40 * kRate))) {
    const Player& p = players_[rng_.below(players_.size())];
    line = ChatRecord{p.info.slot, kChat[rng_.below(std::size(kChat))], chance(300'000),
                      static_cast<uint32_t>(p.info.lane)};
  }
  if (line) {
    // Some servers wrap chat in the network envelope; both forms occur (the greeting is wrapped,
    // the team call is not).
    const bool wrapped = t == start_ || (t != start_ + kRate && chance(500'000));
    VESK_TRY(w_.user_message(user_msg::kChatMsg, chat_payload(*line), wrapped));
    facts_.chat.push_back({t, line->player_slot, line->text, line->all_chat});
  }
  // One sale, swap, level-up and failed purchase, each by a player holding a bought item.
  static constexpr const char* kLaterChanges[] = {"sold", "swapped", "leveled_up", "failure"};
  // The k-th change tick does the k-th later change, so change_ticks_ must hold at most four
  // ticks.
  for (size_t k = 0; k < change_ticks_.size(); ++k) {
    if (t != change_ticks_[k]) continue;
    const Player& p = players_[rng_.below(players_.size())];
    // A player who has bought nothing reports their first ability instead.
    const uint32_t item = p.bought.empty() ? ability_id(p, 0) : p.bought.back().item_id;
    VESK_TRY(change_items(t, p, item, kLaterChanges[k]));
  }
  VESK_TRY(step_mid_boss(t));
  // Stats are sampled only on the scheduled sample ticks.
  if (std::find(sample_ticks_.begin(), sample_ticks_.end(), t) != sample_ticks_.end())
    sample_stats(t);
  if (t == over_) {
    VESK_TRY(w_.user_message(user_msg::kGameOver, game_over_payload(facts_.winning_team)));
    VESK_TRY(
        w_.game_event(kEventMatchEnd, {event_integer(5, facts_.winning_team),
                                       event_integer(7, static_cast<int64_t>(facts_.match_id))}));
  }
  // The post-match record is built at the details tick itself, so it includes everything up to
  // then.
  if (t == details_) {
    build_post_match(t);
    VESK_TRY(w_.user_message(user_msg::kPostMatchDetails,
                             post_match_details_payload(facts_.post_match)));
  }
  return {};
}

}  // namespace forge::match_sim
