// The rows of one player's target abilities, given the player's effect list:
// which effects reach a target for a stat, and how their percentages combine.
// calculate_player builds the inputs (targets, effects, notes) and calls
// these; they are apart so that an effect list can be given by hand.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "game/ability_stats/ability_stat_records.hpp"
#include "game/ability_stats/effects.hpp"
#include "game/catalog/record.hpp"
#include "game/catalog/stat_catalog.hpp"
#include "game/hero_stats/calculation_error.hpp"
#include "game/hero_stats/inputs.hpp"
#include "game/hero_stats/resolver.hpp"

namespace vesk {

// One owned ability whose stats are computed.
struct AbilityTarget {
  const Record* record = nullptr;
  bool ultimate = false;  // bound to "ESlot_Signature_4"
  bool item = false;
};

// Ability id -> whether it is the ultimate, from the hero definition's
// "m_mapBoundAbilities" entries whose key starts with "ESlot_Signature_" and
// whose text names a catalog ability; a later key overwrites the flag.
std::map<std::uint32_t, bool> signature_bindings(const StatCatalog& catalog, const Record* hero);

// The definition's "m_eAbilityType" is exactly "EAbilityType_Item".
bool is_item(const Record& ability);

// The owned abilities and bought items whose rows are computed, each once, by
// ascending ability id: the listed ones with an ability filter, else the
// signature abilities (and the items with include_items).
std::vector<AbilityTarget> targets(const PlayerInputs& inputs,
                                   const std::map<std::uint32_t, bool>& signatures,
                                   const AbilityStatQuery& query);

using PlayerEffects = std::expected<std::vector<Effect>, CalculationError>;

// Appends one row per stat of the query for `target` and, with explain, one
// contribution per effect weighed for it. `notes` are the player's own notes
// (mode notes and ignored modifiers), added to every row that is computed.
// With strict, the first row error fails the call as
// "tick {} player {} ability {} {}: {}"; otherwise that row is "unresolved".
std::expected<void, CalculationError> target_rows(Resolver& resolver, const AbilityTarget& target,
                                                  const PlayerEffects& effects,
                                                  const std::set<std::string, std::less<>>& notes,
                                                  const AbilityStatQuery& query,
                                                  AbilityStatResult& result);

// The rows of a player whose inputs could not be collected: one "unresolved"
// row per stat for each listed ability (or, without a filter, each signature
// ability of the catalog's hero record), the collection error as diagnostic.
// "missing hero {}" when the catalog has no record of the hero.
std::expected<void, CalculationError> fallback_rows(const Resolver& resolver,
                                                    const CalculationError& collection,
                                                    const AbilityStatQuery& query,
                                                    AbilityStatResult& result);

}  // namespace vesk
