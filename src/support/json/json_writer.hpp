// JsonWriter: a compact streaming JSON writer.
//
// Appends to a caller's string with no white space. The writer places the
// commas and colons itself; the caller opens and closes containers and, inside
// an object, gives each member's key before its value. Layout:
//   - floats: FloatStyle::json (28.0, 0.00001, 1e+16, 1e-6, -0.0); a NaN or
//     an infinity is written as null;
//   - integers: exact 64-bit decimal;
//   - strings: '"' and '\\' escaped, \b \f \n \r \t, other control bytes as
//     \u00XX; everything else (UTF-8 included) as is;
//   - a JsonValue object: members in bytewise key order; of members sharing a
//     name only the last is written (the value a lookup would find).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json_value.hpp"

namespace vesk::support {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool b);
  void unsigned_int(std::uint64_t u);
  void signed_int(std::int64_t i);
  void floating(double f);
  void string(std::string_view s);
  void value(const JsonValue& v);

  // Optional values: null when absent.
  void optional_floating(std::optional<double> f) { f ? floating(*f) : null(); }
  void optional_unsigned(std::optional<std::uint64_t> u) { u ? unsigned_int(*u) : null(); }
  void optional_string(const std::optional<std::string>& s) { s ? string(*s) : null(); }

 private:
  void before_value();

  std::string& out_;
  // One entry per open container: whether it already holds an element.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

// Appends s as a JSON string literal.
void append_json_string(std::string& out, std::string_view s);

// The compact text of a value.
std::string to_json_text(const JsonValue& v);

}  // namespace vesk::support
