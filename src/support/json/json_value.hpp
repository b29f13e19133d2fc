// JsonValue: the JSON reader's tree, and JsonError, its error value.
//
// A value is null, a boolean, a number, a string, an array or an object.
// Numbers keep the kind they were written in: an integer without sign is
// `unsigned_int` (u64), a negative integer `signed_int` (i64), anything with a
// fraction or exponent -- and integers beyond the 64-bit ranges, and -0 --
// `floating` (f64). Objects keep every member, repeated names included:
// members are held in bytewise key order (a stable order, so repeated names
// stay in file order among themselves), and each member remembers its place
// in the file. `find` answers the last member of a name, so a later member
// replaces an earlier one for every reader that looks a name up.
//
// Values parsed from text carry the byte range they came from, which the
// typed views (json_view.hpp) use to place their error messages. Values built
// in code have an empty range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::support {

// A reader's error: a description and the position where the reader stopped
// (line from 1; column in bytes from 1, 0 before the first byte of a line).
// A line of 0 means the position is unknown.
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  // Set on the placeholder a typed view returns for a container that a read
  // error cut short; decode_document replaces it by that read error.
  bool cut_short = false;

  // The description followed by " at line {} column {}" when the line is known.
  std::string to_string() const;
};

enum class JsonType : std::uint8_t {
  null,
  boolean,
  unsigned_int,
  signed_int,
  floating,
  string,
  array,
  object,
};

struct JsonMember;

class JsonValue {
 public:
  JsonValue() = default;
  static JsonValue null();
  static JsonValue boolean(bool b);
  static JsonValue unsigned_int(std::uint64_t u);
  static JsonValue signed_int(std::int64_t i);
  static JsonValue floating(double f);
  static JsonValue string(std::string s);
  static JsonValue array(std::vector<JsonValue> items);
  // Members in any order; they are put into bytewise key order (stably).
  static JsonValue object(std::vector<JsonMember> members);

  JsonType type() const { return type_; }
  bool is_null() const { return type_ == JsonType::null; }
  bool is_bool() const { return type_ == JsonType::boolean; }
  bool is_number() const {
    return type_ == JsonType::unsigned_int || type_ == JsonType::signed_int ||
           type_ == JsonType::floating;
  }
  bool is_string() const { return type_ == JsonType::string; }
  bool is_array() const { return type_ == JsonType::array; }
  bool is_object() const { return type_ == JsonType::object; }

  // Accessors; each requires the matching type.
  bool as_bool() const { return scalar_.b; }
  std::uint64_t as_unsigned() const { return scalar_.u; }
  std::int64_t as_signed() const { return scalar_.i; }
  double as_float() const { return scalar_.f; }
  const std::string& as_string() const;
  std::string& as_string();
  std::span<const JsonValue> items() const;
  std::vector<JsonValue>& items();
  std::span<const JsonMember> members() const;
  std::vector<JsonMember>& members();

  // Any number as a 64-bit float (integers beyond 2^53 round to nearest);
  // nothing for other types.
  std::optional<double> number_as_f64() const;

  // The last member named `key` of an object; null pointer when there is none
  // or the value is not an object.
  const JsonValue* find(std::string_view key) const;

  // Object members in file order (pointers into this value).
  std::vector<const JsonMember*> members_in_file_order() const;

  // Appends a member to an object, keeping key order (after equal keys).
  void insert(std::string key, JsonValue value);
  // Gives an object's member `key` the value `value`: the member (and any
  // repeats of its name) is replaced, or added when there is none.
  void set(std::string key, JsonValue value);
  void push_back(JsonValue value);

  JsonValue(const JsonValue& other);
  JsonValue& operator=(const JsonValue& other);
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(JsonValue&&) noexcept = default;
  ~JsonValue();

  // False for a container that a read error cut short (see JsonDocument).
  bool is_complete() const { return complete_; }
  void mark_incomplete() { complete_ = false; }

  // Source byte range [begin, end) of a parsed value.
  std::size_t begin_offset() const { return begin_; }
  std::size_t end_offset() const { return end_; }
  void set_range(std::size_t begin, std::size_t end) {
    begin_ = begin;
    end_ = end;
  }

  // Structural equality; numbers compare by kind and value, objects member
  // by member in key order.
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  JsonType type_ = JsonType::null;
  bool complete_ = true;
  union {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double f;
  } scalar_{.u = 0};
  // Strings, arrays and objects keep their contents out of line, so that a
  // value stays small (a few words) whatever its type.
  struct Payload;
  std::unique_ptr<Payload> payload_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  // Place among the object's members in the file (or in insertion order).
  std::size_t ordinal = 0;
  // Source offset just past the key's closing quote.
  std::size_t key_end = 0;
};

struct JsonValue::Payload {
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;
};

inline JsonValue JsonValue::null() {
  return JsonValue();
}
inline void JsonValue::push_back(JsonValue value) {
  items().push_back(std::move(value));
}

}  // namespace vesk::support
