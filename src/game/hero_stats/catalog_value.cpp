/*
 * Implements the catalog readers: member lookups fall back to one shared null, so chains of
 * lookups never fail and end in null, and the text and integer readers give nullopt for any other
 * JSON type.
 */
#include "game/hero_stats/catalog_value.hpp"

#include "support/json/json_writer.hpp"

namespace vesk::catalog_value {

namespace {
// Static, because member() and at() return it by reference and callers keep that reference.
const JsonValue kNull;
}  // namespace

const JsonValue& member(const JsonValue& value, std::string_view key) {
  const JsonValue* found = value.find(key);
  return found != nullptr ? *found : kNull;
}

const JsonValue& at(const JsonValue& value, std::initializer_list<std::string_view> keys) {
  const JsonValue* current = &value;
  // Once a key is missing, every later key is looked up in the null, so at(v, {"a", "b"}) without
  // "a" returns the shared null.
  for (std::string_view key : keys) current = &member(*current, key);
  return *current;
}

std::optional<std::string_view> text(const JsonValue& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string_view(value.as_string());
}

std::optional<std::uint64_t> non_negative_integer(const JsonValue& value) {
  // Only the unsigned-integer JSON type passes; every other type, including a string of digits,
  // gives nullopt.
  if (value.type() != support::JsonType::unsigned_int) return std::nullopt;
  return value.as_unsigned();
}

bool non_empty_list(const JsonValue& value) {
  return value.is_array() && !value.items().empty();
}

std::string_view property_or(const JsonValue& value, std::string_view fallback) {
  return text(value, "property_name").value_or(fallback);
}

std::string join(std::string_view a, std::string_view b, std::string_view c) {
  std::string out;
  // One allocation for the three parts.
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

std::string compact(const JsonValue& value) {
  return support::to_json_text(value);
}

}  // namespace vesk::catalog_value
