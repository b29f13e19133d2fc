/*
 * Tests encode_string_entries and create_string_table_message by reading their output back, both
 * bit by bit with Bits and as whole entries through string_reading.hpp. The cases cover index
 * encoding, the key history, each value form and whole-message compression, along with the inputs
 * the encoder must refuse.
 */
#include "string_table_writer.hpp"

#include <gtest/gtest.h>
#include <snappy.h>

#include "bit_reading.hpp"
#include "demo_reading.hpp"
#include "messages.hpp"
#include "string_reading.hpp"

namespace {

using forge::StringEntry;
using forge::StringTableSpec;
using forge_test::Bits;

// A table named t with the given flags; lengths use 17 bits unless varint is set.
StringTableSpec table(int32_t flags = 0, bool varint = false) {
  StringTableSpec s;
  s.name = "t";
  s.flags = flags;
  s.using_varint_bitcounts = varint;
  return s;
}

TEST(StringEntries, IndexesKeysAndValuesReadBack) {
  // Index 0, then 1 (next), then 5 (explicit, from the last index: 1 + 2 + 2).
  std::vector<StringEntry> entries = {
      {0, "a", std::nullopt}, {1, std::nullopt, "v"}, {5, "b", "w"}};
  auto out = forge::encode_string_entries(table(), entries);
  ASSERT_TRUE(out);
  Bits r(out->data);
  EXPECT_TRUE(r.bit());   // index 0 is the previous (-1) plus one
  EXPECT_TRUE(r.bit());   // has key
  EXPECT_FALSE(r.bit());  // not from history
  EXPECT_EQ(r.read(8), 'a');
  EXPECT_EQ(r.read(8), 0u);
  EXPECT_FALSE(r.bit());  // no value
  // The same bits read back as whole entries confirm the explicit index 5 and the entry without a
  // key.
  auto back = forge_test::read_entries(out->data, 3, table());
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].index, 5);
  EXPECT_EQ(back[2].key, "b");
  EXPECT_EQ(back[1].value, "v");
  EXPECT_FALSE(back[1].key);

  std::vector<StringEntry> zero_late = {{2, "a", std::nullopt}, {0, "b", std::nullopt}};
  // Indexes must ascend, so 0 after 2 is refused.
  EXPECT_FALSE(forge::encode_string_entries(table(), zero_late));
  std::vector<StringEntry> nul_key = {{0, std::string("a\0b", 3), std::nullopt}};
  // Keys are written NUL-terminated, so a key containing NUL is refused.
  EXPECT_FALSE(forge::encode_string_entries(table(), nul_key));
}

// An explicit index is written as its distance from the last index, minus two.
TEST(StringEntries, ExplicitIndexesAreRelativeToTheLastOne) {
  struct Case {
    const char* name;
    std::vector<int32_t> indexes;
    std::vector<uint64_t> varints;  // of the entries written explicitly, in order
  };
  // Worked through from last = -1: index 5 gives 5 + 1 - 2 = 4. Indexes 10 and 16 give 10 + 1 - 2
  // = 9 and 16 - 10 - 2 = 4. For 0, 1, 3, only 3 is explicit, giving 3 - 1 - 2 = 0.
  const Case cases[] = {
      {"index 5 first", {5}, {4}},
      {"16 after 10", {10, 16}, {9, 4}},
      {"a gap of one", {0, 1, 3}, {0}},
  };
  for (const Case& c : cases) {
    std::vector<StringEntry> entries;
    for (int32_t i : c.indexes) entries.push_back({i, std::nullopt, std::nullopt});
    auto out = forge::encode_string_entries(table(), entries);
    ASSERT_TRUE(out) << c.name;
    Bits r(out->data);
    std::vector<uint64_t> varints;
    for (size_t i = 0; i < entries.size(); ++i) {
      // A set first bit means "previous plus one"; a cleared one means a varint follows.
      if (!r.bit()) varints.push_back(r.varint());
      EXPECT_FALSE(r.bit());  // no key
      EXPECT_FALSE(r.bit());  // no value
    }
    EXPECT_EQ(varints, c.varints) << c.name;
  }
}

