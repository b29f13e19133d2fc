// The stat-pass benchmarks:
//
//   vesk_bench_hero_stats FILE CATALOG_DIR [TICKS] [REPEAT] [PASS]
//
// PASS "hero_stats" (the default): every hero stat for every player; "ability_stats": every
// ability stat of every player's signature abilities. Both at TICKS (default 100) ticks spread
// evenly over the demo's ticks, non-strict, through the same entry point as the Demo method. A
// fresh parser per run, so each run also pays for the signon. Prints one JSON object with the
// best time, the number of rows and how many were calculated, partial, not applicable and
// unresolved. bench/run.py runs it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/ability_stats/ability_stat.hpp"
#include "game/ability_stats/ability_stat_pass.hpp"
#include "game/demo/parser.hpp"
#include "game/hero_stats/hero_stat_pass.hpp"
#include "game/hero_stats/stat.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int failed(const std::string& what) {
  std::fprintf(stderr, "vesk_bench_hero_stats: %s\n", what.c_str());
  return 1;
}

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: vesk_bench_hero_stats FILE CATALOG_DIR [TICKS] [REPEAT] [PASS]\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  const int wanted = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
  const int repeat = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  const std::string pass = argc > 5 ? argv[5] : "hero_stats";
  if (pass != "hero_stats" && pass != "ability_stats") return failed("unknown pass " + pass);
  const bool hero = pass == "hero_stats";

  std::vector<int32_t> ticks;
  {
    // A parser of its own for the tick list, gone before the timed runs.
    auto probe = vesk::Parser::map_file(path);
    if (!probe) return failed(probe.error().to_string());
    auto demo_ticks = (*probe)->distinct_ticks();
    if (!demo_ticks || demo_ticks->empty()) return failed("the demo has no ticks");
    for (int i = 0; i < wanted; ++i) {
      const std::size_t at = (demo_ticks->size() - 1) * static_cast<std::size_t>(i) /
                             static_cast<std::size_t>(std::max(1, wanted - 1));
      ticks.push_back((*demo_ticks)[at]);
    }
  }
  std::vector<std::string> stats;
  for (std::size_t i = 0; i < (hero ? vesk::HeroStat::kCount : vesk::AbilityStat::kCount); ++i) {
    stats.emplace_back(hero ? vesk::HeroStat(static_cast<vesk::HeroStat::Code>(i)).name()
                            : vesk::AbilityStat(static_cast<vesk::AbilityStat::Code>(i)).name());
  }

  double best = -1;
  std::string json;
  for (int run = 0; run < repeat; ++run) {
    auto parser = vesk::Parser::map_file(path);
    if (!parser) return failed(parser.error().to_string());
    // The two requests share the fields set here.
    const auto request = [&]<class Request>(Request r) {
      r.directory = argv[2];
      r.ticks = ticks;
      r.stats = stats;
      r.strict = false;
      return r;
    };
    const auto start = Clock::now();
    auto result = hero ? vesk::hero_stats_json(**parser, request(vesk::HeroStatRequest{}))
                       : vesk::ability_stats_json(**parser, request(vesk::AbilityStatRequest{}));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result) return failed(result.error().to_string());
    if (best < 0 || seconds < best) best = seconds;
    json = std::move(*result);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "{\"pass\": \"%s\", \"seconds\": %.6f, \"ticks\": %zu, \"stats\": %zu, "
      "\"rows\": %zu, \"calculated\": %zu, \"partial\": %zu, \"not_applicable\": %zu, "
      "\"unresolved\": %zu, \"max_rss_kb\": %ld}\n",
      pass.c_str(), best, ticks.size(), stats.size(), count(json, "\"ruleset\":"),
      count(json, "\"status\":\"calculated\""), count(json, "\"status\":\"partial\""),
      count(json, "\"status\":\"not_applicable\""), count(json, "\"status\":\"unresolved\""),
      usage.ru_maxrss);
  return 0;
}
