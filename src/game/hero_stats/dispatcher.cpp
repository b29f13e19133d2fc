// The hero-stat dispatcher: which terms feed each of the 28 stats, how they
// combine and which rule makes the value.
#include "game/hero_stats/dispatcher.hpp"

#include <cmath>
#include <string>

#include "game/catalog/catalog_number.hpp"
#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/formulas.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

using catalog::number;
using catalog_value::member;
using support::JsonValue;

// Must name the same keys weapon_info() reads, so explanation paths point at the values actually
// used.
constexpr std::string_view kWeaponInfo = "m_mapWeaponInfos/primary";
// Recorded base values are converted with it: a bullet speed of 20000 is recorded as 508, while
// the rule still receives the unconverted base.
constexpr double kMetresPerUnit = 0.0254;

// Requires a primary weapon; a definition without these keys yields the shared null, which
// number() then refuses.
const JsonValue& weapon_info(const PlayerInputs& inputs) {
  return catalog_value::at(inputs.primary_weapon->definition, {"m_mapWeaponInfos", "primary"});
}

const JsonValue& starting_stats(const PlayerInputs& inputs) {
  return member(inputs.hero->definition, "m_mapStartingStats");
}

// For example "<weapon definition path>/m_mapWeaponInfos/primary/m_reloadDuration", handed to
// record_with as a callable.
std::string weapon_path(const PlayerInputs& inputs, std::string_view key) {
  return inputs.primary_weapon->definition_path + "/" + std::string(kWeaponInfo) + "/" +
         std::string(key);
}

std::string starting_path(const PlayerInputs& inputs, std::string_view key) {
  return inputs.hero->definition_path + "/m_mapStartingStats/" + std::string(key);
}

template <class T>
Calculated value_of(rules::Calculated<T> result) {
  // A rule's failure passes through unchanged; its value, of whatever numeric type, becomes a
  // double.
  if (!result) return std::unexpected(std::move(result.error()));
  return static_cast<double>(*result);
}

bool has_level_up(const PlayerInputs& inputs, std::string_view stat) {
  const JsonValue* level_up = inputs.hero->definition.find("m_mapStandardLevelUpUpgrades");
  // Only the presence of the stat key is checked, not its value.
  return level_up != nullptr && level_up->find(stat) != nullptr;
}

// The active modifiers' catalog records with an owning ability the catalog
// knows; lookup failures are noted by the Resolver.
template <class F>
std::expected<void, CalculationError> for_each_owned_modifier(Resolver& r,
                                                              const PlayerInputs& inputs, F&& f) {
  // Entries without a modifier ID, without a catalog record, without an owning ability or whose
  // owner the catalog lacks are skipped; the first error f returns ends the loop.
  for (const CModifierTableEntry* entry : inputs.modifiers) {
    const auto id = as_id(entry->modifier_subclass());
    if (!id) continue;
    const Record* m = r.modifier(*id, as_id(entry->ability_subclass()));
    if (m == nullptr || !m->ability_id) continue;
    const auto owner = r.catalog.abilities.find(*m->ability_id);
    if (owner == r.catalog.abilities.end()) continue;
    VESK_TRY(f(*entry, *m, owner->second));
  }
  return {};
}

VisitSwitches bound_switches() {
  // Shared by debuff, resistance, lifesteal and move-speed folds.
  return VisitSwitches{.stat_viewer = true,
                       .abilities = VisitSwitches::Abilities::bound,
                       .owner = VisitSwitches::Owner::binding_check,
                       .caster_upgrades = false};
}

Calculated clip_size(Resolver& r, const PlayerInputs& inputs) {
  const auto base = number(member(weapon_info(inputs), "m_iClipSize"));
  // Reading the base comes first; without it nothing is recorded and the stat fails.
  if (!base) return fail("weapon has no base clip size");
  r.record_with("clip_size", "base", inputs.primary_weapon->record_key, *base,
                [&] { return weapon_path(inputs, "m_iClipSize"); });
  VESK_TRY_ASSIGN(const double spirit,
                  r.spirit_scaled_bonus(inputs, "EClipSize", "clip_size", "flat"));
  VESK_TRY_ASSIGN(const StatTotal flat,
                  r.total_and_count("MODIFIER_VALUE_AMMO_CLIP_SIZE", "clip_size", "flat", inputs));
  VESK_TRY_ASSIGN(
      const StatTotal percent,
      r.total_and_count("MODIFIER_VALUE_AMMO_CLIP_SIZE_PERCENT", "clip_size", "percent", inputs));
  // The spirit bonus is added to the flat total, so spirit 2 and flat modifiers of 3 reach the
  // rule as a flat 5.
  return value_of(rules::clip_size::calculate(*base, spirit + flat.sum, percent.sum));
}

