/*
 * Parses a field's type text into a FieldType. A trailing '*' makes a pointer to the trimmed rest;
 * a trailing bracketed part makes an array with a decimal count, or its text when not a plain
 * number; angle brackets make a generic whose argument is parsed one level deeper, up to
 * kMaxTypeNesting; anything else is the trimmed base. Trimming strips ASCII and UTF-8 encoded
 * Unicode white space. parse_type_checked turns too deep a nesting into nullopt, while parse_type
 * keeps the cut-off result.
 */
#include "tarvel/entity/field_type.hpp"

namespace tarvel {

namespace {

// Length of the white-space character that starts `text`, or 0.
size_t leading_space(std::string_view t) {
  // Returning 0 on empty text ends the trim loops.
  if (t.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(t[i]); };
  const uint8_t c = b(0);
  // Tab through carriage return, and the space.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  // U+0085 and U+00A0 in their two-byte UTF-8 form.
  if (c == 0xC2 && t.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  // Every remaining form takes three bytes.
  if (t.size() < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 &&
      ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                               // U+2000..200A, 2028, 2029, 202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the white-space character that ends `text`, or 0.
size_t trailing_space(std::string_view t) {
  // Tails of 1, 2 and 3 bytes are tried, so a multi-byte space at the end is found by matching its
  // whole encoding.
  for (size_t len = 1; len <= 3 && len <= t.size(); ++len) {
    const std::string_view tail = t.substr(t.size() - len);
    if (leading_space(tail) == len) return len;
  }
  return 0;
}

FieldType parse_level(std::string_view text, uint32_t level, bool& too_deep) {
  FieldType type;
  const std::string_view t = trim_type_text(text);
  // The pointer test comes first, so "T[3]*" is a pointer whose base is "T[3]".
  if (!t.empty() && t.back() == '*') {
    type.base = std::string(trim_type_text(t.substr(0, t.size() - 1)));
    type.pointer = true;
    return type;
  }
  // Arrays are tested before generics, so "V<int>[4]" is an array with base "V<int>".
  if (auto array = split_array(t)) {
    type.base = std::string(array->base);
    // "+12" gives count 12; a name such as "N" is kept in count_text instead.
    if (auto n = parse_decimal(array->inner)) {
      type.count = *n;
    } else {
      type.count_text = std::string(array->inner);
    }
    return type;
  }
  if (auto tmpl = split_template(t)) {
    type.base = std::string(tmpl->outer);
    // At the limit the outer name is kept, the generic stays null and the flag records the cut.
    if (level >= kMaxTypeNesting) {
      too_deep = true;
      return type;
    }
    type.generic = std::make_unique<FieldType>(parse_level(tmpl->argument, level + 1, too_deep));
    return type;
  }
  type.base = std::string(t);
  return type;
}

}  // namespace

FieldType::FieldType(const FieldType& other)
    : base(other.base),
      pointer(other.pointer),
      generic(other.generic ? std::make_unique<FieldType>(*other.generic) : nullptr),
      count(other.count),
      count_text(other.count_text) {}

FieldType& FieldType::operator=(const FieldType& other) {
  // Copies into a temporary and moves it in, so the nested generic is deep-copied; self-assignment
  // is skipped.
  if (this != &other) *this = FieldType(other);
  return *this;
}

bool operator==(const FieldType& a, const FieldType& b) {
  if (a.base != b.base || a.pointer != b.pointer || a.count != b.count ||
      a.count_text != b.count_text)
    return false;
  // Two missing generics are equal; exactly one missing is not.
  if (!a.generic || !b.generic) return !a.generic && !b.generic;
  return *a.generic == *b.generic;
}

std::string_view trim_type_text(std::string_view text) {
  while (size_t n = leading_space(text)) text.remove_prefix(n);
  while (size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::optional<uint64_t> parse_decimal(std::string_view text) {
  // A leading '+' is allowed, but "+" alone is empty afterwards and fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // value * 10 + digit fits only while value <= (UINT64_MAX - digit) / 10, so
    // 18446744073709551615 parses and 18446744073709551616 fails.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<TemplateParts> split_template(std::string_view text) {
  // The first '<' and the last '>' are used, so "A<B<C>>" gives outer "A" and argument "B<C>".
  const size_t open = text.find('<');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.rfind('>');
  // A '>' before the first '<', as in "a>b<", is no template.
  if (close == std::string_view::npos || close < open) return std::nullopt;
  return TemplateParts{trim_type_text(text.substr(0, open)),
                       trim_type_text(text.substr(open + 1, close - open - 1))};
}

std::optional<ArrayParts> split_array(std::string_view text) {
  // "x[]" gives an empty inner part, which parse_decimal rejects, so the count text is empty.
  if (text.empty() || text.back() != ']') return std::nullopt;
  const size_t open = text.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  // The text ends with "]", so the first "[" comes before that last character.
  return ArrayParts{trim_type_text(text.substr(0, open)),
                    trim_type_text(text.substr(open + 1, text.size() - open - 2))};
}

FieldType parse_type(std::string_view text) {
  bool too_deep = false;
  // The nesting flag is dropped here; the deepest generic is simply left null.
  return parse_level(text, 0, too_deep);
}

std::optional<FieldType> parse_type_checked(std::string_view text) {
  bool too_deep = false;
  FieldType type = parse_level(text, 0, too_deep);
  if (too_deep) return std::nullopt;
  return type;
}

}  // namespace tarvel
