// Sinner's Sacrifice machines: two of each class stand on the map from the start, one of them
// asleep (health 0) until the game begins. While the game is fought they are hit by players (a
// Damage message per hit, sometimes two in one tick), by troopers (a message with no attacker)
// and lose health with no message at all (drains); five seconds in, every machine drains in the
// same tick, and eight seconds in the first one drains on two ticks in a row. A machine worn
// below a fifth of its health is sacrificed and resets to full health four seconds later. Every
// minute one machine in turn is taken away and comes back three seconds later in the same slot
// with a new serial. Health changes once a tick per machine, after all of that tick's hits.

#include <algorithm>

#include "match_sim.hpp"

namespace forge::match_sim {

namespace {

constexpr int32_t kMachineHealth = 2000;
constexpr int32_t kMachineTeam = 4;
constexpr uint32_t kMachineVictimClass = 4;
constexpr int32_t kResetDelay = 4 * kRate;
constexpr int32_t kAwayTicks = 3 * kRate;

}  // namespace

void Sim::note_machine(int32_t t, const Machine& m, const char* event, int64_t attacker_hero,
                       int32_t damage) {
  MachineFact f;
  f.machine.tick = t;
  f.machine.kind = event;
  f.machine.entity = m.npc.index;
  f.machine.serial = m.npc.serial;
  f.machine.team = m.npc.team;
  f.machine.health = m.npc.health;
  f.machine.max_health = m.npc.max_health;
  f.machine.x = m.npc.pos.x;
  f.machine.y = m.npc.pos.y;
  f.machine.z = m.npc.pos.z;
  f.attacker_hero = attacker_hero;
  f.damage = damage;
  facts_.sinners_sacrifice.push_back(std::move(f));
}

Result<void> Sim::create_machines() {
  struct Placed {
    const char* cls;
    Pos at;
    bool asleep;
  };
  constexpr Placed kPlaced[] = {{mc::kSinners, {-3000.0f, 1500.0f, 100.0f}, false},
                                {mc::kSinners, {3000.0f, -1500.0f, 100.0f}, false},
                                {mc::kSinnersHideout, {-8000.0f, -2500.0f, 40.0f}, false},
                                {mc::kSinnersHideout, {8000.0f, 2500.0f, 40.0f}, true}};
  for (const Placed& p : kPlaced) {
    VESK_TRY_ASSIGN(const int32_t index, allocate_high());
    Machine m;
    m.npc = Npc{index, serials_[static_cast<size_t>(index)], p.cls,         kMachineTeam, 0, p.at,
                0,     p.asleep ? 0 : kMachineHealth,        kMachineHealth};
    m.awake = !p.asleep;
    std::vector<NamedValue> values = position_values(p.at);
    values.push_back({"m_iHealth", Value::i32(m.npc.health)});
    values.push_back({"m_iMaxHealth", Value::i32(m.npc.max_health)});
    values.push_back({"m_iTeamNum", Value::u64(static_cast<uint64_t>(kMachineTeam))});
    VESK_TRY(w_.create(index, p.cls, m.npc.serial, values));
    facts_.field_changes += values.size();
    if (m.awake) note_machine(tick_, m, "spawned", 0, 0);
    machines_.push_back(m);
  }
  return {};
}

// One hit by a Damage message: from `attacker`, or from a trooper when there is none.
Result<void> Sim::hit_machine(int32_t t, Machine& m, int32_t& health, const Player* attacker,
                              uint32_t amount) {
  health -= static_cast<int32_t>(amount);
  DamageRecord d;
  d.damage = amount;
  d.type = machine_rng_.chance(7, 10) ? 2 : 64;
  d.origin = {m.npc.pos.x, m.npc.pos.y, m.npc.pos.z};
  d.victim = m.npc.index;
  d.inflictor = attacker ? attacker->info.pawn : -1;
  d.attacker = d.inflictor;
  d.ability = attacker ? attacker->inventory[0] : -1;
  d.victim_health_max = static_cast<uint32_t>(m.npc.max_health);
  d.victim_health_new = health;
  d.ability_id = attacker ? ability_id(*attacker, 0) : 0;
  d.attacker_class = attacker ? 1 : 3;
  d.victim_class = kMachineVictimClass;
  d.health_lost = amount;
  d.pre_damage = static_cast<float>(amount);
  d.server_tick = t;
  const int64_t hero = attacker ? attacker->info.hero_id : 0;
  script_.damage.push_back({t, 0, hero, d, std::nullopt});
  return w_.user_message(user_msg::kDamage, damage_payload(d));
}

Result<void> Sim::step_machines(int32_t t) {
  const int32_t since = t - start_;
  // Every minute one machine in turn goes away (not in a tick it changes).
  bool take = since >= 60 * kRate * (machines_taken_ + 1);
  const bool drain_all = !machines_drained_ && since >= 5 * kRate;
  machines_drained_ = machines_drained_ || drain_all;
  const bool drip = machine_drips_ < 2 && since >= 8 * kRate;
  machine_drips_ += drip ? 1 : 0;
  for (size_t k = 0; k < machines_.size(); ++k) {
    Machine& m = machines_[k];
    if (m.back_at >= 0) {
      if (t < m.back_at) continue;
      m.back_at = -1;
      serials_[static_cast<size_t>(m.npc.index)] =
          (serials_[static_cast<size_t>(m.npc.index)] + 1) & 0x1FFFF;
      m.npc.serial = serials_[static_cast<size_t>(m.npc.index)];
      m.npc.health = m.npc.max_health;
      m.reset_at = -1;
      std::vector<NamedValue> values = position_values(m.npc.pos);
      values.push_back({"m_iHealth", Value::i32(m.npc.health)});
      values.push_back({"m_iMaxHealth", Value::i32(m.npc.max_health)});
      values.push_back({"m_iTeamNum", Value::u64(static_cast<uint64_t>(m.npc.team))});
      VESK_TRY(w_.create(m.npc.index, m.npc.cls, m.npc.serial, values));
      facts_.field_changes += values.size();
      ++facts_.entities_created;
      facts_.peak_live_entities = std::max(facts_.peak_live_entities, ++live_);
      note_machine(t, m, "spawned", 0, 0);
      continue;
    }
    if (!m.awake) {
      m.awake = true;
      m.npc.health = m.npc.max_health;
      VESK_TRY(set(m.npc.index, m.npc.cls, "m_iHealth", Value::i32(m.npc.health)));
      note_machine(t, m, "spawned", 0, 0);
      continue;
    }
    if (take && static_cast<size_t>(machines_taken_) % machines_.size() == k) {
      // The slot stays the machine's: it comes back there with the next serial.
      take = false;
      ++machines_taken_;
      m.back_at = t + kAwayTicks;
      --live_;
      VESK_TRY(w_.remove(m.npc.index));
      continue;
    }
    if (m.reset_at >= 0) {
      if (t < m.reset_at) continue;
      m.reset_at = -1;
      m.npc.health = m.npc.max_health;
      VESK_TRY(set(m.npc.index, m.npc.cls, "m_iHealth", Value::i32(m.npc.health)));
      note_machine(t, m, "reset", 0, 0);
      continue;
    }
    int32_t health = m.npc.health;
    // (attacker hero, damage) of each Damage message, then the drop without one.
    std::vector<std::pair<int64_t, int32_t>> hits;
    int32_t drained = 0;
    const uint64_t roll = machine_rng_.below(1000);
    const auto player = [&]() -> const Player* {
      const Player& p = players_[machine_rng_.below(players_.size())];
      return p.alive ? &p : nullptr;
    };
    if (drain_all || (drip && k == 0)) {
      drained = 25;
    } else if (roll < 10) {
      // One player hit, two in a tick now and then.
      for (int n = roll < 8 ? 1 : 2; n > 0; --n) {
        const Player* attacker = player();
        const auto amount = static_cast<uint32_t>(machine_rng_.between(40, 160));
        if (attacker == nullptr || static_cast<int32_t>(amount) >= health) continue;
        VESK_TRY(hit_machine(t, m, health, attacker, amount));
        hits.emplace_back(attacker->info.hero_id, static_cast<int32_t>(amount));
      }
    } else if (roll < 11) {
      const auto amount = static_cast<uint32_t>(machine_rng_.between(10, 35));
      if (static_cast<int32_t>(amount) < health) {
        VESK_TRY(hit_machine(t, m, health, nullptr, amount));
        hits.emplace_back(0, static_cast<int32_t>(amount));
      }
    } else if (roll < 14) {
      drained = static_cast<int32_t>(machine_rng_.between(20, 80));
    }
    if (drained >= health) drained = 0;
    health -= drained;
    if (health == m.npc.health) continue;
    m.npc.health = health;
    VESK_TRY(set(m.npc.index, m.npc.cls, "m_iHealth", Value::i32(health)));
    for (const auto& [hero, amount] : hits) note_machine(t, m, "hit", hero, amount);
    if (drained > 0) note_machine(t, m, "hit", 0, drained);
    if (5 * health < m.npc.max_health) m.reset_at = t + kResetDelay;
  }
  return {};
}

}  // namespace forge::match_sim
