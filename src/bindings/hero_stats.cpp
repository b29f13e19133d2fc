/*
 * Converts the eight arguments of Demo._calculate_hero_stats into one HeroStatRequest and hands it
 * to run_stat_pass, which calls hero_stats_json with the Demo's parser.
 */
#include "bindings/hero_stats.hpp"

#include <array>
#include <utility>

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
  // given[i] receives the object matched to kParams[i], so the indices used below must follow the
  // table's order.
  std::array<PyObject*, std::size(kParams)> given{};
  if (!match_arguments(kSignature, args, nargs, kwnames, given)) return nullptr;

  HeroStatRequest request;
  // Each converter sets a Python error when it fails, and || stops at the first failure, so later
  // arguments go unchecked.
  if (!directory_and_ticks(given[0], given[1], request.directory, request.ticks) ||
      !stats_and_mode(given[2], given[3], request.stats, request.mode) ||
      !steam_ids_argument(given[4], request.steam_ids) ||
      !optional_list(given[5], "heroes", request.heroes) ||
      !optional_bool(given[6], "explain", request.explain) ||
      !optional_bool(given[7], "strict", request.strict)) {
    return nullptr;
  }

  // The lambda captures the request by reference and moves it into the pass, so it must run at
  // most once, before this function returns.
  return run_stat_pass(
      self, [&](const Parser& parser) { return hero_stats_json(parser, std::move(request)); });
}

}  // namespace vesk::py
