/*
 * Picks the player controllers to compute stats for at a tick and builds a current-mode Resolver
 * for one of them. players keeps each CCitadelPlayerController with a non-zero hero id, optionally
 * limited to a Steam ID list. Every listed id must be found, and the result is sorted by Steam ID
 * and then hero id. hero_id_of turns the double hero field into an integer, and state_game_time
 * supplies the resolver's clock.
 */
#include "game/hero_stats/players.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "game/modifiers/modifier_clock.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

template <class List, class T>
bool contains(const List& list, const T& value) {
  return std::ranges::find(list, value) != std::ranges::end(list);
}

}  // namespace

// Truncates toward zero, so 12.9 gives 12 and -3.7 gives -3. NaN gives 0, which players treats as
// no hero. Values out of range saturate at the int64 limits.
std::int64_t hero_id_of(double value) {
  constexpr double kHigh = 9223372036854775808.0;  // 2^63
  if (std::isnan(value)) return 0;
  if (value >= kHigh) return std::numeric_limits<std::int64_t>::max();
  if (value < -kHigh) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

std::optional<double> state_game_time(const tarvel::ParserState& state) {
  const auto time = ModifierClock::resolve(state).game_time(state);
  if (!time) return std::nullopt;
  return static_cast<double>(*time);
}

std::expected<std::vector<StatPlayer>, CalculationError> players(
    const tarvel::ParserState& state, FieldKeyCache& keys,
    const std::optional<std::vector<std::uint64_t>>& steam_ids) {
  std::vector<StatPlayer> kept;
  std::vector<std::optional<std::uint64_t>> ids;
  for (const auto& slot : state.entities.slots) {
    if (!slot || !slot->class_name || *slot->class_name != "CCitadelPlayerController") continue;
    const std::optional<std::uint64_t> steam = steam_id(state, keys, *slot);
    // With a list, a controller without a Steam ID or with an unlisted one is skipped before its
    // hero is read.
    if (steam_ids && (!steam || !contains(*steam_ids, *steam))) continue;
    // A controller that passes the filter but has no readable hero field fails the whole call.
    VESK_TRY_ASSIGN(const double hero,
                    required(state, keys, *slot, "m_PlayerDataGlobal.m_nHeroID"));
    const std::int64_t hero_id = hero_id_of(hero);
    if (hero_id == 0) continue;
    kept.push_back(StatPlayer{hero_id, &*slot});
    ids.push_back(steam);
  }
  // Each listed ID must belong to a kept player, and repeats in the list are fine. A listed player
  // whose hero id is 0 also fails here.
  if (steam_ids) {
    for (const std::uint64_t listed : *steam_ids) {
      if (!contains(ids, std::optional<std::uint64_t>(listed))) {
        return fail("Steam ID " + std::to_string(listed) + " has no hero at tick " +
                    std::to_string(state.tick));
      }
    }
  }
  std::vector<std::size_t> order(kept.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Missing Steam IDs sort first. For example, (none, 5), (7, 3), (7, 1) become (none, 5), (7, 1),
  // (7, 3); exact ties keep slot order.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return std::pair(ids[a], kept[a].hero_id) < std::pair(ids[b], kept[b].hero_id);
  });
  std::vector<StatPlayer> sorted;
  sorted.reserve(kept.size());
  for (const std::size_t i : order) sorted.push_back(kept[i]);
  return sorted;
}

// Always in current mode, with the replay's game time when the modifier clock resolves one, and
// otherwise none.
Resolver resolver(const tarvel::ParserState& state, const StatCatalog& catalog, FieldKeyCache& keys,
                  const tarvel::Entity& controller, std::int64_t hero_id,
                  std::vector<Contribution>& contributions) {
  return Resolver(state, catalog, controller, contributions, keys, hero_id, StatMode::current,
                  false, state_game_time(state));
}

}  // namespace vesk
