// Typed views over a parsed JsonValue.
//
// A JsonSource names the text a value was parsed from so that a view can say
// where a problem lies; every error ends in " at line {} column {}" (see
// JsonError). Messages follow one pattern:
//   "invalid type: {found}, expected {shape}"   e.g. invalid type: string "x", expected u32
//   "invalid value: {found}, expected {shape}"  e.g. invalid value: integer `-1`, expected u32
//   "missing field `{}`", "duplicate field `{}`"
//   "invalid length {}, expected struct {} with {} elements"
//   "trailing characters"                       (an array form with too many elements)
//
// decode_struct reads a described object either from its object form
// (members by name, in any order; unknown names skipped; a known name given
// twice is an error; a required member missing is an error) or from its
// array form (the members' values by position: fields in declaration order;
// every position up to the last field without a default must be present,
// optional members included, and no more elements than fields may follow).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json/json_reader.hpp"
#include "support/json/json_value.hpp"

namespace vesk::support {

class JsonSource {
 public:
  JsonSource() = default;
  explicit JsonSource(std::string_view text) : text_(text) {}

  // An error positioned after `offset` bytes (no position without text).
  JsonError error_at(std::size_t offset, std::string message) const;
  // "invalid type: {found}, expected {expected}" placed at the value.
  JsonError invalid_type(const JsonValue& found, std::string_view expected) const;
  JsonError invalid_value(const JsonValue& found, std::string_view expected) const;

 private:
  std::string_view text_;
};

// What the value is, in the words of the error messages: null, boolean
// `true`, integer `5`, floating point `3.0`, string "x", sequence, map.
std::string describe_json_value(const JsonValue& value);

// How a member of a described object may be left out.
enum class JsonPresence : std::uint8_t {
  // Never: missing in the object form, or its position in the array form, is an error.
  required,
  // May be absent from the object form (the caller reads absent as none); in the array form its
  // position must still be there, null where there is no value.
  optional,
  // May be absent from the object form and left off the end of the array form.
  defaulted,
};

struct JsonField {
  std::string_view name;
  JsonPresence presence = JsonPresence::required;
};

// Checks one field's value when it is met; field is the index into fields.
using JsonFieldCheck =
    std::function<std::expected<void, JsonError>(std::size_t field, const JsonValue& value)>;

// Finds each field of `fields` in `value`; out[i] points at the field's
// value, or is null when the field is absent. `out` must have fields.size()
// slots. `struct_name` is the name used in messages ("struct {}"). When
// given, `check` runs on each field's value as it is met (members in file
// order, elements in position order), so that the first problem in the file
// is the one reported, and a problem inside the object comes before a
// missing member or a short array.
std::expected<void, JsonError> decode_struct(const JsonSource& src, JsonValue& value,
                                             std::string_view struct_name,
                                             std::span<const JsonField> fields,
                                             std::span<JsonValue*> out,
                                             const JsonFieldCheck& check = {});
std::expected<void, JsonError> decode_struct(const JsonSource& src, const JsonValue& value,
                                             std::string_view struct_name,
                                             std::span<const JsonField> fields,
                                             std::span<const JsonValue*> out,
                                             const JsonFieldCheck& check = {});

// Reads `text` and decodes its value with `decode(src, root)` (returning
// std::expected<T, JsonError>), reporting the problem a streaming reader
// would meet first: a decoding problem found in the part read before a
// syntax error (or before trailing characters) comes first; otherwise the
// syntax error. On a container cut short, decode_struct checks the members
// read and then, instead of the checks that need the container's end
// (missing members, short arrays), fails with a `cut_short` placeholder
// error, so that nothing is built from a partial tree; decode_document then
// reports the read error.
template <typename Decode>
auto decode_document(std::string_view text, Decode&& decode)
    -> decltype(decode(std::declval<const JsonSource&>(), std::declval<JsonValue&>())) {
  JsonDocument doc = read_json_document(text);
  if (!doc.has_root) return std::unexpected(std::move(*doc.error));
  JsonSource src(text);
  auto decoded = decode(src, doc.root);
  if (!doc.error || (!decoded && !decoded.error().cut_short)) return decoded;
  return std::unexpected(std::move(*doc.error));
}

// Scalar reads. Integers must be written as integers within range; a float
// form (3.0, 1e2) is refused where an integer is required.
std::expected<std::uint32_t, JsonError> read_u32(const JsonSource& src, const JsonValue& v);
std::expected<std::uint64_t, JsonError> read_u64(const JsonSource& src, const JsonValue& v);
std::expected<std::int64_t, JsonError> read_i64(const JsonSource& src, const JsonValue& v);
std::expected<double, JsonError> read_f64(const JsonSource& src, const JsonValue& v);
std::expected<bool, JsonError> read_bool(const JsonSource& src, const JsonValue& v);
std::expected<std::reference_wrapper<const std::string>, JsonError> read_string(
    const JsonSource& src, const JsonValue& v);
// The outcome of a read with its value dropped, for field checks that only validate.
template <typename T>
std::expected<void, JsonError> read_status(const std::expected<T, JsonError>& read) {
  if (read) return {};
  return std::unexpected(read.error());
}

// The scalar shapes a field check may require of a value; the opt_ shapes also accept null.
enum class ScalarShape : std::uint8_t { string, opt_string, u32, opt_u32, opt_i64 };
std::expected<void, JsonError> check_scalar(const JsonSource& src, const JsonValue& v,
                                            ScalarShape shape);

// Type checks for containers ("a sequence", "a map").
std::expected<void, JsonError> expect_array(const JsonSource& src, const JsonValue& v);
std::expected<void, JsonError> expect_object(const JsonSource& src, const JsonValue& v);

// Optional members: an absent field (null pointer) and a null value are both
// "none".
std::expected<std::optional<std::uint32_t>, JsonError> read_opt_u32(const JsonSource& src,
                                                                    const JsonValue* v);
std::expected<std::optional<std::int64_t>, JsonError> read_opt_i64(const JsonSource& src,
                                                                   const JsonValue* v);
std::expected<std::optional<std::string>, JsonError> read_opt_string(const JsonSource& src,
                                                                     JsonValue* v);

// An object member name that stands for an unsigned 32-bit number: one or
// more ASCII digits (leading zeros allowed) and nothing else, at most
// 4294967295. Anything else is an error naming the key.
std::expected<std::uint32_t, JsonError> read_u32_key(const JsonSource& src,
                                                     const JsonMember& member);

// An object of u32 keys and string values, in file order (repeated keys are
// all listed; the caller lets the later one win).
std::expected<std::vector<std::pair<std::uint32_t, std::string>>, JsonError> read_u32_string_map(
    const JsonSource& src, const JsonValue& v);

}  // namespace vesk::support
