// Shared by the stat-pass benchmarks (hero_stats.cpp, ability_stats.cpp, imbues.cpp), which take
//
//   PROGRAM FILE CATALOG_DIR [TICKS] [REPEAT]
//
// and time one pass at TICKS (default 100) ticks spread evenly over the demo's ticks, REPEAT
// times (default 1) with a fresh parser each, so each run also pays for the signon.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/demo/parser.hpp"
#include "game/hero_stats/calculation_error.hpp"

namespace bench {

struct StatRun {
  std::string path;
  std::string catalog;
  std::vector<int32_t> ticks;
  int repeat = 1;
  double seconds = -1;  // the best run
  std::string json;     // the last run's result
  long max_rss_kb = 0;
};

using StatPass = std::function<std::expected<std::string, vesk::CalculationError>(
    const vesk::Parser&, const StatRun&)>;

// Parses the arguments, spreads the ticks and times the pass; none after printing the usage or
// the failure to stderr.
inline std::optional<StatRun> run_stat_bench(const char* program, int argc, char** argv,
                                             const StatPass& pass) {
  auto failed = [&](const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    return std::nullopt;
  };
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE CATALOG_DIR [TICKS] [REPEAT]\n", program);
    return std::nullopt;
  }
  StatRun run;
  run.path = argv[1];
  run.catalog = argv[2];
  const int wanted = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
  run.repeat = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  {
    // A parser of its own for the tick list, gone before the timed runs.
    auto probe = vesk::Parser::map_file(run.path);
    if (!probe) return failed(probe.error().to_string());
    auto demo_ticks = (*probe)->distinct_ticks();
    if (!demo_ticks || demo_ticks->empty()) return failed("the demo has no ticks");
    for (int i = 0; i < wanted; ++i) {
      const std::size_t at = (demo_ticks->size() - 1) * static_cast<std::size_t>(i) /
                             static_cast<std::size_t>(std::max(1, wanted - 1));
      run.ticks.push_back((*demo_ticks)[at]);
    }
  }
  for (int r = 0; r < run.repeat; ++r) {
    auto parser = vesk::Parser::map_file(run.path);
    if (!parser) return failed(parser.error().to_string());
    const auto start = std::chrono::steady_clock::now();
    auto result = pass(**parser, run);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) return failed(result.error().to_string());
    if (run.seconds < 0 || seconds < run.seconds) run.seconds = seconds;
    run.json = std::move(*result);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  run.max_rss_kb = usage.ru_maxrss;
  return run;
}

inline std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

}  // namespace bench
