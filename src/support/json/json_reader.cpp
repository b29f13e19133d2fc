/*
 * Turns JSON text into a JsonValue tree with a single-pass recursive-descent Parser that moves a
 * byte cursor (pos_) through the input. parse_value looks at the first byte of a value and hands
 * off to the literal, string, number, array or object reader. Arrays and objects call parse_value
 * again one level deeper and stop at kMaxJsonDepth. Every failure goes through set_error, which
 * records one JsonError and returns false, so each reader can return at once and the false climbs
 * the recursion. Containers cut short are still stored, marked incomplete: read_json_document
 * hands out that partial tree, while parse_json keeps only the error.
 */
#include "support/json/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace vesk::support {

JsonError json_error_at(std::string_view text, std::size_t offset, std::string message) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError{std::move(message), line, offset - line_start};
}

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives 0-15 for a hex digit in either case, or -1 for any other byte, which parse_hex4 reports as
// an invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // has_root is set when the value was read or a container was cut short. A failing scalar, or a
  // failure before any value, leaves the default null root with has_root false. Trailing text
  // after a complete value is reported while the complete root is kept.
  JsonDocument run() {
    JsonDocument doc;
    bool ok = parse_value(doc.root, 0);
    doc.has_root = ok || !doc.root.is_complete();
    if (!ok) {
      doc.error = std::move(error_);
      return doc;
    }
    skip_blanks();
    // pos_ + 1 makes the column point at the first offending byte: for "1 x" the cursor stops at
    // offset 2 and the error reads column 3.
    if (pos_ < text_.size()) doc.error = json_error_at(text_, pos_ + 1, "trailing characters");
    return doc;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  JsonError error_;

  // Returns false so callers can write `return set_error(...)`. Only one error is held, and a
  // later call overwrites it. The offset is pos_ when input ran out and pos_ + 1 when a byte is
  // wrong, so the column names that byte.
  bool set_error(std::size_t offset, std::string message) {
    error_ = json_error_at(text_, offset, std::move(message));
    return false;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // No bounds check: every caller tests at_end() first.
  char peek() const { return text_[pos_]; }
  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  }

  // Depth counts the containers enclosing the value being parsed. Recursion
  // is bounded by kMaxJsonDepth.
  bool parse_value(JsonValue& out, std::size_t depth) {
    skip_blanks();
    if (at_end()) return set_error(pos_, "EOF while parsing a value");
    // The value's first byte after blanks, which becomes the start of its range.
    std::size_t begin = pos_;
    char c = peek();
    bool ok;
    // The first byte alone picks the reader. On failure `out` is not written, so a failed scalar
    // stays a complete default null, which the enclosing container then drops.
    switch (c) {
      case 'n':
        ok = parse_literal("null");
        if (ok) out = JsonValue::null();
        break;
      case 't':
        ok = parse_literal("true");
        if (ok) out = JsonValue::boolean(true);
        break;
      case 'f':
        ok = parse_literal("false");
        if (ok) out = JsonValue::boolean(false);
        break;
      case '"': {
        std::string s;
        ok = parse_string(s);
        if (ok) out = JsonValue::string(std::move(s));
        break;
      }
      case '[':
        ok = parse_array(out, depth);
        break;
      case '{':
        ok = parse_object(out, depth);
        break;
      default:
        if (c == '-' || is_digit(c)) {
          ok = parse_number(out);
        } else {
          return set_error(pos_ + 1, "expected value");
        }
    }
    // Containers set their own range, also when cut short.
    if (ok && c != '[' && c != '{') out.set_range(begin, pos_);
    return ok;
  }

  // Matches the word byte by byte without looking at the byte after it, so "nullx" fails later as
  // trailing or separator text, not here.
  bool parse_literal(std::string_view word) {
    for (char w : word) {
      if (at_end()) return set_error(pos_, "EOF while parsing a value");
      if (peek() != w) return set_error(pos_ + 1, "expected ident");
      ++pos_;
    }
    return true;
  }

  // First scans the number grammar, recording where the integer digits end (int_end) and where the
  // fraction ends (frac_end), then converts. Plain integers become unsigned_int or signed_int.
  // Numbers with '.' or an exponent, -0, and integers outside the 64-bit ranges become floating.
  bool parse_number(JsonValue& out) {
    std::size_t begin = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    if (at_end()) return set_error(pos_, "EOF while parsing a value");
    if (!is_digit(peek())) return set_error(pos_ + 1, "invalid number");
    std::size_t int_begin = pos_;
    // A leading zero must stand alone: "0" and "0.5" pass, "01" fails with the column on the '1'.
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && is_digit(peek())) return set_error(pos_ + 1, "invalid number");
    } else {
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    std::size_t int_end = pos_;
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (at_end()) return set_error(pos_, "EOF while parsing a value");
      if (!is_digit(peek())) return set_error(pos_ + 1, "invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    std::size_t frac_end = pos_;
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return set_error(pos_, "EOF while parsing a value");
      if (!is_digit(peek())) return set_error(pos_ + 1, "invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    std::string_view token = text_.substr(begin, pos_ - begin);

    if (!is_float) {
      // Only the digits without the sign are converted, so one u64 parse serves both signs.
      std::string_view digits = text_.substr(int_begin, int_end - int_begin);
      std::uint64_t magnitude = 0;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (ec == std::errc() && ptr == digits.data() + digits.size()) {
        if (!negative) {
          out = JsonValue::unsigned_int(magnitude);
          return true;
        }
        // -0 has no integer form of its own; it stays a float so its sign survives.
        if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
          // 2^63 is handled apart because negating it as int64 would overflow:
          // -9223372036854775808 becomes the int64 minimum, while -9223372036854775809 falls
          // through to floating.
          out = JsonValue::signed_int(magnitude == (std::uint64_t{1} << 63)
                                          ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude));
          return true;
        }
      }
      // Integers beyond the 64-bit ranges are read as floats.
    }

    double value = 0;
    // Parses the whole token including its sign, so the double keeps the sign.
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // result_out_of_range covers both overflow and underflow, and magnitude_exponent tells them
    // apart. Example: "1e400" gives 400 and is an error, while "1e-400" gives -400 and reads as
    // 0.0 ("-1e-400" as -0.0).
    if (ec == std::errc::result_out_of_range) {
      if (magnitude_exponent(int_begin, int_end, frac_end) >= 0) {
        return set_error(pos_, "number out of range");
      }
      value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != token.data() + token.size() || std::isinf(value)) {
      // Also rejects a conversion that stopped before the token's end or produced an infinity.
      return set_error(pos_, "number out of range");
    }
    out = JsonValue::floating(value);
    return true;
  }

  // Sign of the decimal exponent of the first significant digit of the number
  // just scanned (only its sign matters: overflow against underflow).
  long long magnitude_exponent(std::size_t int_begin, std::size_t int_end, std::size_t frac_end) {
    // Reads the exponent digits after frac_end. The value is capped at 2^40 at each step, so a
    // long digit run cannot overflow long long and the sign stays right.
    long long explicit_exp = 0;
    bool exp_negative = false;
    std::size_t p = frac_end;
    if (p < pos_) {
      ++p;  // 'e'
      if (text_[p] == '+' || text_[p] == '-') exp_negative = text_[p++] == '-';
      for (; p < pos_; ++p) {
        explicit_exp = std::min<long long>(explicit_exp * 10 + (text_[p] - '0'), 1LL << 40);
      }
      if (exp_negative) explicit_exp = -explicit_exp;
    }
    std::size_t first = int_begin;
    while (first < int_end && text_[first] == '0') ++first;
    // With a nonzero integer digit, the result is the explicit exponent plus the digit count from
    // that digit, less one: "12.5e3" gives 3 + 2 - 1 = 4, i.e. 1.25e4.
    if (first < int_end) return explicit_exp + static_cast<long long>(int_end - first) - 1;
    long long lead = 0;
    // Otherwise it counts the zeros right after the point: "0.001e-400" has two, giving -400 - 2 -
    // 1 = -403. Starting at int_end + 1 skips the '.'. Without a fraction, frac_end equals int_end
    // and nothing is counted.
    for (std::size_t q = int_end + 1; q < frac_end && text_[q] == '0'; ++q) ++lead;
    return explicit_exp - lead - 1;
  }

  // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. Running out inside
  // them counts as EOF in a string.
  bool parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return set_error(pos_, "EOF while parsing a string");
      int h = hex_value(peek());
      if (h < 0) return set_error(pos_ + 1, "invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return true;
  }

  // Validates one UTF-8 sequence starting at pos_ and copies it.
  bool copy_utf8(std::string& out) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
    unsigned char b0 = byte(pos_);
    std::size_t len;
    std::uint32_t min_cp;
    std::uint32_t cp;
    // The lead byte sets the length, the smallest code point that length may encode, and the
    // payload bits it carries. Bare continuation bytes, 0xC0, 0xC1 and 0xF5 upward fail here.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, min_cp = 0x80, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, min_cp = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, min_cp = 0x10000, cp = b0 & 0x07;
    } else {
      return set_error(pos_ + 1, "invalid unicode code point");
    }
    // A sequence cut off by the end of the text is reported at the end of the text.
    if (text_.size() - pos_ < len) return set_error(text_.size(), "invalid unicode code point");
    for (std::size_t i = 1; i < len; ++i) {
      unsigned char b = byte(pos_ + i);
      if ((b & 0xC0) != 0x80) return set_error(pos_ + i + 1, "invalid unicode code point");
      cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values above U+10FFFF (F4 90 80
    // 80 gives 0x110000) and UTF-16 surrogates. E2 82 AC decodes to 0x20AC and passes.
    if (cp < min_cp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return set_error(pos_ + len, "invalid unicode code point");
    }
    // The source bytes are copied as they stand; cp serves only the checks.
    out.append(text_.substr(pos_, len));
    pos_ += len;
    return true;
  }

  bool parse_string(std::string& out) {
    // Called with pos_ on the opening quote.
    ++pos_;  // opening quote
    for (;;) {
      std::size_t run = pos_;
      // Plain ASCII runs are appended in one piece. The run stops at a quote, a backslash, a
      // control byte or a byte from 0x80 up, and each of these is handled below.
      while (pos_ < text_.size()) {
        unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out.append(text_.substr(run, pos_ - run));
      if (at_end()) return set_error(pos_, "EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      // An unescaped byte below 0x20 is not allowed inside a JSON string.
      if (c < 0x20) {
        return set_error(pos_ + 1,
                         "control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c >= 0x80) {
        if (!copy_utf8(out)) return false;
        continue;
      }
      ++pos_;  // backslash
      if (at_end()) return set_error(pos_, "EOF while parsing a string");
      char e = peek();
      ++pos_;
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp;
          if (!parse_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return set_error(pos_, "lone trailing surrogate in hex escape");
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return set_error(pos_, "lone leading surrogate in hex escape");
            }
            pos_ += 2;
            std::uint32_t low;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
              return set_error(pos_, "lone leading surrogate in hex escape");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          // pos_ has already passed the escape letter, so the column names it.
          return set_error(pos_, "invalid escape");
      }
    }
  }

  bool enter(std::size_t depth) {
    // Depth is checked before the bracket is consumed. The root container has depth 0, so depths 0
    // to kMaxJsonDepth - 1 are allowed. On failure `out` is not written, so the parent drops the
    // rejected container as it drops a failed scalar.
    if (depth >= kMaxJsonDepth) return set_error(pos_ + 1, "recursion limit exceeded");
    ++pos_;
    return true;
  }

  // A container cut short by an error is still handed out, marked incomplete,
  // with what was read of it: the values before the error and, when the
  // error lies inside a nested container, that container's own part.
  bool parse_array(JsonValue& out, std::size_t depth) {
    // begin is the bracket itself, so the array's range includes both brackets.
    std::size_t begin = pos_;
    if (!enter(depth)) return false;
    std::vector<JsonValue> items;
    // Stores what was read, with the range ending where reading stopped. It returns false so the
    // failure climbs through every enclosing container, and each of them keeps its own part.
    auto cut_short = [&] {
      out = JsonValue::array(std::move(items));
      out.mark_incomplete();
      out.set_range(begin, pos_);
      return false;
    };
    skip_blanks();
    if (!at_end() && peek() == ']') {
      ++pos_;
      out = JsonValue::array(std::move(items));
      out.set_range(begin, pos_);
      return true;
    }
    for (;;) {
      // Parses straight into a new slot, so a nested container cut short keeps its partial
      // contents in place.
      items.emplace_back();
      if (!parse_value(items.back(), depth + 1)) {
        // A scalar cut short is dropped; a container keeps what it read.
        if (items.back().is_complete()) items.pop_back();
        return cut_short();
      }
      skip_blanks();
      if (at_end()) {
        set_error(pos_, "EOF while parsing a list");
        return cut_short();
      }
      // The separator is consumed before it is checked, so errors about it use pos_ to name it.
      char c = peek();
      ++pos_;
      if (c == ']') break;
      if (c != ',') {
        set_error(pos_, "expected `,` or `]`");
        return cut_short();
      }
      skip_blanks();
      // After a comma a value must follow; "[1,]" fails here.
      if (!at_end() && peek() == ']') {
        set_error(pos_ + 1, "trailing comma");
        return cut_short();
      }
    }
    out = JsonValue::array(std::move(items));
    out.set_range(begin, pos_);
    return true;
  }

  bool parse_object(JsonValue& out, std::size_t depth) {
    std::size_t begin = pos_;
    if (!enter(depth)) return false;
    std::vector<JsonMember> members;
    auto cut_short = [&] {
      out = JsonValue::object(std::move(members));
      out.mark_incomplete();
      out.set_range(begin, pos_);
      return false;
    };
    skip_blanks();
    if (!at_end() && peek() == '}') {
      ++pos_;
      out = JsonValue::object(std::move(members));
      out.set_range(begin, pos_);
      return true;
    }
    for (;;) {
      skip_blanks();
      if (at_end()) {
        set_error(pos_, "EOF while parsing an object");
        return cut_short();
      }
      // Object keys must be strings.
      if (peek() != '"') {
        set_error(pos_ + 1, "key must be a string");
        return cut_short();
      }
      JsonMember member;
      // If the key fails, the members already read are kept; parse_string has already set the
      // error.
      if (!parse_string(member.key)) return cut_short();
      member.key_end = pos_;
      skip_blanks();
      if (at_end()) {
        set_error(pos_, "EOF while parsing an object");
        return cut_short();
      }
      if (peek() != ':') {
        set_error(pos_ + 1, "expected `:`");
        return cut_short();
      }
      ++pos_;
      // parse_value skips blanks after the colon. A failed value keeps its member only when it is
      // an incomplete container.
      if (!parse_value(member.value, depth + 1)) {
        if (!member.value.is_complete()) members.push_back(std::move(member));
        return cut_short();
      }
      // Completed members are stored before the separator check, so "{"a":1 x" still hands out
      // member "a".
      members.push_back(std::move(member));
      skip_blanks();
      if (at_end()) {
        set_error(pos_, "EOF while parsing an object");
        return cut_short();
      }
      char c = peek();
      ++pos_;
      if (c == '}') break;
      if (c != ',') {
        set_error(pos_, "expected `,` or `}`");
        return cut_short();
      }
      skip_blanks();
      if (!at_end() && peek() == '}') {
        set_error(pos_ + 1, "trailing comma");
        return cut_short();
      }
    }
    // Numbers the members in file order, then sorts them by key.
    out = JsonValue::object(std::move(members));
    out.set_range(begin, pos_);
    return true;
  }
};

}  // namespace

JsonDocument read_json_document(std::string_view text) {
  return Parser(text).run();
}

// Any error, trailing characters included, discards the tree, even when the root itself is
// complete.
std::expected<JsonValue, JsonError> parse_json(std::string_view text) {
  JsonDocument doc = Parser(text).run();
  if (doc.error) return std::unexpected(std::move(*doc.error));
  return std::move(doc.root);
}

}  // namespace vesk::support
