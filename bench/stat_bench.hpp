// Shared by the stat-pass benchmarks (hero_stats.cpp, imbues.cpp): the requested ticks spread
// evenly over a demo's ticks, and counting a needle in the JSON result.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <vector>

#include "game/demo/parser.hpp"

namespace bench {

// `wanted` ticks from the first to the last of the demo's ticks, from a parser of its own that
// is gone before the timed runs.
inline std::expected<std::vector<int32_t>, std::string> spread_ticks(const std::string& path,
                                                                     int wanted) {
  auto probe = vesk::Parser::map_file(path);
  if (!probe) return std::unexpected(probe.error().to_string());
  auto demo_ticks = (*probe)->distinct_ticks();
  if (!demo_ticks || demo_ticks->empty()) return std::unexpected("the demo has no ticks");
  std::vector<int32_t> ticks;
  for (int i = 0; i < wanted; ++i) {
    const std::size_t at = (demo_ticks->size() - 1) * static_cast<std::size_t>(i) /
                           static_cast<std::size_t>(std::max(1, wanted - 1));
    ticks.push_back((*demo_ticks)[at]);
  }
  return ticks;
}

inline std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

}  // namespace bench
