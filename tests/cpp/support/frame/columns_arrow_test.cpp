/*
 * Exercises export_column, which fills a SeriesExport record with one field schema and one
 * ArrowArray following the Arrow C data interface. import_record plays the consumer: it copies the
 * array and the schema strings out, then releases the record, while the array lives on until its
 * own release. The tests check format strings, buffer counts and validity bits for each column
 * type, and decode string views by hand with view_text. They also cover an optional bound on
 * data-buffer size, reuse of one export's buffers by later exports of the same column (also from
 * several threads), and discard_export.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/frame/arrow_export.hpp"
#include "support/frame/column_builder.hpp"

namespace vesk::support {
namespace {

// What an importer does: copy the record and its arrays out, then release the
// record; the arrays stay valid until their own release.
struct Imported {
  // A shallow copy of the exported array struct; the test still owes one call of its release
  // callback.
  ArrowArray array;
  // The schema strings are copied into std::string before the record is released, so nothing read
  // from them later points into the record.
  std::string format;
  std::string name;
  // Left empty when the field has no child; only list columns have one.
  std::string child_format;
  std::string child_name;
};

// The record must hold exactly one array. The copy of *arrays[0] taken here is what survives the
// record's release below.
Imported import_record(SeriesExport record) {
  EXPECT_EQ(record.len, 1u);
  Imported out{*record.arrays[0], record.field->format, record.field->name, "", ""};
  // Only list formats have a single child field, named for the list's items.
  if (record.field->n_children == 1) {
    out.child_format = record.field->children[0]->format;
    out.child_name = record.field->children[0]->name;
  }
  record.release(&record);
  // Under the Arrow C data interface a release callback marks its struct released by nulling the
  // release pointer; this checks that the record did so.
  EXPECT_EQ(record.release, nullptr);
  return out;
}

// Decodes row `row` of a view-layout string array, whose buffers[1] holds one 16-byte view per
// row. The first 4 bytes are the length. Up to 12 bytes are stored inline from byte 4. Longer
// texts hold a data-buffer index at byte 8 and an offset at byte 12. Data buffers start at
// buffers[2], and the last buffer lists their int64 sizes. For example, "short" (5 bytes) is read
// inline.
std::string view_text(const ArrowArray& array, std::size_t row) {
  const auto* views = static_cast<const std::uint8_t*>(array.buffers[1]) + 16 * row;
  std::uint32_t length = 0;
  std::memcpy(&length, views, 4);
  if (length <= 12) return std::string(reinterpret_cast<const char*>(views + 4), length);
  std::uint32_t index = 0;
  std::uint32_t offset = 0;
  std::memcpy(&index, views + 8, 4);
  std::memcpy(&offset, views + 12, 4);
  // The index, shifted past the validity and views buffers, must land on a data buffer and not on
  // the trailing sizes buffer.
  EXPECT_LT(index + 2, static_cast<std::uint32_t>(array.n_buffers));
  const auto* sizes = static_cast<const std::int64_t*>(array.buffers[array.n_buffers - 1]);
  // The text must end within the size the exporter recorded for its buffer.
  EXPECT_LE(offset + length, static_cast<std::uint64_t>(sizes[index]));
  return std::string(static_cast<const char*>(array.buffers[2 + index]) + offset, length);
}

TEST(ColumnsArrow, FormatsAndLayouts) {
  struct Case {
    Column column;
    const char* format;
    std::int64_t buffers;
    const char* child_format;
  };
  // Builds a column of one value followed by one null, so every case has length 2, null count 1
  // and a validity bitmap.
  auto one = [](auto builder, const char* name, auto value) {
    builder.push(value);
    builder.push_null();
    return std::move(builder).finish(name);
  };
  const std::vector<std::uint32_t> u32{1, 2};
  const std::vector<std::int64_t> i64{3};
  const std::vector<std::string_view> texts{"a"};
  ListStringBuilder strings;
  strings.push(std::span<const std::string_view>(texts));
  strings.push_null();
  // Each case gives the expected format, buffer count and child format. Primitives have validity
  // and values (2). A view string has validity, views and sizes (3), with no data buffer because
  // "short" fits inline. A list has validity and offsets (2). Each column is named after the name
  // expected back.
  std::vector<Case> cases{
      {one(BooleanBuilder{}, "b", true), "b", 2, ""},
      {one(Int32Builder{}, "i", 1), "i", 2, ""},
      {one(Int64Builder{}, "l", 1), "l", 2, ""},
      {one(UInt32Builder{}, "I", 1u), "I", 2, ""},
      {one(UInt64Builder{}, "L", 1u), "L", 2, ""},
      {one(Float32Builder{}, "f", 1.0f), "f", 2, ""},
      {one(Float64Builder{}, "g", 1.0), "g", 2, ""},
      {one(StringBuilder{}, "vu", std::string_view("short")), "vu", 3, ""},
      {one(ListUInt32Builder{}, "+L I", std::span<const std::uint32_t>(u32)), "+L", 2, "I"},
      {one(ListInt64Builder{}, "+L l", std::span<const std::int64_t>(i64)), "+L", 2, "l"},
      {std::move(strings).finish("+L vu"), "+L", 2, "vu"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.column.name());
    SeriesExport record{};
    ASSERT_TRUE(export_column(c.column, &record).has_value());
    // The column is replaced before importing, so the exported array must keep its buffers alive
    // on its own, without the column.
    c.column = Column("gone", 0, nullptr, 0, BoolData{});
    Imported imported = import_record(record);
    EXPECT_EQ(imported.format, c.format);
    // List columns were named "+L " plus their child's format.
    EXPECT_EQ(imported.name, std::string(c.format) == "+L" ? std::string("+L ") + c.child_format
                                                             : std::string(c.format));
    EXPECT_EQ(imported.child_format, c.child_format);
    EXPECT_EQ(imported.child_name, *c.child_format ? "item" : "");
    const ArrowArray& array = imported.array;
    EXPECT_EQ(array.length, 2);
    EXPECT_EQ(array.null_count, 1);
    EXPECT_EQ(array.offset, 0);
    EXPECT_EQ(array.n_buffers, c.buffers);
    ASSERT_NE(array.buffers[0], nullptr);
    // Validity bits are least-significant first, so row 0 valid and row 1 null leave the low two
    // bits at 1.
    EXPECT_EQ(static_cast<const std::uint8_t*>(array.buffers[0])[0] & 3, 1);
    for (std::int64_t i = 1; i < array.n_buffers; ++i) EXPECT_NE(array.buffers[i], nullptr);
    EXPECT_EQ(array.n_children, *c.child_format ? 1 : 0);
    if (imported.format == "i") {
      EXPECT_EQ(static_cast<const std::int32_t*>(array.buffers[1])[0], 1);
    }
    if (imported.format == "vu") {
      EXPECT_EQ(view_text(array, 0), "short");
    }
    if (imported.child_format == "vu") {
      EXPECT_EQ(view_text(*array.children[0], 0), "a");
    }
    // Each imported array must be released exactly once by its holder.
    imported.array.release(&imported.array);
  }
}

// Empty columns export with no validity buffer, but every other buffer must still be a real
// pointer.
TEST(ColumnsArrow, ZeroRowsAndNoNulls) {
  for (Column column : {StringBuilder{}.finish("s"), ListInt64Builder{}.finish("l"),
                        BooleanBuilder{}.finish("b")}) {
    SeriesExport record{};
    ASSERT_TRUE(export_column(column, &record).has_value());
    Imported imported = import_record(record);
    EXPECT_EQ(imported.array.length, 0);
    EXPECT_EQ(imported.array.buffers[0], nullptr);  // no nulls: no validity
    for (std::int64_t i = 1; i < imported.array.n_buffers; ++i) {
      EXPECT_NE(imported.array.buffers[i], nullptr);
    }
    if (column.type() == ColumnType::ListInt64) {
      // A list of zero rows still has one offset, 0, and an empty child.
      EXPECT_EQ(static_cast<const std::int64_t*>(imported.array.buffers[1])[0], 0);
      EXPECT_EQ(imported.array.children[0]->length, 0);
    }
    imported.array.release(&imported.array);
  }
}

// Of the six texts, "tiny" and "" are at most 12 bytes and fit inline; the others need data
// buffers bounded at 40 bytes.
TEST(ColumnsArrow, LongTextsSpreadOverBoundedBuffers) {
  const std::vector<std::string> texts{"0123456789abcdef", "tiny", "fedcba9876543210", "",
                                       "0123456789ABCDEFGHIJ", "ghijklmnopqrstuv"};
  StringBuilder builder;
  for (const auto& text : texts) builder.push(text);
  SeriesExport record{};
  // 40-byte buffers hold two of the 16-byte texts but not the 20-byte one after them.
  ASSERT_TRUE(export_column(std::move(builder).finish("t"), &record, 40).has_value());
  Imported imported = import_record(record);
  const ArrowArray& array = imported.array;
  // Validity slot, views, two data buffers and the sizes buffer.
  ASSERT_EQ(array.n_buffers, 2 + 2 + 1);
  const auto* sizes = static_cast<const std::int64_t*>(array.buffers[4]);
  EXPECT_EQ(sizes[0], 16 + 4 + 16);
  // With the first buffer already at 36 bytes, the 20-byte text would pass 40, so it starts the
  // second buffer, which the last 16-byte text brings to 36.
  EXPECT_EQ(sizes[1], 20 + 16);
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(view_text(array, i), texts[i]);
  imported.array.release(&imported.array);

  // A single 41-byte text fits no 40-byte buffer, so the export is refused rather than split.
  StringBuilder too_long;
  too_long.push(std::string(41, 'x'));
  SeriesExport unused{};
  auto refused = export_column(std::move(too_long).finish("t"), &unused, 40);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "text of 41 bytes is too long to export");
  // A refused export leaves the record unreleasable, with nothing owed to release it.
  EXPECT_EQ(unused.release, nullptr);
}

// The buffers of a string array: views, data buffers and sizes.
std::vector<const void*> string_buffers(const ArrowArray& array) {
  return std::vector<const void*>(array.buffers + 1, array.buffers + array.n_buffers);
}

// A list array keeps its strings in its single child; a string array is its own strings.
const ArrowArray& strings_of(const ArrowArray& array) {
  return array.n_children == 1 ? *array.children[0] : array;
}

// A second export reuses the first one's views, whichever copy of the column
// it starts from, so that handing a cached frame out again does no work per
// row; each array still keeps what it shares alive on its own.
TEST(ColumnsArrow, RepeatedExportsShareTheViews) {
  // The long text is over 12 bytes, so it goes to data buffers, while every third row of the
  // string column is the inline "short".
  const std::string long_text = "a text long enough for a data buffer";
  StringBuilder texts;
  ListStringBuilder lists;
  for (int i = 0; i < 50; ++i) {
    const std::string text = long_text + std::to_string(i);
    texts.push(i % 3 == 0 ? std::string_view("short") : std::string_view(text));
    const std::vector<std::string_view> items{"x", text};
    // Each list row has two items, "x" and a long text, so the child has twice as many strings as
    // there are rows.
    lists.push(std::span<const std::string_view>(items));
  }
  struct Case {
    const char* name;
    Column column;
  };
  std::vector<Case> cases{{"strings", std::move(texts).finish("t")},
                          {"lists of strings", std::move(lists).finish("l")}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeriesExport first_record{};
    ASSERT_TRUE(export_column(c.column, &first_record).has_value());
    Imported first = import_record(first_record);
    // A renamed copy, as a cached frame hands out, exported from several
    // threads at once.
    const Column copy = c.column.renamed("copy");
    // Four results, each filled by its own thread from the same shared copy.
    std::vector<Imported> again(4);
    std::vector<std::thread> threads;
    for (Imported& out : again) {
      threads.emplace_back([&copy, &out] {
        SeriesExport record{};
        // On failure `out` keeps its default release of null, which the ASSERT_NE below reports.
        if (export_column(copy, &record).has_value()) out = import_record(record);
      });
    }
    for (std::thread& thread : threads) thread.join();
    const std::vector<const void*> shared = string_buffers(strings_of(first.array));
    // At least the views, one data buffer and the sizes buffer.
    ASSERT_GE(shared.size(), 3u);
    for (const Imported& out : again) {
      ASSERT_NE(out.array.release, nullptr);
      // Identical pointers show that the later exports reused the first export's views, data and
      // sizes rather than rebuilding them.
      EXPECT_EQ(string_buffers(strings_of(out.array)), shared);
    }
    // Another bound on the data buffers is another layout, not the shared one.
    SeriesExport bounded_record{};
    ASSERT_TRUE(export_column(c.column, &bounded_record, 40).has_value());
    Imported bounded = import_record(bounded_record);
    EXPECT_NE(string_buffers(strings_of(bounded.array)), shared);

    // The column and the first array are dropped before reading the copies, so the shared buffers
    // must be kept alive by each remaining array alone.
    const std::size_t rows = c.column.size();
    c.column = Column("gone", 0, nullptr, 0, BoolData{});
    first.array.release(&first.array);
    for (Imported& out : again) {
      const ArrowArray& strings = strings_of(out.array);
      // One string per row for the string column and two for the list column, so row 49's last
      // string sits at index 49 or 99.
      const std::size_t step = strings.length / rows;
      // Row 0 of the strings is "short" (0 % 3 == 0), while every list row begins with "x".
      EXPECT_EQ(view_text(strings, 0), step == 1 ? "short" : "x");
      EXPECT_EQ(view_text(strings, step * 49 + step - 1), long_text + "49");
      out.array.release(&out.array);
    }
    // The bounded export was built separately and stays readable after everything else is gone.
    // The last string of each row is checked, and "short" is expected only in the string column.
    for (std::size_t i = 0; i < rows; ++i) {
      const ArrowArray& strings = strings_of(bounded.array);
      const std::size_t step = strings.length / rows;
      EXPECT_EQ(view_text(strings, step * i + step - 1),
                i % 3 == 0 && step == 1 ? "short" : long_text + std::to_string(i));
    }
    bounded.array.release(&bounded.array);
  }
}

// discard_export stands for a consumer that never imports: it must run the record's release itself
// and leave it marked released.
TEST(ColumnsArrow, DiscardReleasesEverything) {
  StringBuilder builder;
  builder.push("a text long enough for a data buffer");
  SeriesExport record{};
  ASSERT_TRUE(export_column(std::move(builder).finish("t"), &record).has_value());
  discard_export(&record);
  EXPECT_EQ(record.release, nullptr);
}

}  // namespace
}  // namespace vesk::support
