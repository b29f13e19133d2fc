// Reading catalog values: the JSON objects of a record's stat changes and the
// game definitions around them, the way every hero-stat term reads them.
//
// A member that is missing reads as JSON null; a value that is not an object
// has no members. Lookups are by key in the parsed object (logarithmic); a
// walk over an object's members goes in bytewise key order and, for a name
// written twice, sees only the last member (the one a lookup finds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/json/json_value.hpp"

namespace vesk::catalog_value {

using support::JsonValue;

// The member `key` of `value`; a shared null when missing or not an object.
const JsonValue& member(const JsonValue& value, std::string_view key);

// A member chain, e.g. at(definition, {"m_mapStartingStats", key}).
const JsonValue& at(const JsonValue& value, std::initializer_list<std::string_view> keys);

// The text of a string value.
std::optional<std::string_view> text(const JsonValue& value);
inline std::optional<std::string_view> text(const JsonValue& value, std::string_view key) {
  return text(member(value, key));
}

// Whether the member exists and is not null.
inline bool present(const JsonValue& value, std::string_view key) {
  return !member(value, key).is_null();
}

// A non-negative JSON integer (written without fraction or exponent).
std::optional<std::uint64_t> non_negative_integer(const JsonValue& value);

// Whether the value is a list with at least one element.
bool non_empty_list(const JsonValue& value);

// Whether the text holds `needle` anywhere.
inline bool contains(std::optional<std::string_view> text, std::string_view needle) {
  return text && text->find(needle) != std::string_view::npos;
}

// The value's "property_name" text, or `fallback`.
std::string_view property_or(const JsonValue& value, std::string_view fallback);

// a + b + c, e.g. a definition path built from its parts.
std::string join(std::string_view a, std::string_view b, std::string_view c);

// The compact JSON text of a value (null for a missing member).
std::string compact(const JsonValue& value);

// Calls f(key, value) for each member of an object in key order, skipping a
// member that a later one of the same name replaces. When f returns a
// std::expected, the first error ends the walk and is returned.
template <class F>
auto for_each_member(const JsonValue& object, F&& f) -> decltype(f(std::string_view(), object)) {
  using Result = decltype(f(std::string_view(), object));
  if (object.is_object()) {
    const auto members = object.members();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      if constexpr (std::is_void_v<Result>) {
        f(std::string_view(members[i].key), members[i].value);
      } else {
        auto outcome = f(std::string_view(members[i].key), members[i].value);
        if (!outcome) return outcome;
      }
    }
  }
  if constexpr (!std::is_void_v<Result>) return Result{};
}

}  // namespace vesk::catalog_value
