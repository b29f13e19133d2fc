// The hero-stat benchmark pass:
//
//   vesk_bench_hero_stats FILE CATALOG_DIR [TICKS] [REPEAT]
//
// Every hero stat for every player at TICKS (default 100) ticks spread evenly over the demo's
// ticks, non-strict, through the same entry point as Demo._calculate_hero_stats. A fresh parser
// per run, so each run also pays for the signon. Prints one JSON object with the best time, the
// number of rows and how many were calculated, partial and unresolved. bench/run.py runs it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/demo/parser.hpp"
#include "game/hero_stats/hero_stat_pass.hpp"
#include "game/hero_stats/stat.hpp"
#include "stat_bench.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int failed(const std::string& what) {
  std::fprintf(stderr, "vesk_bench_hero_stats: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: vesk_bench_hero_stats FILE CATALOG_DIR [TICKS] [REPEAT]\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  const int wanted = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
  const int repeat = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;

  const auto ticks = bench::spread_ticks(path, wanted);
  if (!ticks) return failed(ticks.error());
  std::vector<std::string> stats;
  for (std::size_t i = 0; i < vesk::HeroStat::kCount; ++i) {
    stats.emplace_back(vesk::HeroStat(static_cast<vesk::HeroStat::Code>(i)).name());
  }

  double best = -1;
  std::string json;
  for (int run = 0; run < repeat; ++run) {
    auto parser = vesk::Parser::map_file(path);
    if (!parser) return failed(parser.error().to_string());
    vesk::HeroStatRequest request;
    request.directory = argv[2];
    request.ticks = *ticks;
    request.stats = stats;
    request.strict = false;
    const auto start = Clock::now();
    auto result = vesk::hero_stats_json(**parser, std::move(request));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result) return failed(result.error().to_string());
    if (best < 0 || seconds < best) best = seconds;
    json = std::move(*result);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "{\"pass\": \"hero_stats\", \"seconds\": %.6f, \"ticks\": %zu, \"stats\": %zu, "
      "\"rows\": %zu, \"calculated\": %zu, \"partial\": %zu, \"unresolved\": %zu, "
      "\"max_rss_kb\": %ld}\n",
      best, ticks->size(), stats.size(), bench::count(json, "\"ruleset\":"),
      bench::count(json, "\"status\":\"calculated\""), bench::count(json, "\"status\":\"partial\""),
      bench::count(json, "\"status\":\"unresolved\""), usage.ru_maxrss);
  return 0;
}
