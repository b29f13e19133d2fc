// Hand-off of a frame to Python as a `polars.DataFrame`.
//
// Each column is exported as one series-export record (support/arrow_export.hpp)
// whose address goes to `polars.Series._import`; polars takes the record and
// its arrays, which share the column's buffers, so nothing is copied and the
// frame (or the cache that holds it) may be dropped before polars lets go.
// The series, in column order, go in one list to `polars.DataFrame`. The
// module `polars` is imported on first use. Needs the interpreter lock.
#pragma once

#include "bindings/python.hpp"

#include "support/frame/column.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk::py {

// New reference to a polars.Series of `column`, or null with an error set.
PyObject* column_to_polars(const support::Column& column);

// New reference to a polars.DataFrame over `frame`'s columns, or null with an
// error set.
PyObject* frame_to_polars(const support::DataFrame& frame);

}  // namespace vesk::py