Calculated bullet_velocity(Resolver& r, const PlayerInputs& inputs) {
  const auto base = number(member(weapon_info(inputs), "m_flBulletSpeed"));
  if (!base) return fail("weapon has no base bullet speed");
  r.record_with("bullet_velocity", "base", inputs.primary_weapon->record_key,
                *base * kMetresPerUnit, [&] { return weapon_path(inputs, "m_flBulletSpeed"); });
  VESK_TRY_ASSIGN(const StatTotal over,
                  r.total_and_count("MODIFIER_VALUE_BASE_BULLET_SPEED_OVERRIDE", "bullet_velocity",
                                    "override", inputs));
  // Written with negation so a NaN sum fails too; any nonzero total of overrides refuses the stat.
  if (!(over.sum == 0.0)) {
    return fail("base bullet-speed overrides are not supported by bullet_velocity.v1");
  }
  VESK_TRY_ASSIGN(const StatTotal percent,
                  r.total_and_count("MODIFIER_VALUE_BONUS_BULLET_SPEED_PERCENT", "bullet_velocity",
                                    "percent", inputs));
  return value_of(rules::bullet_velocity::calculate(*base, percent.sum));
}

Calculated melee_distance(Resolver& r, const PlayerInputs& inputs) {
  VESK_TRY_ASSIGN(const StatTotal total,
                  r.total_and_count("MODIFIER_VALUE_MELEE_TRAVEL_DISTANCE_PERCENTAGE",
                                    "melee_distance", "percent", inputs));
  // The stat is only the summed percent bonus; no weapon base is involved.
  if (!std::isfinite(total.sum)) return fail("nonfinite melee-distance bonus");
  return total.sum;
}

Calculated reload_time(Resolver& r, const PlayerInputs& inputs) {
  const JsonValue& info = weapon_info(inputs);
  const JsonValue& dynamic = member(info, "m_bReloadUseActiveWeaponInfoDuration");
  // Both refusals are checked before the base is read, so an unsupported weapon fails even when it
  // has a duration.
  if (dynamic.is_bool() && dynamic.as_bool()) {
    return fail("dynamic weapon reload duration is not supported by reload_time.v1");
  }
  const JsonValue* scaling = inputs.hero->definition.find("m_mapScalingStats");
  if (scaling != nullptr && scaling->find("EReloadSpeed") != nullptr) {
    return fail("hero reload scaling is not supported by reload_time.v1");
  }
  const auto base = number(member(info, "m_reloadDuration"));
  if (!base) return fail("weapon has no base reload duration");
  r.record_with("reload_time", "base", inputs.primary_weapon->record_key, *base,
                [&] { return weapon_path(inputs, "m_reloadDuration"); });
  VESK_TRY_ASSIGN(const StatTotal total, r.total_and_count("MODIFIER_VALUE_RELOAD_SPEED",
                                                           "reload_time", "percent", inputs));
  // Zero or one reload adjustment is allowed; two or more fail even when their sum would be valid.
  if (total.count > 1) {
    return fail("combining reload-time adjustments is not supported by reload_time.v1");
  }
  return value_of(rules::reload_time::calculate(*base, total.sum));
}

Calculated falloff(Resolver& r, const PlayerInputs& inputs, HeroStat stat) {
  const JsonValue& info = weapon_info(inputs);
  // Both ends are required for either stat, because the rule computes the pair and the stat picks
  // one side.
  const auto start = number(member(info, "m_flDamageFalloffStartRange"));
  if (!start) return fail("weapon has no base falloff start");
  const auto end = number(member(info, "m_flDamageFalloffEndRange"));
  if (!end) return fail("weapon has no base falloff end");
  const bool is_start = stat == HeroStat::falloff_start;
  const std::string_view key =
      is_start ? "m_flDamageFalloffStartRange" : "m_flDamageFalloffEndRange";
  r.record_with(stat.name(), "base", inputs.primary_weapon->record_key,
                (is_start ? *start : *end) * kMetresPerUnit,
                [&] { return weapon_path(inputs, key); });
  VESK_TRY_ASSIGN(const StatTotal total,
                  r.total_and_count("MODIFIER_VALUE_BONUS_ATTACK_RANGE_PERCENT", stat.name(),
                                    "percent", inputs));
  if (total.count > 1) return fail("combining falloff-range bonuses is not supported by v1");
  VESK_TRY_ASSIGN(const auto range, rules::falloff_range::calculate(*start, *end, total.sum));
  return is_start ? range.first : range.second;
}

