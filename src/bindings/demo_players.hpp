// The members of `Demo` about who played and how the game ended: `players`, `banned_heroes`,
// `game_over_tick` and `winning_team_num`, and the operations other members build on.
#pragma once

#include <optional>

#include "bindings/demo.hpp"
#include "bindings/python.hpp"
#include "game/error.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk::py {

// Runs the game-over scan unless it (or a dataset pass) already stored the game-over facts and
// banned heroes. Touches no Python object, so it may run with the interpreter lock released.
Result<void> ensure_always_events_scanned(Demo& demo);

// The players frame (a shallow copy of the cached one), built on first call; nothing, with the
// Python error set, on failure. The caller holds the exclusive borrow and the interpreter lock.
std::optional<support::DataFrame> demo_players(Demo& demo);

PyObject* demo_get_players(PyObject* self, void*);
PyObject* demo_get_banned_heroes(PyObject* self, void*);
PyObject* demo_get_game_over_tick(PyObject* self, void*);
PyObject* demo_get_winning_team_num(PyObject* self, void*);

}  // namespace vesk::py
