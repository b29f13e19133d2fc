#include "bindings/imbues.hpp"

#include <array>

#include "bindings/arguments.hpp"
#include "bindings/demo.hpp"
#include "bindings/gil.hpp"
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
  auto directory = path_argument(given[0], "directory");
  if (!directory) return nullptr;
  request.directory = std::move(*directory);
  auto ticks = list_argument<std::int32_t>(given[1], "ticks", to_i32);
  if (!ticks) return nullptr;
  request.ticks = std::move(*ticks);
  if (PyObject* value = given_or_none(given[2])) {
    auto ids = list_argument<std::uint64_t>(value, "steam_ids", to_u64);
    if (!ids) return nullptr;
    request.steam_ids = std::move(*ids);
  }

  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  const Parser& parser = *demo_record(self).parser;
  return json_result(without_gil([&] { return imbues_json(parser, std::move(request)); }));
}

}  // namespace vesk::py
