/*
 * Turns a parsed JsonValue tree into typed results, and reports each failure as a JsonError placed
 * in the source text through JsonSource. The scalar readers check the value's type tag and range.
 * They build "invalid type" or "invalid value" messages from describe_json_value, positioned by
 * value_offset. decode_struct matches a struct's field list against either an object (by key,
 * walked in file order) or an array (by position). It fills the caller's span of pointers and runs
 * an optional check on each value as it is met. A container the reader cut short yields a
 * cut_short placeholder instead of checks that need its end.
 */
#include "support/json/json_view.hpp"

#include <cmath>
#include <limits>

#include "support/json/float_text.hpp"
#include "support/json/json_reader.hpp"
#include "support/try.hpp"

namespace vesk::support {
namespace {

// Rust-style debug quoting of a string inside an error message.
void append_quoted(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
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
      case '\0':
        out.append("\\0");
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out.append("\\u{");
          // The high nibble is written only when it is nonzero, which is what drops the leading
          // zero.
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// A placeholder with no message and no position. Only its flag matters: decode_document sees
// cut_short and reports the reader's own error in its place.
JsonError cut_short() {
  JsonError e;
  e.cut_short = true;
  return e;
}

// Where a view reports a problem with a value: after a scalar, which the
// reader has consumed; before the opening bracket of a container, which it
// only looked at.
std::size_t value_offset(const JsonValue& v) {
  if (v.is_array() || v.is_object()) return v.begin_offset();
  return v.end_offset();
}

template <typename V>
std::expected<void, JsonError> decode_struct_impl(const JsonSource& src, V& value,
                                                  std::string_view struct_name,
                                                  std::span<const JsonField> fields,
                                                  std::span<V*> out, const JsonFieldCheck& check) {
  // Every slot is cleared first so that a field never met reads as absent. out is indexed by field
  // number, so it needs at least fields.size() slots.
  for (auto& slot : out) slot = nullptr;
  if (value.is_object()) {
    // Walking members in file order rather than in the key-sorted storage means the first
    // duplicate or failing check reported is the earliest one in the text. A duplicate is reported
    // at the end of its second key.
    for (auto* m : value.members_in_file_order()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // This is a linear scan over the fields for each member. A key matching no field is
        // skipped without error.
        if (fields[i].name != m->key) continue;
        if (out[i] != nullptr) {
          return std::unexpected(
              src.error_at(m->key_end, "duplicate field `" + std::string(m->key) + "`"));
        }
        // members_in_file_order hands out const pointers, and the cast restores V. For the mutable
        // overload this lets callers move out of the value, as read_opt_string does. For the const
        // overload it changes nothing.
        out[i] = const_cast<V*>(&m->value);
        if (check) {
          // A failing check returns at once, before the missing-field pass, so a problem inside
          // the object outranks a missing member.
          if (auto r = check(i, m->value); !r) return r;
        }
        break;
      }
    }
    // An object cut short by a read error never reached its end, where a
    // streaming reader would look for missing members.
    if (!value.is_complete()) return std::unexpected(cut_short());
    // Only required fields are checked here; an absent optional or defaulted field leaves its slot
    // null. The error sits at the object's end offset.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].presence == JsonPresence::required && out[i] == nullptr) {
        return std::unexpected(src.error_at(value.end_offset(),
                                            "missing field `" + std::string(fields[i].name) + "`"));
      }
    }
    return {};
  }
  if (value.is_array()) {
    auto&& items = value.items();
    // needed is one past the last non-defaulted field. With fields {a required, b optional, c
    // defaulted}, needed is 2: [1] fails, while [1,null] and [1,null,3] pass.
    std::size_t needed = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].presence != JsonPresence::defaulted) needed = i + 1;
    }
    // Checks run in position order, and only over elements that have a field. Surplus elements are
    // never checked.
    for (std::size_t i = 0; i < items.size() && i < fields.size(); ++i) {
      out[i] = const_cast<V*>(&items[i]);
      if (check) {
        if (auto r = check(i, items[i]); !r) return r;
      }
    }
    // Surplus elements are reported even on a cut-short array, since they were actually read. The
    // position is one byte into the first surplus element. With 2 fields, [1,2,3] is reported
    // inside the third element.
    if (items.size() > fields.size()) {
      return std::unexpected(
          src.error_at(items[fields.size()].begin_offset() + 1, "trailing characters"));
    }
    if (!value.is_complete()) return std::unexpected(cut_short());
    // The message names fields.size(), not needed. A one-element array for a three-field struct
    // gives "invalid length 1, expected struct S with 3 elements".
    if (items.size() < needed) {
      std::string msg = "invalid length " + std::to_string(items.size()) + ", expected struct " +
                        std::string(struct_name) + " with " + std::to_string(fields.size()) +
                        (fields.size() == 1 ? " element" : " elements");
      return std::unexpected(src.error_at(value.end_offset(), std::move(msg)));
    }
    return {};
  }
  // Any scalar in place of a struct, e.g. "invalid type: integer `5`, expected struct S".
  return std::unexpected(src.invalid_type(value, "struct " + std::string(struct_name)));
}

}  // namespace

