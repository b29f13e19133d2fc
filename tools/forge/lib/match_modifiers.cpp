// Modifiers: "ActiveModifiers" entries added, stacked and removed, and the state masks they set.

#include <algorithm>

#include "match_sim.hpp"
#include "proto_writer.hpp"

namespace forge::match_sim {

std::string Sim::take_modifier_key() {
  if (free_keys_.empty()) return std::to_string(kFirstModifierKey + next_key_++);
  std::string key = std::move(free_keys_.back());
  free_keys_.pop_back();
  return key;
}

Result<void> Sim::add_modifier(int32_t t, int32_t slot, uint32_t kind, int32_t duration,
                               uint32_t caster, uint32_t ability) {
  Modifier m;
  m.serial = ++modifier_serial_;
  m.key = take_modifier_key();
  m.slot = slot;
  m.kind = kind;
  m.ends = duration == INT32_MAX ? INT32_MAX : t + duration;
  m.disabling = kind == kModifierKinds[0] || kind == kModifierKinds[1];
  if (duration != INT32_MAX && chance(300'000)) m.next_update = t + kRate;
  const Player& p = players_[static_cast<size_t>(slot)];
  const float now = game_time(t);
  ProtoWriter e;
  e.uint(1, 1).uint(2, handle(p.info.pawn, p.info.pawn_serial)).uint(3, m.serial).uint(4, kind);
  e.uint(5, 1).uint(6, m.next_update == INT32_MAX ? 0 : 5).float32(7, now);
  e.float32(8, duration == INT32_MAX ? -1.0f : static_cast<float>(duration) * kInterval);
  e.uint(9, caster).uint(10, ability).uint(13, kind ^ 0x5555u).float32(15, now);
  if (chance(500'000)) e.float32(30, uniform(0.0f, 100.0f));
  if (chance(200'000)) e.string(45, "synthetic");
  VESK_TRY(w_.set_string("ActiveModifiers", m.key, std::string(e.data().begin(), e.data().end())));
  ++facts_.modifier_entries;
  m.row.hero_id = p.info.hero_id;
  m.row.serial = m.serial;
  m.row.modifier_id = kind;
  m.row.ability_id = kind ^ 0x5555u;
  m.row.duration = duration == INT32_MAX ? -1.0f : static_cast<float>(duration) * kInterval;
  m.row.caster_hero_id = hero_of_pawn_handle(caster);
  m.row.stacks = 1;
  note_modifier(t, "applied", m.row);
  if (m.disabling) {
    Player& target = players_[static_cast<size_t>(slot)];
    ++target.disabled;
    if (target.disabled == 1) VESK_TRY(set_masks(target));
  }
  modifiers_.push_back(std::move(m));
  return {};
}

Result<void> Sim::set_masks(Player& p) {
  // A disabling modifier sets state bits in all three masks, as stuns do.
  const bool on = p.disabled > 0;
  std::array<uint32_t, kMaskWords> enabled{}, predicted{}, disabled{};
  if (on) {
    enabled[0] = 0x00000005u;
    enabled[2] = 0x80000000u;
    predicted[0] = 0x00000004u;
    disabled[1] = 0x00010000u;
  }
  for (uint32_t k = 0; k < kMaskWords; ++k) {
    const std::string n = std::to_string(k);
    if (enabled[k] != p.enabled[k])
      VESK_TRY(set(p.info.pawn, mc::kPawn, "m_pModifierProp.m_bvEnabledStateMask." + n,
                   Value::u64(enabled[k])));
    if (predicted[k] != p.predicted[k])
      VESK_TRY(set(p.info.pawn, mc::kPawn, "m_pModifierProp.m_bvEnabledPredictedStateMask." + n,
                   Value::u64(predicted[k])));
    if (disabled[k] != p.disabled_mask[k])
      VESK_TRY(set(p.info.pawn, mc::kPawn, "m_pModifierProp.m_bvDisabledStateMask." + n,
                   Value::u64(disabled[k])));
  }
  p.enabled = enabled;
  p.predicted = predicted;
  p.disabled_mask = disabled;
  return {};
}

Result<void> Sim::step_modifiers(int32_t t) {
  // Item modifiers feed the stat viewer, which moves with them.
  if (!paused_at(t)) VESK_TRY(step_stat_viewer(t));
  // The innate modifiers of all heroes make one update of more than 32 keys.
  if (t == start_)
    for (const Player& p : players_)
      for (size_t k = 0; k < std::size(kInnateModifiers); ++k)
        VESK_TRY(add_modifier(t, p.info.slot, kInnateModifiers[k], INT32_MAX,
                              handle(p.info.pawn, p.info.pawn_serial), p.inventory_handles[k]));
  // The game clock runs on through a pause (its paused total grows when the pause ends), so
  // timed modifiers still end then; nothing stacks while paused.
  const bool paused = paused_at(t);
  std::vector<int32_t> ended_carries;
  for (size_t i = 0; i < modifiers_.size();) {
    Modifier& m = modifiers_[i];
    if (t >= m.ends) {
      ProtoWriter e;
      e.uint(1, 2).uint(3, m.serial);
      VESK_TRY(
          w_.set_string("ActiveModifiers", m.key, std::string(e.data().begin(), e.data().end())));
      note_modifier(t, "removed", m.row);
      if (m.kind == kUrnCarryModifier) ended_carries.push_back(m.slot);
      if (m.disabling) {
        Player& p = players_[static_cast<size_t>(m.slot)];
        --p.disabled;
        if (p.disabled == 0) VESK_TRY(set_masks(p));
      }
      freed_keys_next_.push_back(std::move(m.key));
      modifiers_.erase(modifiers_.begin() + static_cast<long>(i));
      continue;
    }
    if (t >= m.next_update && !paused) {
      m.stacks = std::min(5, m.stacks + 1);
      m.next_update = t + kRate;
      ProtoWriter e;
      e.uint(3, m.serial).uint(5, static_cast<uint64_t>(m.stacks)).float32(7, game_time(t));
      VESK_TRY(
          w_.set_string("ActiveModifiers", m.key, std::string(e.data().begin(), e.data().end())));
      // The applied time moves on, so every rewrite is a change.
      m.row.stacks = m.stacks;
      note_modifier(t, "changed", m.row);
    }
    ++i;
  }
  return step_urn(t, paused, ended_carries);
}

// ---- Modifier rows: what the script did to each hero's modifiers, for active_modifiers ----

int64_t Sim::hero_of_pawn_handle(uint32_t pawn_handle) const {
  for (const Player& p : players_)
    if (handle(p.info.pawn, p.info.pawn_serial) == pawn_handle) return p.info.hero_id;
  return 0;
}

void Sim::note_modifier(int32_t t, const char* event, ModifierRow row) {
  row.tick = t;
  row.event = event;
  facts_.modifier_rows.push_back(std::move(row));
}

ModifierRow Sim::barrier_row(const Player& p) const {
  // The barrier entry carries no ability, stacks or duration (-1) and is cast by its own pawn.
  ModifierRow row;
  row.hero_id = p.info.hero_id;
  row.serial = p.barrier_serial;
  row.modifier_id = kBarrierModifier;
  row.caster_hero_id = p.info.hero_id;
  return row;
}

// ---- Stat-viewer values: how the script moved each controller's vector ----

void Sim::note_stat_value(int32_t t, const Player& p, uint32_t value_type, float value) {
  facts_.stat_viewer_values.push_back({t, p.info.hero_id, value_type, value});
}

Result<void> Sim::add_stat_value(int32_t t, Player& p, uint32_t value_type, float value) {
  if (p.stat_values >= 20) return {};
  VESK_TRY(push_element(p, "m_vecStatViewerModifierValues", p.stat_values,
                        {{".m_SourceModifierID", Value::u64(kItemModifier)},
                         {".m_eValType", Value::u64(value_type)},
                         {".m_flValue", Value::f32(value)}}));
  p.stat_elements.emplace_back(value_type, value);
  note_stat_value(t, p, value_type, value);
  return {};
}

Result<void> Sim::step_stat_viewer(int32_t t) {
  // Each player's turn comes every 4 seconds of play, the players a quarter second apart.
  // Values stay whole numbers, so every sum of them is exact in single precision.
  if (t <= start_ || t >= over_) return {};
  const std::string vector = "m_PlayerDataGlobal.m_vecStatViewerModifierValues";
  for (Player& p : players_) {
    if ((t - start_) % (4 * kRate) != (p.info.slot * 16) % (4 * kRate)) continue;
    auto& elements = p.stat_elements;
    if (elements.empty()) continue;
    const uint64_t draw = stat_rng_.below(4);
    const auto at = static_cast<size_t>(stat_rng_.below(elements.size()));
    if (draw <= 1) {
      // A stacking bonus grows in place.
      const auto rise = static_cast<float>(stat_rng_.between(1, 3));
      elements[at].second += rise;
      VESK_TRY(set(p.info.controller, mc::kController,
                   vector + "." + std::to_string(at) + ".m_flValue",
                   Value::f32(elements[at].second)));
      note_stat_value(t, p, elements[at].first, rise);
    } else if (draw == 2) {
      // A second source of a stat the hero already has.
      VESK_TRY(
          add_stat_value(t, p, elements[at].first, static_cast<float>(stat_rng_.between(1, 10))));
    } else {
      // A source sold: its element leaves and the later ones move down one place. Only a value
      // type with another source left is taken, so the bonus visibly drops.
      size_t gone = elements.size();
      for (size_t k = 0; k < elements.size() && gone == elements.size(); ++k) {
        const size_t i = (at + k) % elements.size();
        const auto same = std::ranges::count_if(
            elements, [&](const auto& e) { return e.first == elements[i].first; });
        if (same > 1) gone = i;
      }
      if (gone == elements.size()) continue;
      note_stat_value(t, p, elements[gone].first, -elements[gone].second);
      elements.erase(elements.begin() + static_cast<long>(gone));
      for (size_t i = gone; i < elements.size(); ++i) {
        const std::string element = vector + "." + std::to_string(i);
        VESK_TRY(set(p.info.controller, mc::kController, element + ".m_eValType",
                     Value::u64(elements[i].first)));
        VESK_TRY(set(p.info.controller, mc::kController, element + ".m_flValue",
                     Value::f32(elements[i].second)));
      }
      p.stat_values = static_cast<uint32_t>(elements.size());
      VESK_TRY(set(p.info.controller, mc::kController, vector, Value::u64(p.stat_values)));
    }
  }
  return {};
}

// ---- The urn: a carry modifier on the carrier's pawn, a return marker when it is delivered ----

Result<void> Sim::add_urn_modifier(int32_t t, int32_t slot, uint32_t kind, int32_t duration) {
  // Both come from the urn ability; no random draw, so the rest of the match is unchanged.
  Modifier m;
  m.serial = ++modifier_serial_;
  m.key = take_modifier_key();
  m.slot = slot;
  m.kind = kind;
  m.ends = t + duration;
  const Player& p = players_[static_cast<size_t>(slot)];
  const uint32_t pawn = handle(p.info.pawn, p.info.pawn_serial);
  const float now = game_time(t);
  const float seconds = static_cast<float>(duration) * kInterval;
  ProtoWriter e;
  e.uint(1, 1).uint(2, pawn).uint(3, m.serial);
  e.uint(4, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kind))));
  e.uint(5, 1).float32(7, now).float32(8, seconds).uint(9, pawn);
  e.uint(13, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kUrnAbility))));
  e.float32(15, now);
  VESK_TRY(w_.set_string("ActiveModifiers", m.key, std::string(e.data().begin(), e.data().end())));
  ++facts_.modifier_entries;
  m.row = {0, p.info.hero_id, "", m.serial, kind, kUrnAbility, seconds, p.info.hero_id, 1};
  note_modifier(t, "applied", m.row);
  modifiers_.push_back(std::move(m));
  return {};
}

void Sim::note_urn(int32_t t, const char* event, const Player& p) {
  const int32_t pawn = p.info.pawn;
  facts_.urn_events.push_back({t, event, p.info.hero_id, 0, written_axis(pawn, mc::kPawn, 'X'),
                               written_axis(pawn, mc::kPawn, 'Y'),
                               written_axis(pawn, mc::kPawn, 'Z')});
}

Result<void> Sim::switch_urn_trigger(int32_t t, int32_t team, bool on) {
  const int32_t index = urn_triggers_[team == kTeams[0] ? 0 : 1];
  VESK_TRY(set(index, mc::kUrnTrigger, "m_bDisabled", Value::boolean(!on)));
  facts_.urn_events.push_back({t, on ? "delivery_active" : "delivery_inactive", 0, team,
                               written_axis(index, mc::kUrnTrigger, 'X'),
                               written_axis(index, mc::kUrnTrigger, 'Y'),
                               written_axis(index, mc::kUrnTrigger, 'Z')});
  return {};
}

Result<void> Sim::step_urn(int32_t t, bool paused, const std::vector<int32_t>& ended_carries) {
  if (t == 0) {
    // Each team's delivery point stands from the start, switched off; taken from the top of the
    // free indexes so that everything else keeps its index.
    for (size_t k = 0; k < 2; ++k) {
      VESK_TRY_ASSIGN(const int32_t index, allocate_high());
      urn_triggers_[k] = index;
      std::vector<NamedValue> values =
          position_values({1200.0f, kTeams[k] == 2 ? -9100.0f : 9100.0f, 96.0f});
      values.push_back({"m_iTeamNum", Value::u64(static_cast<uint64_t>(kTeams[k]))});
      values.push_back({"m_bDisabled", Value::boolean(true)});
      VESK_TRY(w_.create(index, mc::kUrnTrigger, serials_[static_cast<size_t>(index)], values));
    }
  }
  for (const int32_t slot : ended_carries) {
    const Player& p = players_[static_cast<size_t>(slot)];
    note_urn(t, "dropped", p);
    VESK_TRY(switch_urn_trigger(t, p.info.team, false));
    // Every other carry ends at a delivery point.
    if (++urn_carries_ % 2 == 0) {
      VESK_TRY(add_urn_modifier(t, slot, kUrnReturnModifier, kRate));
      note_urn(t, "returned", p);
      // The point's cool-down is touched with its state unchanged.
      const int32_t index = urn_triggers_[p.info.team == kTeams[0] ? 0 : 1];
      VESK_TRY(set(index, mc::kUrnTrigger, "m_flWait", Value::f32(game_time(t))));
    }
  }
  // A new carrier every 25 seconds of play, each holding it 10 seconds.
  if (paused || t <= start_ || t >= over_ || (t - start_) % (25 * kRate) != 0) return {};
  const auto slot = static_cast<int32_t>(((t - start_) / (25 * kRate)) % players_.size());
  const Player& p = players_[static_cast<size_t>(slot)];
  VESK_TRY(add_urn_modifier(t, slot, kUrnCarryModifier, 10 * kRate));
  note_urn(t, "picked_up", p);
  return switch_urn_trigger(t, p.info.team, true);
}

}  // namespace forge::match_sim