// Writes 42 keys, more than the 32 history slots, so later prefixes must be found through the
// wrapped ring.
TEST(StringEntries, KeyHistoryAcrossMoreThan32Keys) {
  std::vector<StringEntry> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back({i, "modifier_entry_" + std::to_string(i), std::nullopt});
  entries.push_back({40, "zz", std::nullopt});
  entries.push_back({41, "modifier_entry_12_late", std::nullopt});  // shares 17 bytes with #12
  auto out = forge::encode_string_entries(table(), entries);
  ASSERT_TRUE(out);
  auto back = forge_test::read_entry_details(out->data, static_cast<int>(entries.size()), table());
  ASSERT_EQ(back.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(back[i].entry.key, entries[i].key) << i;
  EXPECT_FALSE(back[0].from_history);
  // Key #1 shares the "modifier_entry_" prefix with key #0.
  EXPECT_TRUE(back[1].from_history);
  // "zz" shares no prefix with any earlier key, so it is written in full.
  EXPECT_FALSE(back[40].from_history);
  // Keys 32 to 40 overwrote only slots 0 to 8, so slot 12 still holds key #12 for the late key to
  // reuse.
  EXPECT_TRUE(back[41].from_history);
}

TEST(StringEntries, ValueForms) {
  std::string long_value(300, 'x');
  auto packed = forge::encode_string_entries(
      table(1), std::vector<StringEntry>{{0, "k", long_value}, {1, "s", "ab"}});
  ASSERT_TRUE(packed);
  auto back = forge_test::read_entry_details(packed->data, 2, table(1));
  // Flag 1 turns on the per-value compression bit, and 300 repeated bytes shrink under Snappy.
  EXPECT_TRUE(back[0].compressed);
  EXPECT_EQ(back[0].entry.value, long_value);
  EXPECT_FALSE(back[1].compressed);  // compression would not make it shorter
  EXPECT_EQ(back[1].entry.value, "ab");

  auto varint =
      forge::encode_string_entries(table(0, true), std::vector<StringEntry>{{0, "k", long_value}});
  ASSERT_TRUE(varint);
  EXPECT_EQ(forge_test::read_entries(varint->data, 1, table(0, true))[0].value, long_value);

  // Fixed size 4 with 20 bits: two whole bytes, four bits of the third, a zero byte.
  StringTableSpec fixed = table();
  fixed.user_data_fixed_size = true;
  fixed.user_data_size = 4;
  fixed.user_data_size_bits = 20;
  auto f =
      forge::encode_string_entries(fixed, std::vector<StringEntry>{{0, "k", "\x11\x22\xFF\x44"}});
  ASSERT_TRUE(f);
  // The stored form is what a reader gets back: 0xFF keeps only its low 4 bits (0x0F), and the
  // byte past the 20 bits becomes zero.
  EXPECT_EQ(f->stored[0].value, std::string("\x11\x22\x0F\x00", 4));
  EXPECT_EQ(forge_test::read_entries(f->data, 1, fixed)[0].value, f->stored[0].value);
  // A 3-byte value is refused for a table whose values are a fixed 4 bytes.
  EXPECT_FALSE(forge::encode_string_entries(fixed, std::vector<StringEntry>{{0, "k", "abc"}}));

  // A create whose whole data is one Snappy block.
  StringTableSpec whole = table();
  whole.data_compressed = true;
  // With data_compressed, field 7 holds all of the entry data as one Snappy block, and field 9
  // reads 1.
  auto body = forge::create_string_table_message(whole, 2, varint->data);
  auto msg = forge_test::read_proto(body);
  std::string plain;
  const auto& data = forge_test::field(msg, 7)->bytes;
  ASSERT_TRUE(snappy::Uncompress(reinterpret_cast<const char*>(data.data()), data.size(), &plain));
  EXPECT_EQ(plain, std::string(varint->data.begin(), varint->data.end()));
  EXPECT_EQ(forge_test::field(msg, 9)->varint, 1u);
}

}  // namespace
