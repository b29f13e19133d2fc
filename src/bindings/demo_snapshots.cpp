#include "bindings/demo_snapshots.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "bindings/arguments.hpp"
#include "bindings/borrow.hpp"
#include "bindings/demo.hpp"
#include "bindings/gil.hpp"
#include "bindings/polars_frame.hpp"
#include "bindings/snapshots.hpp"
#include "game/snapshots/player_positions.hpp"

namespace vesk::py {

PyObject* demo_player_positions(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static constexpr Param kParams[] = {{"ticks", ParamKind::PositionalOrKeyword, true}};
  static constexpr Signature kSignature{"_player_positions", kParams};
  PyObject* values[1];
  if (!match_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
  std::optional<std::vector<int32_t>> ticks = int32_list_argument(values[0], "ticks");
  if (!ticks) return nullptr;
  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  if (ticks->empty()) {
    PyErr_SetString(PyExc_ValueError, "_player_positions(): ticks must not be empty");
    return nullptr;
  }
  const Demo& demo = demo_record(self);
  auto frame = without_gil(
      [&] { return snapshots::build_player_positions(*demo.parser, std::move(*ticks)); });
  if (!frame) return raise_snapshot_error(frame.error());
  return frame_to_polars(*frame);
}

}  // namespace vesk::py
