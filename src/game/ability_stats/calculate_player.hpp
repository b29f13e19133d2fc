// One player's ability-stat rows (and, with explain, contributions) at one
// requested tick: the target abilities, which effects reach each, and the
// percentages combined.
#pragma once

#include <cstdint>
#include <expected>

#include "game/ability_stats/ability_stat_records.hpp"
#include "game/catalog/stat_catalog.hpp"
#include "game/hero_stats/calculation_error.hpp"
#include "game/hero_stats/readers.hpp"
#include "game/modifiers/modifier_state.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

// Appends the player's rows (targets by ascending ability id, stats by code)
// to the result; what was appended before an error stays.
std::expected<void, CalculationError> calculate_player(
    const tarvel::ParserState& state, const StatCatalog& catalog, FieldKeyCache& keys,
    const EffectiveModifierState& modifiers, const tarvel::Entity& controller, std::int64_t hero_id,
    const AbilityStatQuery& query, AbilityStatResult& result);

}  // namespace vesk
