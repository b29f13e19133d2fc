// `Demo.summary()`: the six post-match tables (game/summary/summary.hpp) as a dict of new polars
// frames, read from the demo once and cached in the record; a failed read caches nothing.
#pragma once

#include "bindings/python.hpp"

namespace vesk::py {

PyObject* demo_summary(PyObject* self, PyObject*);

}  // namespace vesk::py
