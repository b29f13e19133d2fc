// Frames and columns as text, so that tests compare columns of every type through one helper
// and tables of cases can list expected rows as strings. A null reads "null"; lists read
// "[a,b]".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/frame/column.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk_test {

// One row as text, so columns of every type compare through one helper.
inline std::string render(const vesk::support::Column& column, std::size_t row) {
  if (column.is_null(row)) return "null";
  auto join = [](const auto& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i != 0) out += ",";
      if constexpr (std::is_convertible_v<decltype(items[i]), std::string_view>) {
        out += std::string(items[i]);
      } else {
        out += std::to_string(items[i]);
      }
    }
    return out + "]";
  };
  switch (column.type()) {
    case vesk::support::ColumnType::Boolean:
      return column.bool_at(row) ? "true" : "false";
    case vesk::support::ColumnType::Int32:
      return std::to_string(column.values<std::int32_t>()[row]);
    case vesk::support::ColumnType::Int64:
      return std::to_string(column.values<std::int64_t>()[row]);
    case vesk::support::ColumnType::UInt32:
      return std::to_string(column.values<std::uint32_t>()[row]);
    case vesk::support::ColumnType::UInt64:
      return std::to_string(column.values<std::uint64_t>()[row]);
    case vesk::support::ColumnType::Float32:
      return std::to_string(column.values<float>()[row]);
    case vesk::support::ColumnType::Float64:
      return std::to_string(column.values<double>()[row]);
    case vesk::support::ColumnType::String:
      return std::string(column.string_at(row));
    case vesk::support::ColumnType::ListUInt32:
      return join(column.list_at<std::uint32_t>(row));
    case vesk::support::ColumnType::ListInt64:
      return join(column.list_at<std::int64_t>(row));
    case vesk::support::ColumnType::ListString:
      return join(column.string_list_at(row));
  }
  return "?";
}

inline std::vector<std::string> rows_of(const vesk::support::Column& column) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < column.size(); ++i) out.push_back(render(column, i));
  return out;
}

// The rows of the frame's column `name`; an empty list when there is no such column.
inline std::vector<std::string> column_text(const vesk::support::DataFrame& frame,
                                            std::string_view name) {
  const vesk::support::Column* column = frame.column(name);
  return column == nullptr ? std::vector<std::string>{} : rows_of(*column);
}

// Every row of the frame, each its columns' texts joined by " ".
inline std::vector<std::string> frame_rows(const vesk::support::DataFrame& frame) {
  std::vector<std::string> rows(frame.height());
  for (std::size_t c = 0; c < frame.width(); ++c) {
    for (std::size_t row = 0; row < frame.height(); ++row) {
      if (c != 0) rows[row] += ' ';
      rows[row] += render(frame.columns()[c], row);
    }
  }
  return rows;
}

// The frame's column names, in order.
inline std::vector<std::string> column_names(const vesk::support::DataFrame& frame) {
  std::vector<std::string> names;
  for (const auto& column : frame.columns()) names.push_back(column.name());
  return names;
}

}  // namespace vesk_test
