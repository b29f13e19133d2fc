/*
 * Checks decoding over parsed values. decode_struct matches an object by key, or an array by
 * position, against a field table. It fills one slot per field with a pointer to the value found,
 * or null, and an optional callback checks each field as it is met. decode_document reports
 * whichever problem comes first in reading order, syntax or decoding. The read_* functions,
 * check_scalar and read_u32_key turn single values into typed results, with JsonSource supplying
 * the text that error positions come from.
 */
#include "support/json/json_view.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "support/json/json_reader.hpp"

namespace vesk::support {
namespace {

// Output slots follow this order. Only the required field is ever reported missing. In object form
// the optional and defaulted fields may both be left out, while the array form here needs at least
// its first two elements.
constexpr JsonField kFields[] = {
    {"name", JsonPresence::required},
    {"id", JsonPresence::optional},
    {"extra", JsonPresence::defaulted},
};

// Decodes `text` as struct Thing and returns "name|id|extra" (the members'
// compact texts, "-" for absent) or the error text.
std::string decode(std::string_view text) {
  JsonValue v = parse_json(text).value();
  JsonSource src(text);
  // Slots start null, so a field that is not found prints as "-".
  std::array<const JsonValue*, 3> out{};
  auto r = decode_struct(src, v, "Thing", kFields, out);
  if (!r) return r.error().to_string();
  std::string s;
  for (const JsonValue* p : out) {
    if (!s.empty() || p != out[0]) s += "|";
    if (p == nullptr) {
      s += "-";
    } else if (p->is_string()) {
      s += p->as_string();
    } else if (p->is_null()) {
      s += "null";
    } else {
      // Every non-string, non-null value in these cases is a non-negative integer, so as_unsigned
      // can read it.
      s += std::to_string(p->as_unsigned());
    }
  }
  return s;
}

TEST(JsonView, StructFromObjectOrArrayForm) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // An unknown member is skipped whatever its value, while a member given as null fills its slot
  // with that null rather than counting as absent. A missing field is reported at the object's
  // closing "}", a duplicate known field at the end of its second key, and an array with an extra
  // element at that element.
  const Case cases[] = {
      {R"({"id":1,"name":"a","other":[1,{}]})", "a|1|-"},
      {R"({"name":"a","id":null})", "a|null|-"},
      {R"({"id":1})", "missing field `name` at line 1 column 8"},
      {R"({"name":"a",
 "name":"b"})",
       "duplicate field `name` at line 2 column 7"},
      // Repeated unknown members are not an error.
      {R"({"x":1,"x":2,"name":"a"})", "a|-|-"},
      {R"(["a",2,3])", "a|2|3"},
      {R"(["a",2])", "a|2|-"},
      {R"(["a"])", "invalid length 1, expected struct Thing with 3 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Thing with 3 elements at line 1 column 2"},
      {R"(["a",2,3,4])", "trailing characters at line 1 column 10"},
      {R"("a")", "invalid type: string \"a\", expected struct Thing at line 1 column 3"},
      {R"(7)", "invalid type: integer `7`, expected struct Thing at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode(c.text), c.expected);
  }
}

