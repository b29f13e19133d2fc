// The walk every stat pass takes: from the end of the signon to the last
// requested tick, keeping the effective modifier state current on every
// decoded tick and running the pass's tick work once at each requested tick.
//
// run_stat_walk does, in this order: the tick check ("provide nonnegative
// ticks"), the ticks sorted without repeats, each found among the demo's
// ticks ("demo has no tick {}"), the signon state cloned, its serializer
// names as the class filter, the end tick ("tick is too large" for the
// largest i32), the modifier state, clock and lifetimes seeded on the clone,
// then one walk. After it: the walk's error, else the tick work's first error
// (later ticks then get the modifier upkeep only), else "requested ticks were
// not decoded" when a requested tick was never reached.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "game/catalog/stat_catalog.hpp"
#include "game/demo/parser.hpp"
#include "game/hero_stats/calculation_error.hpp"
#include "game/modifiers/modifier_state.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

using TickWork = std::function<std::expected<void, CalculationError>(
    const tarvel::ParserState&, const EffectiveModifierState&)>;

std::expected<void, CalculationError> run_stat_walk(const Parser& parser,
                                                    const StatCatalog& catalog,
                                                    std::span<const std::int32_t> ticks,
                                                    const TickWork& work);

// "provide nonnegative ticks" for an empty list or a negative tick.
std::expected<void, CalculationError> check_ticks(std::span<const std::int32_t> ticks);

}  // namespace vesk
