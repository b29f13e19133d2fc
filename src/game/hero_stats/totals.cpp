// Accumulations over the value visit that turn one catalog stat into rule
// inputs: plain totals, totals of bound values only, compounded resistance
// reductions, and the slide-distance and bullet-evasion percentages.
#include <cmath>

#include "game/hero_stats/resolver.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

using Abilities = VisitSwitches::Abilities;
using Owner = VisitSwitches::Owner;

// Visits everything that counts toward a plain total: all ability forms, with owner values
// inherited.
constexpr VisitSwitches kTotal{true, Abilities::total, Owner::inherit, false};
// Visits only bound ability values and checks owner bindings on modifiers.
constexpr VisitSwitches kBound{true, Abilities::bound, Owner::binding_check, false};
// Skips abilities, checks owner bindings except for a modifier's intrinsic owner, and sets the
// last switch that turns on the caster-upgrade check.
constexpr VisitSwitches kReduction{false, Abilities::off, Owner::binding_check_exempt_intrinsic,
                                   true};

// Adds each amount to the sum; counts the amounts that are not 0 (NaN counts).
auto summing(StatTotal& total) {
  return [&total](const VisitedValue& v) -> FoldResult {
    total.sum += v.amount;
    // NaN compares unequal to 0, so it is counted.
    if (v.amount != 0.0) ++total.count;
    return {};
  };
}

}  // namespace

// Sums every amount from the kTotal visit; count says how many of them were not zero.
std::expected<StatTotal, CalculationError> Resolver::total_and_count(std::string_view stat,
                                                                     std::string_view input,
                                                                     std::string_view kind,
                                                                     const PlayerInputs& inputs) {
  StatTotal total;
  auto fold = summing(total);
  VESK_TRY(visit_values(stat, input, kind, inputs, kTotal, fold));
  return total;
}

std::expected<StatTotal, CalculationError> Resolver::bound_total(const PlayerInputs& inputs,
                                                                 std::string_view stat,
                                                                 std::string_view input,
                                                                 std::string_view kind) {
  StatTotal total;
  auto fold = summing(total);
  VESK_TRY(visit_values(stat, input, kind, inputs, kBound, fold));
  // missing_intrinsics runs after the sum is folded, and its error fails the whole total.
  VESK_TRY(missing_intrinsics(inputs, stat));
  return total;
}

// Compounds negative resistance-reduction percentages into one reduction r. Each value reduces
// only what resistance remains, so -10 then -20 give 28, not 30.
Calculated Resolver::reduction(const PlayerInputs& inputs, std::string_view stat,
                               std::string_view input) {
  double r = 0.0;
  auto fold = [&](const VisitedValue& v) -> FoldResult {
    const double x = v.amount;
    if (x > 0.0) return fail("positive resistance-reduction values are not supported");
    if (x < -100.0 || !std::isfinite(x)) return fail("invalid resistance percentage");
    // r - (1 - r/100) × x: from r 10 with x -20, this gives 10 + 0.9 × 20 = 28, so 0.9 × 0.8 =
    // 0.72 of the resistance remains.
    r = r - (r / -100.0 + 1.0) * x;
    if (!std::isfinite(r)) return fail("resistance overflow");
    return {};
  };
  VESK_TRY(visit_values(stat, input, "reduction", inputs, kReduction, fold));
  return r;
}

std::expected<MovementPercent, CalculationError> Resolver::movement_percent(
    const PlayerInputs& inputs, HeroStat which) {
  MovementPercent m;
  if (which == HeroStat::slide_distance) {
    auto fold = [&](const VisitedValue& v) -> FoldResult {
      const double x = v.amount;
      if (!std::isfinite(x) || x < -100.0) return fail("invalid slide-distance bonus");
      // Percentages compound: (1 + s/100)(1 + x/100) - 1 in percent. A running 10 with a new 20
      // gives 0.2 × 10 + 20 + 10 = 32.
      m.slide = x / 100.0 * m.slide + x + m.slide;
      return {};
    };
    VESK_TRY(visit_values("MODIFIER_VALUE_MOVEMENT_SLIDE_DISTANCE_SCALE", "slide_distance",
                          "percent", inputs, kBound, fold));
    return m;
  }
  if (which == HeroStat::bullet_evasion) {
    auto fold = [&](const VisitedValue& v) -> FoldResult {
      const double x = v.amount;
      // Evasion values add without compounding; each must lie within 0 to 100, and only nonzero
      // ones are counted.
      if (!std::isfinite(x) || x < 0.0 || x > 100.0) return fail("invalid bullet_evasion inputs");
      m.evasion += x;
      if (x != 0.0) ++m.evasion_count;
      return {};
    };
    VESK_TRY(visit_values("MODIFIER_VALUE_BULLET_EVASION", "bullet_evasion", "percent", inputs,
                          kBound, fold));
    return m;
  }
  // Only slide_distance and bullet_evasion have a movement fold.
  return fail("unsupported hero stat " + std::string(which.name()));
}

}  // namespace vesk
