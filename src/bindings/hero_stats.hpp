// Demo._calculate_hero_stats: the hero-stat pass behind a thin argument layer.
//
// The arguments are converted with the interpreter lock held (TypeError
// "argument '{name}': {message}" for a value of the wrong type; a str is never
// taken as a list); the Demo is borrowed shared; the pass runs with the lock
// released and its failure is raised as ValueError with the error's text,
// decoded with replacement characters where it quotes bytes that are not
// UTF-8.
#pragma once

#include "bindings/python.hpp"

namespace vesk::py {

PyObject* demo_calculate_hero_stats(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames);

}  // namespace vesk::py
