/*
 * Runs one hero-stat pass over a demo. hero_stats_json turns a request into a HeroStatQuery and
 * StatMetadata. calculate_hero_stats then hands a HeroStatTick to run_stat_walk, which calls it
 * with the parser state and the effective modifiers. For each controller that passes the Steam-id
 * and hero filters, HeroStatTick builds a Resolver and PlayerInputs and appends one StatRow per
 * stat to the shared StatResult, while the Resolver writes its contributions into that same
 * result. After the walk, finish sorts the rows and to_json serialises the result.
 */
#include "game/hero_stats/hero_stat_pass.hpp"

#include <algorithm>
#include <set>

#include "game/hero_stats/dispatcher.hpp"
#include "game/hero_stats/inputs.hpp"
#include "game/hero_stats/players.hpp"
#include "game/hero_stats/stat_walk.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

// A linear search, used for the optional Steam-id and hero filters, which are plain vectors.
template <class List, class T>
bool contains(const List& list, const T& value) {
  return std::ranges::find(list, value) != std::ranges::end(list);
}

template <class Notes>
void append_group(std::string& diagnostic, std::string_view label, const Notes& texts) {
  // An empty group adds nothing, so a row with no notes keeps an empty diagnostic and its status
  // stays "calculated".
  if (texts.empty()) return;
  std::string group(label);
  bool first = true;
  for (const auto& text : texts) {
    if (!first) group += "; ";
    group += text;
    first = false;
  }
  // Example: diagnostic "X" with label "ignored modifiers: " and texts a, b becomes "X; ignored
  // modifiers: a; b".
  diagnostic = diagnostic.empty() ? std::move(group) : diagnostic + "; " + group;
}

// The texts come out in ascending id order, the map's order. The views borrow from notes, so the
// map must outlive the returned vector.
std::vector<std::string_view> values_of(const std::map<std::uint32_t, std::string>& notes) {
  std::vector<std::string_view> texts;
  texts.reserve(notes.size());
  for (const auto& [id, text] : notes) texts.push_back(text);
  return texts;
}

// Holds references to the catalog, query and result, so all three must outlive it. keys_ persists
// across calls because one object serves every tick.
class HeroStatTick {
 public:
  HeroStatTick(const StatCatalog& catalog, const HeroStatQuery& query, StatResult& result)
      : catalog_(catalog), query_(query), result_(result) {}

  std::expected<void, CalculationError> operator()(const tarvel::ParserState& state,
                                                   const EffectiveModifierState& modifiers) {
    const std::optional<double> time = state_game_time(state);
    // Collects the Steam ids of players that passed both filters, for the missing-id check after
    // the loop.
    std::set<std::uint64_t> selected;
    for (const auto& slot : state.entities.slots) {
      // Skips empty slots and any entity whose class name is not exactly the player controller's.
      if (!slot || !slot->class_name || *slot->class_name != "CCitadelPlayerController") continue;
      const tarvel::Entity& controller = *slot;
      const auto steam = steam_id(state, keys_, controller);
      // Under a Steam-id filter, a controller without a Steam id never matches. Without the
      // filter, every controller passes this step.
      if (query_.steam_ids && (!steam || !contains(*query_.steam_ids, *steam))) {
        continue;
      }
      // A controller that lacks the hero-id field ends this tick with that error instead of
      // skipping the player.
      VESK_TRY_ASSIGN(const double hero,
                      required(state, keys_, controller, "m_PlayerDataGlobal.m_nHeroID"));
      const std::int64_t hero_id = hero_id_of(hero);
      // Controllers with hero id 0 are skipped before the hero filter and are never counted as
      // selected.
      if (hero_id == 0) continue;
      if (query_.heroes && !contains(*query_.heroes, hero_id)) continue;
      // The id is inserted before the stats are computed, so a player whose stats fail in
      // non-strict mode still counts as selected.
      if (steam) selected.insert(*steam);
      // In strict mode a stat failure returns here, which skips the remaining controllers and the
      // Steam-id check.
      VESK_TRY(player(state, modifiers, controller, hero_id, time));
    }
    // The ids are checked in list order after all controllers, so the error names the first listed
    // id missing from selected.
    if (query_.steam_ids) {
      for (const std::uint64_t listed : *query_.steam_ids) {
        if (!selected.contains(listed)) {
          return fail("Steam ID " + std::to_string(listed) + " has no selected hero at tick " +
                      std::to_string(state.tick));
        }
      }
    }
    return {};
  }

