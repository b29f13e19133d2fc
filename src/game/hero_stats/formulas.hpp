// The arithmetic of the hero-stat rules.
//
// Pure functions over 64-bit floats: each checks its inputs, computes in the
// order written, checks the result, and returns the value or an Invalid
// CalculationError holding one fixed message. "Not negative" admits -0.0; a
// NaN passes "below a limit" tests (every comparison with it is false) and is
// then caught by the finiteness tests, so no NaN or infinity reaches a result.
// A percentage p acts through the factor p / 100 + 1.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>

#include "game/hero_stats/calculation_error.hpp"

namespace vesk::rules {

template <typename T>
using Calculated = std::expected<T, CalculationError>;

namespace clip_size {
// ceil((base + flat) * (percent + 100) / 100) as u32.
Calculated<std::uint32_t> calculate(double base, double flat, double percent);
}  // namespace clip_size

namespace bullet_velocity {
// (percent / 100 + 1) * (base * 0.0254): inches to metres.
Calculated<double> calculate(double base, double percent);
}  // namespace bullet_velocity

namespace reload_time {
// base * (percent / 100 + 1).
Calculated<double> calculate(double base, double percent);
}  // namespace reload_time

namespace falloff_range {
// (start * s, end * s) with s = (percent / 100 + 1) * 0.0254.
Calculated<std::pair<double, double>> calculate(double start, double end, double percent);
}  // namespace falloff_range

namespace melee_damage {
// (spirit + (attack + level * (attack / light))) * ((0.5 * weapon% + melee%) / 100 + 1).
Calculated<double> calculate(double attack_base, double light_base, double level_bonus,
                             double spirit_bonus, double weapon_percent, double melee_percent);
}  // namespace melee_damage

namespace stamina_cooldown {
// 1 / ((percent / 100 + 1) * (base + flat)): seconds per stamina point.
Calculated<double> calculate(double base, double flat, double percent);
}  // namespace stamina_cooldown

namespace dash {
// (distance * (percent / 100 + 1)) / duration.
Calculated<double> speed(double distance, double duration, double percent);
}  // namespace dash

namespace move_speed {
struct Modifiers {
  double base;
  double flat;
  double percent;
  // (percent / 100 + 1) * (base + flat).
  Calculated<double> calculate() const;
};
}  // namespace move_speed

namespace percentage {
// Stacks x onto the running total: total = x * (1 - total / 100) + total.
// On a refusal the total is left as it was.
std::expected<void, CalculationError> combine(double& accumulator, double x);
}  // namespace percentage

namespace resistance {
struct Modifiers {
  double resistance;
  double reduction;
  // resistance - reduction, unclamped.
  Calculated<double> calculate() const;
};
}  // namespace resistance

namespace spirit_power {
struct Modifiers {
  double multiplier;
  double total;
  double flat_after_multiplier;
  // multiplier * total + flat_after_multiplier.
  Calculated<double> calculate() const;
};
}  // namespace spirit_power

}  // namespace vesk::rules
