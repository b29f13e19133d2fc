// The Demo methods that sample ticks without caching their rows: `_snapshots` (player_ticks,
// world_ticks and troopers rows at selected ticks), `_player_positions` (hero positions) and
// `_player_states` (each player's modifier-state masks named from a catalog directory). Their
// walks run with the interpreter lock released; the type's member table (demo_type.cpp) names
// them.
#pragma once

#include "bindings/python.hpp"

namespace vesk::py {

PyObject* demo_snapshots(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames);
PyObject* demo_player_positions(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames);
PyObject* demo_player_states(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames);

}  // namespace vesk::py
