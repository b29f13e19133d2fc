/*
 * Writes compact JSON text into a string the caller owns. Every value-writing method first calls
 * before_value, which decides on a comma from a stack holding one "has an element" flag per open
 * container. key sets after_key_ so that the value following it gets no comma. The caller must
 * pair each begin with its end and, inside an object, give a key before each value. value() walks
 * a JsonValue recursively through the same methods.
 */
#include "support/json/json_writer.hpp"

#include "support/json/float_text.hpp"

namespace vesk::support {

void append_json_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  // run marks the start of bytes not yet copied. Each escaped byte flushes them in one append.
  // "a\"b" appends a, then \", then the final b.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes at or above 0x80 also continue here, so UTF-8 is copied as is.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(s.substr(run));
  out.push_back('"');
}

void JsonWriter::before_value() {
  // A value right after a key takes no comma. The key already counted as the object's element and
  // wrote the colon.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At the top level the stack is empty and no comma is written. begin_object, key a, 1, key b, 2,
  // end_object gives {"a":1,"b":2}.
  if (!has_element_.empty()) {
    if (has_element_.back()) out_.push_back(',');
    has_element_.back() = true;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_element_.push_back(false);
}

void JsonWriter::end_object() {
  // Closing writes no comma and drops this container's flag, so the next value is judged against
  // the parent.
  out_.push_back('}');
  has_element_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_element_.push_back(false);
}

void JsonWriter::end_array() {
  out_.push_back(']');
  has_element_.pop_back();
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void JsonWriter::unsigned_int(std::uint64_t u) {
  before_value();
  out_.append(std::to_string(u));
}

void JsonWriter::signed_int(std::int64_t i) {
  before_value();
  out_.append(std::to_string(i));
}

void JsonWriter::floating(double f) {
  before_value();
  append_float_text(out_, f, FloatStyle::json);
}

void JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void JsonWriter::value(const JsonValue& v) {
  switch (v.type()) {
    case JsonType::null:
      null();
      return;
    case JsonType::boolean:
      boolean(v.as_bool());
      return;
    case JsonType::unsigned_int:
      unsigned_int(v.as_unsigned());
      return;
    case JsonType::signed_int:
      signed_int(v.as_signed());
      return;
    case JsonType::floating:
      floating(v.as_float());
      return;
    case JsonType::string:
      string(v.as_string());
      return;
    case JsonType::array:
      begin_array();
      for (const JsonValue& item : v.items()) value(item);
      end_array();
      return;
    case JsonType::object: {
      begin_object();
      auto members = v.members();
      for (std::size_t i = 0; i < members.size(); ++i) {
        // Members are sorted by key and then by ordinal, so in a run of equal keys the last is the
        // latest in the file. Members a(0), a(2), b(1) write a with ordinal 2's value, then b.
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        key(members[i].key);
        value(members[i].value);
      }
      end_object();
      return;
    }
  }
}

std::string to_json_text(const JsonValue& v) {
  std::string out;
  JsonWriter w(out);
  w.value(v);
  return out;
}

}  // namespace vesk::support
