// Fire rate: the net change of the weapon's rate in percent. Bonuses add up,
// slows compound, and the result never goes below -50.
#include <algorithm>
#include <cmath>

#include "game/hero_stats/resolver.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

// Both visits below use the same switches.
constexpr VisitSwitches kFireRateVisit{true, VisitSwitches::Abilities::total,
                                       VisitSwitches::Owner::inherit, false};

}  // namespace

Calculated Resolver::fire_rate(const PlayerInputs& inputs) {
  // A positive bonus adds to the percent sum; a negative one starts the compounded slow factor.
  VESK_TRY_ASSIGN(const double b, spirit_scaled_bonus(inputs, "EFireRate", "fire_rate", "percent"));
  // Adjustments below -100 are refused, since they would make the slow factor negative.
  if (!std::isfinite(b) || b < -100.0) return fail("invalid fire-rate adjustment");
  double bonus = b < 0.0 ? 0.0 : b + 0.0;  // + 0.0 turns a negative zero into +0
  double slow = b < 0.0 ? 1.0 + b / 100.0 : 1.0;

  auto rate = [&](const VisitedValue& v) -> FoldResult {
    const double x = v.amount;
    if (!std::isfinite(x) || x < -100.0) return fail("invalid fire-rate adjustment");
    if (x < 0.0) {
      slow *= 1.0 + x / 100.0;
    } else {
      bonus += x;
    }
    return {};
  };
  VESK_TRY(visit_values("MODIFIER_VALUE_FIRE_RATE", "fire_rate", "percent", inputs, kFireRateVisit,
                        rate));
  auto slows = [&](const VisitedValue& v) -> FoldResult {
    const double s = v.amount;
    // Each slow must lie in 0 to 100, so each factor stays in 0 to 1; NaN fails this test.
    if (!(s >= 0.0 && s <= 100.0)) return fail("fire-rate slow must be between 0 and 100 percent");
    if (s > 0.0) slow *= 1.0 - s / 100.0;
    return {};
  };
  VESK_TRY(visit_values("MODIFIER_VALUE_FIRE_RATE_SLOW", "fire_rate", "slow", inputs,
                        kFireRateVisit, slows));
  // Example: bonus 20, one -10 adjustment (factor 0.9) and one 25 slow (0.9 × 0.75 = 0.675) give
  // 20 - 32.5 = -12.5.
  const double r = bonus - 100.0 * (1.0 - slow);
  if (!std::isfinite(r)) return fail("fire rate overflow");
  return std::max(r, -50.0);
}

}  // namespace vesk
