/*
 * Checks JSON output. JsonWriter appends compact text to a caller's string as calls arrive,
 * inserting commas and colons itself. append_json_string quotes and escapes one string, and
 * to_json_text writes a parsed or built JsonValue.
 */
#include "support/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/json/json_reader.hpp"

namespace vesk::support {
namespace {

TEST(JsonWriter, StreamsCompactText) {
  std::string out;
  // The writer holds out by reference, so out is read after the last end_object.
  JsonWriter w(out);
  w.begin_object();
  w.key("u");
  w.unsigned_int(std::numeric_limits<std::uint64_t>::max());
  w.key("i");
  w.signed_int(std::numeric_limits<std::int64_t>::min());
  w.key("list");
  w.begin_array();
  // Floats use the json style: whole numbers keep ".0", exponents carry a plus sign, and NaN and
  // infinities become null.
  w.floating(28.0);
  w.floating(1e16);
  w.floating(0.00001);
  w.floating(1e-6);
  w.floating(-0.0);
  w.floating(std::numeric_limits<double>::quiet_NaN());
  w.floating(-std::numeric_limits<double>::infinity());
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("none");
  w.optional_floating(std::nullopt);
  w.key("b");
  w.boolean(false);
  w.end_object();
  EXPECT_EQ(out, R"({"u":18446744073709551615,"i":-9223372036854775808,)"
                 R"("list":[28.0,1e+16,0.00001,1e-6,-0.0,null,null,{},[]],"none":null,"b":false})");
}

TEST(JsonWriter, EscapesStrings) {
  std::string out;
  append_json_string(out, "a\"b\\c/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9");
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\"");
}

TEST(JsonWriter, ValuesWriteMembersInKeyOrderLastRepeatWins) {
  // Members come out sorted by key bytes, and of the two "b" members only the later value is
  // written.
  JsonValue v = parse_json(R"({"b":[1,-2,2.5],"a":{"z":null,"y":true},"b":"last","A":0})").value();
  EXPECT_EQ(to_json_text(v), R"({"A":0,"a":{"y":true,"z":null},"b":"last"})");
  JsonValue built = JsonValue::object({});
  built.insert("z", JsonValue::floating(3.0));
  built.insert("m", JsonValue::string("\n"));
  EXPECT_EQ(to_json_text(built), R"({"m":"\n","z":3.0})");
}

TEST(JsonWriter, RoundTripsThroughTheReader) {
  const char* text =
      R"({"a":[0.1,1e+300,-5,18446744073709551615,"\u0000\u00e9"],"b":{"c":[[],{}]},"d":1.0})";
  JsonValue v = parse_json(text).value();
  // Reading the written text back gives an equal value; the NUL is escaped again while é is
  // written as raw UTF-8.
  std::string written = to_json_text(v);
  EXPECT_EQ(parse_json(written).value(), v);
  EXPECT_EQ(written, R"({"a":[0.1,1e+300,-5,18446744073709551615,"\u0000)"
                     "\xc3\xa9"
                     R"("],"b":{"c":[[],{}]},"d":1.0})");
}

}  // namespace
}  // namespace vesk::support
