// The ability-stat benchmark pass (arguments: stat_bench.hpp): every ability stat of every
// player's signature abilities at the ticks, non-strict, through the same entry point as
// Demo._calculate_ability_stats. Prints one JSON object with the best time, the number of rows
// and how many were calculated, partial, not applicable and unresolved. bench/run.py runs it.
#include <cstdio>
#include <string>
#include <vector>

#include "game/ability_stats/ability_stat.hpp"
#include "game/ability_stats/ability_stat_pass.hpp"
#include "stat_bench.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> stats;
  for (std::size_t i = 0; i < vesk::AbilityStat::kCount; ++i) {
    stats.emplace_back(vesk::AbilityStat(static_cast<vesk::AbilityStat::Code>(i)).name());
  }
  const auto run =
      bench::run_stat_bench("vesk_bench_ability_stats", argc, argv,
                            [&](const vesk::Parser& parser, const bench::StatRun& run) {
                              vesk::AbilityStatRequest request;
                              request.directory = run.catalog;
                              request.ticks = run.ticks;
                              request.stats = stats;
                              request.strict = false;
                              return vesk::ability_stats_json(parser, std::move(request));
                            });
  if (!run) return 1;
  const std::string& json = run->json;
  std::printf(
      "{\"pass\": \"ability_stats\", \"seconds\": %.6f, \"ticks\": %zu, \"stats\": %zu, "
      "\"rows\": %zu, \"calculated\": %zu, \"partial\": %zu, \"not_applicable\": %zu, "
      "\"unresolved\": %zu, \"max_rss_kb\": %ld}\n",
      run->seconds, run->ticks.size(), stats.size(), bench::count(json, "\"ruleset\":"),
      bench::count(json, "\"status\":\"calculated\""), bench::count(json, "\"status\":\"partial\""),
      bench::count(json, "\"status\":\"not_applicable\""),
      bench::count(json, "\"status\":\"unresolved\""), run->max_rss_kb);
  return 0;
}
