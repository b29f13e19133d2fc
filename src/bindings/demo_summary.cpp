// `Demo.summary()`: the six post-match tables as a dict of new polars frames, read from the demo
// once and cached in the record.
#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "bindings/borrow.hpp"
#include "bindings/demo.hpp"
#include "bindings/demo_players.hpp"
#include "bindings/demo_type.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/gil.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/polars_frame.hpp"
#include "bindings/to_py_err.hpp"
#include "game/summary/summary.hpp"

namespace vesk::py {

namespace {

// Fills the record's summary when it is empty; false with the Python error set on failure.
bool ensure_summary(Demo& demo) {
  if (demo.summary_frames) return true;
  const auto players = demo_players(demo);
  if (!players) return false;
  const auto accounts = account_map_of(*players);
  if (!accounts) {
    raise(ExceptionKind::DemoMessage, accounts.error().message);
    return false;
  }
  auto frames = without_gil([&] { return read_summary(*demo.parser, *accounts); });
  if (!frames) {
    if (const auto* error = std::get_if<Error>(&frames.error())) {
      raise_error(*error);
    } else {
      raise(ExceptionKind::DemoMessage, std::get<SummaryMessageError>(frames.error()).message);
    }
    return false;
  }
  demo.summary_frames = std::move(*frames);
  return true;
}

PyObject* summary(PyObject* self, PyObject*) {
  const auto borrow = ExclusiveBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  Demo& demo = demo_record(self);
  if (!ensure_summary(demo)) return nullptr;
  const SummaryFrames& frames = *demo.summary_frames;
  const std::array<std::pair<const char*, const support::DataFrame*>, 6> entries = {{
      {"snapshots", &frames.snapshots},
      {"last_hits", &frames.last_hits},
      {"objectives", &frames.objectives},
      {"damage", &frames.damage},
      {"healing", &frames.healing},
      {"gold_sources", &frames.gold_sources},
  }};
  OwnedRef dict = OwnedRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, frame] : entries) {
    OwnedRef value = OwnedRef::steal(frame_to_polars(*frame));
    if (!value || PyDict_SetItemString(dict.get(), key, value.get()) < 0) return nullptr;
  }
  return dict.release();
}

const PyMethodDef kMethods[] = {
    {"summary", summary, METH_NOARGS,
     "summary($self)\n"
     "--\n"
     "\n"
     "Read the recorded ``PostMatchDetails`` message.\n"
     "\n"
     "Return six cached Polars DataFrames:\n"
     "\n"
     "- ``snapshots``: cumulative player counters and state at ``snapshot_time_s``.\n"
     "  Includes ``steam_id``, ``hero_id``, damage by target type, damage taken,\n"
     "  ``player_healing``, ``teammate_healing``, and ``self_healing``.\n"
     "  ``barrier_absorption`` is damage stopped by barriers this player provided\n"
     "  (recorded ``player_barriering``). Healing and barrier absorption are separate.\n"
     "  Added counters are null when absent.\n"
     "- ``gold_sources``: cumulative ``gold``, ``gold_orbs``, ``kills``, and ``damage``\n"
     "  for each player, snapshot, and source. Includes ``source_id`` and the protobuf\n"
     "  ``source_name``. Unknown IDs and absent counters remain available.\n"
     "- ``last_hits``: final ``hero_id`` and ``last_hits`` totals.\n"
     "- ``objectives``: recorded objective times and damage.\n"
     "- ``damage``: the source-to-target matrix at each ``sample_time_s``.\n"
     "  ``damage`` is the interval amount; ``total`` is the recorded cumulative value.\n"
     "  The interval starts at ``interval_start_s``. Select ``stat_type`` for damage,\n"
     "  healing, regeneration, or another recorded statistic. Category rows\n"
     "  (``is_category=True``) duplicate specific sources; do not add them together.\n"
     "- ``healing``: healing and regeneration rows without category duplicates.\n"
     "  Columns: ``interval_start_s``, ``interval_end_s``, ``healer_steam_id``, "
     "``healer_hero_id``,\n"
     "  ``target_steam_id``, ``target_hero_id``, ``source_name``,\n"
     "  ``stat_type``, ``amount``, and ``total``. ``amount`` is the interval amount.\n"
     "  ``total`` is the recorded cumulative amount. Zero changes remain in the table.\n"
     "\n"
     "Times use match-clock seconds. Snapshot and matrix reporting periods can differ.\n"
     "Do not sum cumulative totals across periods. Use Steam IDs across hero changes;\n"
     "hero IDs come from the match roster. These tables do not contain individual heals.\n"
     "\n"
     "Raises ``DemoMessageError`` if the post-match message is absent or invalid."},
};

[[maybe_unused]] const bool registered = register_demo_block({kMethods, {}});

}  // namespace

}  // namespace vesk::py
