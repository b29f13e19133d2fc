/*
 * Checks parse_json: the message and line/column position for each kind of bad input, how numbers
 * are sorted into unsigned, signed and floating kinds, how repeated object keys are ordered and
 * looked up, string decoding, the depth cap, deep copying and the byte offsets kept for each
 * value. Failures are compared as the text from JsonError::to_string.
 */
#include "support/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vesk::support {
namespace {

// Success maps to "<ok>", so an input that was meant to fail but parses still compares as plain
// text.
std::string error_of(std::string_view text) {
  auto r = parse_json(text);
  if (r) return "<ok>";
  return r.error().to_string();
}

TEST(JsonReader, SyntaxErrorsCarryTheirPosition) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{\"a\":1}\n\n x", "trailing characters at line 3 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,\n  x]", "expected value at line 2 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},      // overlong
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 4"},  // surrogate
      {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 4"},      // cut short
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"[", "EOF while parsing a value at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(c.text), c.expected);
  }
}

// An integer with no fraction or exponent is unsigned when non-negative and signed when negative,
// as long as it fits 64 bits. A fraction, an exponent or a value past those ranges makes it
// floating.
TEST(JsonReader, NumbersKeepTheKindTheyWereWrittenIn) {
  auto parse = [](std::string_view t) { return parse_json(t).value(); };
  EXPECT_EQ(parse("5").type(), JsonType::unsigned_int);
  EXPECT_EQ(parse("18446744073709551615").as_unsigned(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse("-5").as_signed(), -5);
  EXPECT_EQ(parse("-9223372036854775808").as_signed(), std::numeric_limits<std::int64_t>::min());
  // The last two are one past the uint64 maximum and one below the int64 minimum.
  for (const char* t : {"1e2", "3.0", "2.5E-1", "18446744073709551616", "-9223372036854775809"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(parse(t).type(), JsonType::floating);
  }
  EXPECT_EQ(parse("1e2").as_float(), 100.0);
  EXPECT_EQ(parse("18446744073709551616").as_float(), 18446744073709551616.0);
  // -0 keeps its sign as a float.
  JsonValue neg_zero = parse("-0");
  ASSERT_EQ(neg_zero.type(), JsonType::floating);
  EXPECT_TRUE(std::signbit(neg_zero.as_float()));
  // Underflow reads as zero rather than failing.
  EXPECT_EQ(parse("1e-400").as_float(), 0.0);
  EXPECT_EQ(parse("0.1").as_float(), 0.1);
  // Whitespace before and after the value, including tab, CR and LF, is skipped.
  EXPECT_EQ(parse("  7 \t\r\n").as_unsigned(), 7u);
}

TEST(JsonReader, ObjectsKeepRepeatedMembersInKeyOrder) {
  // members() is sorted by key bytes with repeats kept in file order. find returns the later of
  // two repeated keys. members_in_file_order gives pointers in written order.
  JsonValue v = parse_json(R"({"b":1,"a":2,"b":3,"B":4})").value();
  auto members = v.members();
  ASSERT_EQ(members.size(), 4u);
  // Bytewise order: "B" < "a" < "b"; the two "b" stay in file order.
  EXPECT_EQ(members[0].key, "B");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].value.as_unsigned(), 1u);
  EXPECT_EQ(members[3].value.as_unsigned(), 3u);
  // A lookup finds the later member.
  EXPECT_EQ(v.find("b")->as_unsigned(), 3u);
  EXPECT_EQ(v.find("c"), nullptr);
  std::vector<std::string> file_order;
  for (auto* m : v.members_in_file_order()) file_order.push_back(m->key);
  EXPECT_EQ(file_order, (std::vector<std::string>{"b", "a", "b", "B"}));
  // Null is a value of its own, distinct from a missing member.
  JsonValue n = parse_json(R"({"x":null})").value();
  ASSERT_NE(n.find("x"), nullptr);
  EXPECT_TRUE(n.find("x")->is_null());
}

TEST(JsonReader, StringsDecodeEscapesAndUtf8) {
  JsonValue v = parse_json(R"(["\u00e9\n\t\"\\\/", "é", "\ud83d\ude00"])").value();
  EXPECT_EQ(v.items()[0].as_string(), "\xc3\xa9\n\t\"\\/");
  EXPECT_EQ(v.items()[1].as_string(), "\xc3\xa9");
  EXPECT_EQ(v.items()[2].as_string(), "\xf0\x9f\x98\x80");
}

TEST(JsonReader, NestingIsCapped) {
  // The failure is reported at the first bracket beyond kMaxJsonDepth levels, column 129 here.
  std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json(ok).has_value());
  std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
  // Far deeper input fails the same way without exhausting the stack.
  EXPECT_EQ(error_of(std::string(1'000'000, '{')), "key must be a string at line 1 column 2");
  EXPECT_EQ(error_of(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 129");
}

// A parsed file costs a few words per value, whatever the value's type, so
// a large array of small numbers does not multiply the file's size.
TEST(JsonReader, ValuesStaySmall) {
  EXPECT_LE(sizeof(JsonValue), 40u);
}

TEST(JsonReader, CopiesAreDeep) {
  JsonValue original = parse_json(R"({"a":["x",{"b":1}]})").value();
  // The copy shares nothing with the original: replacing "a" in it leaves the original's nested
  // array intact, and the copy ends with one member.
  JsonValue copy = original;
  copy.set("a", JsonValue::string("changed"));
  EXPECT_EQ(original.find("a")->items()[0].as_string(), "x");
  EXPECT_EQ(copy.find("a")->as_string(), "changed");
  EXPECT_EQ(copy.members().size(), 1u);
  copy = original;
  EXPECT_EQ(copy, original);
}

TEST(JsonReader, RecordsSourceRanges) {
  // Offsets are half-open byte positions into the text. The object starts at 1, its "{", and ends
  // at 17, one past its "}". "xy" spans 11 to 15, and key_end 5 is one past the key's closing
  // quote.
  JsonValue v = parse_json(R"( {"k": [1, "xy"]} )").value();
  EXPECT_EQ(v.begin_offset(), 1u);
  EXPECT_EQ(v.end_offset(), 17u);
  const JsonValue& arr = *v.find("k");
  EXPECT_EQ(arr.begin_offset(), 7u);
  EXPECT_EQ(arr.items()[1].begin_offset(), 11u);
  EXPECT_EQ(arr.items()[1].end_offset(), 15u);
  EXPECT_EQ(v.members()[0].key_end, 5u);
}

}  // namespace
}  // namespace vesk::support
