// Checking frames against the per-tick rows a forge match scripted (forge::SnapshotTruth).
//
// expect_scripted(frame, table, what, keep) compares `frame` cell by cell with the rows of
// `table` whose "tick" passes `keep` (every row by default), taking from the table the columns
// the frame has, in the frame's order; the first ten differing cells are reported.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/frame_cells.hpp"
#include "match.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk_test {

inline Cell truth_cell(const forge::TruthColumn& column, size_t row) {
  if (column.null_at(row)) return std::nullopt;
  const uint64_t bits = column.bits[row];
  switch (column.type) {
    case forge::TruthType::Int:
      return CellValue(static_cast<int64_t>(bits));
    case forge::TruthType::UInt:
      return CellValue(bits);
    case forge::TruthType::Float:
      return CellValue(FloatBits{static_cast<uint32_t>(bits)});
    case forge::TruthType::Bool:
      return CellValue(bits != 0);
    case forge::TruthType::Text:
      return CellValue(column.texts[row]);
  }
  return std::nullopt;
}

inline const forge::TruthColumn* truth_column(const forge::TruthTable& table,
                                              std::string_view name) {
  for (const forge::TruthColumn& column : table.columns()) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

inline void expect_scripted(const vesk::support::DataFrame& frame, const forge::TruthTable& table,
                            const std::string& what,
                            const std::function<bool(int32_t)>& keep = nullptr) {
  const forge::TruthColumn* ticks = truth_column(table, "tick");
  ASSERT_NE(ticks, nullptr) << what;
  std::vector<size_t> rows;
  for (size_t r = 0; r < table.height(); ++r) {
    if (!keep || keep(static_cast<int32_t>(ticks->bits[r]))) rows.push_back(r);
  }
  ASSERT_EQ(frame.height(), rows.size()) << what;
  int reported = 0;
  for (const vesk::support::Column& got : frame.columns()) {
    const forge::TruthColumn* want = truth_column(table, got.name());
    ASSERT_NE(want, nullptr) << what << ": no scripted column " << got.name();
    for (size_t i = 0; i < rows.size() && reported < 10; ++i) {
      const Cell a = cell_at(got, i), b = truth_cell(*want, rows[i]);
      if (a != b) {
        ADD_FAILURE() << what << ": " << got.name() << " row " << i << ": read " << cell_text(a)
                      << ", scripted " << cell_text(b);
        ++reported;
      }
    }
  }
}

// The two-minute match with its scripted snapshot rows, written once per test program; null
// (with a failure added) when it could not be written.
inline const forge::Match* short_snapshot_match() {
  static const auto match = []() -> std::unique_ptr<forge::Match> {
    forge::MatchOptions options = forge::match_options(forge::MatchSize::Short);
    options.record_changes = false;
    options.record_snapshots = true;
    auto written = forge::Match::write(options);
    if (!written) {
      ADD_FAILURE() << written.error().message;
      return nullptr;
    }
    return std::make_unique<forge::Match>(std::move(*written));
  }();
  return match.get();
}

}  // namespace vesk_test
