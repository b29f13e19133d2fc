// Row operations on `Column`s: take rows by index, a stable multi-key sort
// order, and vertical concatenation. Each returns new columns with buffers of
// their own; the inputs are left untouched.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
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
// rows twice. `parts` is left empty, even on failure.
std::expected<Column, ColumnError> concat(std::vector<Column>&& parts);

// The consuming concat cut into pieces of work that may run on different threads at once: a
// string column's offsets (with its validity) and its bytes are two pieces, any other column is
// one. Each piece releases its buffers of the parts as soon as it has copied them. When the
// first part alone holds a fixed-width or text buffer and it has room for every row, the other
// parts are appended to it in place, so the first part's rows are neither copied nor paged in
// again (a caller that expects to stack onto a part reserves room in it). A part that nothing
// else holds hands its pages back a stretch at a time as it is copied there, so pieces running
// at once hold little more than the result. Run every piece once, then finish().
class ColumnStack {
 public:
  // Fails as concat does.
  static std::expected<ColumnStack, ColumnError> of(std::vector<Column>&& parts);

  std::size_t pieces() const { return texts_ ? 2 : 1; }
  // About how many bytes piece `piece` writes, to start the largest first.
  std::size_t piece_bytes(std::size_t piece) const;
  void run(std::size_t piece);
  Column finish() &&;

 private:
  struct Texts;
  ColumnStack() = default;

  std::string name_;
  std::size_t rows_ = 0;
  std::vector<Column> parts_;  // a column of any other type, stacked in one piece
  std::optional<Column> joined_;
  std::shared_ptr<Texts> texts_;
};

}  // namespace vesk::support
