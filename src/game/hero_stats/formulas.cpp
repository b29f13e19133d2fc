/*
 * Implements the hero-stat formulas declared in the header, each in its own namespace, plus three
 * Modifiers::calculate members. Each function checks its inputs for finiteness and sign, evaluates
 * one expression, then checks the result before returning it. Any failure returns an unexpected
 * CalculationError built by refuse with a fixed message. The functions share no state and may be
 * called in any order. Only percentage::combine writes to its caller's data, and only on success.
 */
#include "game/hero_stats/formulas.hpp"

#include <cmath>

namespace vesk::rules {

namespace {

bool finite(double x) {
  return std::isfinite(x);
}

// Every refusal in this file goes through here, so all of them carry the invalid kind of
// CalculationError.
std::unexpected<CalculationError> refuse(const char* message) {
  return std::unexpected(CalculationError::invalid(message));
}

}  // namespace

namespace clip_size {
Calculated<std::uint32_t> calculate(double base, double flat, double percent) {
  // The base + flat < 0 test rejects a flat that pulls the total negative. For example, base 10
  // with flat -12 refuses, while flat -4 is accepted because the sum is 6.
  if (!finite(base) || !finite(flat) || !finite(percent) || base < 0 || base + flat < 0 ||
      percent < -100) {
    return refuse("invalid clip-size inputs");
  }
  // Worked example: base 30, flat 2 and percent 25 give 32 * 125 / 100 = 40 exactly. With percent
  // 10 the result is 35.2, which ceil turns into 36, so any fractional round counts as a whole
  // one.
  double v = std::ceil(((base + flat) * (percent + 100)) / 100);
  // v >= 0 here (or -0.0, which converts to 0); the bound keeps the cast defined.
  if (finite(v) && v <= 4294967295.0) return static_cast<std::uint32_t>(v);
  // Reached when the product overflows to infinity or exceeds the u32 range.
  return refuse("clip size exceeds u32");
}
}  // namespace clip_size

namespace bullet_velocity {
Calculated<double> calculate(double base, double percent) {
  // percent -100 is accepted and yields speed 0. A NaN percent passes the < -100 test but is then
  // rejected by finite(percent).
  if (percent < -100 || !finite(base) || base < 0 || !finite(percent)) {
    return refuse("invalid bullet-velocity inputs");
  }
  // Example: base 1000 and percent 20 give 1.2 * 25.4 = 30.48.
  double v = (percent / 100 + 1) * (base * 0.0254);
  // The inputs are bounded only from below, so a huge base times a factor above 1 can still reach
  // infinity here.
  if (!finite(v)) return refuse("bullet velocity overflow");
  return v;
}
}  // namespace bullet_velocity

namespace reload_time {
Calculated<double> calculate(double base, double percent) {
  if (percent < -100 || !finite(base) || base < 0 || !finite(percent)) {
    return refuse("invalid reload-time inputs");
  }
  // Example: base 2.5 and percent -20 give 2.0, and percent -100 gives 0.
  double v = base * (percent / 100 + 1);
  if (!finite(v)) return refuse("reload time overflow");
  return v;
}
}  // namespace reload_time

namespace falloff_range {
Calculated<std::pair<double, double>> calculate(double start, double end, double percent) {
  // A reversed pair (start > end) is refused rather than swapped. Because s is never negative once
  // percent >= -100, the output keeps a <= b.
  if (percent < -100 || start > end || start < 0 || !finite(start) || !finite(end) ||
      !finite(percent)) {
    return refuse("invalid or unsupported falloff-range inputs");
  }
  double s = (percent / 100 + 1) * 0.0254;
  double a = start * s;
  double b = end * s;
  if (!finite(a) || !finite(b)) return refuse("falloff range overflow");
  return std::pair{a, b};
}
}  // namespace falloff_range

namespace melee_damage {
Calculated<double> calculate(double attack_base, double light_base, double level_bonus,
                             double spirit_bonus, double weapon_percent, double melee_percent) {
  // light_base must be strictly positive because attack_base is divided by it below. The two
  // percentages may be negative at this point; their combined sign is checked through factor
  // afterwards.
  if (!finite(attack_base) || !finite(light_base) || !finite(level_bonus) ||
      !finite(spirit_bonus) || !finite(weapon_percent) || !finite(melee_percent) ||
      attack_base < 0 || light_base <= 0 || level_bonus < 0 || spirit_bonus < 0) {
    return refuse("invalid melee-damage inputs");
  }
  // Weapon percent counts at half weight: weapon 40 and melee 10 give (20 + 10) / 100 + 1 = 1.3.
  double factor = (0.5 * weapon_percent + melee_percent) / 100 + 1;
  // Example: attack 50, light 25, level 4 and spirit 6 give 6 + 50 + 4 * 2 = 64, and 64 * 1.3 =
  // 83.2.
  double v = (spirit_bonus + (attack_base + level_bonus * (attack_base / light_base))) * factor;
  // When the combined percentages fall below -100, factor is negative and the call refuses even
  // though v is finite.
  if (factor < 0 || !finite(v)) return refuse("invalid melee-damage result");
  return v;
}
}  // namespace melee_damage

namespace stamina_cooldown {
Calculated<double> calculate(double base, double flat, double percent) {
  // A NaN compares unequal to zero, so it counts as an adjustment here.
  if (flat != 0 && percent != 0) {
    return refuse("mixed stamina recovery adjustments are not supported by stamina_cooldown.v1");
  }
  // Example: base 0.5, flat 0 and percent 25 give rate 0.625 and result 1.6.
  double rate = (percent / 100 + 1) * (base + flat);
  // The division runs before validation. A zero rate yields an infinity, which the rate > 0 and
  // finite(result) tests then refuse.
  double result = 1 / rate;
  // percent must be strictly above -100 here, unlike in the other formulas, because -100 would
  // make the rate 0.
  bool valid = finite(base) && base >= 0 && finite(flat) && finite(percent) && percent > -100 &&
               finite(rate) && rate > 0 && finite(result);
  if (!valid) return refuse("invalid stamina recovery rate");
  return result;
}
}  // namespace stamina_cooldown

namespace dash {
Calculated<double> speed(double distance, double duration, double percent) {
  // Duration is checked first so that it gets its own message. The negated form also rejects NaN,
  // since duration > 0 is false for NaN.
  if (!(finite(duration) && duration > 0)) return refuse("invalid dash duration");
  if (percent < -100 || !finite(distance) || distance < 0 || !finite(percent)) {
    return refuse("invalid dash distance");
  }
  // Example: distance 400, percent 50 and duration 0.5 give 600 / 0.5 = 1200.
  double v = (distance * (percent / 100 + 1)) / duration;
  if (!finite(v)) return refuse("dash speed overflow");
  return v;
}
}  // namespace dash

namespace move_speed {
Calculated<double> Modifiers::calculate() const {
  // base is validated only through v: a NaN or infinite base makes v non-finite and refuses.
  // Example: base 6, flat 1 and percent -50 give 3.5.
  double v = (percent / 100 + 1) * (base + flat);
  bool valid =
      finite(flat) && flat >= 0 && finite(percent) && percent >= -100 && finite(v) && v >= 0;
  if (!valid) return refuse("invalid move-speed inputs");
  return v;
}
}  // namespace move_speed

namespace percentage {
std::expected<void, CalculationError> combine(double& accumulator, double x) {
  // x may be negative but not above 100.
  if (!(finite(x) && x <= 100)) return refuse("invalid resistance percentage");
  // Example: accumulator 20 and x 50 give 50 * 0.8 + 20 = 60, so each new percentage applies only
  // to what is left.
  double next = x * (1 - accumulator / 100) + accumulator;
  if (!finite(next)) return refuse("resistance overflow");
  accumulator = next;
  return {};
}
}  // namespace percentage

namespace resistance {
Calculated<double> Modifiers::calculate() const {
  // Neither field is range-checked, so 30 - 45 returns -15 as it is.
  double v = resistance - reduction;
  if (!finite(v)) return refuse("resistance overflow");
  return v;
}
}  // namespace resistance

namespace spirit_power {
Calculated<double> Modifiers::calculate() const {
  // multiplier is not tested on its own; a non-finite multiplier makes v infinite or NaN, and the
  // check below refuses it.
  double v = multiplier * total + flat_after_multiplier;
  if (!finite(total) || !finite(flat_after_multiplier) || !finite(v)) {
    return refuse("invalid spirit-power total");
  }
  return v;
}
}  // namespace spirit_power

}  // namespace vesk::rules
