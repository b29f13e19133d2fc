// The hero-stat pass: every requested stat of every selected player at each
// requested tick, in one walk of the demo.
//
// calculate_hero_stats runs the walk (stat_walk.hpp) with the hero-stat tick
// work: at a requested tick each player controller with a hero that passes
// the Steam-id and hero filters gets one row per requested stat. A stat that
// cannot be computed fails the pass in strict mode ("tick {} player {} hero
// {} {}: {}"), else its row is "unresolved" with the message as diagnostic;
// the Resolver's notes make a row "partial". Each listed Steam id must be
// among the selected players of every requested tick ("Steam ID {} has no
// selected hero at tick {}").
//
// hero_stats_json is the whole method behind Demo._calculate_hero_stats once
// its arguments are converted: mode, stat names, catalog, query, pass and
// the JSON text, each failure a CalculationError in that order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/demo/parser.hpp"
#include "game/hero_stats/hero_stat_records.hpp"

namespace vesk {

std::expected<void, CalculationError> calculate_hero_stats(const Parser& parser,
                                                           const StatCatalog& catalog,
                                                           const HeroStatQuery& query,
                                                           StatResult& result);

struct HeroStatRequest {
  std::filesystem::path directory;
  std::vector<std::int32_t> ticks;
  std::vector<std::string> stats;
  std::string mode = "current";
  std::optional<std::vector<std::uint64_t>> steam_ids;
  std::optional<std::vector<std::int64_t>> heroes;
  bool explain = false;
  bool strict = true;
};

std::expected<std::string, CalculationError> hero_stats_json(const Parser& parser,
                                                             HeroStatRequest request);

// "current" or "baseline", else "unsupported stat mode {}; use current or baseline".
std::expected<StatMode, CalculationError> parse_stat_mode(std::string_view text);

}  // namespace vesk
