/*
 * Implements the _snapshots, _player_positions and _player_states calls on Demo. demo_snapshots
 * converts its seven arguments, validates the dataset names and sampling options, and turns
 * `events` into a tick set through event_ticks. It then has choose_samples pick the sample ticks
 * and sample_snapshots build the frames, both with the lock released, and returns one polars frame
 * or a dict keyed by name. It holds the exclusive borrow because event_ticks may load datasets
 * into the cache and sampling uses the record's barrier timeline. The other two calls read only
 * the parser, under a shared borrow.
 */
#include "bindings/demo_snapshots.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bindings/arguments.hpp"
#include "bindings/borrow.hpp"
#include "bindings/datasets.hpp"
#include "bindings/demo.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/gil.hpp"
#include "bindings/owned_ref.hpp"
#include "bindings/polars_frame.hpp"
#include "bindings/snapshots.hpp"
#include "bindings/to_py_err.hpp"
#include "game/players/player_state_frame.hpp"
#include "game/snapshots/event_ticks.hpp"
#include "game/snapshots/player_positions.hpp"
#include "game/snapshots/sampling.hpp"

namespace vesk::py {

namespace {

// The ticks at which the named datasets have rows: read from cached frames, loading the missing
// ones together when any of them has no message of its own, else scanned from the messages of
// the missing ones. Nothing with the exception set. Needs the interpreter lock, which it releases
// for the scan (the loader releases it for its own pass).
std::optional<std::unordered_set<int32_t>> event_ticks(Demo& demo,
                                                       const std::vector<std::string>& names) {
  std::vector<Dataset> datasets;
  datasets.reserve(names.size());
  // Every name is parsed before anything is loaded, so an unknown name raises ValueError with the
  // parser's message and the cache is untouched.
  for (const std::string& name : names) {
    auto dataset = dataset_from_str(name);
    if (!dataset) {
      PyErr_SetString(PyExc_ValueError, dataset.error().c_str());
      return std::nullopt;
    }
    datasets.push_back(*dataset);
  }
  std::vector<Dataset> missing;
  for (const Dataset dataset : datasets) {
    // Cache slots are indexed by dataset code; an empty slot means the dataset has not been built.
    if (!demo.dataset_cache[dataset_code(dataset)]) missing.push_back(dataset);
  }
  std::unordered_set<int32_t> ticks;
  // One missing dataset without an event message id of its own forces a full load of all the named
  // datasets; otherwise a message scan of the missing ones is enough.
  const bool must_load = std::ranges::any_of(
      missing, [](Dataset dataset) { return !snapshots::event_message_id(dataset); });
  if (must_load) {
    // All the named datasets, cached ones included, go into one request.
    if (!load_datasets(demo, datasets)) return std::nullopt;
    for (const Dataset dataset : datasets) {
      const std::optional<support::DataFrame>& frame = demo.dataset_cache[dataset_code(dataset)];
      const std::string name(dataset_name(dataset));
      // A slot still empty after loading is reported as not being an event dataset.
      if (!frame) {
        PyErr_Format(PyExc_ValueError,
                     "snapshots(events=): '%s' is not an event dataset with a tick column",
                     name.c_str());
        return std::nullopt;
      }
      // A false return is reported as the frame lacking an i32 `tick` column; ticks shared by
      // several datasets collapse in the set.
      if (!snapshots::add_frame_ticks(*frame, ticks)) {
        PyErr_Format(PyExc_ValueError, "snapshots(events=): '%s' has no i32 `tick` column",
                     name.c_str());
        return std::nullopt;
      }
    }
    return ticks;
  }
  // Scan path: cached frames give their ticks first, and uncached ones are skipped here.
  for (const Dataset dataset : datasets) {
    const std::optional<support::DataFrame>& frame = demo.dataset_cache[dataset_code(dataset)];
    if (frame && !snapshots::add_frame_ticks(*frame, ticks)) {
      PyErr_Format(PyExc_ValueError, "snapshots(events=): '%s' has no i32 tick column",
                   std::string(dataset_name(dataset)).c_str());
      return std::nullopt;
    }
  }
  // Every named dataset was already cached, so no parse is needed.
  if (missing.empty()) return ticks;
  auto scanned =
      without_gil([&] { return snapshots::add_direct_event_ticks(*demo.parser, missing, ticks); });
  if (!scanned) {
    // The payload holds either a demo Error or a message string, and the string is raised as
    // DemoMessage.
    if (const auto* error = std::get_if<Error>(&scanned.error().payload)) {
      raise_error(*error);
    } else {
      raise(ExceptionKind::DemoMessage, std::get<std::string>(scanned.error().payload));
    }
    return std::nullopt;
  }
  return ticks;
}

// Indexes 0, 1 and 2 are compared against both in the name check and in frame_of, so the order
// must stay.
constexpr std::string_view kSnapshotNames[] = {"player_ticks", "world_ticks", "troopers"};

}  // namespace

PyObject* demo_snapshots(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  static constexpr Param kParams[] = {
      {"datasets", ParamKind::PositionalOrKeyword, false},
      {"ticks", ParamKind::KeywordOnly, false},
      {"every", ParamKind::KeywordOnly, false},
      {"seconds", ParamKind::KeywordOnly, false},
      {"events", ParamKind::KeywordOnly, false},
      {"start_tick", ParamKind::KeywordOnly, false},
      {"end_tick", ParamKind::KeywordOnly, false},
  };
  static constexpr Signature kSignature{"_snapshots", kParams};
  // Zero-initialised so an omitted argument reads as null in `given`.
  PyObject* values[7] = {};
  if (!match_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
  // Taken before conversion and held to the end, since event_ticks may fill the cache and sampling
  // uses the barrier timeline.
  const auto borrow = ExclusiveBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  // An explicit None counts as not given.
  const auto given = [&](size_t i) { return values[i] != nullptr && values[i] != Py_None; };

  // Conversion, in the order of the signature.
  std::vector<std::string> names{"player_ticks"};
  std::optional<std::vector<int32_t>> ticks;
  std::optional<int32_t> every, start_tick, end_tick;
  std::optional<double> seconds;
  std::optional<std::vector<std::string>> events;
  // Without `datasets` only player_ticks is sampled; a given value replaces that default list.
  if (given(0)) {
    auto converted = str_or_list_argument(values[0], "datasets");
    if (!converted) return nullptr;
    names = std::move(*converted);
  }
  // Each conversion assigns into its optional and returns on failure, so the first bad argument in
  // signature order is the one reported.
  if (given(1) && !(ticks = int32_or_list_argument(values[1], "ticks"))) return nullptr;
  if (given(2) && !(every = int32_argument(values[2], "every"))) return nullptr;
  if (given(3) && !(seconds = float_argument(values[3], "seconds"))) return nullptr;
  if (given(4) && !(events = str_or_list_argument(values[4], "events"))) return nullptr;
  if (given(5) && !(start_tick = int32_argument(values[5], "start_tick"))) return nullptr;
  if (given(6) && !(end_tick = int32_argument(values[6], "end_tick"))) return nullptr;

  // Validation.
  if (names.empty()) {
    // Checked after conversion, so datasets=[] raises here while datasets=None falls back to
    // player_ticks.
    PyErr_SetString(PyExc_ValueError, "snapshots(): `datasets` must not be empty");
    return nullptr;
  }
  snapshots::SnapshotFlags flags;
  // A repeated name just sets the same flag again; any name outside the three raises, naming it.
  for (const std::string& name : names) {
    if (name == kSnapshotNames[0]) {
      flags.player_ticks = true;
    } else if (name == kSnapshotNames[1]) {
      flags.world_ticks = true;
    } else if (name == kSnapshotNames[2]) {
      flags.troopers = true;
    } else {
      PyErr_Format(PyExc_ValueError,
                   "snapshots(): datasets must be player_ticks / world_ticks / troopers, got '%s'",
                   name.c_str());
      return nullptr;
    }
  }
  // `every` and `seconds` both set the stride, so only one may be given.
  if (every && seconds) {
    PyErr_SetString(PyExc_ValueError, "snapshots(): pass either `every` or `seconds`, not both");
    return nullptr;
  }
  Demo& demo = demo_record(self);
  snapshots::SampleRequest request;
  if (every) {
    if (*every < 1) {
      PyErr_SetString(PyExc_ValueError, "snapshots(): `every` must be >= 1 tick");
      return nullptr;
    }
    request.stride = *every;
  }
  if (seconds) {
    // The stride comes from the seconds and the demo's tick rate; an empty result is reported as a
    // non-positive `seconds`.
    request.stride = snapshots::seconds_stride(*seconds, demo.tick_rate);
    if (!request.stride) {
      PyErr_SetString(PyExc_ValueError, "snapshots(): `seconds` must be a positive number");
      return nullptr;
    }
  }
  request.ticks = std::move(ticks);
  request.start_tick = start_tick;
  request.end_tick = end_tick;
  // events=[] still counts: events_given is set while event_names stays false, and event_ticks
  // returns an empty set without loading or scanning anything.
  if (events) {
    auto found = event_ticks(demo, *events);
    if (!found) return nullptr;
    request.event_ticks = std::move(*found);
    request.events_given = true;
    request.event_names = !events->empty();
  }

  auto choice =
      without_gil([&] { return snapshots::choose_samples(*demo.parser, std::move(request)); });
  if (!choice) return raise_error(choice.error());
  // An empty choice means nothing selected any ticks, which is reported as no selector given.
  if (!*choice) {
    PyErr_SetString(PyExc_ValueError,
                    "snapshots(): specify at least one of `ticks`, `every`, `seconds`, `events`, "
                    "or `start_tick` / `end_tick`");
    return nullptr;
  }
  auto frames = without_gil([&] {
    // sample_snapshots may build demo.barrier_timeline, one of the record's lazy fields.
    return snapshots::sample_snapshots(*demo.parser, demo.barrier_timeline, flags, **choice);
  });
  if (!frames) return raise_snapshot_error(frames.error());

  const auto frame_of = [&](const std::string& name) -> PyObject* {
    // Names reaching here passed the check above, so anything other than the first two is
    // troopers.
    const std::optional<support::DataFrame>& frame =
        name == kSnapshotNames[0]   ? frames->player_ticks
        : name == kSnapshotNames[1] ? frames->world_ticks
                                    : frames->troopers;
    // A requested dataset whose frame came back empty raises RuntimeError rather than giving None.
    if (!frame) {
      PyErr_Format(PyExc_RuntimeError, "snapshot dataset '%s' was not built", name.c_str());
      return nullptr;
    }
    return frame_to_polars(*frame);
  };
  // One name returns the frame itself; two or more return a dict filled in the given order, where
  // a repeated name overwrites its own key.
  if (names.size() == 1) return frame_of(names.front());
  OwnedRef result = OwnedRef::steal(PyDict_New());
  if (!result) return nullptr;
  for (const std::string& name : names) {
    // Each frame's reference is dropped once the dict holds its own; on any failure the dict's
    // OwnedRef releases the partial dict.
    OwnedRef frame = OwnedRef::steal(frame_of(name));
    if (!frame) return nullptr;
    if (PyDict_SetItemString(result.get(), name.c_str(), frame.get()) < 0) return nullptr;
  }
  return result.release();
}

PyObject* demo_player_positions(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static constexpr Param kParams[] = {{"ticks", ParamKind::PositionalOrKeyword, true}};
  static constexpr Signature kSignature{"_player_positions", kParams};
  PyObject* values[1];
  if (!match_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
  // Ticks are converted before the borrow is taken, but an empty list is rejected only after
  // taking it.
  std::optional<std::vector<int32_t>> ticks = int32_list_argument(values[0], "ticks");
  if (!ticks) return nullptr;
  // Shared borrow: positions read only the parser, not the lazy fields.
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

PyObject* demo_player_states(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static constexpr Param kParams[] = {
      {"directory", ParamKind::PositionalOrKeyword, true},
      {"ticks", ParamKind::KeywordOnly, false},
      {"steam_ids", ParamKind::KeywordOnly, false},
  };
  static constexpr Signature kSignature{"_player_states", kParams};
  PyObject* values[3] = {};
  if (!match_arguments(kSignature, args, nargs, kwnames, values)) return nullptr;
  const std::optional<std::filesystem::path> directory = directory_argument(values[0], "directory");
  if (!directory) return nullptr;
  PlayerStateQuery query;
  const auto given = [&](size_t i) { return values[i] != nullptr && values[i] != Py_None; };
  // `directory` is required; ticks and steam_ids stay unset in the query when omitted or None.
  if (given(1) && !(query.ticks = int32_list_argument(values[1], "ticks"))) return nullptr;
  if (given(2) && !(query.steam_ids = uint64_list_argument(values[2], "steam_ids"))) {
    return nullptr;
  }
  const auto borrow = SharedBorrow::take(demo_borrow(self));
  if (!borrow) return nullptr;
  const Demo& demo = demo_record(self);
  auto frame =
      without_gil([&] { return build_player_states(*demo.parser, *directory, std::move(query)); });
  if (!frame) {
    // A StateError becomes ValueError with its text; a plain string payload becomes InvalidDemo.
    if (const auto* error = std::get_if<StateError>(&frame.error().payload)) {
      PyErr_SetString(PyExc_ValueError, error->to_string().c_str());
    } else {
      raise(ExceptionKind::InvalidDemo, std::get<std::string>(frame.error().payload));
    }
    return nullptr;
  }
  return frame_to_polars(*frame);
}

}  // namespace vesk::py
