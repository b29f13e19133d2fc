// Troopers and neutrals: trooper waves, lane guardians, neutral camps and breakables.

#include <algorithm>

#include "match_sim.hpp"

namespace forge::match_sim {

Result<void> Sim::spawn_npc(const char* cls, Pos pos, int32_t team, int32_t lane, int32_t health,
                            float vy, std::vector<Npc>& into, uint32_t owner) {
  VESK_TRY_ASSIGN(const int32_t index, allocate());
  Npc n{index, serials_[static_cast<size_t>(index)], cls, team, lane, pos, vy, health, health, 0};
  std::vector<NamedValue> values = position_values(pos);
  values.push_back({"m_iHealth", Value::i32(health)});
  values.push_back({"m_iTeamNum", Value::u64(static_cast<uint64_t>(team))});
  if (std::string_view(cls) == mc::kBreakable) {
    values.push_back({"m_nModelIndex", Value::u64(rng_.between(100, 140))});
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
  return {};
}

Result<void> Sim::kill_npc(std::vector<Npc>& list, size_t at) {
  const Npc n = list[at];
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
  return {};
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

}  // namespace forge::match_sim
