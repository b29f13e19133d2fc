// Troopers and neutrals: trooper waves, lane guardians, neutral camps, breakables and the map
// objectives (walkers, patrons, barracks, shrines).

#include <algorithm>
#include <cmath>
#include <string_view>

#include "match_sim.hpp"

namespace forge::match_sim {

namespace {

// Breakable props come in three kinds, by where they stand.
uint32_t prop_subclass(const Pos& p) {
  return 401 + static_cast<uint32_t>(std::fabs(p.x)) % 3;
}

MapObjectFact object_fact(int32_t t, const Npc& n) {
  MapObjectFact f;
  f.tick = t;
  f.entity = n.index;
  f.serial = n.serial;
  f.team = n.team;
  f.health = n.health;
  f.max_health = n.max_health;
  f.x = n.pos.x;
  f.y = n.pos.y;
  f.z = n.pos.z;
  return f;
}

const char* objective_kind(std::string_view cls) {
  if (cls == mc::kMidBoss) return "mid_boss";
  if (cls == mc::kWalker) return "walker";
  if (cls == mc::kPatron) return "patron";
  if (cls == mc::kBarracks) return "barracks";
  if (cls == mc::kShrine) return "shrine";
  return nullptr;
}

}  // namespace

void Sim::note_npc(int32_t t, const Npc& n) {
  const std::string_view cls = n.cls;
  MapObjectFact f = object_fact(t, n);
  if (const char* kind = objective_kind(cls)) {
    f.kind = kind;
    // The mid boss stands in no lane and a shrine has no lane field.
    if (cls != mc::kMidBoss && cls != mc::kShrine) f.lane = n.lane;
    if (cls == mc::kPatron) f.phase = n.phase;
    facts_.objectives.push_back(std::move(f));
  } else if (cls == mc::kNeutral) {
    facts_.neutrals.push_back(std::move(f));
  }
}

Result<int32_t> Sim::allocate_high() {
  if (free_.empty()) return fail("the match ran out of entity indexes");
  const int32_t index = *free_.rbegin();
  free_.erase(index);
  serials_[static_cast<size_t>(index)] = (serials_[static_cast<size_t>(index)] + 1) & 0x1FFFF;
  ++facts_.entities_created;
  ++live_;
  facts_.peak_live_entities = std::max(facts_.peak_live_entities, live_);
  return index;
}

Result<void> Sim::create_objectives() {
  struct Placed {
    const char* cls;
    int32_t lane;
    float x, y;
    int32_t health;
  };
  // Per team, mirrored in y: walkers on the outer lanes, barracks behind them, the patron
  // and its two shrines at the base.
  constexpr Placed kPlaced[] = {
      {mc::kWalker, 1, -6000.0f, -5000.0f, 8000},   {mc::kWalker, 6, 6000.0f, -5000.0f, 8000},
      {mc::kBarracks, 1, -6000.0f, -9000.0f, 4000}, {mc::kBarracks, 6, 6000.0f, -9000.0f, 4000},
      {mc::kShrine, 0, -1500.0f, -10000.0f, 5000},  {mc::kShrine, 0, 1500.0f, -10000.0f, 5000},
      {mc::kPatron, 0, 0.0f, -10500.0f, 12000},
  };
  for (int32_t team : kTeams)
    for (const Placed& p : kPlaced) {
      VESK_TRY_ASSIGN(const int32_t index, allocate_high());
      const float y = team == 2 ? p.y : -p.y;
      Npc n{index,    serials_[static_cast<size_t>(index)],
            p.cls,    team,
            p.lane,   {p.x, y, 120.0f},
            0,        p.health,
            p.health, 0};
      std::vector<NamedValue> values = position_values(n.pos);
      values.push_back({"m_iHealth", Value::i32(n.health)});
      values.push_back({"m_iMaxHealth", Value::i32(n.max_health)});
      values.push_back({"m_iTeamNum", Value::u64(static_cast<uint64_t>(team))});
      if (p.cls != mc::kShrine) values.push_back({"m_iLane", Value::i32(p.lane)});
      if (p.cls == mc::kPatron) values.push_back({"m_ePhase", Value::u64(0)});
      VESK_TRY(w_.create(n.index, n.cls, n.serial, values));
      facts_.field_changes += values.size();
      map_objectives_.push_back(n);
      note_npc(tick_, n);
    }
  return {};
}

// Every five seconds of play one objective, in turn, loses health; a patron below half turns
// to phase 1 with the same hit. Twenty seconds in, the first patron turns to phase 2 with its
// health unchanged and the first walker changes team, which alone is no new state.
Result<void> Sim::step_objectives(int32_t t) {
  if (t < start_ || t >= over_ || map_objectives_.empty()) return {};
  const int32_t since = t - start_;
  if (since == 20 * kRate) {
    for (Npc& n : map_objectives_) {
      if (n.cls == mc::kPatron && n.phase < 2) {
        n.phase = 2;
        VESK_TRY(set(n.index, n.cls, "m_ePhase", Value::u64(2)));
        note_npc(t, n);
        break;
      }
    }
    Npc& walker = map_objectives_.front();
    walker.team = 5 - walker.team;
    VESK_TRY(set(walker.index, walker.cls, "m_iTeamNum",
                 Value::u64(static_cast<uint64_t>(walker.team))));
  }
  if (since % (5 * kRate) != 0) return {};
  const auto k = static_cast<size_t>(since / (5 * kRate)) % map_objectives_.size();
  Npc& n = map_objectives_[k];
  n.health = std::max(0, n.health - 250 - 50 * static_cast<int32_t>(k % 3));
  VESK_TRY(set(n.index, n.cls, "m_iHealth", Value::i32(n.health)));
  if (n.cls == mc::kPatron && n.phase == 0 && 2 * n.health < n.max_health) {
    n.phase = 1;
    VESK_TRY(set(n.index, n.cls, "m_ePhase", Value::u64(1)));
  }
  note_npc(t, n);
  return {};
}

// Every seven seconds one prop, in turn, leaves view at the end of the tick, unless the script
// changed it in that tick; three seconds later it comes back with a new model index. No prop
// leaves so late that it could not come back before the end.
Result<void> Sim::step_prop_returns(int32_t t) {
  for (Npc& n : breakables_) {
    if (n.left_at < 0 || t - n.left_at < 3 * kRate) continue;
    n.left_at = -1;
    n.changed_at = t;
    VESK_TRY(set(n.index, n.cls, "m_nModelIndex", Value::u64(1000 + static_cast<uint64_t>(t))));
  }
  return {};
}

Result<void> Sim::step_prop_leaving(int32_t t) {
  if (t % (7 * kRate) != 3 || t + 4 * kRate >= o_.ticks || breakables_.empty()) return {};
  Npc& n = breakables_[static_cast<size_t>(t / (7 * kRate)) % breakables_.size()];
  if (n.left_at >= 0 || n.changed_at == t) return {};
  n.left_at = t;
  return w_.leave(n.index);
}

Result<void> Sim::spawn_npc(const char* cls, Pos pos, int32_t team, int32_t lane, int32_t health,
                            float vy, std::vector<Npc>& into, uint32_t owner) {
  VESK_TRY_ASSIGN(const int32_t index, allocate());
  Npc n{index, serials_[static_cast<size_t>(index)], cls, team, lane, pos, vy, health, health, 0};
  n.changed_at = tick_;
  std::vector<NamedValue> values = position_values(pos);
  values.push_back({"m_iHealth", Value::i32(health)});
  values.push_back({"m_iTeamNum", Value::u64(static_cast<uint64_t>(team))});
  if (std::string_view(cls) == mc::kBreakable) {
    values.push_back({"m_nModelIndex", Value::u64(rng_.between(100, 140))});
    values.push_back({"m_nSubclassID", Value::u64(prop_subclass(pos))});
  } else {
    values.push_back({"m_iMaxHealth", Value::i32(health)});
    values.push_back({"m_iLane", Value::i32(lane)});
    values.push_back({"m_flSimulationTime", Value::i32(0)});
    values.push_back(
        {"m_angRotation", Value::list(ValueKind::QAngle, {0.0f, vy >= 0 ? 90.0f : -90.0f, 0.0f})});
    if (owner != 0) values.push_back({"m_hOwnerEntity", Value::u64(owner)});
  }
  VESK_TRY(w_.create(n.index, cls, n.serial, values));
  facts_.field_changes += values.size();
  into.push_back(n);
  note_npc(tick_, n);
  return {};
}

Result<void> Sim::kill_npc(std::vector<Npc>& list, size_t at) {
  const Npc n = list[at];
  // A change made in the tick the object goes away is never sent.
  for (std::vector<MapObjectFact>* facts : {&facts_.objectives, &facts_.neutrals}) {
    std::erase_if(*facts, [&](const MapObjectFact& f) {
      return f.tick == tick_ && f.entity == n.index && f.serial == n.serial;
    });
  }
  if (std::string_view(n.cls) == mc::kBreakable) {
    // Broken: gone for good, as of the tick it left view if it was out of view.
    MapObjectFact f = object_fact(n.left_at >= 0 ? n.left_at : tick_, n);
    f.subclass = prop_subclass(n.pos);
    facts_.broken_props.push_back(std::move(f));
  }
  VESK_TRY(w_.remove(n.index));
  list.erase(list.begin() + static_cast<long>(at));
  release(n.index);
  --live_;
  return {};
}

Result<void> Sim::create_map_npcs() {
  // Guardians, neutral camps and breakables stand from the start.
  for (int32_t team : kTeams)
    for (int32_t l = 0; l < 4; ++l) {
      const float y = team == 2 ? -7000.0f : 7000.0f;
      VESK_TRY(spawn_npc(mc::kTrooperBoss, {kLaneX[l], y, 300.0f}, team, kLanes[l], 6000, 0,
                         guardians_));
    }
  for (int32_t camp = 0; camp < 24; ++camp) {
    const Pos centre{uniform(-9000, 9000), uniform(-4000, 4000), 200.0f};
    for (int32_t k = 0; k < 3; ++k) {
      const Pos at{centre.x + static_cast<float>(k) * 60.0f, centre.y, centre.z};
      VESK_TRY(spawn_npc(mc::kNeutral, at, 4, 0, 300, 0, neutrals_));
    }
  }
  for (int32_t b = 0; b < 60; ++b) {
    const Pos at{uniform(-10000, 10000), uniform(-10000, 10000), 150.0f};
    VESK_TRY(spawn_npc(mc::kBreakable, at, 0, 0, 50, 0, breakables_));
  }
  return create_objectives();
}

Result<void> Sim::step_troopers(int32_t t) {
  if (t >= next_wave_ && t < over_) {
    next_wave_ += wave_period_;
    for (int32_t team : kTeams)
      for (int32_t l = 0; l < 4; ++l)
        for (int32_t k = 0; k < 8; ++k) {
          const float y = team == 2 ? -9500.0f : 9500.0f;
          const Pos at{kLaneX[l] + static_cast<float>(k % 4) * 40.0f,
                       y - static_cast<float>(k / 4) * 40.0f, 200.0f};
          const float vy = (team == 2 ? 1.0f : -1.0f) * uniform(4.0f, 5.5f);
          VESK_TRY(spawn_npc(mc::kTrooper, at, team, kLanes[l], 800, vy, troopers_));
          troopers_.back().next_hit = t + static_cast<int32_t>(rng_.between(5 * kRate, 20 * kRate));
        }
  }
  for (size_t i = 0; i < troopers_.size();) {
    Npc& n = troopers_[i];
    // Positions go out every other tick, half of the troopers on each.
    if ((t + n.index) % 2 == 0) {
      Pos next = n.pos;
      next.y = std::clamp(n.pos.y + 2.0f * n.vy, -11000.0f, 11000.0f);
      VESK_TRY(set_position(n.index, n.cls, n.pos, next, false));
      n.pos = next;
      VESK_TRY(set(n.index, n.cls, "m_flSimulationTime", Value::i32(t)));
    }
    if (t >= n.next_hit) {
      n.next_hit = t + static_cast<int32_t>(rng_.between(kRate, 2 * kRate));
      const int32_t amount = static_cast<int32_t>(rng_.between(10, 35));
      n.health -= amount;
      // Trooper fights are reported as damage too, with no player attacker.
      DamageRecord d;
      d.damage = static_cast<uint32_t>(amount);
      d.type = 2;
      d.origin = {n.pos.x, n.pos.y, n.pos.z};
      d.victim = n.index;
      d.attacker = -1;
      d.inflictor = -1;
      d.ability = -1;
      d.victim_health_max = static_cast<uint32_t>(n.max_health);
      d.victim_health_new = std::max(0, n.health);
      d.victim_class = 3;
      d.attacker_class = 3;
      d.health_lost = static_cast<uint32_t>(amount);
      d.pre_damage = static_cast<float>(amount);
      d.server_tick = t;
      script_.damage.push_back({t, 0, 0, d, std::nullopt});
      VESK_TRY(w_.user_message(user_msg::kDamage, damage_payload(d)));
      if (n.health <= 0) {
        VESK_TRY(kill_npc(troopers_, i));
        continue;
      }
      VESK_TRY(set(n.index, n.cls, "m_iHealth", Value::i32(n.health)));
    }
    ++i;
  }
  return {};
}

Result<void> Sim::step_npc_respawns(int32_t t) {
  for (size_t i = 0; i < respawns_.size();) {
    if (t < respawns_[i].tick || t >= over_) {
      ++i;
      continue;
    }
    const Respawn r = respawns_[i];
    respawns_.erase(respawns_.begin() + static_cast<long>(i));
    std::vector<Npc>& into = std::string_view(r.cls) == mc::kNeutral ? neutrals_ : breakables_;
    VESK_TRY(spawn_npc(r.cls, r.pos, r.team, 0, r.max_health, 0, into));
  }
  return {};
}

// Rifts, one every 35 seconds from 10 seconds into the game, in three kinds by turn: on lane 1,
// announced by a spawner and captured by team 2 after 8 seconds; on lane 6, announced and left
// to expire after 10 seconds; in mid map, with no spawner, captured by team 3 after 5 seconds.
// Each spawner appears 3 seconds before its cash-in begins and goes when the rift ends. Steps
// that fall into a pause happen at the first tick after it; no rift begins that could outlast
// the game.
Result<void> Sim::step_rifts(int32_t t) {
  struct Kind {
    int32_t lane;
    Pos at;
    bool spawner;
    int32_t capture_after;  // seconds, 0: never
    int32_t winner;
    int32_t lasts;  // seconds
  };
  constexpr Kind kKinds[] = {{1, {-7400.0f, 300.0f, 50.0f}, true, 8, 2, 12},
                             {6, {7700.0f, -500.0f, 60.0f}, true, 0, 0, 10},
                             {0, {0.0f, 2000.0f, 80.0f}, false, 5, 3, 9}};
  const char* rules = mc::kRules;
  const std::string koth = "m_pGameRules.m_";
  const Kind& kind = kKinds[rift_ % 3];
  const int32_t announce = start_ + 10 * kRate + rift_ * 35 * kRate;
  const int32_t active = announce + 3 * kRate;
  if (!rift_open_) {
    if (active + kind.lasts * kRate + 2 * kRate >= over_) return {};
    if (kind.spawner && rift_spawner_ < 0 && t >= announce) {
      VESK_TRY_ASSIGN(rift_spawner_, allocate_high());
      const std::vector<NamedValue> spawner = {{"m_iTeamNum", Value::u64(0)}};
      VESK_TRY(w_.create(rift_spawner_, mc::kRiftSpawner,
                         serials_[static_cast<size_t>(rift_spawner_)], spawner));
      facts_.rifts.push_back({t});
    }
    if (t < active || (kind.spawner && rift_spawner_ < 0)) return {};
    if (!kind.spawner) facts_.rifts.push_back({});
    RiftFact& r = facts_.rifts.back();
    r.active = t;
    r.lane = kind.lane;
    r.x = kind.at.x;
    r.y = kind.at.y;
    r.z = kind.at.z;
    rift_open_ = true;
    VESK_TRY(set(kRulesIndex, rules, koth + "timeKothCashInStarted", Value::f32(game_time(t))));
    return set(kRulesIndex, rules, koth + "vKothCashInCurrentLocation",
               Value::list(ValueKind::Vector3, {kind.at.x, kind.at.y, kind.at.z}));
  }
  RiftFact& r = facts_.rifts.back();
  if (kind.capture_after > 0 && r.capture < 0 && t >= r.active + kind.capture_after * kRate) {
    r.capture = t;
    r.winner = kind.winner;
    VESK_TRY(set(kRulesIndex, rules, koth + "nKothScoringTeam", Value::i32(kind.winner)));
  }
  if (t < r.active + kind.lasts * kRate) return {};
  if (r.capture < 0) r.expire = t;
  rift_open_ = false;
  ++rift_;
  VESK_TRY(set(kRulesIndex, rules, koth + "timeKothCashInStarted", Value::f32(0.0f)));
  VESK_TRY(set(kRulesIndex, rules, koth + "nKothScoringTeam", Value::i32(0)));
  if (rift_spawner_ >= 0) {
    VESK_TRY(w_.remove(rift_spawner_));
    release(rift_spawner_);
    --live_;
    rift_spawner_ = -1;
  }
  return {};
}

}  // namespace forge::match_sim
