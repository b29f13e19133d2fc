#include "bindings/hero_stats.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "bindings/arguments.hpp"
#include "bindings/demo.hpp"
#include "bindings/gil.hpp"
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
  auto directory = path_argument(given[0], "directory");
  if (!directory) return nullptr;
  request.directory = std::move(*directory);
  auto ticks = list_argument<std::int32_t>(given[1], "ticks", to_i32);
  if (!ticks) return nullptr;
  request.ticks = std::move(*ticks);
  auto stats = list_argument<std::string>(given[2], "stats", to_text);
  if (!stats) return nullptr;
  request.stats = std::move(*stats);
  if (given[3] != nullptr) {
    const auto mode = str_argument(given[3], "mode");
    if (!mode) return nullptr;
    request.mode = std::string(*mode);
  }
  if (PyObject* value = given_or_none(given[4])) {
    auto ids = list_argument<std::uint64_t>(value, "steam_ids", to_u64);
    if (!ids) return nullptr;
    request.steam_ids = std::move(*ids);
  }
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

  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  const Parser& parser = *demo_record(self).parser;
  return json_result(without_gil([&] { return hero_stats_json(parser, std::move(request)); }));
}

}  // namespace vesk::py