Calculated melee_damage(Resolver& r, const PlayerInputs& inputs, HeroStat stat) {
  const std::string_view n = stat.name();
  const bool heavy = stat == HeroStat::heavy_melee_damage;
  const std::string_view key = heavy ? "EHeavyMeleeDamage" : "ELightMeleeDamage";
  const JsonValue& starting = starting_stats(inputs);
  const auto attack = number(member(starting, key));
  if (!attack) return fail("hero has no base melee damage");
  // The light damage is required for both stats; heavy records it as a reference contribution.
  const auto light = number(member(starting, "ELightMeleeDamage"));
  if (!light) return fail("hero has no base light melee damage");
  const std::string& hero_key = inputs.hero->record_key;
  r.record_with(n, "base", hero_key, *attack, [&] { return starting_path(inputs, key); });
  if (heavy) {
    r.record_with(n, "base_light_reference", hero_key, *light,
                  [&] { return starting_path(inputs, "ELightMeleeDamage"); });
  }
  VESK_TRY_ASSIGN(
      const double level,
      r.level_bonus(inputs, "MODIFIER_VALUE_BASE_MELEE_DAMAGE_FROM_LEVEL", n, "vesk_flat"));
  VESK_TRY_ASSIGN(const double spirit, r.spirit_scaled_bonus(inputs, key, n, "flat"));
  // Marks where weapon_damage starts adding contributions, so only its own entries are relabelled
  // below.
  const std::size_t before = r.contributions.size();
  VESK_TRY_ASSIGN(const double weapon, r.weapon_damage(inputs));
  // Relabelling runs only when explanations are kept: weapon-damage entries take this stat's name
  // and their percent kinds become weapon_percent.
  if (r.explain) {
    for (std::size_t i = before; i < r.contributions.size(); ++i) {
      Contribution& c = r.contributions[i];
      if (c.input != "weapon_damage") continue;
      c.input = n;
      if (c.kind == "percent" || c.kind == "vesk_percent" || c.kind == "purchase_percent") {
        c.kind = "weapon_percent";
      }
    }
  }
  VESK_TRY_ASSIGN(const StatTotal increase,
                  r.bound_total(inputs, "MODIFIER_VALUE_MELEE_DAMAGE_INCREASE", n, "percent"));
  // Checks each owned ability for a melee-increase property without a binding; the null entry
  // means no modifier is involved.
  for (const Record* ability : inputs.abilities) {
    VESK_TRY(r.unbound_property(*ability, "MODIFIER_VALUE_MELEE_DAMAGE_INCREASE", nullptr));
  }
  for (const std::string_view multiplier :
       {"MODIFIER_VALUE_MELEE_DAMAGE_MULTIPLIER", "MODIFIER_VALUE_ALL_DAMAGE_MULTIPLIER"}) {
    // Multipliers of zero are accepted; any nonzero one refuses the stat.
    auto refuse = [&](const VisitedValue& v) -> FoldResult {
      if (!(v.amount == 0.0)) {
        return fail(std::string(multiplier) + " is not supported by melee damage v1");
      }
      return {};
    };
    VESK_TRY(r.visit_values(multiplier, n, "unsupported", inputs,
                            VisitSwitches{.stat_viewer = true,
                                          .abilities = VisitSwitches::Abilities::off,
                                          .owner = VisitSwitches::Owner::none,
                                          .caster_upgrades = false},
                            refuse));
  }
  return value_of(
      rules::melee_damage::calculate(*attack, *light, level, spirit, weapon, increase.sum));
}

Calculated movement(Resolver& r, const PlayerInputs& inputs, HeroStat stat) {
  // One movement_percent call serves both stats; each branch validates only the half it returns.
  VESK_TRY_ASSIGN(const MovementPercent m, r.movement_percent(inputs, stat));
  if (stat == HeroStat::bullet_evasion) {
    if (m.evasion_count > 1) {
      return fail(
          "combining bullet-evasion chances is not supported by "
          "bullet_evasion.v1");
    }
    // The evasion must be a finite chance from 0 to 100.
    if (!std::isfinite(m.evasion) || m.evasion < 0.0 || m.evasion > 100.0) {
      return fail("invalid bullet_evasion inputs");
    }
    return m.evasion;
  }
  if (!std::isfinite(m.slide)) return fail("slide-distance overflow");
  return m.slide;
}

