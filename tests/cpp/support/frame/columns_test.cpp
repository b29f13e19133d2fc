/*
 * Tests the typed column builders, the column operations select, concat, ColumnStack and
 * sort_order, and the frame operations df_from_columns, sort_by and concat_frames. Rows are
 * compared through their text rendering from rows_of, so one expectation covers every column type.
 * A builder keeps a validity buffer only once a null is pushed. Copies and renamed columns share
 * their buffers. The consuming forms of concat and concat_frames must drop every buffer of their
 * parts. ColumnStack extends its first part's buffers in place only when they have room and no
 * other holder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/frame_text.hpp"
#include "support/frame/column.hpp"
#include "support/frame/column_builder.hpp"
#include "support/frame/column_ops.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk::support {
namespace {

using vesk_test::render;
using vesk_test::rows_of;

// Four rows of every type; row 1 is null.
std::vector<Column> sample_columns() {
  // Every column has one null (row 1) and includes an extreme or empty value for its type.
  std::vector<Column> out;
  {
    BooleanBuilder b;
    b.push(true), b.push_null(), b.push(false), b.push(true);
    out.push_back(std::move(b).finish("bool"));
  }
  {
    Int32Builder b;
    // The int32 minimum must render as itself.
    b.push(-5), b.push_null(), b.push(7), b.push(std::numeric_limits<std::int32_t>::min());
    out.push_back(std::move(b).finish("i32"));
  }
  {
    UInt64Builder b;
    // The uint64 maximum must render unsigned, not wrap to a negative number.
    b.push(1), b.push_null(), b.push(std::numeric_limits<std::uint64_t>::max()), b.push(0);
    out.push_back(std::move(b).finish("u64"));
  }
  {
    Float64Builder b;
    b.push(1.5), b.push_null(), b.push(-2.25), b.push(0.0);
    out.push_back(std::move(b).finish("f64"));
  }
  {
    StringBuilder b;
    // Covers both an empty text and one longer than twelve bytes.
    b.push("alpha"), b.push_null(), b.push(""), b.push("a much longer text than twelve");
    out.push_back(std::move(b).finish("str"));
  }
  {
    ListUInt32Builder b;
    // An empty list (row 2) must stay distinct from the null row.
    const std::vector<std::uint32_t> a{1, 2}, c{}, d{9};
    b.push(a), b.push_null(), b.push(c), b.push(d);
    out.push_back(std::move(b).finish("list_u32"));
  }
  {
    ListStringBuilder b;
    const std::vector<std::string> a{"x", "yy"}, c{}, d{"z"};
    b.push(std::span<const std::string>(a)), b.push_null();
    b.push(std::span<const std::string>(c)), b.push(std::span<const std::string>(d));
    out.push_back(std::move(b).finish("list_str"));
  }
  return out;
}

TEST(Columns, BuildersRecordValuesAndNulls) {
  // Floats render with six decimals, lists as bracketed comma-separated items, and nulls as
  // "null".
  const std::vector<std::vector<std::string>> expected{
      {"true", "null", "false", "true"},
      {"-5", "null", "7", "-2147483648"},
      {"1", "null", "18446744073709551615", "0"},
      {"1.500000", "null", "-2.250000", "0.000000"},
      {"alpha", "null", "", "a much longer text than twelve"},
      {"[1,2]", "null", "[]", "[9]"},
      {"[x,yy]", "null", "[]", "[z]"},
  };
  const auto columns = sample_columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    SCOPED_TRACE(columns[c].name());
    EXPECT_EQ(rows_of(columns[c]), expected[c]);
    EXPECT_EQ(columns[c].null_count(), 1u);
  }
  // A builder that never saw a null produces a column with no validity buffer at all.
  Int64Builder no_nulls;
  no_nulls.push(1);
  const Column dense = std::move(no_nulls).finish("dense");
  EXPECT_EQ(dense.validity(), nullptr);
}

TEST(Columns, SelectTakesRowsInOrderWithRepeats) {
  // The indices are out of order and repeat row 3, so the single null row 1 is taken once and the
  // null count stays 1.
  const std::vector<std::size_t> rows{3, 1, 3, 0};
  for (const Column& column : sample_columns()) {
    SCOPED_TRACE(column.name());
    auto taken = select(column, rows);
    ASSERT_TRUE(taken.has_value());
    const auto all = rows_of(column);
    EXPECT_EQ(rows_of(*taken), (std::vector<std::string>{all[3], all[1], all[3], all[0]}));
    EXPECT_EQ(taken->null_count(), 1u);
    EXPECT_EQ(taken->name(), column.name());
  }
  // Without the null row the result needs no validity at all.
  auto dense = select(sample_columns()[1], std::vector<std::size_t>{0, 2});
  ASSERT_TRUE(dense.has_value());
  EXPECT_EQ(dense->validity(), nullptr);
  // An empty index list gives a column of zero rows instead of an error.
  auto empty = select(sample_columns()[4], std::vector<std::size_t>{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), 0u);

  // Index 4 equals the length, so it is already out of range, and the message names the row, the
  // column and its length.
  auto out_of_range = select(sample_columns()[0], std::vector<std::size_t>{4});
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error().message, "row 4 out of range for column 'bool' of length 4");
}

TEST(Columns, ConcatRebasesOffsetsAndMergesValidity) {
  const auto columns = sample_columns();
  for (const Column& column : columns) {
    SCOPED_TRACE(column.name());
    // A null-free slice first, so validity appears only from the second part.
    auto head = select(column, std::vector<std::size_t>{3, 0});
    ASSERT_TRUE(head.has_value());
    // Two null-free rows, then all four rows with their null, then an empty part: six rows with
    // exactly one null.
    const std::vector<Column> parts{*head, column, *select(column, std::vector<std::size_t>{})};
    auto joined = concat(parts);
    ASSERT_TRUE(joined.has_value());
    auto expected = rows_of(*head);
    for (const auto& row : rows_of(column)) expected.push_back(row);
    EXPECT_EQ(rows_of(*joined), expected);
    EXPECT_EQ(joined->null_count(), 1u);
    // The consuming form stacks the same rows and keeps nothing of its parts.
    std::vector<Column> taken{*head, *select(column, std::vector<std::size_t>{0, 1, 2, 3}),
                              *select(column, std::vector<std::size_t>{})};
    // taken[1] contains the null row, so it has a validity buffer; a weak pointer to it shows
    // whether the consuming concat let go of it.
    const std::weak_ptr<const std::vector<std::uint8_t>> part_validity = taken[1].validity();
    ASSERT_FALSE(part_validity.expired());
    auto consumed = concat(std::move(taken));
    ASSERT_TRUE(consumed.has_value());
    // The consuming form empties the vector it was given.
    EXPECT_TRUE(taken.empty());
    EXPECT_TRUE(part_validity.expired());
    EXPECT_EQ(consumed->name(), column.name());
    EXPECT_EQ(rows_of(*consumed), expected);
    EXPECT_EQ(consumed->null_count(), 1u);

    // In pieces, whatever their order (a string column has two).
    auto stack = ColumnStack::of(std::vector<Column>(parts));
    ASSERT_TRUE(stack.has_value());
    // A string column splits into two pieces of work; other column types have one.
    EXPECT_EQ(stack->pieces(), column.type() == ColumnType::String ? 2u : 1u);
    // The pieces run in reverse order to show they are independent, and finish is called only
    // after every piece has run.
    for (std::size_t piece = stack->pieces(); piece-- > 0;) stack->run(piece);
    const Column stacked = std::move(*stack).finish();
    EXPECT_EQ(stacked.name(), column.name());
    EXPECT_EQ(rows_of(stacked), expected);
    EXPECT_EQ(stacked.null_count(), 1u);
  }
  // No parts means no column type to produce, so both forms fail.
  EXPECT_FALSE(concat(std::span<const Column>()).has_value());
  EXPECT_FALSE(concat(std::vector<Column>{}).has_value());
  // Columns of different types can't be joined, and the message names both columns and types.
  auto mixed = concat(std::span<const Column>(std::vector<Column>{columns[1], columns[2]}));
  ASSERT_FALSE(mixed.has_value());
  EXPECT_EQ(mixed.error().message,
            "cannot concat column 'i32' of type Int32 with column 'u64' of type UInt64");
  std::vector<Column> mixed_parts{columns[1], columns[2]};
  auto mixed_taken = concat(std::move(mixed_parts));
  ASSERT_FALSE(mixed_taken.has_value());
  EXPECT_EQ(mixed_taken.error().message, mixed.error().message);
  // The consuming form empties its input even when it fails.
  EXPECT_TRUE(mixed_parts.empty());
}

TEST(Columns, AStackExtendsTheFirstPartInPlaceOnlyWhenNothingElseHoldsIt) {
  // `room` is passed to reserve so the first part's buffers can have spare capacity; each column
  // gets two rows.
  const auto make = [](std::size_t room) {
    std::vector<Column> parts;
    Int64Builder numbers;
    StringBuilder texts;
    numbers.reserve(room);
    texts.reserve(room, room);
    numbers.push(1), numbers.push(2), texts.push("one"), texts.push_null();
    parts.push_back(std::move(numbers).finish("n"));
    parts.push_back(std::move(texts).finish("s"));
    return parts;
  };
  // The two-row tail stacked after the first part in every case.
  const auto tail = make(0);
  // The values buffer (a string column's bytes) and its size.
  const auto values_of = [](const Column& column) -> std::pair<const void*, std::size_t> {
    if (column.type() == ColumnType::String) {
      const auto& bytes = *std::get<StringData>(column.data()).bytes;
      return {bytes.data(), bytes.size()};
    }
    const auto& values = *std::get<PrimitiveData<std::int64_t>>(column.data()).values;
    return {values.data(), values.size()};
  };
  struct Case {
    const char* name;
    std::size_t room;
    bool keep_a_copy;
    bool in_place;
  };
  // Room for 8 rows with no other holder must be extended in place. Holding a copy or having room
  // for only 2 rows must force a new buffer.
  for (const Case& c :
       {Case{"roomy and alone", 8, false, true}, Case{"roomy but held elsewhere", 8, true, false},
        Case{"without room", 2, false, false}}) {
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(std::string(c.name) + (i == 0 ? " numbers" : " texts"));
      // Copying out of the temporary vector leaves `first` as the only holder once that vector is
      // destroyed.
      Column first = make(c.room)[i];
      const auto [first_values, first_size] = values_of(first);
      std::optional<Column> copy;
      if (c.keep_a_copy) copy = first;
      auto expected = rows_of(first);
      for (const auto& row : rows_of(tail[i])) expected.push_back(row);
      // `first` is moved in so the stack can become its sole owner; tail[i] is copied and stays
      // held by `tail`.
      auto stack = ColumnStack::of(std::vector<Column>{std::move(first), tail[i]});
      ASSERT_TRUE(stack.has_value());
      for (std::size_t piece = 0; piece < stack->pieces(); ++piece) stack->run(piece);
      const Column stacked = std::move(*stack).finish();
      EXPECT_EQ(rows_of(stacked), expected);
      // In place means the stacked values start at the first part's original address.
      EXPECT_EQ(values_of(stacked).first == first_values, c.in_place);
      // A holder of the first part still sees its buffer as it was.
      if (copy) {
        // The held copy keeps the original address and size, so it never sees the appended rows.
        EXPECT_EQ(values_of(*copy), std::make_pair(first_values, first_size));
      }
    }
  }
}

// Parts of several megabytes are copied a stretch at a time, and the pages of a part that
// nothing else holds are handed back as they are copied; a part held elsewhere keeps its rows.
TEST(Columns, AStackOfLargePartsKeepsEveryRowAndWhatOthersHold) {
  // 700,000 rows per part, with three parts stacked.
  constexpr std::size_t kRows = 700'000;  // several stretches of values, offsets and bytes
  // Yields texts of one to six digits, so string lengths vary from row to row.
  const auto text_of = [](std::size_t i) { return std::to_string(i * 7919 % 100'003); };
  // Part `base` holds (base + i) * 3 + 1 and the text of base + i in row i, so each row of a
  // stacked result shows which part and row it came from.
  const auto make = [&](std::size_t base, std::size_t room = 0) {
    std::vector<Column> parts;
    Int64Builder numbers;
    StringBuilder texts;
    numbers.reserve(room);
    texts.reserve(room, room * 8);
    for (std::size_t i = 0; i < kRows; ++i) {
      numbers.push(static_cast<std::int64_t>(base + i) * 3 + 1);
      texts.push(text_of(base + i));
    }
    parts.push_back(std::move(numbers).finish("n"));
    parts.push_back(std::move(texts).finish("s"));
    return parts;
  };
  // Checks every row against the formula for global index base + i; the ASSERTs leave only this
  // lambda, so a failure ends the check at its first bad row.
  const auto check = [&](const Column& column, std::size_t base, std::size_t rows) {
    ASSERT_EQ(column.size(), rows);
    for (std::size_t i = 0; i < rows; ++i) {
      const bool same =
          column.type() == ColumnType::String
              ? column.string_at(i) == text_of(base + i)
              : column.values<std::int64_t>()[i] == static_cast<std::int64_t>(base + i) * 3 + 1;
      ASSERT_TRUE(same) << "row " << i;
    }
  };
  for (std::size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c == 0 ? "numbers" : "texts");
    // The first part with room for all (stacked onto in place), the second held elsewhere too,
    // and the third alone.
    const Column held = make(kRows)[c];
    // The first part, alone and reserved for all 3 * kRows rows, is the one extended in place.
    // `held` is the second part and also has an outside holder. The third part is alone.
    auto stack =
        ColumnStack::of(std::vector<Column>{make(0, 3 * kRows)[c], held, make(2 * kRows)[c]});
    ASSERT_TRUE(stack.has_value());
    for (std::size_t piece = 0; piece < stack->pieces(); ++piece) stack->run(piece);
    check(std::move(*stack).finish(), 0, 3 * kRows);
    // The held part must still show its own rows after its pages could have been released during
    // stacking.
    check(held, kRows, kRows);
  }
}

// Sorts by group, then by value. Nulls come before all values, NaN comes after all numbers, and
// ties keep their input order.
TEST(Columns, SortIsStableNullsFirstNanLast) {
  Int32Builder group;
  Float64Builder value;
  StringBuilder tag;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    std::optional<std::int32_t> group;
    std::optional<double> value;
    const char* tag;
  };
  const std::vector<Row> rows{
      {2, 1.0, "a"}, {1, nan, "b"},          {std::nullopt, 5.0, "c"}, {1, -1.0, "d"},
      {2, 1.0, "e"}, {1, std::nullopt, "f"}, {std::nullopt, 4.0, "g"}, {1, -1.0, "h"},
  };
  // An empty optional is pushed as a null.
  for (const Row& row : rows)
    group.push(row.group), value.push(row.value), tag.push(std::string_view(row.tag));
  const std::vector<Column> columns{std::move(group).finish("group"),
                                    std::move(value).finish("value"), std::move(tag).finish("tag")};
  auto frame = df_from_columns(columns);
  ASSERT_TRUE(frame.has_value());
  const std::vector<std::string_view> keys{"group", "value"};
  auto sorted = sort_by(*frame, keys);
  ASSERT_TRUE(sorted.has_value());
  // Null groups first; within group 1: null value, -1.0 twice in input order, NaN.
  EXPECT_EQ(rows_of(*sorted->column("tag")),
            (std::vector<std::string>{"g", "c", "f", "d", "h", "b", "a", "e"}));

  const auto list = sample_columns()[5];
  auto by_list = sort_order(std::vector<Column>{list});
  ASSERT_FALSE(by_list.has_value());
  EXPECT_EQ(by_list.error().message, "cannot sort by list column 'list_u32'");
  // A column of eight rows and one of four can't be sorted together.
  auto uneven = sort_order(std::vector<Column>{columns[0], sample_columns()[0]});
  EXPECT_FALSE(uneven.has_value());
}

// A renamed copy shares its bytes and validity buffers with the original, and copying a DataFrame
// shares its columns' buffers too.
TEST(Columns, CopiesShareBuffers) {
  const Column original = sample_columns()[4];
  const Column copy = original.renamed("other");
  const auto& a = std::get<StringData>(original.data());
  const auto& b = std::get<StringData>(copy.data());
  EXPECT_EQ(a.bytes.get(), b.bytes.get());
  EXPECT_EQ(original.validity().get(), copy.validity().get());
  EXPECT_EQ(copy.name(), "other");
  auto frame = df_from_columns({original});
  ASSERT_TRUE(frame.has_value());
  const auto frame_copy = *frame;
  EXPECT_EQ(std::get<StringData>(frame_copy.columns()[0].data()).bytes.get(), a.bytes.get());
}

// Ill-formed UTF-8 is stored with U+FFFD replacement characters, while valid text, including
// multibyte characters and an embedded NUL, is kept byte for byte.
TEST(Columns, StringBuildersReplaceInvalidUtf8) {
  struct Case {
    std::string input;
    std::string stored;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"h\xC3\xA9llo \xF0\x9F\x98\x80", "h\xC3\xA9llo \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      // A truncated sequence is one maximal subpart, replaced once.
      {"a\xE2\x82", "a" + r},
      {"\xE2\x82"
       "b",
       r + "b"},
      // Overlong forms and surrogates are invalid at their second byte.
      {"\xC0\xAF", r + r},
      {"\xE0\x80\xAF", r + r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  // All cases go into one builder, so row i holds case i.
  StringBuilder builder;
  for (const Case& c : cases) builder.push(c.input);
  const Column column = std::move(builder).finish("text");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(column.string_at(i), cases[i].stored) << "case " << i;
  }
}

TEST(Columns, FrameFromColumns) {
  // An empty column list gives a frame of height and width zero.
  auto empty = df_from_columns({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->height(), 0u);
  EXPECT_EQ(empty->width(), 0u);

  Int32Builder three;
  Int32Builder four;
  for (int i = 0; i < 3; ++i) three.push(i), four.push(i);
  four.push(3);
  const Column a = std::move(three).finish("a");
  const Column b = std::move(four).finish("b");
  // The message names the column whose height differs from the first column's.
  auto uneven = df_from_columns({a, b});
  ASSERT_FALSE(uneven.has_value());
  EXPECT_EQ(uneven.error().message,
            "could not create a new DataFrame: height of column 'b' (4) does not match height of "
            "column 'a' (3)");
  // A repeated name is reported before a height mismatch.
  auto repeated = df_from_columns({a, b.renamed("a")});
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().message,
            "could not create a new DataFrame: column with name 'a' has more than one occurrence");

  // The same buffers under two names make a valid frame.
  auto frame = df_from_columns({a, a.renamed("c")});
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->height(), 3u);
  auto stacked = concat_frames(std::vector<DataFrame>{*frame, *frame});
  ASSERT_TRUE(stacked.has_value());
  EXPECT_EQ(stacked->height(), 6u);
  EXPECT_EQ(rows_of(*stacked->column("c")),
            (std::vector<std::string>{"0", "1", "2", "0", "1", "2"}));
  auto other = df_from_columns({b});
  // The two frames have different columns, so they can't be stacked.
  EXPECT_FALSE(concat_frames(std::vector<DataFrame>{*frame, *other}).has_value());
}

// Validity bits start only at the first null, so a null anywhere must still leave every earlier
// row valid, with or without room reserved.
TEST(Columns, NullAfterValidRowsKeepsTheRowsBefore) {
  // Nulls at row 0, on either side of an eight-row boundary (rows 7 and 8) and late (row 19), in
  // 21 rows.
  for (const std::size_t null_row :
       {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{19}}) {
    for (const bool reserved : {false, true}) {
      SCOPED_TRACE(std::to_string(null_row) + (reserved ? " reserved" : ""));
      Int64Builder values;
      StringBuilder texts;
      // Reserving space up front must not change which rows read as null.
      if (reserved) values.reserve(21), texts.reserve(21);
      for (std::size_t row = 0; row < 21; ++row) {
        if (row == null_row) {
          values.push_null(), texts.push_null();
        } else {
          values.push(static_cast<std::int64_t>(row)), texts.push("t");
        }
      }
      for (const Column& column :
           {std::move(values).finish("values"), std::move(texts).finish("texts")}) {
        ASSERT_EQ(column.null_count(), 1u);
        ASSERT_NE(column.validity(), nullptr);
        for (std::size_t row = 0; row < 21; ++row) {
          // Every row before the null must still read as valid, even though validity was only
          // created when the null arrived.
          EXPECT_EQ(column.is_null(row), row == null_row) << column.name() << " row " << row;
        }
      }
    }
  }
  // Twenty values with no null still leave no validity buffer.
  Int32Builder dense;
  for (int i = 0; i < 20; ++i) dense.push(i);
  EXPECT_EQ(std::move(dense).finish("dense").validity(), nullptr);
}

TEST(Columns, ConcatFramesKeepsOrConsumesItsParts) {
  auto frame = df_from_columns(sample_columns());
  ASSERT_TRUE(frame.has_value());
  auto head = select_rows(*frame, std::vector<std::size_t>{3, 0});
  ASSERT_TRUE(head.has_value());
  std::vector<DataFrame> parts{*head, *frame};
  // The span form reads its parts and leaves them untouched.
  auto kept = concat_frames(std::span<const DataFrame>(parts));
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].height(), 4u);

  // The consuming form gives the same frame and holds no buffer of its parts afterwards.
  const std::weak_ptr<const std::vector<char>> part_bytes =
      std::get<StringData>(parts[1].column("str")->data()).bytes;
  *frame = DataFrame{};
  // `frame` was reset so the parts are the only holders of the string bytes; their expiry
  // afterwards shows the consuming form kept none of them.
  auto consumed = concat_frames(std::move(parts));
  ASSERT_TRUE(consumed.has_value());
  EXPECT_TRUE(part_bytes.expired());
  ASSERT_EQ(consumed->width(), kept->width());
  EXPECT_EQ(consumed->height(), 6u);
  // Both forms must give the same rows and one null per column.
  for (std::size_t c = 0; c < kept->width(); ++c) {
    SCOPED_TRACE(kept->columns()[c].name());
    EXPECT_EQ(rows_of(consumed->columns()[c]), rows_of(kept->columns()[c]));
    EXPECT_EQ(consumed->columns()[c].null_count(), 1u);
  }
}

}  // namespace
}  // namespace vesk::support
