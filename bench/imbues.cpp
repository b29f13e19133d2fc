// The imbue benchmark pass:
//
//   vesk_bench_imbues FILE CATALOG_DIR [TICKS] [REPEAT]
//
// Every player's imbue bindings and imbue-only values at TICKS (default 100) ticks spread evenly
// over the demo's ticks, through the same entry point as Demo._imbues. A fresh parser per run,
// so each run also pays for the signon. Prints one JSON object with the best time and the
// numbers of bindings, effects and unresolved rows. bench/run.py runs it.
#include "game/ability_stats/imbues.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/demo/parser.hpp"
#include "stat_bench.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int failed(const std::string& what) {
  std::fprintf(stderr, "vesk_bench_imbues: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: vesk_bench_imbues FILE CATALOG_DIR [TICKS] [REPEAT]\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  const int wanted = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
  const int repeat = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  const auto ticks = bench::spread_ticks(path, wanted);
  if (!ticks) return failed(ticks.error());

  double best = -1;
  std::string json;
  for (int run = 0; run < repeat; ++run) {
    auto parser = vesk::Parser::map_file(path);
    if (!parser) return failed(parser.error().to_string());
    vesk::ImbueRequest request;
    request.directory = argv[2];
    request.ticks = *ticks;
    const auto start = Clock::now();
    auto result = vesk::imbues_json(**parser, std::move(request));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result) return failed(result.error().to_string());
    if (best < 0 || seconds < best) best = seconds;
    json = std::move(*result);
  }
  const std::size_t effects_at = json.find("\"effects\":");
  const std::string bindings = json.substr(0, effects_at);
  const std::string effects = json.substr(effects_at);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "{\"pass\": \"imbues\", \"seconds\": %.6f, \"ticks\": %zu, \"bindings\": %zu, "
      "\"effects\": %zu, \"unresolved\": %zu, \"max_rss_kb\": %ld}\n",
      best, ticks->size(), bench::count(bindings, "\"item_id\":"),
      bench::count(effects, "\"item_id\":"), bench::count(json, "\"status\":\"unresolved\""),
      usage.ru_maxrss);
  return 0;
}