std::expected<const JsonValue*, CalculationError> starting_object(const PlayerInputs& inputs) {
  const JsonValue& starting = starting_stats(inputs);
  // Used by the stats that read starting values with find(), which needs an object.
  if (!starting.is_object()) return fail("hero has no starting stats");
  return &starting;
}

Calculated debuff_resist(Resolver& r, const PlayerInputs& inputs) {
  constexpr std::string_view kStat = "MODIFIER_VALUE_STATUS_RESISTANCE";
  VESK_TRY_ASSIGN(const JsonValue* starting, starting_object(inputs));
  double acc = 0.0;
  // A missing base is not an error; the accumulator then starts at 0.
  if (const JsonValue* base = starting->find("EDebuffResist")) {
    const auto b = number(*base);
    if (!b) return fail("invalid base EDebuffResist");
    if (*b > 100.0) return fail("invalid debuff resistance");
    acc = *b;
    r.record_with("debuff_resist", "base", inputs.hero->record_key, *b,
                  [&] { return starting_path(inputs, "EDebuffResist"); });
  }
  auto fold = [&](const VisitedValue& v) -> FoldResult {
    if (v.amount > 100.0 || !std::isfinite(v.amount)) return fail("invalid debuff resistance");
    // Resistances combine multiplicatively: 30 and then 50 give 30 + 50 × 0.7 = 65.
    acc = acc + v.amount * (1.0 - acc / 100.0);
    if (!std::isfinite(acc)) return fail("debuff-resistance overflow");
    return {};
  };
  VESK_TRY(r.visit_values(kStat, "debuff_resist", "percent", inputs, bound_switches(), fold));
  VESK_TRY(r.missing_intrinsics(inputs, kStat));
  return acc;
}

struct ResistanceStats {
  std::string_view key;
  std::string_view resist;
  std::string_view reduction;
};

// Every stat other than bullet and spirit resist maps to the melee names, including any stat
// passed by mistake.
ResistanceStats resistance_stats(HeroStat stat) {
  switch (stat.code()) {
    case HeroStat::bullet_resist:
      return {"EBulletArmorDamageReduction", "MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST",
              "MODIFIER_VALUE_BULLET_AND_MELEE_RESIST_REDUCTION"};
    case HeroStat::spirit_resist:
      return {"ETechArmorDamageReduction", "MODIFIER_VALUE_TECH_RESIST",
              "MODIFIER_VALUE_TECH_RESIST_REDUCTION"};
    default:
      return {"EMeleeResist", "MODIFIER_VALUE_MELEE_RESIST",
              "MODIFIER_VALUE_MELEE_RESIST_REDUCTION"};
  }
}

Calculated resistance(Resolver& r, const PlayerInputs& inputs, HeroStat stat) {
  const std::string_view n = stat.name();
  const auto [key, resist, reduce] = resistance_stats(stat);
  VESK_TRY_ASSIGN(const JsonValue* starting, starting_object(inputs));
  double base = 0.0;
  if (const JsonValue* value = starting->find(key)) {
    const auto b = number(*value);
    if (!b) return fail("invalid base " + std::string(key));
    base = *b;
    r.record_with(n, "base", inputs.hero->record_key, base,
                  [&] { return starting_path(inputs, key); });
  }
  // Spirit and level bonuses add to the base before the range check, so a base of 90 plus a bonus
  // of 15 fails as above 100.
  VESK_TRY_ASSIGN(const double spirit, r.spirit_scaled_bonus(inputs, key, n, "spirit_flat"));
  base += spirit;
  // The level bonus is read only when the hero's level-up map lists this resist stat.
  if (has_level_up(inputs, resist)) {
    VESK_TRY_ASSIGN(const double level, r.level_bonus(inputs, resist, n, "vesk_flat"));
    base += level;
  }
  if (base > 100.0 || !std::isfinite(base)) return fail("invalid resistance percentage");
  double acc = base;
  auto fold = [&](const VisitedValue& v) -> FoldResult {
    return rules::percentage::combine(acc, v.amount);
  };
  VESK_TRY(r.visit_values(resist, n, "percent", inputs, bound_switches(), fold));
  VESK_TRY(r.missing_intrinsics(inputs, resist));
  for (const Record* ability : inputs.abilities) {
    VESK_TRY(r.unbound_property(*ability, resist, nullptr));
  }
  // Reductions are gathered apart from resistances and applied by the rule after both are known.
  VESK_TRY_ASSIGN(const double reduction, r.reduction(inputs, reduce, n));
  VESK_TRY(
      for_each_owned_modifier(r, inputs,
                              [&](const CModifierTableEntry& entry, const Record& m,
                                  const Record& owner) -> std::expected<void, CalculationError> {
                                VESK_TRY(r.unbound_property(owner, resist, &entry));
                                // A modifier that is its owner's intrinsic skips the reduction
                                // check; the resist check runs for every owned modifier.
                                if (!m.is_intrinsic_modifier_of(owner))
                                  VESK_TRY(r.unbound_property(owner, reduce, &entry));
                                return {};
                              }));
  return value_of(rules::resistance::Modifiers{acc, reduction}.calculate());
}

