// The vocabulary of the ability-stat calculation.
//
// AbilityStat: the five ability statistics, codes 0 to 4, ordered by code;
// every value is a percentage. The name is its parse and JSON form; the
// ruleset id is the name followed by ".v1". EffectState says whether an
// ability-stat effect is in force at the tick.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "game/hero_stats/calculation_error.hpp"

namespace vesk {

class AbilityStat {
 public:
  enum Code : std::uint8_t {
    cooldown_reduction = 0,
    item_cooldown_reduction = 1,
    duration_bonus = 2,
    range_bonus = 3,
    radius_bonus = 4,
  };
  static constexpr std::size_t kCount = 5;

  constexpr AbilityStat(Code code) : code_(code) {}

  // Exact, case-sensitive name; else Invalid "unsupported ability stat {text}".
  static std::expected<AbilityStat, CalculationError> from_str(std::string_view text);
  // The stat a catalog or network MODIFIER_VALUE name changes, if any. The
  // ultimate cooldown symbol maps to cooldown_reduction.
  static std::optional<AbilityStat> from_symbol(std::string_view symbol);

  constexpr Code code() const { return code_; }
  std::string_view name() const;
  // "{name}.v1"
  std::string_view ruleset_id() const;

  friend constexpr auto operator<=>(AbilityStat a, AbilityStat b) = default;

 private:
  Code code_;
};

// The MODIFIER_VALUE name whose effects only reach the ultimate ability.
inline constexpr std::string_view kUltimateCooldownSymbol =
    "MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE";

enum class EffectState : std::uint8_t {
  active = 0,      // in force now
  ready = 1,       // a next-cast bonus whose surge window is open
  inactive = 2,    // not in force now
  unresolved = 3,  // not settled
};
// "active", "ready", "inactive" or "unresolved".
std::string_view effect_state_name(EffectState state);

}  // namespace vesk
