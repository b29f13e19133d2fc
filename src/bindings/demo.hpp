// The record behind each Python `Demo` object, its construction and its basic members.
//
// `Demo(path, *, preload=True)` opens one demo file with open_demo_file (game/demo/demo_file.hpp),
// whose failures become FileNotFoundError (no file at the path), DemoHeaderError and
// DemoInfoError (a missing fact) or the library error's exception. Nothing of a failed
// construction remains: the record is built completely before the Python object exists.
//
// The record's construction fields (the DemoFile it extends, and `preload`) never change
// afterwards. The lazy fields start absent, empty or false; the members that fill them (datasets,
// game-over scans, players, summary) fill each at most once and never clear it, and leave it as it
// was when they fail.
//
// Members of `Demo` reach the record through `demo_record(self)` after taking the object's
// borrow (`demo_borrow(self)`): a shared borrow to read, the exclusive one to fill a lazy field.
// This file provides `verify`, `path`, `__repr__`/`__str__` and the match-fact properties
// `build`, `map_name`, `match_id`, `game_mode`, `total_ticks`, `total_seconds`,
// `total_clock_time` and `tick_rate`; the type's member tables (demo_type.cpp) name them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/borrow.hpp"
#include "bindings/python.hpp"
#include "game/datasets/dataset.hpp"
#include "game/demo/demo_file.hpp"
#include "game/demo/game_over.hpp"
#include "game/snapshots/snapshot_pass.hpp"
#include "game/summary/summary.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk::py {

struct Demo : DemoFile {
  // Filled at construction, fixed afterwards.
  bool preload = true;

  // Filled lazily, at most once each.
  DatasetCache dataset_cache;
  std::optional<std::vector<int32_t>> paused_ticks;
  std::optional<GameOver> game_over;
  std::optional<std::vector<uint32_t>> banned_hero_ids;
  bool always_events_scanned = false;
  std::optional<float> game_over_match_clock;
  bool game_over_clock_scanned = false;
  std::optional<support::DataFrame> players_frame;
  std::optional<SummaryFrames> summary_frames;
  // The barrier change points of the whole demo, built when player_ticks is first needed.
  snapshots::BarrierTimelineCell barrier_timeline;

  // Everything of construction but the argument conversion and the Python object: the complete
  // record, or null with the Python exception set. Needs the interpreter lock.
  static std::unique_ptr<Demo> open(std::string_view path, bool preload);
};

// The record and the borrow state of a `Demo` object (`self` must be one).
Demo& demo_record(PyObject* self);
BorrowFlag& demo_borrow(PyObject* self);

// The class's own slots.
PyObject* demo_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
PyObject* demo_repr(PyObject* self);

// The members this file implements, for the type's tables.
PyObject* demo_verify(PyObject* self, PyObject*);
PyObject* demo_get_path(PyObject* self, void*);
PyObject* demo_get_total_ticks(PyObject* self, void*);
PyObject* demo_get_total_seconds(PyObject* self, void*);
PyObject* demo_get_total_clock_time(PyObject* self, void*);
PyObject* demo_get_build(PyObject* self, void*);
PyObject* demo_get_map_name(PyObject* self, void*);
PyObject* demo_get_match_id(PyObject* self, void*);
PyObject* demo_get_game_mode(PyObject* self, void*);
PyObject* demo_get_tick_rate(PyObject* self, void*);

}  // namespace vesk::py