JsonError JsonSource::error_at(std::size_t offset, std::string message) const {
  // Without text there is nothing to count lines in, so line and column stay 0, which
  // JsonError::to_string prints as the bare message.
  if (text_.empty()) return JsonError{std::move(message), 0, 0};
  return json_error_at(text_, offset, std::move(message));
}

std::string describe_json_value(const JsonValue& v) {
  std::string out;
  switch (v.type()) {
    case JsonType::null:
      return "null";
    case JsonType::boolean:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonType::unsigned_int:
      return "integer `" + std::to_string(v.as_unsigned()) + "`";
    case JsonType::signed_int:
      return "integer `" + std::to_string(v.as_signed()) + "`";
    case JsonType::floating: {
      std::string text = float_text(v.as_float(), FloatStyle::display);
      // Finite floats whose display text lacks a decimal point get ".0" so a whole number still
      // reads as a float: text "3" becomes "3.0". NaN and infinities keep float_text's spelling.
      if (std::isfinite(v.as_float()) && text.find('.') == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case JsonType::string:
      out = "string ";
      append_quoted(out, v.as_string());
      return out;
    case JsonType::array:
      return "sequence";
    case JsonType::object:
      return "map";
  }
  return out;
}

// invalid_type is for a value of the wrong kind. invalid_value (below) is for the right kind out
// of range, e.g. integer `-1` where u32 is expected.
JsonError JsonSource::invalid_type(const JsonValue& found, std::string_view expected) const {
  return error_at(value_offset(found), "invalid type: " + describe_json_value(found) +
                                           ", expected " + std::string(expected));
}

JsonError JsonSource::invalid_value(const JsonValue& found, std::string_view expected) const {
  return error_at(value_offset(found), "invalid value: " + describe_json_value(found) +
                                           ", expected " + std::string(expected));
}

std::expected<void, JsonError> decode_struct(const JsonSource& src, JsonValue& value,
                                             std::string_view struct_name,
                                             std::span<const JsonField> fields,
                                             std::span<JsonValue*> out,
                                             const JsonFieldCheck& check) {
  return decode_struct_impl<JsonValue>(src, value, struct_name, fields, out, check);
}

std::expected<void, JsonError> decode_struct(const JsonSource& src, const JsonValue& value,
                                             std::string_view struct_name,
                                             std::span<const JsonField> fields,
                                             std::span<const JsonValue*> out,
                                             const JsonFieldCheck& check) {
  return decode_struct_impl<const JsonValue>(src, value, struct_name, fields, out, check);
}

std::expected<std::uint32_t, JsonError> read_u32(const JsonSource& src, const JsonValue& v) {
  // Only unsigned_int can succeed. Above 4294967295 it is an invalid value, a signed_int is an
  // invalid value too, and any other kind is an invalid type.
  if (v.type() == JsonType::unsigned_int) {
    if (v.as_unsigned() <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(v.as_unsigned());
    }
    return std::unexpected(src.invalid_value(v, "u32"));
  }
  if (v.type() == JsonType::signed_int) return std::unexpected(src.invalid_value(v, "u32"));
  return std::unexpected(src.invalid_type(v, "u32"));
}

std::expected<std::uint64_t, JsonError> read_u64(const JsonSource& src, const JsonValue& v) {
  if (v.type() == JsonType::unsigned_int) return v.as_unsigned();
  if (v.type() == JsonType::signed_int) return std::unexpected(src.invalid_value(v, "u64"));
  return std::unexpected(src.invalid_type(v, "u64"));
}

std::expected<std::int64_t, JsonError> read_i64(const JsonSource& src, const JsonValue& v) {
  if (v.type() == JsonType::signed_int) return v.as_signed();
  // An unsigned value fits up to 9223372036854775807; 9223372036854775808 and above is an invalid
  // value.
  if (v.type() == JsonType::unsigned_int) {
    if (v.as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(v.as_unsigned());
    }
    return std::unexpected(src.invalid_value(v, "i64"));
  }
  return std::unexpected(src.invalid_type(v, "i64"));
}

std::expected<double, JsonError> read_f64(const JsonSource& src, const JsonValue& v) {
  // Any of the three number kinds is accepted, with integers widened to double; integers above
  // 2^53 may round.
  if (auto d = v.number_as_f64()) return *d;
  return std::unexpected(src.invalid_type(v, "f64"));
}

std::expected<bool, JsonError> read_bool(const JsonSource& src, const JsonValue& v) {
  if (v.is_bool()) return v.as_bool();
  return std::unexpected(src.invalid_type(v, "a boolean"));
}

std::expected<std::reference_wrapper<const std::string>, JsonError> read_string(
    const JsonSource& src, const JsonValue& v) {
  if (v.is_string()) return std::cref(v.as_string());
  return std::unexpected(src.invalid_type(v, "a string"));
}

std::expected<void, JsonError> expect_array(const JsonSource& src, const JsonValue& v) {
  if (v.is_array()) return {};
  return std::unexpected(src.invalid_type(v, "a sequence"));
}

std::expected<void, JsonError> expect_object(const JsonSource& src, const JsonValue& v) {
  if (v.is_object()) return {};
  return std::unexpected(src.invalid_type(v, "a map"));
}

std::expected<void, JsonError> check_scalar(const JsonSource& src, const JsonValue& v,
                                            ScalarShape shape) {
  const bool optional = shape == ScalarShape::opt_string || shape == ScalarShape::opt_u32 ||
                        shape == ScalarShape::opt_i64;
  // Null passes only for the opt_ shapes. For string or u32, null reaches the reader and fails as
  // "invalid type: null".
  if (optional && v.is_null()) return {};
  switch (shape) {
    case ScalarShape::string:
    case ScalarShape::opt_string:
      return read_status(read_string(src, v));
    case ScalarShape::u32:
    case ScalarShape::opt_u32:
      return read_status(read_u32(src, v));
    case ScalarShape::opt_i64:
      return read_status(read_i64(src, v));
  }
  return {};
}

std::expected<std::optional<std::uint32_t>, JsonError> read_opt_u32(const JsonSource& src,
                                                                    const JsonValue* v) {
  // A missing member (null pointer) and an explicit null both give nullopt. Anything else must
  // pass read_u32 in full.
  if (v == nullptr || v->is_null()) return std::nullopt;
  auto r = read_u32(src, *v);
  VESK_TRY(r);
  return *r;
}

std::expected<std::optional<std::int64_t>, JsonError> read_opt_i64(const JsonSource& src,
                                                                   const JsonValue* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  auto r = read_i64(src, *v);
  VESK_TRY(r);
  return *r;
}

std::expected<std::optional<std::string>, JsonError> read_opt_string(const JsonSource& src,
                                                                     JsonValue* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(src.invalid_type(*v, "a string"));
  // The string is moved out of the tree, which is why v is non-const. The value's text should not
  // be relied on afterwards.
  return std::move(v->as_string());
}

std::expected<std::uint32_t, JsonError> read_u32_key(const JsonSource& src,
                                                     const JsonMember& member) {
  const std::string& key = member.key;
  std::uint64_t value = 0;
  // An empty key fails because ok starts false.
  bool ok = !key.empty();
  for (char c : key) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // value is 64-bit, so one more digit on a number just under the limit cannot wrap before this
    // test. "4294967296" fails on its last digit, while "007" gives 7.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      ok = false;
      break;
    }
  }
  if (ok) return static_cast<std::uint32_t>(value);
  std::string msg = "invalid value: string ";
  append_quoted(msg, key);
  msg += ", expected u32";
  // The error sits at the end of the key, e.g. invalid value: string "x", expected u32.
  return std::unexpected(src.error_at(member.key_end, std::move(msg)));
}

std::expected<std::vector<std::pair<std::uint32_t, std::string>>, JsonError> read_u32_string_map(
    const JsonSource& src, const JsonValue& v) {
  VESK_TRY(expect_object(src, v));
  std::vector<std::pair<std::uint32_t, std::string>> out;
  out.reserve(v.members().size());
  // In file order, repeated keys come out in the order written. The first bad key or value stops
  // the read.
  for (const JsonMember* m : v.members_in_file_order()) {
    auto key = read_u32_key(src, *m);
    VESK_TRY(key);
    auto name = read_string(src, m->value);
    VESK_TRY(name);
    out.emplace_back(*key, name->get());
  }
  return out;
}

}  // namespace vesk::support
