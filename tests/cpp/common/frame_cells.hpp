// Cells of a frame as comparable values, for checking frames cell by cell: integers widened,
// floats by bit pattern (so -0.0 and NaN compare exactly), null as its own state.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "support/frame/data_frame.hpp"

namespace vesk_test {

// Giving the bits their own type keeps a float cell apart from the integer alternatives, so a
// float never compares equal to an integer cell that holds the same number, and the defaulted ==
// compares only the raw pattern.
struct FloatBits {
  uint32_t bits = 0;
  friend bool operator==(const FloatBits&, const FloatBits&) = default;
};

using CellValue = std::variant<int64_t, uint64_t, FloatBits, bool, std::string>;
using Cell = std::optional<CellValue>;

// Null is checked before the type, so a null cell is nullopt in every column type. Signed types
// widen to int64_t and unsigned ones to uint64_t, which stay separate variant alternatives, so
// signed 5 and unsigned 5 differ. A type with no case here, such as Float64 or a list, adds a
// non-fatal failure and reads as null.
inline Cell cell_at(const vesk::support::Column& column, size_t row) {
  using vesk::support::ColumnType;
  if (column.is_null(row)) return std::nullopt;
  switch (column.type()) {
    case ColumnType::Boolean:
      return CellValue(column.bool_at(row));
    case ColumnType::Int32:
      return CellValue(int64_t{column.values<int32_t>()[row]});
    case ColumnType::Int64:
      return CellValue(column.values<int64_t>()[row]);
    case ColumnType::UInt32:
      return CellValue(uint64_t{column.values<uint32_t>()[row]});
    case ColumnType::UInt64:
      return CellValue(column.values<uint64_t>()[row]);
    case ColumnType::Float32:
      return CellValue(FloatBits{std::bit_cast<uint32_t>(column.values<float>()[row])});
    case ColumnType::String:
      return CellValue(std::string(column.string_at(row)));
    default:
      ADD_FAILURE() << "no cell form for column " << column.name();
      return std::nullopt;
  }
}

// Floats print both the decimal and the raw bits, because std::to_string keeps only six decimals
// and two patterns can print alike. Strings are quoted so that the text null differs from a null
// cell.
inline std::string cell_text(const Cell& cell) {
  if (!cell) return "null";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, FloatBits>) {
          return std::to_string(std::bit_cast<float>(v.bits)) + " (bits " + std::to_string(v.bits) +
                 ")";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return '"' + v + '"';
        } else {
          return std::to_string(v);
        }
      },
      *cell);
}

// Same columns (names and types, in order), same height and equal cells; reports the first
// few differing cells.
inline void expect_frames_equal(const vesk::support::DataFrame& got,
                                const vesk::support::DataFrame& want, const std::string& what) {
  // ASSERT_* returns from this helper, so a width or height mismatch skips every cell check.
  ASSERT_EQ(got.width(), want.width()) << what;
  ASSERT_EQ(got.height(), want.height()) << what;
  int reported = 0;
  for (size_t c = 0; c < got.width(); ++c) {
    const auto& a = got.columns()[c];
    const auto& b = want.columns()[c];
    ASSERT_EQ(a.name(), b.name()) << what;
    ASSERT_EQ(a.type(), b.type()) << what << " column " << a.name();
    // The cap counts across all columns: once ten cells differ no more rows are compared, though
    // later columns still have their names and types checked.
    for (size_t r = 0; r < got.height() && reported < 10; ++r) {
      const Cell x = cell_at(a, r), y = cell_at(b, r);
      if (x != y) {
        ADD_FAILURE() << what << ": " << a.name() << " row " << r << ": " << cell_text(x) << " vs "
                      << cell_text(y);
        ++reported;
      }
    }
  }
}

}  // namespace vesk_test
