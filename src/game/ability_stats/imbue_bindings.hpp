// Which items a player has imbued into which abilities, as the controller's
// "m_PlayerDataGlobal.m_vecImbuements" records it.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <utility>

#include "game/hero_stats/calculation_error.hpp"
#include "game/hero_stats/readers.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

// (item id, imbued ability id), each pair once, ordered by item then ability.
using ImbueBindings = std::set<std::pair<std::uint32_t, std::uint32_t>>;

// Every (item, ability) pair of the list; ids 0 stay. Errors, with the full
// field name: "missing replay field {}", "invalid vector length for {}"
// (a length outside 0..=65536 or not integral), "invalid ID in {}".
std::expected<ImbueBindings, CalculationError> imbue_bindings(const tarvel::ParserState& state,
                                                              FieldKeyCache& keys,
                                                              const tarvel::Entity& controller);

}  // namespace vesk
