/*
 * Writes a float or double as text in one of four styles. NaN, infinities, the sign and zero are
 * handled first. Other values get their shortest digits from std::to_chars in scientific form,
 * parsed into a digit string and a decimal exponent. display and event always write plain digits
 * with no forced ".0". debug switches to exponent form for magnitudes below 1e-4 or from 1e16 up.
 * json uses exponent form outside decimal exponents -5..15, writes a '+' on positive exponents,
 * and writes NaN and infinities as null.
 */
#include "support/json/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace vesk::support {
namespace {

// The shortest digits of a finite, non-zero magnitude: value = 0.d1d2...dn is
// not the convention here; instead value = d1.d2...dn x 10^exponent.
struct Digits {
  char buf[64];
  int count = 0;
  int exponent = 0;
};

template <typename F>
Digits shortest_digits(F magnitude) {
  char text[64];
  // With no precision, to_chars writes the shortest digits that read back to the same value, e.g.
  // 1234.5 gives "1.2345e+03".
  auto res = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  Digits d;
  const char* p = text;
  // Keeps the digits and skips the '.', so "1.2345e+03" gives "12345".
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.buf[d.count++] = *p;
  }
  // Trailing zeros of the mantissa carry no information ("1e+16" style input
  // never has them, but be safe).
  while (d.count > 1 && d.buf[d.count - 1] == '0') --d.count;
  if (p < res.ptr) {
    ++p;  // 'e'
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int e = 0;
    // "+03" parses to 3 and "-07" to -7.
    for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
    d.exponent = negative ? -e : e;
  }
  return d;
}

// Digits "12345" with exponent 3 give "1234.5"; "15" with exponent 5 gives "150000", plus ".0"
// when keep_fraction is set; "25" with exponent -3 gives "0.0025".
void append_plain(std::string& out, const Digits& d, bool keep_fraction) {
  if (d.exponent >= 0) {
    int int_len = d.exponent + 1;
    for (int i = 0; i < int_len; ++i) out.push_back(i < d.count ? d.buf[i] : '0');
    if (d.count > int_len) {
      out.push_back('.');
      out.append(d.buf + int_len, static_cast<std::size_t>(d.count - int_len));
    } else if (keep_fraction) {
      out.append(".0");
    }
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out.append(d.buf, static_cast<std::size_t>(d.count));
  }
}

// Digits "15" with exponent -7 give "1.5e-7"; "1" with exponent 20 gives "1e20", or "1e+20" with
// plus_sign.
void append_exponent(std::string& out, const Digits& d, bool plus_sign) {
  out.push_back(d.buf[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.buf + 1, static_cast<std::size_t>(d.count - 1));
  }
  out.push_back('e');
  if (d.exponent < 0) {
    out.push_back('-');
  } else if (plus_sign) {
    out.push_back('+');
  }
  out.append(std::to_string(std::abs(d.exponent)));
}

template <typename F>
void append_impl(std::string& out, F value, FloatStyle style) {
  if (std::isnan(value)) {
    out.append(style == FloatStyle::json ? "null" : "NaN");
    return;
  }
  if (std::isinf(value)) {
    if (style == FloatStyle::json) {
      out.append("null");
    } else {
      out.append(value < 0 ? "-inf" : "inf");
    }
    return;
  }
  // signbit is also set for -0.0, so negative zero prints as "-0.0" or "-0".
  if (std::signbit(value)) out.push_back('-');
  F magnitude = std::fabs(value);
  bool keep_fraction = style == FloatStyle::debug || style == FloatStyle::json;
  if (magnitude == 0) {
    out.append(keep_fraction ? "0.0" : "0");
    return;
  }
  Digits d = shortest_digits(magnitude);
  switch (style) {
    case FloatStyle::display:
    case FloatStyle::event:
      append_plain(out, d, false);
      return;
    case FloatStyle::debug:
      // The thresholds are converted to F, so a float is compared against float values. For
      // example, 1e-5 prints as "1e-5" here but as "0.00001" in json, since its exponent is -5.
      if (magnitude < F(1e-4) || magnitude >= F(1e16)) {
        append_exponent(out, d, false);
      } else {
        append_plain(out, d, true);
      }
      return;
    case FloatStyle::json:
      if (d.exponent >= -5 && d.exponent <= 15) {
        append_plain(out, d, true);
      } else {
        append_exponent(out, d, true);
      }
      return;
  }
}

}  // namespace

// The float overload uses float's own shortest digits, so 0.1f prints as "0.1".
void append_float_text(std::string& out, double value, FloatStyle style) {
  append_impl(out, value, style);
}

void append_float_text(std::string& out, float value, FloatStyle style) {
  append_impl(out, value, style);
}

std::string float_text(double value, FloatStyle style) {
  std::string out;
  append_impl(out, value, style);
  return out;
}

std::string float_text(float value, FloatStyle style) {
  std::string out;
  append_impl(out, value, style);
  return out;
}

}  // namespace vesk::support
