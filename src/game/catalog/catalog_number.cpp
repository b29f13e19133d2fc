/*
 * Reads catalog numbers: a string must match the decimal grammar in full before std::from_chars
 * converts it, any other JSON value goes through number_as_f64, and both paths reject results that
 * are not finite.
 */
#include "game/catalog/catalog_number.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vesk::catalog {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Scans the text once to check the grammar and note where the first significant digit sits, then
// converts only the part after the sign, because std::from_chars takes no leading '+'; the sign is
// applied afterwards.
std::optional<double> parse_decimal(std::string_view text) {
  // Validate first; the conversion below only ever sees the grammar's texts.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t mantissa_begin = i;
  std::size_t int_digits = 0;
  std::size_t first_nonzero = std::string_view::npos;
  long long point_exponent =
      0;  // decimal exponent of the first significant digit, less the explicit one
  while (i < text.size() && is_digit(text[i])) {
    if (first_nonzero == std::string_view::npos && text[i] != '0') first_nonzero = i;
    ++i;
    ++int_digits;
  }
  std::size_t frac_digits = 0;
  std::size_t leading_frac_zeros = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      if (first_nonzero == std::string_view::npos) {
        if (text[i] != '0') {
          first_nonzero = i;
        } else {
          ++leading_frac_zeros;
        }
      }
      ++i;
      ++frac_digits;
    }
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  long long explicit_exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
      // The clamp at 2^40 keeps the running exponent from overflowing on very long digit runs, and
      // any clamped exponent is already far outside the double range.
      explicit_exponent = std::min<long long>(explicit_exponent * 10 + (text[i] - '0'), 1LL << 40);
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) explicit_exponent = -explicit_exponent;
  }
  if (i != text.size()) return std::nullopt;

  std::string_view body = text.substr(mantissa_begin);
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars reports overflow and underflow alike as out_of_range and leaves value unmodified,
  // so the magnitude is worked out from the digits instead. In "0.005e-400" the first significant
  // digit sits at 10^-3, giving -403, which is below zero, so the result is zero. In "12e400" it
  // sits at 10^1, giving 401, so nothing is returned.
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives nothing; underflow reads as zero.
    if (first_nonzero == std::string_view::npos) return negative ? -0.0 : 0.0;
    std::size_t significant_int =
        int_digits -
        (first_nonzero < mantissa_begin + int_digits ? first_nonzero - mantissa_begin : int_digits);
    point_exponent = significant_int > 0 ? static_cast<long long>(significant_int) - 1
                                         : -static_cast<long long>(leading_frac_zeros) - 1;
    if (point_exponent + explicit_exponent >= 0) return std::nullopt;
    value = 0.0;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  if (negative) value = -value;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> number(const support::JsonValue& value) {
  if (value.is_string()) return parse_decimal(value.as_string());
  auto n = value.number_as_f64();
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

}  // namespace vesk::catalog
