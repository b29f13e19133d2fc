// The ability-stat pass behind Demo._calculate_ability_stats: at each
// requested tick, every selected player's target abilities in the requested
// ability stats, in one walk of the demo, written as compact JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/ability_stats/ability_stat_records.hpp"
#include "game/demo/parser.hpp"

namespace vesk {

std::expected<void, CalculationError> calculate_ability_stats(const Parser& parser,
                                                              const StatCatalog& catalog,
                                                              const AbilityStatQuery& query,
                                                              AbilityStatResult& result);

struct AbilityStatRequest {
  std::filesystem::path directory;
  std::vector<std::int32_t> ticks;
  std::vector<std::string> stats;
  std::string mode = "current";
  std::optional<std::vector<std::uint64_t>> steam_ids;
  std::optional<std::vector<std::uint32_t>> abilities;
  bool include_items = false;
  bool explain = false;
  bool strict = true;
};

// The whole method once its arguments are converted; every failure a
// CalculationError, in the order the method checks them.
std::expected<std::string, CalculationError> ability_stats_json(const Parser& parser,
                                                                AbilityStatRequest request);

}  // namespace vesk