Calculated lifesteal(Resolver& r, const PlayerInputs& inputs, HeroStat stat) {
  const std::string_view n = stat.name();
  const bool bullet = stat == HeroStat::bullet_lifesteal;
  const std::string_view key = bullet ? "EBulletLifesteal" : "ETechLifesteal";
  const std::string_view value_stat =
      bullet ? "MODIFIER_VALUE_BULLET_LIFESTEAL" : "MODIFIER_VALUE_TECH_LIFESTEAL";
  VESK_TRY_ASSIGN(const JsonValue* starting, starting_object(inputs));
  double acc = 0.0;
  if (starting->find(key) != nullptr) {
    // hero_base runs only when the key exists, so a hero without a base starts at 0 instead of
    // failing.
    VESK_TRY_ASSIGN(const double b, r.hero_base(inputs, key, n, "base"));
    if (!std::isfinite(b) || b < 0.0 || b > 100.0) return fail("invalid lifesteal percentage");
    acc = b;
  }
  auto fold = [&](const VisitedValue& v) -> FoldResult {
    const double x = v.amount;
    if (!std::isfinite(x) || x < 0.0 || x > 100.0) return fail("invalid lifesteal percentage");
    // Same combination as resistances: 20 and then 25 give 20 + 25 × 0.8 = 40.
    acc = acc + x * (1.0 - acc / 100.0);
    return {};
  };
  VESK_TRY(r.visit_values(value_stat, n, "percent", inputs, bound_switches(), fold));
  VESK_TRY(r.missing_intrinsics(inputs, value_stat));
  for (const Record* ability : inputs.abilities) {
    VESK_TRY(r.unbound_property(*ability, value_stat, nullptr));
  }
  VESK_TRY(for_each_owned_modifier(
      r, inputs, [&](const CModifierTableEntry& entry, const Record&, const Record& owner) {
        return r.unbound_property(owner, value_stat, &entry);
      }));
  return acc;
}

bool passive(const Record& ability) {
  return catalog_value::text(ability.definition, "m_eAbilityActivation") ==
         "CITADEL_ABILITY_ACTIVATION_PASSIVE";
}

