// The module function _read_catalog_names(directory): the five name maps of a
// catalog directory as a tuple of five new dicts (heroes, abilities, ability
// display names, modifiers, breakables). `directory` is a str, bytes or
// os.PathLike; the directory is read with the interpreter lock released; a
// catalog failure raises ValueError with the error's text.
#pragma once

#include "bindings/python.hpp"

namespace vesk::py {

// The function's definition, for the module body to add.
const PyMethodDef* read_catalog_names_function();

}  // namespace vesk::py
