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

constexpr std::string_view kWeaponInfo = "m_mapWeaponInfos/primary";
constexpr double kMetresPerUnit = 0.0254;

bool passive(const Record& ability) {
  return catalog_value::text(ability.definition, "m_eAbilityActivation") ==
         "CITADEL_ABILITY_ACTIVATION_PASSIVE";
}

Calculated melee_lifesteal(Resolver& r, const PlayerInputs& inputs) {
  for (const CModifierTableEntry* entry : inputs.modifiers) {
    if (const auto id = as_id(entry->modifier_subclass())) {
      r.modifier(*id, as_id(entry->ability_subclass()));
    }
  }
  double acc = 0.0;
  for (const Record* ability : inputs.abilities) {
    for (const std::string_view property : {"MeleeLifesteal", "TargetLifesteal"}) {
      const bool target = property == "TargetLifesteal";
      if (r.mode == StatMode::baseline && (target || !passive(*ability))) continue;
      const JsonValue& properties = member(ability->definition, "m_mapAbilityProperties");
      const JsonValue* prop = properties.is_object() ? properties.find(property) : nullptr;
      if (prop == nullptr) continue;
      const std::string path =
          ability->definition_path + "/m_mapAbilityProperties/" + std::string(property);
      const auto amount = number(member(*prop, "m_strValue"));
      const JsonValue* scaling = prop->find("m_subclassScaleFunction");
      std::vector<support::JsonMember> members;
      members.push_back({"stat", JsonValue::string("melee_lifesteal")});
      members.push_back({"property_name", JsonValue::string(std::string(property))});
      members.push_back({"definition_path", JsonValue::string(path)});
      members.push_back({"value", amount ? JsonValue::floating(*amount) : JsonValue::null()});
      members.push_back({"scaling", scaling != nullptr ? *scaling : JsonValue::null()});
      const JsonValue value = JsonValue::object(std::move(members));
      VESK_TRY_ASSIGN(const double v, r.effect(value, *ability, nullptr));
      if (v == 0.0) continue;
      if (target) {
        return fail("TargetLifesteal in " + ability->record_key +
                    " requires target and damage-type context");
      }
      if (!passive(*ability)) {
        r.unmapped_inputs.insert("MeleeLifesteal in " + ability->record_key +
                                 " has no passive activation binding");
        continue;
      }
      r.inferred_activation.insert("MeleeLifesteal in " + ability->record_key +
                                   " -> owned passive ability (property rule)");
      if (!std::isfinite(v) || v < 0.0 || v > 100.0) return fail("invalid lifesteal percentage");
      r.record("melee_lifesteal", "property", ability->record_key, v, path);
      acc = acc + v * (1.0 - acc / 100.0);
    }
  }
  return acc;
}

}  // namespace

Calculated compute_stat(HeroStat stat, Resolver& r, const PlayerInputs& inputs) {
  switch (stat.code()) {
    case HeroStat::melee_lifesteal:
      return melee_lifesteal(r, inputs);
    case HeroStat::gravity_scale:
      return r.gravity_scale();
    default:
      break;
  }
  return fail("unsupported hero stat " + std::string(stat.name()));
}

}  // namespace vesk
