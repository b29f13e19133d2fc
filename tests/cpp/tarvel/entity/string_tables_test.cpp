/*
 * Tests decoding of string table entries and the container that holds the tables. Small writer
 * helpers emit each entry's bits in order: an index step, an optional key (literal or taken from
 * earlier keys), then an optional value. parse runs those bits through parse_update_with_limits
 * for a given entry count and returns the table. The container tests cover creates, updates,
 * instance baselines, shared entry data in copies, decode limits, Snappy-compressed table data and
 * snapshot entries.
 */
#include "tarvel/entity/string_tables.hpp"

#include <gtest/gtest.h>
#include <snappy.h>

#include <string>
#include <vector>

#include "common/bit_writer.hpp"
#include "common/result_text.hpp"

namespace tarvel {
namespace {

using vesk_test::BitWriter;
using vesk_test::error_text;
using Bytes = std::vector<uint8_t>;

// Writers of the entry encoding.
BitWriter& next_index(BitWriter& w) {
  // A single set bit makes the index one past the previous entry's.
  return w.bit(true);
}
BitWriter& jump_index(BitWriter& w, uint32_t v) {
  // The varint is added to the last index plus two; at the start of a message the last index
  // counts as -1, so a value of 4 gives index 5.
  return w.bit(false).uvarint(v);
}
BitWriter& text(BitWriter& w, std::string_view s) {
  // The key's bytes, then a zero byte that ends them.
  for (char c : s) w.byte(static_cast<uint8_t>(c));
  return w.byte(0);
}
BitWriter& key(BitWriter& w, std::string_view s) {
  // Key present, history flag clear, then the literal text.
  return text(w.bit(true).bit(false), s);
}
BitWriter& history_key(BitWriter& w, uint32_t p, uint32_t n, std::string_view suffix) {
  // Both flags set, then p and n in 5 bits each: p picks an earlier key, n bytes of it are copied,
  // and the suffix follows.
  return text(w.bit(true).bit(true).bits(p, 5).bits(n, 5), suffix);
}
BitWriter& no_key(BitWriter& w) {
  // A clear bit: the entry sets no key.
  return w.bit(false);
}
BitWriter& value17(BitWriter& w, const Bytes& v) {
  // Presence bit, the byte length in 17 bits, then the raw bytes.
  w.bit(true).bits(v.size(), 17);
  for (uint8_t b : v) w.byte(b);
  return w;
}
BitWriter& no_value(BitWriter& w) {
  return w.bit(false);
}

// With an error pointer the result's text is stored there ("<ok>" on success) rather than expected
// to succeed; the table is returned even after a failure.
StringTable parse(const BitWriter& w, int32_t count, StringTable table = {},
                  std::string* error = nullptr, uint64_t entry_limit = 1'048'576) {
  // The reader is bounded by the written bit count, not the byte count, so padding bits in the
  // last byte can't be read as data.
  BitReader r(w.bytes(), w.size_bits());
  auto result = table.parse_update_with_limits(r, count, entry_limit, 8'388'608);
  if (error)
    *error = error_text(result);
  else
    EXPECT_TRUE(result.has_value()) << error_text(result);
  return table;
}

TEST(StringTableEntries, IndexesKeysAndValues) {
  BitWriter w;
  key(next_index(w), "zero");
  no_value(w);
  no_key(jump_index(w, 3));  // index 5: last index 0 + 3 + 2
  value17(w, {1, 2});
  next_index(w);  // 6
  key(w, "six");
  value17(w, {});
  const StringTable t = parse(w, 3);
  ASSERT_EQ(t.entries.size(), 7u);
  EXPECT_EQ(t.entries[0].key(), "zero");
  EXPECT_FALSE(t.entries[0].value());
  // Skipped indexes 1 to 4 are filled with empty entries.
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(t.entries[i].empty()) << i;
  EXPECT_FALSE(t.entries[5].key());
  EXPECT_EQ(t.entries[5].value(), (Bytes{1, 2}));
  EXPECT_EQ(t.entries[6].key(), "six");
  EXPECT_EQ(t.entries[6].value(), Bytes{});
  // Only indexes the message wrote are recorded, in message order.
  EXPECT_EQ(t.changed, (std::vector<uint32_t>{0, 5, 6}));

  BitWriter none;
  // A count of zero reads nothing, so empty data is accepted.
  EXPECT_TRUE(parse(none, 0).entries.empty());
}

// An explicit index counts from the last index of the message: last + value + 2.
TEST(StringTableEntries, ExplicitIndexesCountFromTheLastIndex) {
  struct Case {
    const char* name;
    int32_t entries_before;  // consecutive entries from index 0
    uint32_t value;
    uint32_t index;
  };
  // Worked: last -1 + 4 + 2 = 5; after 11 entries the last is 10, so 10 + 4 + 2 = 16; after 3 the
  // last is 2, so 2 + 0 + 2 = 4.
  const Case cases[] = {
      {"first entry of a message", 0, 4, 5},
      {"after last index 10", 11, 4, 16},
      {"value 0 skips one entry", 3, 0, 4},
  };
  for (const Case& c : cases) {
    BitWriter w;
    for (int32_t i = 0; i < c.entries_before; ++i) no_value(no_key(next_index(w)));
    no_value(no_key(jump_index(w, c.value)));
    const StringTable t = parse(w, c.entries_before + 1);
    EXPECT_EQ(t.changed.back(), c.index) << c.name;
    EXPECT_EQ(t.entries.size(), c.index + 1u) << c.name;
  }
  // The sum is checked in 64 bits against the entry limit: after last index 5, a value of
  // 2^32 - 6 gives 2^32 + 1, which 32 bits would wrap to index 1.
  BitWriter w;
  for (int i = 0; i < 6; ++i) no_value(no_key(next_index(w)));
  // 0xFFFFFFFA is 2^32 - 6.
  no_value(no_key(jump_index(w, 0xFFFFFFFAu)));
  std::string error;
  parse(w, 7, {}, &error);
  // The reported figure is the index plus one, the entry count the table would need: 2^32 + 1 + 1.
  EXPECT_EQ(error, "string table entry index exceeds decode limit: 4294967298 > 1048576");
}

TEST(StringTableEntries, UpdateMergesIntoExistingEntriesAndPads) {
  BitWriter create;
  for (const char* k : {"a", "b", "c"}) {
    key(next_index(create), k);
    value17(create, {static_cast<uint8_t>(k[0])});
  }
  StringTable t = parse(create, 3);
  // Cleared so that the check below sees only the update's indexes.
  t.changed.clear();
  BitWriter update;
  no_key(jump_index(update, 0));  // index 1: new value, old key
  value17(update, {9});
  key(next_index(update), "c2");  // index 2: new key, old value
  no_value(update);
  no_key(jump_index(update, 3));  // index 7 (2 + 3 + 2): pads 3..6
  no_value(update);
  // The parsed table is passed in and merged into, not replaced.
  t = parse(update, 3, std::move(t));
  ASSERT_EQ(t.entries.size(), 8u);
  EXPECT_EQ(t.entries[1].key(), "b");
  EXPECT_EQ(t.entries[1].value(), Bytes{9});
  EXPECT_EQ(t.entries[2].key(), "c2");
  EXPECT_EQ(t.entries[2].value(), Bytes{'c'});
  for (int i = 3; i < 7; ++i) EXPECT_TRUE(t.entries[i].empty()) << i;
  EXPECT_EQ(t.changed, (std::vector<uint32_t>{1, 2, 7}));
}

TEST(StringTableEntries, KeyHistory) {
  // After 10 keys, p = 3 reads slot 3 (the fourth key); after 40 keys, p = 3 reads slot 11.
  for (uint32_t keys_before : {10u, 40u}) {
    BitWriter w;
    for (uint32_t i = 0; i < keys_before; ++i) {
      key(next_index(w), "key" + std::to_string(i));
      no_value(w);
    }
    // n is the length of "key3" or "key11", so the whole earlier key is copied before the "!".
    history_key(next_index(w), 3, keys_before == 10 ? 4 : 5, "!");
    no_value(w);
    const StringTable t = parse(w, static_cast<int32_t>(keys_before) + 1);
    const std::string expected = keys_before == 10 ? "key3!" : "key11!";
    EXPECT_EQ(t.entries.back().key(), expected) << keys_before;
  }
  // A length past the remembered key copies zero bytes; keys are UTF-8 with bad bytes replaced.
  BitWriter w;
  key(next_index(w), "ab");
  no_value(w);
  // n = 4 against the 2-byte key "ab" gives "ab", two zero bytes, then the suffix.
  history_key(next_index(w), 0, 4, "c");
  no_value(w);
  key(next_index(w), "\xFF");
  no_value(w);
  const StringTable t = parse(w, 3);
  EXPECT_EQ(t.entries[1].key(), std::string("ab\0\0c", 5));
  // 0xFF is not valid UTF-8 and becomes U+FFFD, which is EF BF BD.
  EXPECT_EQ(t.entries[2].key(), "\xEF\xBF\xBD");
}

TEST(StringTableEntries, LongKeyIsCutAndTheNextEntryStillReads) {
  BitWriter w;
  // 1100 bytes: past the kept length, so the rest must still be read up to the terminator for the
  // next entry to line up.
  key(next_index(w), std::string(1100, 'k'));
  no_value(w);
  key(next_index(w), "next");
  value17(w, {7});
  const StringTable t = parse(w, 2);
  EXPECT_EQ(t.entries[0].key(), std::string(1024, 'k'));
  EXPECT_EQ(t.entries[1].key(), "next");
  EXPECT_EQ(t.entries[1].value(), Bytes{7});
}

TEST(StringTableEntries, FixedSizeUserData) {
  BitWriter w;
  no_key(next_index(w));
  // A fixed-size value has no length field: exactly 20 bits follow the presence bit, here 0xAB,
  // 0xCD and a 4-bit 0xE.
  w.bit(true).byte(0xAB).byte(0xCD).bits(0xE, 4);
  StringTable t;
  t.user_data_fixed_size = true;
  t.user_data_size = 4;
  t.user_data_size_bits = 20;
  t = parse(w, 1, std::move(t));
  // The 20 bits fill user_data_size bytes, and the unwritten last byte is zero.
  EXPECT_EQ(t.entries[0].value(), (Bytes{0xAB, 0xCD, 0x0E, 0x00}));

  struct Case {
    int32_t size;
    int32_t bits;
    std::string error;
  };
  // -1 bytes is taken as 2^64 - 1; -1 bits is reported as 2^61, the byte count of 2^64 - 1 bits
  // rounded up; the last two pass the data limit but break the 131,072-byte cap.
  for (const auto& c : std::vector<Case>{
           {8'388'609, 8, "string-table fixed user data exceeds decode limit: 8388609 > 8388608"},
           {-1, 8,
            "string-table fixed user data exceeds decode limit: 18446744073709551615 > "
            "8388608"},
           {1, -1,
            "string-table fixed user data bits exceeds decode limit: 2305843009213693952 "
            "> 8388608"},
           {131'073, 8,
            "parse error: string-table fixed user data (131073 bytes / 8 bits) exceeds 131072 "
            "bytes"},
           {1, 131'072 * 8 + 1,
            "parse error: string-table fixed user data (1 bytes / 1048577 bits) exceeds 131072 "
            "bytes"}}) {
    BitWriter e;
    no_key(next_index(e));
    // Only the presence bit: each case fails on the sizes before any data is read.
    e.bit(true);
    StringTable f;
    f.user_data_fixed_size = true;
    f.user_data_size = c.size;
    f.user_data_size_bits = c.bits;
    std::string error;
    parse(e, 1, std::move(f), &error);
    EXPECT_EQ(error, c.error);
  }
}

TEST(StringTableEntries, VariableSizeUserData) {
  // 131,072 bytes pass the hard cap, one more fails; sizes come as a UBitVar here.
  for (uint32_t size : {131'072u, 131'073u}) {
    BitWriter w;
    no_key(next_index(w));
    // With using_varint_bitcounts the length is a UBitVar instead of 17 bits.
    w.bit(true).ubitvar(size);
    for (uint32_t i = 0; i < size; ++i) w.byte(static_cast<uint8_t>(i));
    StringTable t;
    t.using_varint_bitcounts = true;
    std::string error;
    t = parse(w, 1, std::move(t), &error);
    if (size == 131'072u) {
      EXPECT_EQ(error, "<ok>");
      EXPECT_EQ(t.entries[0].value()->size(), size);
    } else {
      EXPECT_EQ(error, "parse error: string-table user data size 131073 exceeds 131072 bytes");
    }
  }
  // Per-entry Snappy, enabled by flag bit 0.
  const std::string plain = "compressible compressible compressible";
  std::string packed;
  snappy::Compress(plain.data(), plain.size(), &packed);
  BitWriter w;
  no_key(next_index(w));
  // With flag bit 0 set, a bit after the presence bit marks the value as Snappy-compressed; the
  // 17-bit length counts the packed bytes.
  w.bit(true).bit(true).bits(packed.size(), 17);
  for (char c : packed) w.byte(static_cast<uint8_t>(c));
  no_key(next_index(w));
  // Compression bit clear: the one byte is stored as sent.
  w.bit(true).bit(false).bits(1, 17).byte(5);
  StringTable t;
  t.flags = 1;
  t = parse(w, 2, std::move(t));
  EXPECT_EQ(t.entries[0].value(), Bytes(plain.begin(), plain.end()));
  EXPECT_EQ(t.entries[1].value(), Bytes{5});
}

TEST(StringTableEntries, Errors) {
  struct Case {
    const char* name;
    std::function<void(BitWriter&)> write;
    int32_t count;
    std::string error;
    uint64_t entry_limit = 1'048'576;
  };
  // A negative count and a count past the limit fail before any bit is read; jump 1 at the start
  // gives index 2, which needs 3 entries.
  const std::vector<Case> cases = {
      {"negative count", [](BitWriter&) {}, -1,
       "parse error: negative string-table entry count -1"},
      {"count past the limit", [](BitWriter&) {}, 3,
       "string table entries exceeds decode limit: 3 > 2", 2},
      {"index past the limit", [](BitWriter& w) { jump_index(w, 1); }, 1,
       "string table entry index exceeds decode limit: 3 > 2", 2},
      {"missing index bit", [](BitWriter&) {}, 1, "unexpected end of data: needed 1 bits, have 0"},
      {"missing history field", [](BitWriter& w) { next_index(w).bit(true).bit(true).bits(1, 3); },
       1, "unexpected end of data: needed 5 bits, have 3"},
      {"missing size", [](BitWriter& w) { no_key(next_index(w)).bit(true).bits(0, 9); }, 1,
       "unexpected end of data: needed 17 bits, have 9"},
      {"user data past the end",
       [](BitWriter& w) { no_key(next_index(w)).bit(true).bits(4, 17).byte(1); }, 1,
       "unexpected end of data: needed 32 bits, have 8"},
  };
  for (const auto& c : cases) {
    BitWriter w;
    c.write(w);
    std::string error;
    parse(w, c.count, {}, &error, c.entry_limit);
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// Wraps the writer's bytes as a create message of the given name and entry count.
StringTableCreate create_message(std::string name, const BitWriter& w, int32_t count) {
  StringTableCreate c;
  c.name = std::move(name);
  c.string_data = w.bytes();
  c.num_entries = count;
  return c;
}

// Only keys of the table named "instancebaseline" that read as whole integers become baselines:
// "-5", "+7" and "42"; "12a" and "+-3" don't, and "99" has no value.
TEST(StringTableContainerTest, CreateUpdateAndBaselines) {
  BitWriter w;
  for (const char* k : {"-5", "12a", "+7", "+-3", "42"}) {
    key(next_index(w), k);
    // Each value is the key's second character, so class -5's baseline is '5'.
    value17(w, {static_cast<uint8_t>(k[1])});
  }
  key(next_index(w), "99");
  no_value(w);
  StringTableContainer c;
  ASSERT_TRUE(c.create_string_table(create_message("other", BitWriter(), 0), {}).has_value());
  ASSERT_TRUE(c.create_string_table(create_message("instancebaseline", w, 6), {}).has_value());
  EXPECT_EQ(c.tables().size(), 2u);
  EXPECT_EQ(c.baseline_count(), 3u);
  EXPECT_EQ(Bytes(c.instance_baseline(-5)->begin(), c.instance_baseline(-5)->end()), Bytes{'5'});
  EXPECT_TRUE(c.instance_baseline(7).has_value());
  EXPECT_TRUE(c.instance_baseline(42).has_value());
  EXPECT_FALSE(c.instance_baseline(12).has_value());
  EXPECT_FALSE(c.instance_baseline(-3).has_value());
  EXPECT_FALSE(c.instance_baseline(99).has_value());

  // An update of table 1 changes class 42's baseline and adds class 1's.
  BitWriter u;
  // Jump 3 at the start lands on index 4 (key "42"); the next entry, index 5, renames "99" to "1"
  // and gives it a value.
  no_key(jump_index(u, 3));
  value17(u, {0x42});
  key(next_index(u), "1");
  value17(u, {0x01});
  ASSERT_TRUE(c.update_string_table(u.bytes(), 1, 2, {}).has_value());
  EXPECT_EQ((*c.instance_baseline(42))[0], 0x42);
  EXPECT_EQ((*c.instance_baseline(1))[0], 0x01);
  // The create's indexes were never cleared, so the update's 4 and 5 are appended to them.
  EXPECT_EQ(c.tables()[1].changed, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 4, 5}));

  // Copies share the entry data instead of copying it.
  const StringTableContainer copy = c;
  // The pointers match, while each copy keeps its own changed list, as the next checks show.
  EXPECT_EQ(copy.tables()[1].entries[0].data().get(), c.tables()[1].entries[0].data().get());
  c.clear_changes();
  EXPECT_TRUE(c.tables()[1].changed.empty());
  EXPECT_FALSE(copy.tables()[1].changed.empty());

  EXPECT_EQ(error_text(c.update_string_table({}, 2, 0, {})),
            "parse error: string table update for non-existent table 2");
  EXPECT_EQ(error_text(c.update_string_table({}, -1, 0, {})),
            "parse error: invalid negative string table ID -1");
}

TEST(StringTableContainerTest, FailuresAndLimits) {
  DecodeLimits limits;
  limits.string_table_data = 1;
  limits.string_table_entries = 4;
  StringTableContainer c;
  BitWriter three;
  for (int i = 0; i < 3; ++i) no_value(no_key(next_index(three)));
  // Three entries of three clear bits each make 9 bits, so 2 bytes, over a limit of 1.
  EXPECT_EQ(error_text(c.create_string_table(create_message("t", three, 3), limits)),
            "string-table data exceeds decode limit: 2 > 1");
  limits.string_table_data = 64;
  ASSERT_TRUE(c.create_string_table(create_message("t", three, 3), limits).has_value());

  // A failed create adds no table.
  EXPECT_EQ(error_text(c.create_string_table(create_message("u", BitWriter(), 1), limits)),
            "unexpected end of data: needed 1 bits, have 0");
  EXPECT_EQ(c.tables().size(), 1u);

  // All tables together stay within the entry limit: 3 held, a second table's index 1 makes 5.
  BitWriter two;
  for (int i = 0; i < 2; ++i) no_value(no_key(next_index(two)));
  // The limit counts entries across every table: 3 already held plus a 2-entry table is 5.
  EXPECT_EQ(error_text(c.create_string_table(create_message("u", two, 2), limits)),
            "string table entry index exceeds decode limit: 5 > 4");

  // A failed update keeps what it wrote before the failure.
  BitWriter partial;
  // Jump 2 at the start: -1 + 2 + 2 = 3.
  no_value(no_key(jump_index(partial, 2)));  // index 3: the fourth entry, within the limit
  no_value(no_key(next_index(partial)));     // index 4: past it
  EXPECT_EQ(error_text(c.update_string_table(partial.bytes(), 0, 2, limits)),
            "string table entry index exceeds decode limit: 5 > 4");
  // The entry at index 3 stays and remains recorded as changed.
  EXPECT_EQ(c.tables()[0].entries.size(), 4u);
  EXPECT_EQ(c.tables()[0].changed.back(), 3u);
  EXPECT_EQ(c.total_entries(), 4u);

  // Compressed table data, and a bad block.
  StringTableContainer z;
  std::string packed;
  snappy::Compress(reinterpret_cast<const char*>(three.bytes().data()), three.bytes().size(),
                   &packed);
  const Bytes packed_bytes(packed.begin(), packed.end());
  auto compressed = create_message("z", three, 3);
  compressed.string_data = packed_bytes;
  compressed.data_compressed = true;
  ASSERT_TRUE(z.create_string_table(compressed, {}).has_value());
  EXPECT_EQ(z.tables()[0].entries.size(), 3u);
  // Bytes whose Snappy length header is rejected.
  const Bytes bad = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  compressed.string_data = bad;
  EXPECT_EQ(error_text(z.create_string_table(compressed, {})),
            "decompression error: invalid length header");
  DecodeLimits small;
  // The limit applies to the 2 decompressed bytes, not the packed size.
  small.decompressed_string_table_data = 1;
  compressed.string_data = packed_bytes;
  EXPECT_EQ(error_text(z.create_string_table(compressed, small)),
            "decompressed string-table data exceeds decode limit: 2 > 1");
}

TEST(StringTableContainerTest, SnapshotEntries) {
  StringTableContainer c;
  BitWriter w;
  key(next_index(w), "k0");
  value17(w, {1});
  ASSERT_TRUE(c.create_string_table(create_message("t", w, 1), {}).has_value());
  c.clear_changes();
  const Bytes v = {9};
  // Without a value nothing changes, so the key "other" is not applied either.
  ASSERT_TRUE(c.snapshot_entry(0, 0, "other", std::nullopt, {}).has_value());
  EXPECT_TRUE(c.tables()[0].changed.empty()) << "no value: unchanged and unrecorded";
  ASSERT_TRUE(c.snapshot_entry(0, 0, "other", v, {}).has_value());
  // An entry that already has a key keeps it; only the value is replaced.
  EXPECT_EQ(c.tables()[0].entries[0].key(), "k0");
  EXPECT_EQ(c.tables()[0].entries[0].value(), v);
  // Index 2 past the end pads index 1 and records only index 2.
  ASSERT_TRUE(c.snapshot_entry(0, 2, "k2", std::nullopt, {}).has_value());
  EXPECT_EQ(c.tables()[0].entries.size(), 3u);
  EXPECT_EQ(c.tables()[0].entries[2].key(), "k2");
  EXPECT_EQ(c.tables()[0].changed, (std::vector<uint32_t>{0, 2}));
  DecodeLimits limits;
  limits.string_table_entries = 3;
  // Index 3 needs 4 entries, over a limit of 3.
  EXPECT_EQ(error_text(c.snapshot_entry(0, 3, std::nullopt, v, limits)),
            "string table entry index exceeds decode limit: 4 > 3");
}

}  // namespace
}  // namespace tarvel