Calculated melee_lifesteal(Resolver& r, const PlayerInputs& inputs) {
  // Lookups here only let the Resolver note unknown modifiers; the records are not used.
  for (const CModifierTableEntry* entry : inputs.modifiers) {
    if (const auto id = as_id(entry->modifier_subclass())) {
      r.modifier(*id, as_id(entry->ability_subclass()));
    }
  }
  double acc = 0.0;
  for (const Record* ability : inputs.abilities) {
    for (const std::string_view property : {"MeleeLifesteal", "TargetLifesteal"}) {
      const bool target = property == "TargetLifesteal";
      // In baseline mode only MeleeLifesteal of passive abilities is considered.
      if (r.mode == StatMode::baseline && (target || !passive(*ability))) continue;
      const JsonValue& properties = member(ability->definition, "m_mapAbilityProperties");
      const JsonValue* prop = properties.is_object() ? properties.find(property) : nullptr;
      if (prop == nullptr) continue;
      const std::string path =
          ability->definition_path + "/m_mapAbilityProperties/" + std::string(property);
      const auto amount = number(member(*prop, "m_strValue"));
      const JsonValue* scaling = prop->find("m_subclassScaleFunction");
      // A stat-change object is built from the property so r.effect evaluates it like a catalog
      // change; a value that is not a number is passed as null.
      std::vector<support::JsonMember> members;
      members.push_back({"stat", JsonValue::string("melee_lifesteal")});
      members.push_back({"property_name", JsonValue::string(std::string(property))});
      members.push_back({"definition_path", JsonValue::string(path)});
      members.push_back({"value", amount ? JsonValue::floating(*amount) : JsonValue::null()});
      members.push_back({"scaling", scaling != nullptr ? *scaling : JsonValue::null()});
      const JsonValue value = JsonValue::object(std::move(members));
      VESK_TRY_ASSIGN(const double v, r.effect(value, *ability, nullptr));
      // Properties evaluating to zero are skipped before any refusal or note.
      if (v == 0.0) continue;
      if (target) {
        return fail("TargetLifesteal in " + ability->record_key +
                    " requires target and damage-type context");
      }
      // A non-passive source with a value is noted as unmapped and left out of the total.
      if (!passive(*ability)) {
        r.unmapped_inputs.insert("MeleeLifesteal in " + ability->record_key +
                                 " has no passive activation binding");
        continue;
      }
      r.inferred_activation.insert("MeleeLifesteal in " + ability->record_key +
                                   " -> owned passive ability (property rule)");
      if (!std::isfinite(v) || v < 0.0 || v > 100.0) return fail("invalid lifesteal percentage");
      r.record("melee_lifesteal", "property", ability->record_key, v, path);
      // Combined like the other lifesteals, so two 10 percent sources give 19.
      acc = acc + v * (1.0 - acc / 100.0);
    }
  }
  return acc;
}

Calculated sum_total(Resolver& r, const PlayerInputs& inputs, std::string_view stat,
                     std::string_view input, std::string_view kind) {
  VESK_TRY_ASSIGN(const StatTotal total, r.bound_total(inputs, stat, input, kind));
  return total.sum;
}

bool not_negative(double x) {
  // NaN and infinities fail; negative zero passes.
  return std::isfinite(x) && !(x < 0.0);
}

Calculated stamina(Resolver& r, const PlayerInputs& inputs) {
  constexpr std::string_view kStat = "MODIFIER_VALUE_STAMINA";
  VESK_TRY_ASSIGN(const double base, r.hero_base(inputs, "EStamina", "stamina", "base"));
  // Flat, level and purchase bonuses are summed before the range checks: a base of 3 with one flat
  // and one purchased point gives 4 + 1 = 5.
  VESK_TRY_ASSIGN(double bonus, sum_total(r, inputs, kStat, "stamina", "flat"));
  if (has_level_up(inputs, kStat)) {
    VESK_TRY_ASSIGN(const double level, r.level_bonus(inputs, kStat, "stamina", "vesk_flat"));
    bonus += level;
  }
  VESK_TRY_ASSIGN(const double bought, r.purchase_bonus(inputs, kStat, "stamina", "purchase_flat"));
  bonus += bought;
  const double value = base + bonus;
  if (!not_negative(base) || !std::isfinite(bonus) || !not_negative(value)) {
    return fail("invalid stamina capacity");
  }
  return value;
}

Calculated stamina_cooldown(Resolver& r, const PlayerInputs& inputs) {
  constexpr std::string_view n = "stamina_cooldown";
  VESK_TRY_ASSIGN(const double base,
                  r.hero_base(inputs, "EStaminaRegenPerSecond", n, "base_per_second"));
  for (const CModifierTableEntry* entry : inputs.modifiers) {
    const auto id = as_id(entry->modifier_subclass());
    // Unlike the owned-modifier walk, a modifier without an ID fails this stat instead of being
    // skipped.
    if (!id) return fail("modifier has no ID");
    const Record* m = r.modifier(*id, as_id(entry->ability_subclass()));
    if (m == nullptr) continue;
    const auto mask = catalog_value::text(m->definition, "m_nEnabledStateMask");
    if (!mask) continue;
    // Any piece of the state mask equal to the paused state refuses the stat, since recovery would
    // not run.
    if (any_piece(*mask, [](std::string_view piece) {
          return piece == "MODIFIER_STATE_STAMINA_REGEN_PAUSED";
        })) {
      return fail("stamina recovery is paused by " + m->record_key);
    }
  }
  VESK_TRY_ASSIGN(const double flat,
                  sum_total(r, inputs, "MODIFIER_VALUE_STAMINA_REGEN_PER_SECOND_ADDITIVE", n,
                            "flat_per_second"));
  VESK_TRY_ASSIGN(
      const StatTotal percent,
      r.bound_total(inputs, "MODIFIER_VALUE_STAMINA_REGEN_PER_SECOND_PERCENTAGE", n, "percent"));
  // At most one recovery percentage is supported.
  if (percent.count > 1) {
    return fail(
        "combining stamina recovery percentages is not supported by "
        "stamina_cooldown.v1");
  }
  return rules::stamina_cooldown::calculate(base, flat, percent.sum);
}

