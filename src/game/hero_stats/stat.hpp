// The stat vocabulary of the hero-stat calculation.
//
// HeroStat: the 28 computable hero stats, codes 0 to 27; equality, order and
// hashing follow the code. Each has one name (for parsing and for JSON) and
// one Rule, a constant record documenting how it is computed: its id is the
// name followed by ".v1", its version 1, and the date it was documented on.
// StatMode: `current` (0) counts every catalog effect; `baseline` (1) leaves
// out effects flagged "ConditionallyApplied".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "game/hero_stats/calculation_error.hpp"
#include "support/json/json_value.hpp"
#include "support/json/json_writer.hpp"

namespace vesk {

struct Rule;

class HeroStat {
 public:
  enum Code : std::uint8_t {
    clip_size = 0,
    bullet_velocity = 1,
    melee_distance = 2,
    reload_time = 3,
    fire_rate = 4,
    falloff_start = 5,
    falloff_end = 6,
    light_melee_damage = 7,
    heavy_melee_damage = 8,
    slide_distance = 9,
    bullet_evasion = 10,
    debuff_resist = 11,
    weapon_damage = 12,
    bullet_resist = 13,
    spirit_resist = 14,
    melee_resist = 15,
    bullet_lifesteal = 16,
    spirit_lifesteal = 17,
    melee_lifesteal = 18,
    gravity_scale = 19,
    stamina = 20,
    stamina_cooldown = 21,
    dash_speed = 22,
    dash_duration = 23,
    air_dash_speed = 24,
    air_dash_duration = 25,
    move_speed = 26,
    sprint_speed = 27,
  };
  static constexpr std::size_t kCount = 28;

  constexpr HeroStat(Code code) : code_(code) {}

  // The stat whose name is exactly `text`; otherwise Invalid
  // "unsupported hero stat {text}".
  static std::expected<HeroStat, CalculationError> from_str(std::string_view text);

  constexpr Code code() const { return code_; }
  std::string_view name() const;
  const Rule& rule() const;

  friend constexpr auto operator<=>(HeroStat a, HeroStat b) = default;

 private:
  Code code_;
};

struct Rule {
  HeroStat stat;
  std::string_view id;
  std::uint32_t version;
  std::string_view documented_on;

  // {"stat":name,"id":...,"version":1,"documented_on":"YYYY-MM-DD"}
  void write_json(support::JsonWriter& writer) const;
};

// The 28 rules in code order.
extern const Rule kRules[HeroStat::kCount];

class StatMode {
 public:
  enum Code : std::uint8_t { current = 0, baseline = 1 };

  constexpr StatMode(Code code) : code_(code) {}
  constexpr Code code() const { return code_; }
  // "current" or "baseline".
  std::string_view name() const;

  // Whether a catalog stat-change entry counts in this mode: always in
  // current; in baseline unless it is an object whose "usage_flags" string
  // holds a "|"-separated token that, trimmed of white space, is exactly
  // "ConditionallyApplied".
  bool includes_effect(const support::JsonValue& effect) const;

  friend constexpr bool operator==(StatMode a, StatMode b) = default;

 private:
  Code code_;
};

// The text without white space (as Unicode defines it) at either end.
std::string_view trim_white_space(std::string_view text);

// Whether `pred` holds for one of the "|"-separated pieces of `text`, each trimmed of white
// space, tried in order until one does.
template <class Pred>
bool any_piece(std::string_view text, Pred&& pred) {
  for (;;) {
    const std::size_t bar = text.find('|');
    if (pred(trim_white_space(text.substr(0, bar)))) return true;
    if (bar == std::string_view::npos) return false;
    text.remove_prefix(bar + 1);
  }
}

}  // namespace vesk

template <>
struct std::hash<vesk::HeroStat> {
  std::size_t operator()(vesk::HeroStat s) const noexcept { return s.code(); }
};
