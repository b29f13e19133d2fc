// The hero-stat benchmark pass:
//
// Every hero stat for every player at the ticks (arguments: stat_bench.hpp), non-strict,
// through the same entry point as Demo._calculate_hero_stats. Prints one JSON object with the best
// time, the number of rows and how many were calculated, partial and unresolved. bench/run.py runs
// it.
#include <cstdio>
#include <string>
#include <vector>

#include "game/hero_stats/hero_stat_pass.hpp"
#include "game/hero_stats/stat.hpp"
#include "stat_bench.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> stats;
  for (std::size_t i = 0; i < vesk::HeroStat::kCount; ++i) {
    stats.emplace_back(vesk::HeroStat(static_cast<vesk::HeroStat::Code>(i)).name());
  }
  const auto run =
      bench::run_stat_bench("vesk_bench_hero_stats", argc, argv,
                            [&](const vesk::Parser& parser, const bench::StatRun& run) {
                              vesk::HeroStatRequest request;
                              request.directory = run.catalog;
                              request.ticks = run.ticks;
                              request.stats = stats;
                              request.strict = false;
                              return vesk::hero_stats_json(parser, std::move(request));
                            });
  if (!run) return 1;
  const std::string& json = run->json;
  std::printf(
      "{\"pass\": \"hero_stats\", \"seconds\": %.6f, \"ticks\": %zu, \"stats\": %zu, "
      "\"rows\": %zu, \"calculated\": %zu, \"partial\": %zu, \"unresolved\": %zu, "
      "\"max_rss_kb\": %ld}\n",
      run->seconds, run->ticks.size(), stats.size(), bench::count(json, "\"ruleset\":"),
      bench::count(json, "\"status\":\"calculated\""), bench::count(json, "\"status\":\"partial\""),
      bench::count(json, "\"status\":\"unresolved\""), run->max_rss_kb);
  return 0;
}
