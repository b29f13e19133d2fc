/*
 * Converts the three arguments of Demo._imbues into one ImbueRequest and hands it to
 * run_stat_pass, which calls imbues_json with the Demo's parser.
 */
#include "bindings/imbues.hpp"

#include <array>

#include "bindings/arguments.hpp"
#include "bindings/stat_arguments.hpp"
#include "game/ability_stats/imbues.hpp"

namespace vesk::py {

PyObject* demo_imbues(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Param kParams[] = {
      {"directory", ParamKind::PositionalOrKeyword, true},
      {"ticks", ParamKind::PositionalOrKeyword, true},
      {"steam_ids", ParamKind::KeywordOnly, false},
  };
  static constexpr Signature kSignature{"_imbues", kParams};
  std::array<PyObject*, std::size(kParams)> given{};
  if (!match_arguments(kSignature, args, nargs, kwnames, given)) return nullptr;

  ImbueRequest request;
  // Each converter sets the Python error when it fails, and || stops at the first failure.
  if (!directory_and_ticks(given[0], given[1], request.directory, request.ticks) ||
      !steam_ids_argument(given[2], request.steam_ids)) {
    return nullptr;
  }
  // The request is moved out of this frame inside the lambda, so the pass may consume it only
  // once.
  return run_stat_pass(
      self, [&](const Parser& parser) { return imbues_json(parser, std::move(request)); });
}

}  // namespace vesk::py
