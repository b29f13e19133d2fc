// FieldType: a serializer field's var type, parsed.
//
// parse_type splits a var type text such as "CHandle< CBaseEntity >", "int32[MAX_SLOTS]" or
// "CBodyComponent*" into its base name, a pointer flag, a template argument (itself a FieldType)
// and a fixed-array count (`count` when the brackets hold a decimal number, else `count_text`).
// White space is Unicode white space and is trimmed from every piece.
//
// Template arguments nest at most kMaxTypeNesting levels: a deeper text is not parsed past that
// level (the last level keeps no argument), so parsing, copying and destroying a FieldType recurse
// at most that deep. install_serializers rejects such types instead (parse_type_checked).
//
// A text whose last ">" comes before its first "<" is not a template.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

inline constexpr uint32_t kMaxTypeNesting = 32;

struct FieldType {
  std::string base;
  bool pointer = false;
  std::unique_ptr<FieldType> generic;  // the template argument
  std::optional<uint64_t> count;       // fixed-array length given as a number
  std::optional<std::string> count_text;

  FieldType() = default;
  FieldType(const FieldType& other);
  FieldType& operator=(const FieldType& other);
  FieldType(FieldType&&) noexcept = default;
  FieldType& operator=(FieldType&&) noexcept = default;
  ~FieldType() = default;

  friend bool operator==(const FieldType& a, const FieldType& b);
};

FieldType parse_type(std::string_view text);

// As parse_type, or none when template arguments nest deeper than kMaxTypeNesting levels.
std::optional<FieldType> parse_type_checked(std::string_view text);

// Text helpers shared by the decoder choice and field-key resolution.

// Removes Unicode white space at both ends (UTF-8).
std::string_view trim_type_text(std::string_view text);

// An optional "+", then one or more ASCII digits and nothing else, within 64 bits.
std::optional<uint64_t> parse_decimal(std::string_view text);

// The pieces of a template text: the outer name and the argument, both trimmed; none when the
// text has no "<" followed later by a ">".
struct TemplateParts {
  std::string_view outer;
  std::string_view argument;
};
std::optional<TemplateParts> split_template(std::string_view text);

// The pieces of an array text "base[inner]", both trimmed; none unless the text is not empty,
// contains "[" and ends with "]".
struct ArrayParts {
  std::string_view base;
  std::string_view inner;
};
std::optional<ArrayParts> split_array(std::string_view text);

}  // namespace tarvel
