/*
 * Runs one forward decode of the demo for a stat pass. Requested ticks are validated, sorted,
 * deduplicated and matched against the demo's tick index. Modifier state, clock and lifetimes are
 * seeded from a clone of the signon state. Each decoded tick then updates them in that order
 * before the pass's work runs at requested ticks. The first work error is held and returned after
 * the decode ends, while later ticks still get modifier upkeep.
 */
#include "game/hero_stats/stat_walk.hpp"

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "game/hero_stats/lifetimes.hpp"
#include "game/modifiers/modifier_clock.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

template <class T>
std::expected<T, CalculationError> library(Result<T> result) {
  if (!result) return std::unexpected(CalculationError::library(std::move(result.error())));
  return std::move(*result);
}

CalculationError invalid_text(std::string message) {
  return CalculationError::invalid(std::move(message));
}

}  // namespace

std::expected<void, CalculationError> check_ticks(std::span<const std::int32_t> ticks) {
  if (ticks.empty() || std::ranges::any_of(ticks, [](std::int32_t t) { return t < 0; })) {
    return std::unexpected(invalid_text("provide nonnegative ticks"));
  }
  return {};
}

std::expected<void, CalculationError> run_stat_walk(const Parser& parser,
                                                    const StatCatalog& catalog,
                                                    std::span<const std::int32_t> requested,
                                                    const TickWork& work) {
  VESK_TRY(check_ticks(requested));
  std::vector<std::int32_t> ticks(requested.begin(), requested.end());
  // After sorting and dedup, ticks.back() is the largest tick and the list suits binary_search, so
  // [7, 3, 7] becomes [3, 7].
  std::ranges::sort(ticks);
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());

  VESK_TRY_ASSIGN(const CitadelPlayback* prepared, library(parser.prepared()));
  const std::vector<std::int32_t>& demo_ticks = prepared->index().ticks;
  for (const std::int32_t tick : ticks) {
    // binary_search over the demo's index relies on those ticks being in ascending order.
    if (!std::ranges::binary_search(demo_ticks, tick)) {
      return std::unexpected(invalid_text("demo has no tick " + std::to_string(tick)));
    }
  }
  tarvel::ClassFilter filter;
  EffectiveModifierState modifiers;
  ModifierClock clock;
  ClockSlots clock_slots;
  std::optional<ModifierLifetimes> lifetimes;
  {
    // The signon state is needed only to seed the modifier state; the walk has its own copy.
    VESK_TRY_ASSIGN(const CitadelPlayback* again, library(parser.prepared()));
    const tarvel::ParserState state = again->state().clone();
    // The filter holds every serializer name known at signon.
    for (const auto& [name, serializer] : state.serializers.by_name()) filter.emplace(name);
    // The end tick is ticks.back() + 1, which would overflow for INT32_MAX.
    if (ticks.back() == INT32_MAX) return std::unexpected(invalid_text("tick is too large"));
    clock = ModifierClock::resolve(state);
    modifiers.rebuild(state.string_tables, clock.game_time(state));
    lifetimes = ModifierLifetimes::create(state, catalog, modifiers.effective());
  }
  const std::int32_t end = ticks.back() + 1;

  std::optional<CalculationError> stored;
  std::set<std::int32_t> visited;
  const auto walked = parser.decode_stat_ticks(
      end, &filter, [&](const tarvel::ParserState& now, CitadelAdapter&) -> Result<void> {
        // Upkeep comes first on every decoded tick, including those skipped below, so modifier
        // state and lifetimes stay continuous between requested ticks.
        const std::optional<float> time = clock.game_time(now, clock_slots);
        const std::vector<ModifierChange> changes = modifiers.update(now.string_tables, time);
        lifetimes->update(now.entities, catalog, modifiers, changes);
        // After the first work error, only upkeep runs.
        if (stored || !std::ranges::binary_search(ticks, now.tick)) return {};
        // A tick decoded more than once runs the work only once.
        if (!visited.insert(now.tick).second) return {};
        if (auto done = work(now, modifiers); !done) stored = std::move(done.error());
        return {};
      });
  if (!walked) return std::unexpected(CalculationError::library(walked.error()));
  if (stored) return std::unexpected(std::move(*stored));
  // A requested tick that was never decoded leaves visited smaller than ticks.
  if (visited.size() != ticks.size()) {
    return std::unexpected(invalid_text("requested ticks were not decoded"));
  }
  return {};
}

}  // namespace vesk
