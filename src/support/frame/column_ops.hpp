// Row operations on `Column`s: take rows by index, a stable multi-key sort
// order, and vertical concatenation. Each returns new columns with buffers of
// their own; the inputs are left untouched.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "support/frame/column.hpp"

namespace vesk::support {

struct ColumnError {
  std::string message;
};

// The rows `rows` of `column`, in that order (a row may repeat). Fails when an
// index is out of range.
std::expected<Column, ColumnError> select(const Column& column, std::span<const std::size_t> rows);

// The row order that sorts by `keys` ascending, the first key first: a stable
// sort, so rows with equal keys keep their order. Nulls sort before every
// value; NaN after every other float. Fails when there is no key, the keys
// differ in length, or a key is a list column.
std::expected<std::vector<std::size_t>, ColumnError> sort_order(std::span<const Column> keys);

// `parts` one after the other, named after the first. Fails when `parts` is
// empty or the parts differ in type.
std::expected<Column, ColumnError> concat(std::span<const Column> parts);
// The same, consuming `parts`: each part's buffers are released (unless shared elsewhere) as
// soon as its rows are copied, so stacking holds the result and one part at a time, not the
// rows twice.
std::expected<Column, ColumnError> concat(std::vector<Column>&& parts);

}  // namespace vesk::support
