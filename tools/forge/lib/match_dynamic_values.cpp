// Dynamic ability values: bonuses the game keeps on the controller
// ("m_PlayerDataGlobal.m_vecDynamicAbilityValues"), each for a source ability or item and a
// network stat type, optionally limited to the abilities the source is imbued into. The script
// adds, changes and removes them at fixed match times (no random draws, so the rest of a seed's
// match stays as it was), and an imbued item adds one when bought (match_players.cpp).

#include "match_sim.hpp"

namespace forge::match_sim {

namespace {

// The network stat types of the ability statistics; the test catalog names them
// (tests/data/hero_catalog/make_catalog.py).
constexpr uint32_t kTypeCooldown = 61;          // MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE
constexpr uint32_t kTypeUltimateCooldown = 62;  // ..._ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE
constexpr uint32_t kTypeItemCooldown = 63;      // MODIFIER_VALUE_ITEM_COOLDOWN_REDUCTION_PERCENTAGE
constexpr uint32_t kTypeDuration = 64;          // MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE
constexpr uint32_t kTypeRange = 65;             // MODIFIER_VALUE_TECH_RANGE_PERCENT
constexpr uint32_t kTypeRadius = 66;            // MODIFIER_VALUE_TECH_RADIUS_PERCENT

constexpr const char* kList = "m_PlayerDataGlobal.m_vecDynamicAbilityValues";

// The index of the first element of `source` and `type`, or the list's length.
size_t find(const Player& p, uint32_t source, uint32_t type) {
  size_t i = 0;
  while (i < p.dynamic_values.size() &&
         (p.dynamic_values[i].source != source || p.dynamic_values[i].type != type)) {
    ++i;
  }
  return i;
}

}  // namespace

// Per player, from the game start (seconds, shifted by the slot so players differ):
//   every player   5 s  its first ability's duration bonus 10 + slot, not imbued;
//                 30 s  that value becomes 20 + slot; 60 s it goes away
//   even slots    15 s  an item's cooldown reduction 8, imbued into the second ability
//   slot 1        20 s  the ultimate's own ultimate cooldown reduction 25
//   slot 2        25 s  two range values of one item imbued into {1st, 2nd} and {2nd, 3rd}
//                       ability (they overlap); 50 s the first goes away
//   slot 3        35 s  an item's radius bonus 5 and item cooldown reduction 10
Result<void> Sim::step_dynamic_values(int32_t t) {
  if (t < start_) return {};
  for (Player& p : players_) {
    const int32_t s = p.info.slot;
    const auto at = [&](int32_t second) { return t == start_ + (second + s) * kRate; };
    const uint32_t first = ability_id(p, 0), second = ability_id(p, 1), third = ability_id(p, 2);
    const uint32_t item = kFirstItem + static_cast<uint32_t>(s) * 6;
    const float own = static_cast<float>(s);
    if (at(5)) VESK_TRY(add_dynamic_value(t, p, {first, kTypeDuration, 10.0f + own, {}}));
    if (at(30)) VESK_TRY(change_dynamic_value(t, p, find(p, first, kTypeDuration), 20.0f + own));
    if (at(60)) VESK_TRY(remove_dynamic_value(t, p, find(p, first, kTypeDuration)));
    if (s % 2 == 0 && at(15))
      VESK_TRY(add_dynamic_value(t, p, {item, kTypeCooldown, 8.0f, {second}}));
    if (s == 1 && at(20)) {
      VESK_TRY(add_dynamic_value(
          t, p, {ability_id(p, kAbilitiesPerHero - 1), kTypeUltimateCooldown, 25.0f, {}}));
    }
    if (s == 2 && at(25)) {
      VESK_TRY(add_dynamic_value(t, p, {item, kTypeRange, 12.0f, {first, second}}));
      VESK_TRY(add_dynamic_value(t, p, {item, kTypeRange, 6.0f, {second, third}}));
    }
    if (s == 2 && at(50)) VESK_TRY(remove_dynamic_value(t, p, find(p, item, kTypeRange)));
    if (s == 3 && at(35)) {
      VESK_TRY(add_dynamic_value(t, p, {item, kTypeRadius, 5.0f, {}}));
      VESK_TRY(add_dynamic_value(t, p, {item, kTypeItemCooldown, 10.0f, {}}));
    }
  }
  return {};
}

Result<void> Sim::add_dynamic_value(int32_t t, Player& p, DynamicValue value) {
  const auto index = static_cast<uint32_t>(p.dynamic_values.size());
  facts_.dynamic_values.push_back(
      {t, p.info.hero_id, "added", index, value.source, value.type, value.value, value.imbued});
  p.dynamic_values.push_back(std::move(value));
  return write_dynamic_values(p, index);
}

Result<void> Sim::change_dynamic_value(int32_t t, Player& p, size_t index, float value) {
  if (index >= p.dynamic_values.size()) return fail("no such dynamic ability value");
  DynamicValue& d = p.dynamic_values[index];
  d.value = value;
  facts_.dynamic_values.push_back({t, p.info.hero_id, "changed", static_cast<uint32_t>(index),
                                   d.source, d.type, d.value, d.imbued});
  return set(p.info.controller, mc::kController,
             std::string(kList) + "." + std::to_string(index) + ".m_flValue", Value::f32(value));
}

Result<void> Sim::remove_dynamic_value(int32_t t, Player& p, size_t index) {
  if (index >= p.dynamic_values.size()) return fail("no such dynamic ability value");
  const DynamicValue& d = p.dynamic_values[index];
  facts_.dynamic_values.push_back({t, p.info.hero_id, "removed", static_cast<uint32_t>(index),
                                   d.source, d.type, d.value, d.imbued});
  p.dynamic_values.erase(p.dynamic_values.begin() + static_cast<std::ptrdiff_t>(index));
  return write_dynamic_values(p, index);
}

// The list's length, then every member of the elements from `from` on (the later elements move
// down when one is removed).
Result<void> Sim::write_dynamic_values(Player& p, size_t from) {
  VESK_TRY(set(p.info.controller, mc::kController, kList, Value::u64(p.dynamic_values.size())));
  for (size_t i = from; i < p.dynamic_values.size(); ++i) {
    const DynamicValue& d = p.dynamic_values[i];
    const std::string element = std::string(kList) + "." + std::to_string(i);
    VESK_TRY(set(p.info.controller, mc::kController, element + ".m_SourceAbilityID",
                 Value::u64(d.source)));
    VESK_TRY(set(p.info.controller, mc::kController, element + ".m_eValType", Value::u64(d.type)));
    VESK_TRY(set(p.info.controller, mc::kController, element + ".m_flValue", Value::f32(d.value)));
    const std::string imbued = element + ".m_vecImbuedAbilities";
    VESK_TRY(set(p.info.controller, mc::kController, imbued, Value::u64(d.imbued.size())));
    for (size_t j = 0; j < d.imbued.size(); ++j) {
      VESK_TRY(set(p.info.controller, mc::kController, imbued + "." + std::to_string(j),
                   Value::u64(d.imbued[j])));
    }
  }
  return {};
}

}  // namespace forge::match_sim
