// The module functions that return fixed name maps: team_names,
// game_mode_names, patron_phase_names, hitgroup_names and lifestate_names.
// Each call builds a new dict of int codes to str names.
#pragma once

#include "bindings/python.hpp"

#include <span>

namespace vesk::py {

// The five function definitions, in the order the module adds them.
std::span<const PyMethodDef> fixed_name_functions();

}  // namespace vesk::py
