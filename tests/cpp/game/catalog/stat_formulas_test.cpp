/*
 * Runs table-driven checks of the hero-stat formulas in vesk::rules against their text results.
 * Each case gives a list of doubles and the expected value text or error message. run() feeds the
 * list to a lambda that spreads it over one formula's parameters, and text() turns the Calculated
 * result into one string for comparison. The cases probe negative zero, NaN, infinities, lower
 * bounds such as a -100 percent reduction, and inputs large enough to overflow.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/hero_stats/formulas.hpp"
#include "support/json/float_text.hpp"

namespace vesk::rules {
namespace {

// Infinity and NaN are used as inputs that every formula must refuse or report as overflow.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// A result as text: the value in debug form (pairs as "a, b"), or the message.
std::string text(const Calculated<double>& r) {
  return r ? support::float_text(*r, support::FloatStyle::debug) : r.error().to_string();
}
std::string text(const Calculated<std::uint32_t>& r) {
  return r ? std::to_string(*r) : r.error().to_string();
}
std::string text(const Calculated<std::pair<double, double>>& r) {
  return r ? support::float_text(r->first, support::FloatStyle::debug) + ", " +
                 support::float_text(r->second, support::FloatStyle::debug)
           : r.error().to_string();
}

struct Case {
  std::vector<double> in;
  std::string expected;
};

// Traces each case by its inputs in debug form, so a failing row is identifiable in a list with no
// case names.
template <typename F>
void run(const std::vector<Case>& cases, F formula) {
  for (const Case& c : cases) {
    std::string inputs;
    for (double x : c.in) inputs += support::float_text(x, support::FloatStyle::debug) + " ";
    SCOPED_TRACE(inputs);
    EXPECT_EQ(text(formula(c.in)), c.expected);
  }
}

// The inputs are base, flat bonus and percent bonus. A base plus bonus below zero is refused,
// while -100 percent gives 0, and anything below that is refused. The u32 maximum is accepted, and
// one more is reported as too large for u32.
TEST(StatFormulas, ClipSize) {
  const std::string bad = "invalid clip-size inputs";
  run({{{12, 0, 0}, "12"},
       {{12, 0, 10}, "14"},
       {{10, -10, 50}, "0"},
       {{12, -13, 0}, bad},
       {{12, 0, -100}, "0"},
       {{12, 0, -100.5}, bad},
       {{4294967295, 0, 0}, "4294967295"},
       {{4294967295, 1, 0}, "clip size exceeds u32"},
       {{1e308, 1e308, 0}, "clip size exceeds u32"},
       {{-0.0, 0, 0}, "0"},
       {{-0.0, -0.0, -100}, "0"},
       {{-1, 5, 0}, bad},
       {{kNan, 0, 0}, bad},
       {{12, kNan, 0}, bad},
       {{12, 0, kNan}, bad},
       {{kInf, 0, 0}, bad},
       {{12, -kInf, 0}, bad},
       {{12, 0, kInf}, bad}},
      [](const std::vector<double>& v) { return clip_size::calculate(v[0], v[1], v[2]); });
}

TEST(StatFormulas, BulletVelocityAndReloadTime) {
  const std::string bad = "invalid bullet-velocity inputs";
  // 1000 becomes 25.4, a factor of 0.0254, and a 50 percent bonus gives 38.1 up to float rounding.
  // A negative zero base keeps its sign in the result.
  run({{{1000, 0}, "25.4"},
       {{1000, -100}, "0.0"},
       {{1000, 50}, "38.099999999999994"},
       {{-0.0, 0}, "-0.0"},
       {{-1, 0}, bad},
       {{kInf, 0}, bad},
       {{kNan, 0}, bad},
       {{1000, -100.5}, bad},
       {{1000, kNan}, bad},
       {{1000, kInf}, bad},
       {{1000, -kInf}, bad},
       {{1e308, 1e10}, "bullet velocity overflow"}},
      [](const std::vector<double>& v) { return bullet_velocity::calculate(v[0], v[1]); });
  const std::string bad_reload = "invalid reload-time inputs";
  // Reload time is scaled by the percent: 2.0 with -25 gives 2.0 × 0.75 = 1.5. The limit is -100,
  // giving 0.0, and -101 is refused.
  run({{{2.8, 0}, "2.8"},
       {{2.0, -25}, "1.5"},
       {{2.0, -100}, "0.0"},
       {{-0.0, 10}, "-0.0"},
       {{-2, 0}, bad_reload},
       {{kNan, 0}, bad_reload},
       {{-kInf, 0}, bad_reload},
       {{2, -101}, bad_reload},
       {{2, kNan}, bad_reload},
       {{2, kInf}, bad_reload},
       {{1e308, 1e10}, "reload time overflow"}},
      [](const std::vector<double>& v) { return reload_time::calculate(v[0], v[1]); });
}

TEST(StatFormulas, FalloffRange) {
  const std::string bad = "invalid or unsupported falloff-range inputs";
  // The inputs are start, end and percent, converted with the same 0.0254 factor: 50 and 100 give
  // 1.27 and 2.54. A start above the end is refused.
  run({{{50, 100, 0}, "1.27, 2.54"},
       {{0, 0, 0}, "0.0, 0.0"},
       {{-0.0, 0, 0}, "-0.0, 0.0"},
       {{100, 50, 0}, bad},
       {{-1, 50, 0}, bad},
       {{50, 100, -100.5}, bad},
       {{kNan, 100, 0}, bad},
       {{50, kNan, 0}, bad},
       {{50, kInf, 0}, bad},
       {{50, 100, kNan}, bad},
       {{50, 100, kInf}, bad},
       {{1e300, 1e308, 1e10}, "falloff range overflow"}},
      [](const std::vector<double>& v) { return falloff_range::calculate(v[0], v[1], v[2]); });
}

TEST(StatFormulas, MeleeDamage) {
  const std::string bad = "invalid melee-damage inputs";
  auto f = [](const std::vector<double>& v) {
    return melee_damage::calculate(v[0], v[1], v[2], v[3], v[4], v[5]);
  };
  // A second input of zero, including negative zero, is refused as invalid input. A final negative
  // result is reported separately as an invalid result: -300 gives that error, while -200 still
  // yields 0.0.
  run({{{50, 50, 10, 5, 0, 0}, "65.0"},
       {{100, 50, 10, 0, 20, 10}, "144.0"},
       {{100, 50, 10, 0, -300, 0}, "invalid melee-damage result"},
       {{100, 50, 10, 0, -200, 0}, "0.0"},
       {{-0.0, 50, -0.0, -0.0, 0, 0}, "0.0"},
       {{50, 0, 10, 5, 0, 0}, bad},
       {{50, -0.0, 10, 5, 0, 0}, bad},
       {{-1, 50, 0, 0, 0, 0}, bad},
       {{50, 50, -1, 0, 0, 0}, bad},
       {{50, 50, 0, -1, 0, 0}, bad},
       {{kNan, 50, 0, 0, 0, 0}, bad},
       {{50, kInf, 0, 0, 0, 0}, bad},
       {{50, 50, kNan, 0, 0, 0}, bad},
       {{50, 50, 0, kInf, 0, 0}, bad},
       {{50, 50, 0, 0, kNan, 0}, bad},
       {{50, 50, 0, 0, 0, -kInf}, bad},
       {{1e308, 1e-300, 1e10, 0, 0, 0}, "invalid melee-damage result"}},
      f);
}

TEST(StatFormulas, StaminaCooldown) {
  const std::string mixed =
      "mixed stamina recovery adjustments are not supported by stamina_cooldown.v1";
  const std::string bad = "invalid stamina recovery rate";
  // The inputs are rate, flat adjustment and percent. The result is the reciprocal of the adjusted
  // rate: 1/0.2 = 5, 1/(0.2 + 0.05) = 4, 1/(0.2 × 1.25) = 4. Both adjustments being nonzero is
  // refused as mixed even when one is NaN, but a flat -0.0 counts as zero: 1/(0.2 × 1.1) ≈ 4.545.
  run({{{0.2, 0.1, 10}, mixed},
       {{0.2, kNan, 10}, mixed},
       {{0.2, 0.1, kNan}, mixed},
       {{0.2, 0, 0}, "5.0"},
       {{0.2, 0.05, 0}, "4.0"},
       {{0.2, 0, 25}, "4.0"},
       {{0.2, -0.0, 10}, "4.545454545454545"},
       {{0.2, 0, -100}, bad},
       {{0, 0, 0}, bad},
       {{-0.0, 0, 0}, bad},
       {{-0.1, 0.3, 0}, bad},
       {{kNan, 0, 0}, bad},
       {{kInf, 0, 0}, bad},
       {{0.2, kInf, 0}, bad},
       {{0.2, 0, kInf}, bad},
       {{0.2, 0, -kInf}, bad},
       {{1e-320, 0, 0}, bad}},
      [](const std::vector<double>& v) { return stamina_cooldown::calculate(v[0], v[1], v[2]); });
}

TEST(StatFormulas, DashSpeed) {
  const std::string duration = "invalid dash duration";
  const std::string distance = "invalid dash distance";
  // Distance over duration: 5 / 0.5 = 10, and the percent scales the distance, with -100 giving 0.
  // The duration is checked before any other input.
  run({{{5, 0.5, 0}, "10.0"},
       {{5, 0.5, -100}, "0.0"},
       {{5, 0, 0}, duration},
       {{5, -0.0, 0}, duration},
       {{5, -1, 0}, duration},
       {{5, kNan, 0}, duration},
       {{5, kInf, 0}, duration},
       {{kNan, kNan, kNan}, duration},  // the duration is tested first
       {{5, 0.5, -101}, distance},
       {{-5, 0.5, 0}, distance},
       {{kNan, 0.5, 0}, distance},
       {{kInf, 0.5, 0}, distance},
       {{5, 0.5, kNan}, distance},
       {{5, 0.5, kInf}, distance},
       {{-0.0, 0.5, 0}, "-0.0"},
       {{1e308, 1e-10, 0}, "dash speed overflow"}},
      [](const std::vector<double>& v) { return dash::speed(v[0], v[1], v[2]); });
}

TEST(StatFormulas, MoveSpeed) {
  const std::string bad = "invalid move-speed inputs";
  // The first two inputs are summed and then scaled by the percent: -2 + 3 = 1, and (6.8 + 1.2) ×
  // 1.5 = 12. A negative sum or a negative second input is refused.
  run({{{-2, 3, 0}, "1.0"},
       {{-5, 3, 0}, bad},
       {{10, -1, 0}, bad},
       {{-100, -1, 0}, bad},
       {{6.8, 1.2, -100}, "0.0"},
       {{6.8, 1.2, 50}, "12.0"},
       {{6.8, -0.0, 0}, "6.8"},
       {{-0.0, -0.0, 0}, "-0.0"},
       {{6.8, 1.2, -100.5}, bad},
       {{6.8, kNan, 0}, bad},
       {{6.8, kInf, 0}, bad},
       {{6.8, 0, kNan}, bad},
       {{6.8, 0, kInf}, bad},
       {{kNan, 0, 0}, bad},
       {{kInf, 0, 0}, bad},
       {{1e308, 1e308, 0}, bad}},
      [](const std::vector<double>& v) {
        return move_speed::Modifiers{v[0], v[1], v[2]}.calculate();
      });
}

TEST(StatFormulas, PercentageCombine) {
  double total = 0;
  // Percentages stack multiplicatively: 30 then 50 gives 1 − 0.7 × 0.5 = 0.65, that is 65. Adding
  // 100 to any total gives 100.
  ASSERT_TRUE(percentage::combine(total, 30));
  EXPECT_EQ(total, 30);
  ASSERT_TRUE(percentage::combine(total, 50));
  EXPECT_EQ(total, 65);
  for (double start : {0.0, 30.0, 65.0}) {
    double t = start;
    ASSERT_TRUE(percentage::combine(t, 100));
    EXPECT_EQ(t, 100);
  }
  double negative = 0;
  ASSERT_TRUE(percentage::combine(negative, -20));
  EXPECT_EQ(negative, -20);
  // Refusals leave the total as it was.
  for (double x : {150.0, 100.5, kNan, kInf, -kInf}) {
    SCOPED_TRACE(x);
    double t = 65;
    auto r = percentage::combine(t, x);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "invalid resistance percentage");
    EXPECT_EQ(t, 65);
  }
  double huge = -1e308;
  // An overflowing result is refused and the total stays -1e308; a NaN total is also reported as
  // overflow.
  auto r = percentage::combine(huge, -1e308);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "resistance overflow");
  EXPECT_EQ(huge, -1e308);
  double nan_total = kNan;
  EXPECT_EQ(percentage::combine(nan_total, 10).error().to_string(), "resistance overflow");
}

TEST(StatFormulas, ResistanceAndSpiritPower) {
  // Resistance is the first value minus the second: 65 − 20 = 45 and 10 − 30 = −20. Non-finite
  // results are reported as overflow.
  run({{{65, 20}, "45.0"},
       {{10, 30}, "-20.0"},
       {{kNan, 0}, "resistance overflow"},
       {{0, kInf}, "resistance overflow"},
       {{-1e308, 1e308}, "resistance overflow"}},
      [](const std::vector<double>& v) { return resistance::Modifiers{v[0], v[1]}.calculate(); });
  const std::string bad = "invalid spirit-power total";
  // Spirit power is the first value times the second plus the third: 1.5 × 40 + 10 = 70. Any
  // non-finite input or result is refused as an invalid total.
  run({{{1.5, 40, 10}, "70.0"},
       {{-0.0, 40, -0.0}, "-0.0"},
       {{kNan, 40, 10}, bad},
       {{kInf, 40, 10}, bad},
       {{1.5, kNan, 10}, bad},
       {{1.5, kInf, 10}, bad},
       {{0, kInf, 10}, bad},
       {{1.5, 40, kNan}, bad},
       {{1.5, 40, -kInf}, bad},
       {{1e308, 1e308, 0}, bad}},
      [](const std::vector<double>& v) {
        return spirit_power::Modifiers{v[0], v[1], v[2]}.calculate();
      });
}

}  // namespace
}  // namespace vesk::rules
