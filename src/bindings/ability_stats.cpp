/*
 * Implements the Python method `_calculate_ability_stats`. It first matches the vectorcall
 * arguments against a fixed signature, then converts each given value into an
 * `AbilityStatRequest`. It then holds a shared borrow of the demo while the pass runs without the
 * GIL. Every conversion failure returns nullptr with the Python error left by the argument
 * helpers, so the borrow is taken only after all arguments have converted.
 */
#include "bindings/ability_stats.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "bindings/arguments.hpp"
#include "bindings/borrow.hpp"
#include "bindings/demo.hpp"
#include "bindings/gil.hpp"
#include "bindings/hero_stats.hpp"
#include "game/ability_stats/ability_stat_pass.hpp"

namespace vesk::py {

namespace {

// Fills `out` from an optional bool argument left out (nullptr) or given.
bool take_bool(PyObject* value, const char* name, bool& out) {
  // A left-out argument keeps the default already in `out`. A given one must be a real bool, and a
  // failed conversion returns false with `out` untouched.
  if (value == nullptr) return true;
  const std::optional<bool> given = bool_argument(value, name);
  if (!given) return false;
  out = *given;
  return true;
}

}  // namespace

PyObject* demo_calculate_ability_stats(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  // The slot order in `given` follows this table, with index 0 for directory through index 8 for
  // strict. If any of the three required parameters is absent, match_arguments raises.
  static constexpr Param kParams[] = {
      {"directory", ParamKind::PositionalOrKeyword, true},
      {"ticks", ParamKind::PositionalOrKeyword, true},
      {"stats", ParamKind::KeywordOnly, true},
      {"mode", ParamKind::KeywordOnly, false},
      {"steam_ids", ParamKind::KeywordOnly, false},
      {"abilities", ParamKind::KeywordOnly, false},
      {"include_items", ParamKind::KeywordOnly, false},
      {"explain", ParamKind::KeywordOnly, false},
      {"strict", ParamKind::KeywordOnly, false},
  };
  static constexpr Signature kSignature{"_calculate_ability_stats", kParams};
  std::array<PyObject*, std::size(kParams)> given{};
  if (!match_arguments(kSignature, args, nargs, kwnames, given)) return nullptr;

  AbilityStatRequest request;
  auto directory = path_argument(given[0], "directory");
  if (!directory) return nullptr;
  request.directory = std::move(*directory);
  auto ticks = int32_list_argument(given[1], "ticks");
  if (!ticks) return nullptr;
  request.ticks = std::move(*ticks);
  auto stats = str_list_argument(given[2], "stats");
  if (!stats) return nullptr;
  request.stats = std::move(*stats);
  // Mode, when given, must be a str, so None raises here, unlike the two filters below.
  if (given[3] != nullptr) {
    const auto mode = str_argument(given[3], "mode");
    if (!mode) return nullptr;
    request.mode = std::string(*mode);
  }
  // None is the same as leaving a filter out.
  if (given[4] != nullptr && given[4] != Py_None) {
    request.steam_ids = uint64_list_argument(given[4], "steam_ids");
    if (!request.steam_ids) return nullptr;
  }
  if (given[5] != nullptr && given[5] != Py_None) {
    request.abilities = uint32_list_argument(given[5], "abilities");
    if (!request.abilities) return nullptr;
  }
  if (!take_bool(given[6], "include_items", request.include_items) ||
      !take_bool(given[7], "explain", request.explain) ||
      !take_bool(given[8], "strict", request.strict)) {
    return nullptr;
  }

  // The borrow stays held until this function returns, which covers the whole GIL-free pass. If it
  // cannot be taken, nothing runs.
  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  const Parser& parser = *demo_record(self).parser;
  // The lambda runs with the GIL released, so the pass must not touch Python objects. Only the
  // converted request and the parser cross into it.
  return stat_pass_result(
      without_gil([&] { return ability_stats_json(parser, std::move(request)); }));
}

}  // namespace vesk::py
