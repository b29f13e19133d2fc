#include "bindings/hero_stats.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "bindings/arguments.hpp"
#include "bindings/stat_arguments.hpp"
#include "game/hero_stats/hero_stat_pass.hpp"

namespace vesk::py {

PyObject* demo_calculate_hero_stats(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  static constexpr Param kParams[] = {
      {"directory", ParamKind::PositionalOrKeyword, true},
      {"ticks", ParamKind::PositionalOrKeyword, true},
      {"stats", ParamKind::KeywordOnly, true},
      {"mode", ParamKind::KeywordOnly, false},
      {"steam_ids", ParamKind::KeywordOnly, false},
      {"heroes", ParamKind::KeywordOnly, false},
      {"explain", ParamKind::KeywordOnly, false},
      {"strict", ParamKind::KeywordOnly, false},
  };
  static constexpr Signature kSignature{"_calculate_hero_stats", kParams};
  std::array<PyObject*, std::size(kParams)> given{};
  if (!match_arguments(kSignature, args, nargs, kwnames, given)) return nullptr;

  HeroStatRequest request;
  if (!directory_and_ticks(given[0], given[1], request.directory, request.ticks)) return nullptr;
  auto stats = list_argument<std::string>(given[2], "stats", to_text);
  if (!stats) return nullptr;
  request.stats = std::move(*stats);
  if (given[3] != nullptr) {
    const auto mode = str_argument(given[3], "mode");
    if (!mode) return nullptr;
    request.mode = std::string(*mode);
  }
  if (!steam_ids_argument(given[4], request.steam_ids)) return nullptr;
  if (PyObject* value = given_or_none(given[5])) {
    auto heroes = list_argument<std::int64_t>(value, "heroes", to_i64);
    if (!heroes) return nullptr;
    request.heroes = std::move(*heroes);
  }
  if (given[6] != nullptr) {
    const auto explain = bool_argument(given[6], "explain");
    if (!explain) return nullptr;
    request.explain = *explain;
  }
  if (given[7] != nullptr) {
    const auto strict = bool_argument(given[7], "strict");
    if (!strict) return nullptr;
    request.strict = *strict;
  }

  return run_stat_pass(
      self, [&](const Parser& parser) { return hero_stats_json(parser, std::move(request)); });
}

}  // namespace vesk::py
