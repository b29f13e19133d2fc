// Evaluating one catalog value: source check, scale functions, base amount
// (plain, metres or a match-time range), bought ability upgrades, and the
// final finiteness check and unit conversion.
#include <cmath>

#include "game/catalog/catalog_number.hpp"
#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/resolver.hpp"
#include "game/hero_stats/stat.hpp"
#include "support/try.hpp"

namespace vesk {

using catalog_value::compact;
using catalog_value::member;
using catalog_value::text;
using support::JsonValue;

namespace {

// Speed amounts are carried in units while they are summed, so a metre string is divided by this
// constant and the final speed result is multiplied by it; "3m" becomes about 118.11 units on the
// way in and 3 again on the way out.
constexpr double kMetresPerUnit = 0.0254;
// Tested against the tier bits that upgrades returns, which are the upgrade info already shifted
// down by 17, so this is bit 6 of those tier bits.
constexpr std::uint32_t kCorruptedUpgradeBit = 0x40;

// The first of the three objects that has member `name`; null when none has.
const JsonValue* first_member(std::initializer_list<const JsonValue*> objects,
                              std::string_view name) {
  // The order of the list sets precedence: the scale function itself, then its class defaults,
  // then the base scale-function defaults.
  for (const JsonValue* object : objects) {
    if (const JsonValue* found = object->find(name)) return found;
  }
  return nullptr;
}

// Whether a scale function lets the value through unscaled; the refusal
// message otherwise.
std::expected<void, CalculationError> check_scaling(const StatCatalog& catalog,
                                                    const JsonValue& value) {
  const JsonValue& function = catalog_value::at(value, {"scaling", "$value"});
  // A value with no scaling object, or with an empty one, has nothing to scale and passes.
  if (!function.is_object() || function.members().empty()) return {};
  const std::string_view stat = text(value, "stat").value_or("");
  const std::string_view klass = text(function, "_class").value_or("");
  const JsonValue& defaults = catalog.scaling_class_defaults;
  const JsonValue& class_defaults = catalog_value::at(defaults, {klass, "defaults"});
  const JsonValue& base_defaults = catalog_value::at(defaults, {"CScaleFunctionVData", "defaults"});
  const auto chain = {&function, &class_defaults, &base_defaults};

  // A disabled flag found anywhere in the chain lets the value pass whatever its class; a flag
  // that is not a boolean is a refusal.
  bool disabled = false;
  if (const JsonValue* flag = first_member(chain, "m_bFunctionDisabled")) {
    if (!flag->is_bool()) return fail("invalid scaling disabled flag");
    disabled = flag->as_bool();
  }
  const bool single_stat = klass == "scale_function_single_stat";
  // Lifesteal stats whose single-stat function scales healing output pass unscaled.
  const bool healing = (stat == "MODIFIER_VALUE_TECH_LIFESTEAL" ||
                        stat == "MODIFIER_VALUE_BULLET_LIFESTEAL" || stat == "melee_lifesteal") &&
                       single_stat &&
                       text(function, "m_eSpecificStatScaleType") == "EHealingOutput";

  bool passes = disabled;
  if (single_stat || klass == "scale_function_tech_damage") {
    std::optional<double> coefficient;
    // The coefficient is the first m_flStatScale in the chain that parses as a number; a member
    // that does not parse is skipped and the search goes on. Only an exact 0 passes, since it
    // scales nothing.
    for (const JsonValue* object : chain) {
      if (const JsonValue* scale = object->find("m_flStatScale")) {
        if ((coefficient = catalog::number(*scale))) break;
      }
    }
    passes = passes || healing || (coefficient && *coefficient == 0.0);
  }
  if (passes) return {};

  // The refusal reports the first raw member found, even one that did not parse, and an empty
  // value when none exists.
  const JsonValue* scale_type = first_member(chain, "m_eSpecificStatScaleType");
  const JsonValue* scale = first_member(chain, "m_flStatScale");
  static const JsonValue kNull;
  return fail("unsupported property scaling at " + compact(member(value, "definition_path")) +
              " (class=" + std::string(klass) +
              ", stat=" + compact(scale_type ? *scale_type : kNull) +
              ", coefficient=" + compact(scale ? *scale : kNull) + ")");
}

// The amount before upgrades.
Calculated base_amount(const Resolver& resolver, const JsonValue& value, const Record& record,
                       const CModifierTableEntry* entry, std::string_view stat) {
  // Precedence: a plain "value", then for speed stats a "raw_value" in units or metres, then a
  // range interpolated by time.
  if (auto plain = catalog::number(member(value, "value"))) return *plain;
  if (is_speed_stat(stat)) {
    if (auto raw = speed_property_number(member(value, "raw_value"), stat)) return *raw;
  }
  const auto vmin = catalog::number(member(value, "value_min"));
  const auto vmax = catalog::number(member(value, "value_max"));
  const auto tmin = catalog::number(member(record.definition, "m_flTimeMin"));
  const auto tmax = catalog::number(member(record.definition, "m_flTimeMax"));
  // All four range bounds must parse; any missing one refuses before the entry and match start are
  // checked.
  if (!vmin || !vmax || !tmin || !tmax)
    return fail("unresolved stat value in " + record.record_key);
  if (entry == nullptr || !entry->last_applied_time()) {
    return fail("powerup application time is missing");
  }
  if (!resolver.match_start) return fail("match start time is missing");
  if (!(*tmin < *tmax)) return fail("invalid powerup time range");
  // The elapsed time is divided by 60 and placed in the time range, then clamped. Example: 900
  // elapsed gives 15; with a range of 10 to 20, t is 0.5, so values 4 to 8 yield 6.
  double t =
      ((static_cast<double>(*entry->last_applied_time()) - *resolver.match_start) / 60.0 - *tmin) /
      (*tmax - *tmin);
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  return *vmin + (*vmax - *vmin) * t;
}

}  // namespace

bool is_speed_stat(std::string_view stat) {
  return stat == "MODIFIER_VALUE_MOVEMENT_SPEED_MAX" || stat == "MODIFIER_VALUE_SPRINT_SPEED_BONUS";
}

// A plain number passes for any stat; the form ending in "m" is accepted only for the two speed
// stats, with white space allowed around the number.
std::optional<double> speed_property_number(const JsonValue& value, std::string_view stat) {
  if (auto x = catalog::number(value)) return x;
  if (!is_speed_stat(stat) || !value.is_string()) return std::nullopt;
  std::string_view t = trim_white_space(value.as_string());
  if (t.empty() || t.back() != 'm') return std::nullopt;
  t.remove_suffix(1);
  const auto metres = catalog::parse_decimal(trim_white_space(t));
  if (!metres) return std::nullopt;
  return *metres / kMetresPerUnit;
}

Calculated Resolver::effect(const JsonValue& value, const Record& record,
                            const CModifierTableEntry* entry) {
  // A value that names a source ability needs an entry whose ability subclass equals that id; a
  // missing entry or subclass is a refusal.
  if (auto source = catalog_value::non_negative_integer(member(value, "source_ability_id"))) {
    const auto subclass = entry ? as_id(entry->ability_subclass()) : std::nullopt;
    if (!subclass || *subclass != *source) {
      return fail("cannot resolve registered property's source ability");
    }
  }
  // Scaling is checked first, so unsupported scaling refuses even when the amount itself would
  // resolve.
  VESK_TRY(check_scaling(catalog, value));
  const std::string_view stat = text(value, "stat").value_or("");
  VESK_TRY_ASSIGN(double amount, base_amount(*this, value, record, entry, stat));

  if (const auto property = text(value, "property_name")) {
    // The record's own ability id wins; the entry's subclass is the fallback owner.
    std::optional<std::uint32_t> owner = record.ability_id;
    if (!owner && entry) owner = as_id(entry->ability_subclass());
    const auto owning = owner ? catalog.abilities.find(*owner) : catalog.abilities.end();
    const JsonValue* tiers =
        owning != catalog.abilities.end() && owning->second.definition.is_object()
            ? owning->second.definition.find("m_vecAbilityUpgrades")
            : nullptr;
    if (tiers != nullptr && tiers->is_array()) {
      if (entry && text(member(value, "runtime_count"), "source") == "modifier" &&
          owning->second.upgrades_property(*property)) {
        // A counter driven by a modifier on an upgraded property needs a live caster, because
        // upgrades reads the caster's controller.
        if (!entry->caster() || live_entity(state, *entry->caster()) == nullptr) {
          return fail("cannot resolve modifier counter caster upgrades");
        }
      }
      VESK_TRY_ASSIGN(const std::uint32_t bits, upgrades(controller, entry, owner));
      const auto list = tiers->items();
      // Tier i counts as bought when bit i is set; at most 32 tiers are read because the bits are
      // 32 wide.
      for (std::size_t i = 0; i < list.size() && i < 32; ++i) {
        if ((bits >> i & 1u) == 0) continue;
        const JsonValue& upgrades_of_tier = member(list[i], "m_vecPropertyUpgrades");
        if (!upgrades_of_tier.is_array()) continue;
        for (const JsonValue& u : upgrades_of_tier.items()) {
          if (text(u, "m_strPropertyName") != *property) continue;
          const auto type = text(u, "m_eUpgradeType");
          // An upgrade with no type counts as EAddToBase. Bonuses from several tiers add up: a
          // base of 10 with bought tiers giving 2 and 3 yields 15.
          if (type && *type != "EAddToBase") {
            return fail("unsupported ability upgrade type at " +
                        compact(member(value, "definition_path")));
          }
          // For speed stats a bonus may be a metre string, converted to units to match amount.
          const auto bonus = speed_property_number(member(u, "m_strBonus"), stat);
          if (!bonus) return fail("unsupported ability upgrade expression");
          amount += *bonus;
        }
      }
    }
  }

  if (!std::isfinite(amount)) return fail("nonfinite stat contribution");
  // Speed stats leave in metres, everything else as summed.
  return is_speed_stat(stat) ? amount * kMetresPerUnit : amount;
}

std::expected<std::uint32_t, CalculationError> Resolver::upgrades(
    const tarvel::Entity& controller, const CModifierTableEntry* entry,
    std::optional<std::uint32_t> ability_id) {
  // Without a live caster, the resolver's own controller holds the upgrades.
  const tarvel::Entity* owner = &controller;
  const tarvel::Entity* caster =
      entry && entry->caster() ? live_entity(state, *entry->caster()) : nullptr;
  if (caster != nullptr) {
    owner = nullptr;
    // The caster's upgrades belong to the player controller whose hero pawn is the caster; finding
    // none is a refusal.
    for (const auto& slot : state.entities.slots) {
      if (!slot || !slot->class_name || *slot->class_name != "CCitadelPlayerController") continue;
      if (hero_pawn(state, keys, *slot) == caster) {
        owner = &*slot;
        break;
      }
    }
    if (owner == nullptr) return fail("cannot resolve modifier caster upgrades");
  }
  static constexpr std::string_view kStates = "m_PlayerDataGlobal.m_vecAbilityUpgradeState";
  VESK_TRY_ASSIGN(const std::uint64_t n, vector_length(state, keys, *owner, kStates));
  // Every item id up to the match is read, and a failed read ends the call with its error. Without
  // an ability id, every entry is still read and 0 is returned.
  for (std::uint64_t k = 0; k < n; ++k) {
    VESK_TRY_ASSIGN(const std::uint32_t item,
                    id(state, keys, *owner, keys.element(kStates, k, "m_ItemID")));
    if (ability_id && item == *ability_id) {
      VESK_TRY_ASSIGN(const std::uint32_t info,
                      id(state, keys, *owner, keys.element(kStates, k, "m_nUpgradeInfo")));
      // The tier bits are the upgrade info from bit 17 up.
      return info >> 17;
    }
  }
  // An ability with no upgrade-state entry has no bought tiers.
  return 0u;
}

std::expected<std::optional<std::string>, CalculationError> Resolver::corruption_diagnostic(
    const JsonValue& value, std::optional<std::uint32_t> owner, const CModifierTableEntry* entry) {
  if (!owner && entry) owner = as_id(entry->ability_subclass());
  if (!owner) return std::nullopt;
  const auto item = catalog.abilities.find(*owner);
  if (item == catalog.abilities.end()) return std::nullopt;
  const JsonValue& list = catalog_value::at(
      item->second.definition, {"m_CorruptedItemInfo", "m_Upgrade", "m_vecPropertyUpgrades"});
  if (!list.is_array()) return std::nullopt;
  const JsonValue& property = member(value, "property_name");
  bool named = false;
  // Only a property named in the ability's corrupted upgrade list can be affected.
  for (const JsonValue& u : list.items()) {
    if (member(u, "m_strPropertyName") == property) {
      named = true;
      break;
    }
  }
  if (!named) return std::nullopt;
  VESK_TRY_ASSIGN(const std::uint32_t bits, upgrades(controller, entry, item->second.ability_id));
  // The note is returned only when the corrupted tier is bought.
  if ((bits & kCorruptedUpgradeBit) == 0) return std::nullopt;
  return std::string(text(property).value_or("property")) + " in " + item->second.record_key +
         " has a corrupted upgrade that is not included; its exact value is not resolved";
}

}  // namespace vesk