bool air_dash(HeroStat stat) {
  return stat == HeroStat::air_dash_speed || stat == HeroStat::air_dash_duration;
}

Calculated dash_duration(Resolver& r, const PlayerInputs& inputs, HeroStat stat) {
  const std::string_view key = air_dash(stat) ? "EAirDashDuration" : "EGroundDashDuration";
  // Returns the raw hero base; compute_stat checks durations before returning them as stats.
  return r.hero_base(inputs, key, stat.name(), "duration_seconds");
}

Calculated dash_speed(Resolver& r, const PlayerInputs& inputs, HeroStat stat) {
  const std::string_view n = stat.name();
  const bool air = air_dash(stat);
  VESK_TRY_ASSIGN(const double duration, dash_duration(r, inputs, stat));
  VESK_TRY_ASSIGN(
      const double distance,
      r.hero_base(inputs, air ? "EAirDashDistanceInMeters" : "EGroundDashDistanceInMeters", n,
                  "distance_metres"));
  VESK_TRY_ASSIGN(const StatTotal increase,
                  r.bound_total(inputs,
                                air ? "MODIFIER_VALUE_AIR_MOVE_DISTANCE_INCREASE_PERCENT"
                                    : "MODIFIER_VALUE_MOVEMENT_GROUND_DASH_INCREASE_PERCENT",
                                n, "distance_percent"));
  // Ground dashes add reductions to increases, and the count covers both, so one increase plus one
  // reduction already fails.
  double percent = increase.sum;
  std::uint64_t count = increase.count;
  if (!air) {
    VESK_TRY_ASSIGN(const StatTotal reduction,
                    r.bound_total(inputs, "MODIFIER_VALUE_MOVEMENT_GROUND_DASH_REDUCTION_PERCENT",
                                  n, "distance_percent"));
    percent += reduction.sum;
    count += reduction.count;
  }
  if (count > 1) {
    return fail(
        "combining dash-distance percentages is not supported by dash "
        "speed v1");
  }
  return rules::dash::speed(distance, duration, percent);
}

// A note for each owned ability property shown through another property's
// display token of this stat without a stat binding of its own.
void display_token_check(Resolver& r, const PlayerInputs& inputs, std::string_view stat) {
  // For each property with a display-token override naming another property whose provided type is
  // this stat, a note is added unless a stat change binds the property by name or its value reads
  // as zero or not a number.
  for (const Record* ability : inputs.abilities) {
    const JsonValue& properties = member(ability->definition, "m_mapAbilityProperties");
    catalog_value::for_each_member(properties, [&](std::string_view name, const JsonValue& prop) {
      const auto token = catalog_value::text(prop, "m_strLocTokenOverride");
      if (!token) return;
      const JsonValue& shown = member(properties, *token);
      if (!shown.is_object() || catalog_value::text(shown, "m_eProvidedPropertyType") != stat) {
        return;
      }
      for (const JsonValue& change : ability->stat_changes) {
        // A stat change naming the property by property_name counts as its binding, so no note is
        // added.
        if (change.is_object() && catalog_value::text(change, "property_name") == name) return;
      }
      const auto amount = speed_property_number(member(prop, "m_strValue"), stat);
      if (!amount || *amount == 0.0) return;
      r.unmapped_inputs.insert(std::string(name) + " in " + ability->record_key + " uses the " +
                               std::string(*token) + " display token but has no stat binding");
    });
  }
}

