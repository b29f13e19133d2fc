// The players of a tick for the ability passes, and the Resolver of one player.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "game/hero_stats/resolver.hpp"

namespace vesk {

struct StatPlayer {
  std::int64_t hero_id = 0;
  const tarvel::Entity* controller = nullptr;
};

// A hero id read as f64, truncated toward zero and saturated at the i64 bounds.
std::int64_t hero_id_of(double value);

// Every controller with a hero (and, with a filter, a listed Steam id), sorted
// by (Steam id with none first, hero id). Each listed id must belong to a
// kept player: "Steam ID {} has no hero at tick {}". An empty filter keeps
// nobody.
std::expected<std::vector<StatPlayer>, CalculationError> players(
    const tarvel::ParserState& state, FieldKeyCache& keys,
    const std::optional<std::vector<std::uint64_t>>& steam_ids);

// A Resolver for one player in current mode, explain off, on the game time of
// a clock resolved on this state.
Resolver resolver(const tarvel::ParserState& state, const StatCatalog& catalog, FieldKeyCache& keys,
                  const tarvel::Entity& controller, std::int64_t hero_id,
                  std::vector<Contribution>& contributions);

// The game time of a clock resolved on this state, widened.
std::optional<double> state_game_time(const tarvel::ParserState& state);

}  // namespace vesk
