// Spirit power and the hero terms that scale with it.
#include <cmath>

#include "game/catalog/catalog_number.hpp"
#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/formulas.hpp"
#include "game/hero_stats/resolver.hpp"
#include "support/try.hpp"

namespace vesk {

using catalog_value::at;
using catalog_value::join;
using catalog_value::member;
using catalog_value::text;
using support::JsonValue;

namespace {

constexpr std::string_view kInput = "spirit_power";
constexpr VisitSwitches kSpiritVisit{true, VisitSwitches::Abilities::total,
                                     VisitSwitches::Owner::inherit, false};

}  // namespace

// A starting stat plus its spirit-scaled bonus; a hero without a numeric base fails instead of
// defaulting to zero.
Calculated Resolver::hero_base(const PlayerInputs& inputs, std::string_view key,
                               std::string_view input, std::string_view kind) {
  const Record& hero = *inputs.hero;
  const auto base = catalog::number(at(hero.definition, {"m_mapStartingStats", key}));
  if (!base) return fail("hero has no valid base " + std::string(key));
  record_with(input, kind, hero.record_key, *base,
              [&] { return join(hero.definition_path, "/m_mapStartingStats/", key); });
  // The bonus is always recorded under kind "spirit_flat", whatever kind the caller passed for the
  // base.
  VESK_TRY_ASSIGN(const double bonus, spirit_scaled_bonus(inputs, key, input, "spirit_flat"));
  return *base + bonus;
}

// Looks the key up in m_mapScalingStats: no entry gives 0, only ETechPower scaling is accepted,
// and the bonus is flScale times the current spirit power, so flScale 0.5 with spirit 40 gives 20.
Calculated Resolver::spirit_scaled_bonus(const PlayerInputs& inputs, std::string_view key,
                                         std::string_view input, std::string_view kind) {
  const Record& hero = *inputs.hero;
  const JsonValue& scaling = member(hero.definition, "m_mapScalingStats");
  const JsonValue* entry = scaling.is_object() ? scaling.find(key) : nullptr;
  if (entry == nullptr) return 0.0;
  if (text(*entry, "eScalingStat") != "ETechPower") {
    return fail("unsupported hero " + std::string(key) + " scaling stat");
  }
  const auto scale = catalog::number(member(*entry, "flScale"));
  if (!scale) return fail("missing " + std::string(key) + " scaling coefficient");
  double value = 0.0;
  // A zero scale skips computing spirit power, so an error from spirit() cannot surface for that
  // stat.
  if (*scale != 0.0) {
    VESK_TRY_ASSIGN(const double power, spirit(inputs));
    value = *scale * power;
  }
  return record_with(input, kind, hero.record_key, value,
                     [&] { return join(hero.definition_path, "/m_mapScalingStats/", key); });
}

// Spirit power joins a fixed part (base, level and purchase bonuses), flat values split by
// calculation stage, and a multiplier compounded from percentage values, then hands them to
// rules::spirit_power::Modifiers.
Calculated Resolver::spirit(const PlayerInputs& inputs) {
  const Record& hero = *inputs.hero;
  // Unlike hero_base, a missing or non-numeric base ETechPower reads as 0.
  const double base =
      catalog::number(at(hero.definition, {"m_mapStartingStats", "ETechPower"})).value_or(0.0);
  record_with(kInput, "base", hero.record_key, base,
              [&] { return hero.definition_path + "/m_mapStartingStats/ETechPower"; });
  VESK_TRY_ASSIGN(const double level,
                  level_bonus(inputs, "MODIFIER_VALUE_TECH_POWER", kInput, "flat"));
  VESK_TRY_ASSIGN(const double purchase,
                  purchase_bonus(inputs, "MODIFIER_VALUE_TECH_POWER", kInput, "flat"));
  const double fixed = (base + level) + purchase;

  double pre = 0.0;
  double post = 0.0;
  auto flat = [&](const VisitedValue& v) -> FoldResult {
    // Values with no catalog entry behind them, and catalog values with no stage, count before the
    // multiplier.
    if (v.value == nullptr) {
      pre += v.amount;
      return {};
    }
    const JsonValue& stage = member(*v.value, "calculation_stage");
    if (stage.is_null() || text(stage) == "pre_multiplier") {
      pre += v.amount;
    } else if (text(stage) == "post_multiplier") {
      post += v.amount;
    } else {
      // Any stage other than the two known ones fails the flat visit.
      return fail("unsupported spirit-power stage " + catalog_value::compact(stage));
    }
    return {};
  };
  const auto flat_outcome =
      visit_values("MODIFIER_VALUE_TECH_POWER", kInput, "flat", inputs, kSpiritVisit, flat);

  double multiplier = 1.0;
  // Each percentage compounds: +20 then +10 gives 1.2 × 1.1 = 1.32; -100 gives a factor of 0, and
  // anything below -100 is refused.
  auto percent = [&](const VisitedValue& v) -> FoldResult {
    const double p = v.amount;
    if (!std::isfinite(p) || p < -100.0) return fail("invalid spirit-power percentage");
    multiplier *= p / 100.0 + 1.0;
    if (!std::isfinite(multiplier)) return fail("spirit-power multiplier overflow");
    return {};
  };
  const auto percent_outcome = visit_values("MODIFIER_VALUE_TECH_POWER_PERCENT", kInput, "percent",
                                            inputs, kSpiritVisit, percent);
  // Both visits run and record what they reached before either error is returned; if both fail,
  // the flat error wins.
  VESK_TRY(flat_outcome);
  VESK_TRY(percent_outcome);
  return rules::spirit_power::Modifiers{multiplier, fixed + pre, post}.calculate();
}

}  // namespace vesk