// Checks run as members are met, so a bad member earlier in the file wins
// over a later one and over a missing member.
TEST(JsonView, FirstProblemInFileOrderWins) {
  // The callback receives each field's index in kFields with its value, in file order. So in the
  // first case "id" fails at column 8 before "name" is checked.
  auto first_error = [](std::string_view text) {
    JsonValue v = parse_json(text).value();
    JsonSource src(text);
    std::array<const JsonValue*, 3> out{};
    // Index 0 is "name" and must be a string. The other two must read as u32, so even the
    // defaulted "extra" is checked when present.
    auto check = [&](std::size_t i, const JsonValue& value) -> std::expected<void, JsonError> {
      if (i == 0) {
        if (auto r = read_string(src, value); !r) return std::unexpected(r.error());
        return {};
      }
      if (auto r = read_u32(src, value); !r) return std::unexpected(r.error());
      return {};
    };
    auto r = decode_struct(src, v, "Thing", kFields, out, check);
    return r ? std::string("<ok>") : r.error().to_string();
  };
  EXPECT_EQ(first_error(R"({"id":-1,"name":5})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 8");
  EXPECT_EQ(first_error(R"({"extra":"x"})"),
            "invalid type: string \"x\", expected u32 at line 1 column 12");
  EXPECT_EQ(first_error(R"([7])"),
            "invalid type: integer `7`, expected a string at line 1 column 2");
  // Three elements pass the checks, and the fourth is refused as trailing at its own column.
  EXPECT_EQ(first_error(R"(["a",1,2,{}])"), "trailing characters at line 1 column 10");
}

// A document's first problem in reading order wins, whether it is a syntax
// error or a decoding problem in the part read before it.
TEST(JsonView, DocumentsReportTheFirstProblemMet) {
  // In these results a decoding problem in the part read before a syntax error is what gets
  // reported, as with "id":"x" at column 9 ahead of the missing value after "name":.
  auto first = [](std::string_view text) {
    auto r = decode_document(
        text,
        [](const JsonSource& src, JsonValue& root) -> std::expected<std::uint32_t, JsonError> {
          // The slots are non-const because the callback is handed a mutable root.
          std::array<JsonValue*, 3> out{};
          auto check = [&](std::size_t i, const JsonValue& v) -> std::expected<void, JsonError> {
            if (i == 0) {
              if (auto r = read_string(src, v); !r) return std::unexpected(r.error());
              return {};
            }
            if (auto r = read_u32(src, v); !r) return std::unexpected(r.error());
            return {};
          };
          if (auto r = decode_struct(src, root, "Thing", kFields, out, check); !r) {
            return std::unexpected(r.error());
          }
          // The check has already accepted slot 1 as a u32, so the result is dereferenced without
          // a test; an absent id gives 0.
          return out[1] != nullptr ? *read_u32(src, *out[1]) : 0;
        });
    return r ? std::to_string(*r) : r.error().to_string();
  };
  struct Case {
    const char* text;
    const char* expected;
  };
  // An array reaching a fourth element is refused as trailing even though the text is unfinished.
  const Case cases[] = {
      {R"({"name":"a","id":7})", "7"},
      {R"({"id":"x","name":)", "invalid type: string \"x\", expected u32 at line 1 column 9"},
      {R"({"id":"x"} trailing)", "invalid type: string \"x\", expected u32 at line 1 column 9"},
      {R"({"name":"a","id":7} trailing)", "trailing characters at line 1 column 21"},
      // No member can be missing before the object's end.
      {R"({"id":1)", "EOF while parsing an object at line 1 column 7"},
      {R"({"name":[1,)", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
      {R"(["a",1,2,3,)", "trailing characters at line 1 column 10"},
      {R"({"other":{"deep":[tru)", "EOF while parsing a value at line 1 column 21"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first(c.text), c.expected);
  }
}

TEST(JsonView, SingleFieldStructNamesOneElement) {
  // With one field the length message says "1 element", in the singular.
  constexpr JsonField fields[] = {{"m", JsonPresence::required}};
  std::string text = "[]";
  JsonValue v = parse_json(text).value();
  std::array<const JsonValue*, 1> out{};
  auto r = decode_struct(JsonSource(text), v, "One", fields, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "invalid length 0, expected struct One with 1 element at line 1 column 2");
}

// read_u32 and read_i64 take only integers. A float is refused by type even when whole, and is
// shown in debug form, so 1e2 appears as 100.0. An integer out of range is refused by value;
// 9223372036854775808 is one past the int64 maximum, so both reads fail.
TEST(JsonView, IntegerReadsRefuseOtherKinds) {
  struct Case {
    const char* text;
    const char* as_u32;
    const char* as_i64;
  };
  const Case cases[] = {
      {"5", "5", "5"},
      {"4294967295", "4294967295", "4294967295"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10",
       "4294967296"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2", "-1"},
      {"9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected u32 at line 1 column 19",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"3.0", "invalid type: floating point `3.0`, expected u32 at line 1 column 3",
       "invalid type: floating point `3.0`, expected i64 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3",
       "invalid type: floating point `100.0`, expected i64 at line 1 column 3"},
      {"\"5\"", "invalid type: string \"5\", expected u32 at line 1 column 3",
       "invalid type: string \"5\", expected i64 at line 1 column 3"},
      {"null", "invalid type: null, expected u32 at line 1 column 4",
       "invalid type: null, expected i64 at line 1 column 4"},
      {"[5]", "invalid type: sequence, expected u32 at line 1 column 0",
       "invalid type: sequence, expected i64 at line 1 column 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonValue v = parse_json(c.text).value();
    JsonSource src(c.text);
    auto u = read_u32(src, v);
    EXPECT_EQ(u ? std::to_string(*u) : u.error().to_string(), c.as_u32);
    auto i = read_i64(src, v);
    EXPECT_EQ(i ? std::to_string(*i) : i.error().to_string(), c.as_i64);
  }
}

TEST(JsonView, OtherTypeMessages) {
  // Type messages name the value found, and a string is shown quoted with its quote and newline
  // escaped again.
  std::string text = R"([true, {"a":1}, "q\"\n"])";
  JsonValue v = parse_json(text).value();
  JsonSource src(text);
  EXPECT_EQ(read_string(src, v.items()[0]).error().to_string(),
            "invalid type: boolean `true`, expected a string at line 1 column 5");
  EXPECT_EQ(expect_array(src, v.items()[1]).error().to_string(),
            "invalid type: map, expected a sequence at line 1 column 7");
  EXPECT_EQ(expect_object(src, v.items()[2]).error().to_string(),
            "invalid type: string \"q\\\"\\n\", expected a map at line 1 column 23");
  // Optional reads treat null and absence alike.
  EXPECT_EQ(read_opt_u32(src, nullptr).value(), std::nullopt);
  // A default-constructed JsonValue is read here as null.
  JsonValue null_value;
  EXPECT_EQ(read_opt_i64(src, &null_value).value(), std::nullopt);
}

TEST(JsonView, ScalarShapeChecks) {
  // Each shape against null, an integer and a string: the opt_ shapes alone take null.
  const std::string text = R"([null, 7, "s"])";
  JsonValue v = parse_json(text).value();
  JsonSource src(text);
  // Only the message is compared, without its position.
  const auto outcome = [&](std::size_t i, ScalarShape shape) {
    auto r = check_scalar(src, v.items()[i], shape);
    return r ? std::string("ok") : r.error().message;
  };
  struct Case {
    ScalarShape shape;
    const char* null_text;
    const char* integer_text;
    const char* string_text;
  };
  // Only the opt_ shapes accept null, and the u32 shapes, optional or not, take the integer 7.
  const Case cases[] = {
      {ScalarShape::string, "invalid type: null, expected a string",
       "invalid type: integer `7`, expected a string", "ok"},
      {ScalarShape::opt_string, "ok", "invalid type: integer `7`, expected a string", "ok"},
      {ScalarShape::u32, "invalid type: null, expected u32", "ok",
       "invalid type: string \"s\", expected u32"},
      {ScalarShape::opt_u32, "ok", "ok", "invalid type: string \"s\", expected u32"},
      {ScalarShape::opt_i64, "ok", "ok", "invalid type: string \"s\", expected i64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.shape));
    EXPECT_EQ(outcome(0, c.shape), c.null_text);
    EXPECT_EQ(outcome(1, c.shape), c.integer_text);
    EXPECT_EQ(outcome(2, c.shape), c.string_text);
  }
}

TEST(JsonView, NumericKeys) {
  // read_u32_key takes keys made only of decimal digits, up to 4294967295. Leading zeros are
  // allowed, so "05" gives 5. A sign, a space, an empty key, a trailing letter or a larger number
  // is refused, with the key quoted.
  std::string text =
      R"({"5":"a","05":"b","4294967295":"c","+5":"d","-1":"e"," 5":"f","":"g","5a":"h","4294967296":"i"})";
  JsonValue v = parse_json(text).value();
  JsonSource src(text);
  std::map<std::string, std::string> got;
  for (const JsonMember& m : v.members()) {
    auto k = read_u32_key(src, m);
    // The keys here are all distinct, so the map holds one result per member.
    got[m.key] = k ? std::to_string(*k) : k.error().message;
  }
  EXPECT_EQ(got["5"], "5");
  EXPECT_EQ(got["05"], "5");
  EXPECT_EQ(got["4294967295"], "4294967295");
  for (const char* bad : {"+5", "-1", " 5", "", "5a", "4294967296"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(got[bad], "invalid value: string \"" + std::string(bad) + "\", expected u32");
  }
}

TEST(JsonView, U32StringMapKeepsFileOrder) {
  // Pairs come out in file order and are not merged: "05" and "5" both become key 5, and both are
  // kept.
  std::string text = R"({"7":"x","05":"y","5":"z"})";
  JsonValue v = parse_json(text).value();
  auto m = read_u32_string_map(JsonSource(text), v).value();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], (std::pair<std::uint32_t, std::string>{7, "x"}));
  EXPECT_EQ(m[1], (std::pair<std::uint32_t, std::string>{5, "y"}));
  EXPECT_EQ(m[2], (std::pair<std::uint32_t, std::string>{5, "z"}));
  std::string bad = R"({"1":2})";
  JsonValue b = parse_json(bad).value();
  // A non-string value fails at its own column, 6 for the 2.
  EXPECT_EQ(read_u32_string_map(JsonSource(bad), b).error().to_string(),
            "invalid type: integer `2`, expected a string at line 1 column 6");
}

}  // namespace
}  // namespace vesk::support
