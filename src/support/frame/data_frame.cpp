/*
 * Builds and reshapes frames: name lookup is a linear scan, construction checks for unique names
 * and one height, and row selection and sorting hand the work to the column operations and wrap
 * their errors as FrameError. Sorting computes a row order from the key columns and then selects
 * those rows from every column. Both stacking overloads turn each frame into its vector of columns
 * and pass them to stack_columns, which checks the names and concatenates one column position at a
 * time. The consuming overload moves the columns out and trims the allocator after each column is
 * stacked.
 */
#include "support/frame/data_frame.hpp"

#include <string>
#include <unordered_set>
#include <utility>

#include "support/free_memory.hpp"

namespace vesk::support {

// Returns the first match. Names are unique once a frame passes df_from_columns, so at most one
// column can match.
const Column* DataFrame::column(std::string_view name) const {
  for (const Column& column : columns_) {
    if (column.name() == name) return &column;
  }
  return nullptr;
}

std::expected<const Column*, FrameError> DataFrame::typed_column(std::string_view name,
                                                                 ColumnType type) const {
  const Column* found = column(name);
  if (found == nullptr) {
    return std::unexpected(FrameError{"column '" + std::string(name) + "' not found"});
  }
  if (found->type() != type) {
    return std::unexpected(FrameError{"column '" + std::string(name) + "' has type " +
                                      std::string(column_type_name(found->type())) + ", expected " +
                                      std::string(column_type_name(type))});
  }
  return found;
}

std::expected<DataFrame, FrameError> df_from_columns(std::vector<Column> columns) {
  // The views point into the columns' own names, and the set is only used before the vector is
  // moved.
  std::unordered_set<std::string_view> names;
  for (const Column& column : columns) {
    if (!names.insert(column.name()).second) {
      return std::unexpected(FrameError{"could not create a new DataFrame: column with name '" +
                                        column.name() + "' has more than one occurrence"});
    }
  }
  DataFrame frame;
  // The first column sets the height that every other column must match; with no columns the
  // height is 0.
  frame.height_ = columns.empty() ? 0 : columns.front().size();
  for (const Column& column : columns) {
    if (column.size() != frame.height_) {
      return std::unexpected(
          FrameError{"could not create a new DataFrame: height of column '" + column.name() +
                     "' (" + std::to_string(column.size()) + ") does not match height of column '" +
                     columns.front().name() + "' (" + std::to_string(frame.height_) + ")"});
    }
  }
  frame.columns_ = std::move(columns);
  return frame;
}

std::expected<DataFrame, FrameError> select_rows(const DataFrame& frame,
                                                 std::span<const std::size_t> rows) {
  std::vector<Column> columns;
  columns.reserve(frame.width());
  for (const Column& column : frame.columns()) {
    // select range-checks the indices against each column, and the first column that fails ends
    // the call with its error.
    auto selected = select(column, rows);
    if (!selected) return std::unexpected(FrameError{std::move(selected.error().message)});
    columns.push_back(std::move(*selected));
  }
  // With no columns, select never runs, so the indices are checked here. A widthless result still
  // has height 0 whatever `rows` holds.
  if (columns.empty()) {
    for (const std::size_t row : rows) {
      if (row >= frame.height()) {
        return std::unexpected(FrameError{"row " + std::to_string(row) + " out of range"});
      }
    }
  }
  return df_from_columns(std::move(columns));
}

std::expected<DataFrame, FrameError> sort_by(const DataFrame& frame,
                                             std::span<const std::string_view> keys) {
  std::vector<Column> key_columns;
  for (const std::string_view key : keys) {
    const Column* column = frame.column(key);
    if (column == nullptr) {
      return std::unexpected(FrameError{"sort key '" + std::string(key) + "' is not a column"});
    }
    key_columns.push_back(*column);
  }
  // An empty `keys` reaches sort_order, which fails because there is no key; a key given twice
  // simply becomes two keys.
  auto order = sort_order(key_columns);
  if (!order) return std::unexpected(FrameError{std::move(order.error().message)});
  return select_rows(frame, *order);
}

namespace {

// The frames given by their columns, stacked column by column; each column of the parts is
// dropped once it is stacked.
std::expected<DataFrame, FrameError> stack_columns(std::vector<std::vector<Column>> frames,
                                                   bool give_back) {
  // No frames gives the empty frame for both overloads.
  if (frames.empty()) return DataFrame{};
  const std::vector<Column>& first = frames.front();
  // Only the names and their order are compared here; concat rejects a type mismatch per column,
  // so that error comes later.
  for (const std::vector<Column>& frame : frames) {
    bool same = frame.size() == first.size();
    for (std::size_t c = 0; same && c < first.size(); ++c) {
      same = frame[c].name() == first[c].name();
    }
    if (!same) return std::unexpected(FrameError{"cannot concat frames with different columns"});
  }
  const std::size_t width = first.size();
  std::vector<Column> columns;
  columns.reserve(width);
  for (std::size_t c = 0; c < width; ++c) {
    std::vector<Column> parts;
    parts.reserve(frames.size());
    // Moves column c out of every frame; each entry is taken exactly once, at its own position.
    for (std::vector<Column>& frame : frames) parts.push_back(std::move(frame[c]));
    auto joined = concat(std::move(parts));
    if (!joined) return std::unexpected(FrameError{std::move(joined.error().message)});
    columns.push_back(std::move(*joined));
    // Only on the consuming path: parts freed by concat may sit in other threads' arenas, and
    // trimming after each column keeps the freed rows from staying resident.
    if (give_back) give_back_free_memory();
  }
  return df_from_columns(std::move(columns));
}

}  // namespace

// Resetting the height keeps the emptied frame consistent, with width 0 and height 0.
std::vector<Column> DataFrame::take_columns() && {
  height_ = 0;
  return std::exchange(columns_, {});
}

std::expected<DataFrame, FrameError> concat_frames(std::span<const DataFrame> frames) {
  std::vector<std::vector<Column>> columns;
  columns.reserve(frames.size());
  // The input frames keep their columns, so nothing is released and trimming is skipped.
  for (const DataFrame& frame : frames) columns.push_back(frame.columns());
  return stack_columns(std::move(columns), false);
}

std::expected<DataFrame, FrameError> concat_frames(std::vector<DataFrame>&& frames) {
  std::vector<std::vector<Column>> columns;
  columns.reserve(frames.size());
  for (DataFrame& frame : frames) columns.push_back(std::move(frame).take_columns());
  // `frames` is left empty even when stacking fails.
  frames.clear();
  return stack_columns(std::move(columns), true);
}

}  // namespace vesk::support