Calculated move_speed(Resolver& r, const PlayerInputs& inputs) {
  constexpr std::string_view kStat = "MODIFIER_VALUE_MOVEMENT_SPEED_MAX";
  VESK_TRY_ASSIGN(const double base, r.hero_base(inputs, "EMaxMoveSpeed", "move_speed", "base"));
  display_token_check(r, inputs, kStat);
  double flat = 0.0;
  auto fold = [&](const VisitedValue& v) -> FoldResult {
    // The total is checked after each addition, so an overflow fails at the modifier that caused
    // it.
    flat += v.amount;
    if (!std::isfinite(v.amount) || !std::isfinite(flat)) {
      return fail("invalid move-speed adjustment");
    }
    return {};
  };
  VESK_TRY(r.visit_values(kStat, "move_speed", "flat", inputs, bound_switches(), fold));
  VESK_TRY(r.missing_intrinsics(inputs, kStat));
  VESK_TRY_ASSIGN(
      const StatTotal percent,
      r.bound_total(inputs, "MODIFIER_VALUE_MOVEMENT_SPEED_MAX_PERCENT", "move_speed", "percent"));
  if (percent.count > 1) {
    return fail(
        "combining movement-speed percentages is not supported by "
        "move_speed.v1");
  }
  return rules::move_speed::Modifiers{base, flat, percent.sum}.calculate();
}

Calculated sprint_speed(Resolver& r, const PlayerInputs& inputs) {
  constexpr std::string_view kStat = "MODIFIER_VALUE_SPRINT_SPEED_BONUS";
  VESK_TRY_ASSIGN(const double base, r.hero_base(inputs, "ESprintSpeed", "sprint_speed", "base"));
  display_token_check(r, inputs, kStat);
  // Sprint speed has only flat bonuses; the check covers the base, the bonus and their sum.
  VESK_TRY_ASSIGN(const double bonus, sum_total(r, inputs, kStat, "sprint_speed", "flat"));
  const double value = base + bonus;
  if (!not_negative(base) || !std::isfinite(bonus) || !not_negative(value)) {
    return fail("invalid sprint-speed inputs");
  }
  return value;
}

}  // namespace

Calculated compute_stat(HeroStat stat, Resolver& r, const PlayerInputs& inputs) {
  // Stats that share a computation pass stat on so that one function picks its half.
  switch (stat.code()) {
    case HeroStat::clip_size:
      return clip_size(r, inputs);
    case HeroStat::bullet_velocity:
      return bullet_velocity(r, inputs);
    case HeroStat::melee_distance:
      return melee_distance(r, inputs);
    case HeroStat::reload_time:
      return reload_time(r, inputs);
    case HeroStat::fire_rate:
      return r.fire_rate(inputs);
    case HeroStat::falloff_start:
    case HeroStat::falloff_end:
      return falloff(r, inputs, stat);
    case HeroStat::light_melee_damage:
    case HeroStat::heavy_melee_damage:
      return melee_damage(r, inputs, stat);
    case HeroStat::slide_distance:
    case HeroStat::bullet_evasion:
      return movement(r, inputs, stat);
    case HeroStat::debuff_resist:
      return debuff_resist(r, inputs);
    case HeroStat::weapon_damage:
      return r.weapon_damage(inputs);
    case HeroStat::bullet_resist:
    case HeroStat::spirit_resist:
    case HeroStat::melee_resist:
      return resistance(r, inputs, stat);
    case HeroStat::bullet_lifesteal:
    case HeroStat::spirit_lifesteal:
      return lifesteal(r, inputs, stat);
    case HeroStat::melee_lifesteal:
      return melee_lifesteal(r, inputs);
    case HeroStat::gravity_scale:
      return r.gravity_scale();
    case HeroStat::stamina:
      return stamina(r, inputs);
    case HeroStat::stamina_cooldown:
      return stamina_cooldown(r, inputs);
    case HeroStat::dash_speed:
    case HeroStat::air_dash_speed:
      return dash_speed(r, inputs, stat);
    case HeroStat::dash_duration:
    case HeroStat::air_dash_duration: {
      VESK_TRY_ASSIGN(const double duration, dash_duration(r, inputs, stat));
      // The negated comparison rejects zero, negative and NaN durations.
      if (!std::isfinite(duration) || !(duration > 0.0)) return fail("invalid dash duration");
      return duration;
    }
    case HeroStat::move_speed:
      return move_speed(r, inputs);
    case HeroStat::sprint_speed:
      return sprint_speed(r, inputs);
  }
  // Reached only for a code the switch does not list.
  return fail("unsupported hero stat " + std::string(stat.name()));
}

}  // namespace vesk