 private:
  std::expected<void, CalculationError> player(const tarvel::ParserState& state,
                                               const EffectiveModifierState& modifiers,
                                               const tarvel::Entity& controller,
                                               std::int64_t hero_id, std::optional<double> time) {
    // The Resolver receives result_.contributions, so anything it records goes straight into the
    // shared result.
    Resolver r(state, catalog_, controller, result_.contributions, keys_, hero_id, query_.mode,
               query_.explain, time);
    // front() needs a non-empty stats list; hero_stats_json refuses an empty one before the walk
    // starts.
    r.stat = query_.stats.front();
    // A failed collect does not stop this player. Each stat other than gravity_scale then takes
    // the collect error as its own error.
    auto inputs = PlayerInputs::collect(state, catalog_, keys_, controller, hero_id, modifiers);
    std::set<std::string, std::less<>> notes;
    if (inputs) notes = inputs->select_mode(catalog_, query_.mode);
    for (const HeroStat stat : query_.stats) {
      r.stat = stat;
      // These per-stat notes are reset so that one stat's notes do not leak into the next row;
      // unmapped_inputs restarts from the player's mode notes.
      r.ignored_modifiers.clear();
      r.inferred_activation.clear();
      r.unmapped_inputs = notes;
      // gravity_scale is read from the pawn by the Resolver alone, so it does not depend on
      // inputs.
      Calculated value = stat == HeroStat::gravity_scale ? r.gravity_scale()
                         : inputs                        ? compute_stat(stat, r, *inputs)
                                                         : std::unexpected(inputs.error());
      std::string diagnostic;
      if (!value) {
        diagnostic = "tick " + std::to_string(state.tick) + " player " +
                     (r.steam_id ? std::to_string(*r.steam_id) : "without a Steam ID") + " hero " +
                     std::to_string(hero_id) + " " + std::string(stat.name()) + ": " +
                     value.error().to_string();
        // Strict mode returns before this stat's row is pushed. Rows already pushed for earlier
        // stats and players stay in result_.
        if (query_.strict) return fail(std::move(diagnostic));
      }
      append_group(diagnostic, "ignored modifiers: ", values_of(r.ignored_modifiers));
      append_group(diagnostic, "inferred activation: ", r.inferred_activation);
      append_group(diagnostic, "unmapped inputs: ", r.unmapped_inputs);
      StatRow row{
          .mode = query_.mode,
          .tick = state.tick,
          .steam_id = r.steam_id,
          .hero_id = hero_id,
          .stat = stat,
          .value = value ? std::optional<double>(*value) : std::nullopt,
          .unit = stat_unit(stat),
          .ruleset = stat.rule().id,
          .status = !value               ? "unresolved"
                    : diagnostic.empty() ? "calculated"
                                         : "partial",
          .diagnostic = std::nullopt,
      };
      // Left as nullopt when there is no text, so the JSON shows null instead of an empty string.
      if (!diagnostic.empty()) row.diagnostic = std::move(diagnostic);
      result_.rows.push_back(std::move(row));
    }
    return {};
  }

  const StatCatalog& catalog_;
  const HeroStatQuery& query_;
  StatResult& result_;
  FieldKeyCache keys_;
};

}  // namespace

std::expected<StatMode, CalculationError> parse_stat_mode(std::string_view text) {
  if (text == "current") return StatMode::current;
  if (text == "baseline") return StatMode::baseline;
  return fail("unsupported stat mode " + std::string(text) + "; use current or baseline");
}

std::expected<void, CalculationError> calculate_hero_stats(const Parser& parser,
                                                           const StatCatalog& catalog,
                                                           const HeroStatQuery& query,
                                                           StatResult& result) {
  // One HeroStatTick serves the whole walk, so its field-key cache is shared across ticks.
  HeroStatTick tick(catalog, query, result);
  return run_stat_walk(
      parser, catalog, query.ticks,
      [&](const tarvel::ParserState& state, const EffectiveModifierState& modifiers) {
        return tick(state, modifiers);
      });
}

std::expected<std::string, CalculationError> hero_stats_json(const Parser& parser,
                                                             HeroStatRequest request) {
  // The checks run in order: mode, stat names, catalog, ticks, then an empty stat list. The first
  // failure is the one reported, even when later fields are also bad.
  VESK_TRY_ASSIGN(const StatMode mode, parse_stat_mode(request.mode));
  std::vector<HeroStat> stats;
  stats.reserve(request.stats.size());
  for (const std::string& name : request.stats) {
    VESK_TRY_ASSIGN(const HeroStat stat, HeroStat::from_str(name));
    stats.push_back(stat);
  }
  VESK_TRY_ASSIGN(const StatCatalog catalog, StatCatalog::from_directory(request.directory));
  // Sorting and deduplicating give the ascending, repeat-free stat list that HeroStatQuery
  // expects, using HeroStat's own ordering.
  std::ranges::sort(stats);
  stats.erase(std::unique(stats.begin(), stats.end()), stats.end());
  HeroStatQuery query{
      .ticks = std::move(request.ticks),
      .stats = std::move(stats),
      .steam_ids = std::move(request.steam_ids),
      .heroes = std::move(request.heroes),
      .mode = mode,
      .explain = request.explain,
      .strict = request.strict,
  };
  VESK_TRY(check_ticks(query.ticks));
  if (query.stats.empty()) return fail("provide at least one stat");
  StatResult result;
  result.metadata = StatMetadata{
      .mode = mode,
      .data_version = catalog.data_version,
      .snapshot_version = catalog.snapshot_version,
      .source_commit = catalog.source_commit,
      .rulesets = {},
  };
  // One ruleset per distinct stat, in query.stats order. These are stored as pointers, so the Rule
  // objects returned by rule() must outlive result.
  for (const HeroStat stat : query.stats) result.metadata.rulesets.push_back(&stat.rule());
  VESK_TRY(calculate_hero_stats(parser, catalog, query, result));
  // Sorts the rows before to_json writes them.
  result.finish();
  return result.to_json();
}

}  // namespace vesk
