/*
 * Table-driven mapping between ability stat codes and their names, ruleset ids and modifier
 * symbols, plus the names of effect states. The name, ruleset and state tables are indexed by enum
 * value, so their order must follow the enums. Lookups from text are linear and need an exact
 * match.
 */
#include "game/ability_stats/ability_stat.hpp"

#include <string>

namespace vesk {

namespace {

// Indexed by Code, so the entries must stay in enum order; from_str also turns the index back into
// a Code.
constexpr std::string_view kNames[AbilityStat::kCount] = {
    "cooldown_reduction", "item_cooldown_reduction", "duration_bonus", "range_bonus",
    "radius_bonus",
};

constexpr std::string_view kRulesets[AbilityStat::kCount] = {
    "cooldown_reduction.v1", "item_cooldown_reduction.v1", "duration_bonus.v1", "range_bonus.v1",
    "radius_bonus.v1",
};

struct Symbol {
  std::string_view text;
  AbilityStat::Code stat;
};

// Two symbols map to cooldown_reduction. from_symbol scans in order and returns the first exact
// match.
constexpr Symbol kSymbols[] = {
    {"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE", AbilityStat::cooldown_reduction},
    {kUltimateCooldownSymbol, AbilityStat::cooldown_reduction},
    {"MODIFIER_VALUE_ITEM_COOLDOWN_REDUCTION_PERCENTAGE", AbilityStat::item_cooldown_reduction},
    {"MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE", AbilityStat::duration_bonus},
    {"MODIFIER_VALUE_TECH_RANGE_PERCENT", AbilityStat::range_bonus},
    {"MODIFIER_VALUE_TECH_RADIUS_PERCENT", AbilityStat::radius_bonus},
};

// Indexed by the numeric value of EffectState, so the order must follow that enum.
constexpr std::string_view kStateNames[] = {"active", "ready", "inactive", "unresolved"};

}  // namespace

std::expected<AbilityStat, CalculationError> AbilityStat::from_str(std::string_view text) {
  for (std::size_t i = 0; i < kCount; ++i) {
    // The match is exact and case-sensitive; for example "range_bonus" matches index 3.
    if (kNames[i] == text) return AbilityStat(static_cast<Code>(i));
  }
  return std::unexpected(
      CalculationError::invalid("unsupported ability stat " + std::string(text)));
}

std::optional<AbilityStat> AbilityStat::from_symbol(std::string_view symbol) {
  for (const Symbol& s : kSymbols) {
    if (s.text == symbol) return AbilityStat(s.stat);
  }
  return std::nullopt;
}

std::string_view AbilityStat::name() const {
  // code_ indexes the table directly, so it must be below kCount.
  return kNames[code_];
}

std::string_view AbilityStat::ruleset_id() const {
  return kRulesets[code_];
}

std::string_view effect_state_name(EffectState state) {
  return kStateNames[static_cast<std::size_t>(state)];
}

}  // namespace vesk
