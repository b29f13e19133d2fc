// Weapon damage: the bonus in percent that the game and the catalog can both
// account for. What cannot be turned into a verified percentage is not added;
// it is noted, which makes the row partial.
#include <cmath>

#include "game/catalog/catalog_number.hpp"
#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/resolver.hpp"
#include "game/hero_stats/stat.hpp"
#include "support/try.hpp"

namespace vesk {

using catalog_value::at;
using catalog_value::member;
using catalog_value::non_empty_list;
using catalog_value::text;
using support::JsonValue;

namespace {

// The stat key matched in purchase, level, visited and ability values. kInput is the input name
// under which each contribution is recorded.
constexpr std::string_view kStat = "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE";
constexpr std::string_view kInput = "weapon_damage";
// Both visits use these switches, so the weapon-damage and weapon-power walks cover the same
// values.
constexpr VisitSwitches kWeaponVisit{true, VisitSwitches::Abilities::off,
                                     VisitSwitches::Owner::none, false};

// Adds `amount` to `total`, both finite.
std::expected<void, CalculationError> add(double& total, double amount) {
  // The sum is checked before it is stored, so a failed add leaves total as it was: 1e308 plus
  // 1e308 overflows to infinity and fails, and total keeps 1e308.
  const double sum = total + amount;
  if (!std::isfinite(amount) || !std::isfinite(sum)) return fail("invalid weapon-damage bonus");
  total = sum;
  return {};
}

// Whether a "BaseAttackDamagePercent" property entry declares a value.
bool declares_value(const JsonValue& property) {
  // Null and blank strings declare nothing. A readable 0 declares nothing, while 12 does. A value
  // that is neither number nor string, or a number that cannot be read, counts as declared.
  const JsonValue& value = member(property, "m_strValue");
  if (value.is_null()) return false;
  if (value.is_string() && trim_white_space(value.as_string()).empty()) return false;
  const bool readable = value.is_number() || value.is_string();
  const auto number = readable ? catalog::number(value) : std::nullopt;
  return !number || *number != 0.0;
}

}  // namespace

// Sums the purchase, level, visited and owned-counter percentages into total. Contributions that
// cannot be converted are only noted in unmapped_inputs and add nothing.
Calculated Resolver::weapon_damage(const PlayerInputs& inputs) {
  const Record& hero = *inputs.hero;
  double total = 0.0;
  VESK_TRY_ASSIGN(const double purchase, purchase_bonus(inputs, kStat, kInput, "purchase_percent"));
  VESK_TRY(add(total, purchase));
  const JsonValue& level_ups = member(hero.definition, "m_mapStandardLevelUpUpgrades");
  // The level bonus counts only when the hero's standard level-up upgrades name this stat.
  if (level_ups.is_object() && level_ups.find(kStat) != nullptr) {
    VESK_TRY_ASSIGN(const double level, level_bonus(inputs, kStat, kInput, "vesk_percent"));
    VESK_TRY(add(total, level));
  }

  auto percent = [&](const VisitedValue& v) -> FoldResult { return add(total, v.amount); };
  VESK_TRY(visit_values(kStat, kInput, "percent", inputs, kWeaponVisit, percent));
  VESK_TRY(missing_intrinsics(inputs, kStat));

  for (const Record* ability : inputs.abilities) {
    const Record& a = *ability;
    // Values bound to nothing and counted by no runtime counter.
    for (const JsonValue& v : a.stat_changes) {
      // Skips non-objects, entries for other stats, and effects that mode excludes.
      if (!v.is_object() || text(v, "stat") != kStat || !mode.includes_effect(v)) continue;
      // Entries with runtime counts are handled by the counter loop below; entries bound to
      // modifier keys or with an empty declaration are left out here.
      if (v.find("runtime_counts") != nullptr || non_empty_list(member(v, "modifier_keys")) ||
          empty_declaration(a, v)) {
        continue;
      }
      const auto property = text(v, "property_name");
      // A property whose conditional token override is this one is skipped, not noted.
      if (property && text(at(a.definition, {"m_mapAbilityProperties", *property,
                                             "m_strConditionalLocTokenOverride"})) ==
                          "#EnemyAboveHealthThreshold_conditional") {
        continue;
      }
      const bool upgraded = property && a.upgrades_property(*property);
      const auto value = catalog::number(member(v, "value"));
      // A readable zero with no scaling and no upgrade adds nothing, so it passes silently. Any
      // other unbound value is noted, named by its property, or by the stat key when it has none.
      if (!value || *value != 0.0 || catalog_value::present(v, "scaling") || upgraded) {
        unmapped_inputs.insert(std::string(property.value_or(kStat)) + " in " + a.record_key +
                               " has no modifier binding or recorded total");
      }
    }

    // The weapon's base attack damage property, which no stat maps.
    const JsonValue& properties = member(a.definition, "m_mapAbilityProperties");
    if (const JsonValue* base =
            properties.is_object() ? properties.find("BaseAttackDamagePercent") : nullptr) {
      // The property is noted only when it declares a value or an upgrade touches it, and no stat
      // change of this ability names it, whatever that change's stat.
      if (declares_value(*base) || a.upgrades_property("BaseAttackDamagePercent")) {
        bool mapped = false;
        for (const JsonValue& v : a.stat_changes) {
          if (text(v, "property_name") == "BaseAttackDamagePercent") mapped = true;
        }
        if (!mapped) {
          unmapped_inputs.insert("BaseAttackDamagePercent in " + a.record_key +
                                 " has no stat mapping");
        }
      }
    }

    // Owned counter effects: a value times counters of the owning ability.
    for (const JsonValue& v : a.stat_changes) {
      if (!v.is_object() || text(v, "stat") != kStat || !mode.includes_effect(v)) continue;
      const JsonValue* counters = v.find("runtime_counts");
      if (counters == nullptr) continue;
      // A counter entry that is also bound to modifier keys fails the whole calculation instead of
      // being counted twice.
      if (non_empty_list(member(v, "modifier_keys"))) {
        return fail("owned counter effect also has a modifier binding");
      }
      VESK_TRY_ASSIGN(const tarvel::Entity* entity, owned_ability(a.ability_id));
      if (!non_empty_list(*counters)) return fail("invalid catalog runtime counts");
      double c = 0.0;
      for (const JsonValue& counter : counters->items()) {
        const auto field = text(counter, "field");
        if (!counter.is_object() || !field) return fail("invalid counter field");
        VESK_TRY_ASSIGN(const double n, required(state, keys, *entity, *field));
        VESK_TRY(checked_runtime_count(n, *field));
        record(kInput, "runtime_count", a.record_key, n, *field);
        // A counter without a weight counts in full, at 100 percent. With 3 counters and a weight
        // of 50, c grows by 1.5; with an effect of 4, the amount is 6.
        double w = 100.0;
        if (const JsonValue* weight = counter.find("percent")) {
          VESK_TRY_ASSIGN(w, effect(*weight, a, nullptr));
          // A negative weight fails the calculation instead of subtracting counters.
          if (w < 0.0) return fail("negative runtime count weight");
          record(kInput, "runtime_count_percent", a.record_key, w, definition_path_of(*weight, a));
        }
        c += n * w / 100.0;
      }
      // The sum is checked before it is multiplied by the effect value.
      if (!std::isfinite(c)) return fail("nonfinite runtime count total");
      VESK_TRY_ASSIGN(const double e, effect(v, a, nullptr));
      const double amount = c * e;
      VESK_TRY(add(total, amount));
      record(kInput, "percent", a.record_key, amount, definition_path_of(v, a));
    }
  }

  bool weapon_power = false;
  // Weapon power is never added; a non-zero visited value only marks it to be noted.
  auto power = [&](const VisitedValue& v) -> FoldResult {
    if (v.amount != 0.0) weapon_power = true;
    return {};
  };
  VESK_TRY(visit_values("MODIFIER_VALUE_WEAPON_POWER", kInput, "unsupported_weapon_power", inputs,
                        kWeaponVisit, power));
  if (weapon_power) unmapped_inputs.insert("weapon power has no verified percentage conversion");

  const JsonValue& starting = member(hero.definition, "m_mapStartingStats");
  const JsonValue& scaling = member(hero.definition, "m_mapScalingStats");
  // Each key is checked against its neutral value: 0 for the power, 1 for the scale. A starting
  // value that cannot be read or differs from neutral, or any scaling entry for the key, is noted.
  // A scale starting at 1.0 with no scaling entry is silent, while 1.2 is noted.
  for (const auto& [key, neutral] :
       {std::pair<std::string_view, double>{"EWeaponPower", 0.0},
        std::pair<std::string_view, double>{"EWeaponPowerScale", 1.0}}) {
    const JsonValue* start = starting.is_object() ? starting.find(key) : nullptr;
    bool noted = false;
    if (start != nullptr) {
      const auto x = catalog::number(*start);
      noted = !x || *x != neutral;
    }
    if (!noted && scaling.is_object() && scaling.find(key) != nullptr) noted = true;
    if (noted) {
      unmapped_inputs.insert(std::string(key) +
                             " has no verified weapon-damage percentage conversion");
    }
  }
  return total;
}

}  // namespace vesk
