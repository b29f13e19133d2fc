// Demo._calculate_ability_stats: the ability-stat pass behind a thin argument
// layer, converted and raised the way Demo._calculate_hero_stats is
// (hero_stats.hpp).
#pragma once

#include "bindings/python.hpp"

namespace vesk::py {

PyObject* demo_calculate_ability_stats(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames);

}  // namespace vesk::py
