// The tick and clock members of `Demo`: `tick_to_seconds`, `tick_to_clock_time`,
// `tick_to_match_seconds`, `tick_to_match_clock`, `pregame_seconds`, `game_start_tick` and the
// three regulation properties.
//
// They rest on three facts each filled at most once: the paused ticks (the ticks world_ticks
// marks as paused; building them builds world_ticks when needed), the game-over facts, and the
// match clock at the game-over tick (one decode up to that tick). With a tick rate of 0 nothing
// is scanned: seconds read 0.0, clocks "0:00", the rest None.
#pragma once

#include "bindings/python.hpp"

namespace vesk::py {

PyObject* demo_tick_to_seconds(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames);
PyObject* demo_tick_to_clock_time(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames);
PyObject* demo_tick_to_match_seconds(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames);
PyObject* demo_tick_to_match_clock(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);
PyObject* demo_get_pregame_seconds(PyObject* self, void*);
PyObject* demo_get_game_start_tick(PyObject* self, void*);
PyObject* demo_get_regulation_seconds(PyObject* self, void*);
PyObject* demo_get_regulation_ticks(PyObject* self, void*);
PyObject* demo_get_regulation_clock_time(PyObject* self, void*);

}  // namespace vesk::py
