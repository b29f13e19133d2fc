// The imbue benchmark pass (arguments: stat_bench.hpp): every player's imbue bindings and
// imbue-only values at the ticks, through the same entry point as Demo._imbues. Prints one JSON
// object with the best time and the numbers of bindings, effects and unresolved rows.
// bench/run.py runs it.
#include "game/ability_stats/imbues.hpp"

#include <cstdio>
#include <string>

#include "stat_bench.hpp"

int main(int argc, char** argv) {
  const auto run = bench::run_stat_bench("vesk_bench_imbues", argc, argv,
                                         [](const vesk::Parser& parser, const bench::StatRun& run) {
                                           vesk::ImbueRequest request;
                                           request.directory = run.catalog;
                                           request.ticks = run.ticks;
                                           return vesk::imbues_json(parser, std::move(request));
                                         });
  if (!run) return 1;
  const std::size_t effects_at = run->json.find("\"effects\":");
  const std::string bindings = run->json.substr(0, effects_at);
  const std::string effects = run->json.substr(effects_at);
  std::printf(
      "{\"pass\": \"imbues\", \"seconds\": %.6f, \"ticks\": %zu, \"bindings\": %zu, "
      "\"effects\": %zu, \"unresolved\": %zu, \"max_rss_kb\": %ld}\n",
      run->seconds, run->ticks.size(), bench::count(bindings, "\"item_id\":"),
      bench::count(effects, "\"item_id\":"), bench::count(run->json, "\"status\":\"unresolved\""),
      run->max_rss_kb);
  return 0;
}
