/*
 * Turns a converted request into ability-stat JSON. ability_stats_json validates and normalizes
 * the request, loads the catalog, and calls calculate_ability_stats. That call walks the demo once
 * and runs calculate_player for each selected player at each requested tick. Every row and
 * contribution lands in one AbilityStatResult, whose metadata is set before the walk.
 */
#include "game/ability_stats/ability_stat_pass.hpp"

#include <algorithm>
#include <set>

#include "game/ability_stats/calculate_player.hpp"
#include "game/hero_stats/hero_stat_pass.hpp"
#include "game/hero_stats/players.hpp"
#include "game/hero_stats/stat_walk.hpp"
#include "support/try.hpp"

namespace vesk {

std::expected<void, CalculationError> calculate_ability_stats(const Parser& parser,
                                                              const StatCatalog& catalog,
                                                              const AbilityStatQuery& query,
                                                              AbilityStatResult& result) {
  FieldKeyCache keys;
  return run_stat_walk(
      parser, catalog, query.ticks,
      [&](const tarvel::ParserState& state,
          const EffectiveModifierState& modifiers) -> std::expected<void, CalculationError> {
        // Players are selected afresh at every tick, and any error from selection or from a player
        // is returned from the callback.
        VESK_TRY_ASSIGN(const std::vector<StatPlayer> selected,
                        players(state, keys, query.steam_ids));
        for (const StatPlayer& player : selected) {
          VESK_TRY(calculate_player(state, catalog, keys, modifiers, *player.controller,
                                    player.hero_id, query, result));
        }
        return {};
      });
}

std::expected<std::string, CalculationError> ability_stats_json(const Parser& parser,
                                                                AbilityStatRequest request) {
  // Failures surface in this order: mode, the first unsupported stat name, catalog load, ticks,
  // then an empty stat list.
  VESK_TRY_ASSIGN(const StatMode mode, parse_stat_mode(request.mode));
  std::vector<AbilityStat> stats;
  stats.reserve(request.stats.size());
  for (const std::string& name : request.stats) {
    VESK_TRY_ASSIGN(const AbilityStat stat, AbilityStat::from_str(name));
    stats.push_back(stat);
  }
  VESK_TRY_ASSIGN(const StatCatalog catalog, StatCatalog::from_directory(request.directory));
  // Sorting by code and then dropping equal neighbours gives the ascending, repeat-free list; e.g.
  // radius_bonus, cooldown_reduction, radius_bonus becomes cooldown_reduction, radius_bonus.
  std::ranges::sort(stats);
  stats.erase(std::unique(stats.begin(), stats.end()), stats.end());
  const AbilityStatQuery query{
      .ticks = std::move(request.ticks),
      .steam_ids = std::move(request.steam_ids),
      .stats = std::move(stats),
      .abilities = std::move(request.abilities),
      .mode = mode,
      .include_items = request.include_items,
      .explain = request.explain,
      .strict = request.strict,
  };
  VESK_TRY(check_ticks(query.ticks));
  if (query.stats.empty()) return fail("provide at least one ability stat");
  AbilityStatResult result;
  result.metadata = AbilityMetadata::make(catalog, query.stats, mode);
  VESK_TRY(calculate_ability_stats(parser, catalog, query, result));
  // Each requested ability id needs at least one row from some selected player; the first id
  // without a row fails the whole call and the rows are discarded.
  if (query.abilities) {
    std::set<std::uint32_t> with_rows;
    for (const AbilityStatRow& row : result.rows) with_rows.insert(row.ability_id);
    for (const std::uint32_t id : *query.abilities) {
      if (!with_rows.contains(id)) {
        return fail("ability " + std::to_string(id) + " is not owned by a selected player");
      }
    }
  }
  return result.to_json();
}

}  // namespace vesk
