// Everything that can change a player's ability stats at one tick: dynamic
// values recorded in the replay, stat-viewer values, the catalog values of
// active modifiers and of owned abilities, in that order. Which target an
// effect reaches and how effects combine is decided by calculate_player.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "game/ability_stats/ability_stat.hpp"
#include "game/ability_stats/imbue_bindings.hpp"
#include "game/catalog/record.hpp"
#include "game/hero_stats/inputs.hpp"
#include "game/hero_stats/resolver.hpp"
#include "support/json/json_value.hpp"

namespace vesk {

struct Effect {
  AbilityStat stat = AbilityStat::cooldown_reduction;
  std::optional<double> value;  // percent; absent when its evaluation failed
  std::string source;
  std::optional<std::uint32_t> source_ability_id;
  std::optional<std::string> property_name;
  std::string definition_path;
  std::optional<std::uint32_t> modifier_serial;
  std::set<std::uint32_t> imbued_abilities;
  // Targets for which a dynamic value replaces this catalog effect.
  std::set<std::uint32_t> replaced_abilities;
  Scope scope = Scope::global;
  EffectState state = EffectState::active;
  bool failed = false;  // the evaluation raised; the diagnostic holds its text
  std::optional<std::string> diagnostic;

  // The effect of catalog value `value` of `record`, reached through `entry`
  // when given; none when it changes no ability stat or does not apply.
  // Evaluation errors become the diagnostic.
  static std::optional<Effect> catalog(Resolver& resolver, const Record& record,
                                       const support::JsonValue& value,
                                       const CModifierTableEntry* entry,
                                       const ImbueBindings& bindings);
};

// The next-cast pair of an ability: (surge-window record, ability-watcher
// record) from the catalog's modifier records.
std::optional<std::pair<const Record*, const Record*>> cast_modifiers(
    const std::vector<Record>& records, const Record& ability);

// Whether the dynamic effects replace catalog effect `effect` outright;
// otherwise adds the abilities they replace it for to its replaced_abilities.
bool replaced_by_runtime(Effect& effect, std::span<const Effect> dynamic);

// The player's effects: dynamic, stat-viewer, modifier, then ability values.
std::expected<std::vector<Effect>, CalculationError> effects(Resolver& resolver,
                                                             const PlayerInputs& inputs,
                                                             const ImbueBindings& bindings);

}  // namespace vesk
