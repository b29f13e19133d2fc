// A frame: ordered, uniquely named columns of one height. Copying a frame is
// shallow (the columns share their buffers), so a cached frame can be handed
// out any number of times.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/frame/column.hpp"
#include "support/frame/column_ops.hpp"

namespace vesk::support {

struct FrameError {
  std::string message;
};

class DataFrame {
 public:
  DataFrame() = default;

  std::size_t height() const { return height_; }
  std::size_t width() const { return columns_.size(); }
  const std::vector<Column>& columns() const { return columns_; }
  // The column named `name`, or null.
  const Column* column(std::string_view name) const;
  // The column named `name` when it holds `type`; else the engine's column-not-found or
  // type-mismatch error.
  std::expected<const Column*, FrameError> typed_column(std::string_view name,
                                                        ColumnType type) const;
  // The columns, leaving the frame empty.
  std::vector<Column> take_columns() &&;

 private:
  friend std::expected<DataFrame, FrameError> df_from_columns(std::vector<Column> columns);
  std::vector<Column> columns_;
  std::size_t height_ = 0;
};

// The frame of `columns` in the given order; its height is the first column's
// length (0 for no columns). A repeated name or a column of another height
// fails with the dataframe engine's texts.
std::expected<DataFrame, FrameError> df_from_columns(std::vector<Column> columns);

// Every column's rows `rows`, in that order.
std::expected<DataFrame, FrameError> select_rows(const DataFrame& frame,
                                                 std::span<const std::size_t> rows);

// The frame sorted stably by the named columns (see `sort_order`).
std::expected<DataFrame, FrameError> sort_by(const DataFrame& frame,
                                             std::span<const std::string_view> keys);

// `frames` stacked vertically; they must agree in column names and types, in
// order. No frame gives the empty frame.
std::expected<DataFrame, FrameError> concat_frames(std::span<const DataFrame> frames);
// The same, consuming `frames`: each part of a column is released as soon as it is copied, so
// stacking needs room for the rows once and for one part's column, not for the rows twice.
std::expected<DataFrame, FrameError> concat_frames(std::vector<DataFrame>&& frames);

}  // namespace vesk::support
