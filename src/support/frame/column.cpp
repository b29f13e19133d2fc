/*
 * Supplies readable type names and the string-list row accessor for `Column`.
 */
#include "support/frame/column.hpp"

namespace vesk::support {

// The names follow the `ColumnType` order. "unknown" is returned only for a value outside the
// enumerators.
std::string_view column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Boolean:
      return "Boolean";
    case ColumnType::Int32:
      return "Int32";
    case ColumnType::Int64:
      return "Int64";
    case ColumnType::UInt32:
      return "UInt32";
    case ColumnType::UInt64:
      return "UInt64";
    case ColumnType::Float32:
      return "Float32";
    case ColumnType::Float64:
      return "Float64";
    case ColumnType::String:
      return "String";
    case ColumnType::ListUInt32:
      return "List(UInt32)";
    case ColumnType::ListInt64:
      return "List(Int64)";
    case ColumnType::ListString:
      return "List(String)";
  }
  return "unknown";
}

// Reads the row's item range from the list offsets and views each item in the child's bytes. The
// views stay valid only while the column's buffers live, and `std::get` throws if the column is
// not a string list.
std::vector<std::string_view> Column::string_list_at(std::size_t row) const {
  const auto& list = std::get<ListData<StringData>>(data_);
  const auto begin = static_cast<std::size_t>((*list.offsets)[row]);
  const auto end = static_cast<std::size_t>((*list.offsets)[row + 1]);
  std::vector<std::string_view> items;
  items.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) items.push_back(list.items.at(i));
  return items;
}

}  // namespace vesk::support
