// Export of a `Column` through the Arrow C Data Interface, wrapped in the
// series-export record that the dataframe engine (polars) imports.
//
// Layouts: Boolean "b", Int32 "i", Int64 "l", UInt32 "I", UInt64 "L",
// Float32 "f", Float64 "g", String "vu" (Utf8View), and lists as "+L" (large
// list) with one child "item" of "I", "l" or "vu". Each column becomes one
// chunk; a zero-row column is one empty chunk. Every buffer pointer is
// non-null except the validity bitmap of a column without nulls.
//
// Ownership: the arrays share the column's buffers and keep them alive by
// reference count, so the column may be dropped before the importer releases
// the arrays, and the release callbacks may run on any thread. The views
// buffer of a string array is built on the column's first export and kept in
// the column's export cache: every later export of the column, or of a copy of
// it, shares that buffer, so exporting a column again costs no work per row.
// Exports may run on several threads at once.
//
// The record: `field` is the schema, `arrays` points to `len` array pointers.
// The importer takes the record by value and copies out the arrays, becoming
// responsible for releasing them; the record's own `release` then releases the
// schema and frees the array structs without releasing their contents. The
// exporter must never release a record the importer has taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "support/frame/column.hpp"
#include "support/frame/column_ops.hpp"

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

struct ArrowSchema {
  const char* format;
  const char* name;
  const char* metadata;
  int64_t flags;
  int64_t n_children;
  struct ArrowSchema** children;
  struct ArrowSchema* dictionary;
  void (*release)(struct ArrowSchema*);
  void* private_data;
};

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  struct ArrowArray** children;
  struct ArrowArray* dictionary;
  void (*release)(struct ArrowArray*);
  void* private_data;
};

#endif  // ARROW_C_DATA_INTERFACE

namespace vesk::support {

// The series-export record, laid out as the importer reads it.
struct SeriesExport {
  ArrowSchema* field;
  ArrowArray** arrays;
  std::size_t len;
  void (*release)(SeriesExport*);
  void* private_data;
};

// Largest data buffer a Utf8View array may address (view offsets are 32-bit).
inline constexpr std::size_t kMaxViewBuffer = 0x7FFFFFFF;

// Fills `out` with a record of `column` as one chunk. `max_view_buffer` bounds
// the data buffers of string views; texts are spread over as many buffers
// (all slices of the column's one byte buffer) as that needs. Fails, leaving
// `out` untouched, only for a text longer than `max_view_buffer`.
std::expected<void, ColumnError> export_column(const Column& column, SeriesExport* out,
                                               std::size_t max_view_buffer = kMaxViewBuffer);

// Releases a record that was never handed to an importer: its arrays with
// their contents, then the record itself.
void discard_export(SeriesExport* record);

}  // namespace vesk::support
