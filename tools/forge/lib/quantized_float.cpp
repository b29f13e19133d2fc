/*
 * Models a float quantizer as a reader sees it. `make` normalizes the flags and bounds and derives
 * the multipliers. `integer_for` and `value_of` map between floats and integers using the reader's
 * arithmetic. `write` puts the flag bits and the integer into a BitWriter and returns the value
 * they decode to, and `represent` runs `write` into a scratch writer to get that value alone.
 * `debug` formats the description, using a helper that prints floats in a fixed text layout.
 */
#include "quantized_float.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace forge {
namespace {

// Truncation toward zero into a signed 32-bit integer, saturating, NaN to 0. 2147483520 is
// the largest float below 2^31 and still converts exactly: only values above it saturate.
int32_t trunc_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v > 2147483520.0f) return std::numeric_limits<int32_t>::max();
  // -2^31 is exactly representable as a float, so it and every value below it saturate to the
  // minimum.
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A multiplier is accepted unless range times multiplier, computed in double, exceeds the top
// integer h; a NaN product is accepted.
bool accepted(float m, float range, double h) {
  double product = static_cast<double>(m) * static_cast<double>(range);
  if (std::isnan(product)) return true;
  if (product > h) return false;
  double clamped = product < 0 ? 0 : product > 4294967295.0 ? 4294967295.0 : product;
  return static_cast<double>(static_cast<uint32_t>(clamped)) <= h;
}

// Shortest round-trip digits; plain decimal with ".0" for whole numbers, scientific
// below 1e-5 and from 1e16 on (the layout of a reader's debug form).
std::string float_text(float v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf");
  if (v == 0.0f) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  // The scientific form looks like "1.5e+00", and stoi reads the signed exponent from it.
  int exponent = std::stoi(sci.substr(e + 1));
  bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  std::string out = negative ? "-" : "";
  float magnitude = std::fabs(v);
  if (magnitude < 1e-5f || magnitude >= 1e16f) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    // The exponent is printed with no plus sign or padding, so 1e-6f prints as "1e-6".
    return out + "e" + std::to_string(exponent);
  }
  // For 100.0f the digits are "1" and the exponent is 2, so two zeros pad the integer part and the
  // result is "100.0"; 12.5f splits into "12" and "5", giving "12.5".
  if (exponent >= 0) {
    size_t int_len = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_len)
      return out + digits + std::string(int_len - digits.size(), '0') + ".0";
    return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
  }
  // Negative exponents pad after the point: 0.00125f has exponent -3 and prints as "0.00125".
  return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
}

}  // namespace

QuantizedFloat QuantizedFloat::make(int32_t bit_count, float low, float high, uint32_t flags) {
  int32_t b = bit_count;
  uint32_t f = flags;
  // This block normalizes the flags. For example, flags 4 (zero-exact) with low 0 and high 10 turn
  // into 1 (round-down), because zero is then the low end.
  if (f != 0) {
    if (low == 0.0f) {
      if ((f & kRoundDown) || ((f & kRoundUp) && high == 0.0f)) f &= ~kZeroExact;
      if (f & kZeroExact) {
        f &= ~kZeroExact;
        f |= kRoundDown;
      }
    } else if ((f & kRoundUp) && high == 0.0f) {
      f &= ~kZeroExact;
    }
    // Zero-exact survives only for an interval that holds zero strictly inside; when high is 0 it
    // becomes round-up instead.
    if (!(low < 0.0f && high > 0.0f)) {
      if ((f & kZeroExact) && high == 0.0f) f |= kRoundUp;
      f &= ~kZeroExact;
    }
    // Integer-exact overrides the end flags and the zero flag.
    if (f & kIntegerExact) f &= ~(kRoundDown | kRoundUp | kZeroExact);
  }

  float steps = std::ldexp(1.0f, b);
  if (f & kRoundDown) {
    // Round-down moves high down by one step width: with 8 bits, low 0 and high 10, high becomes
    // 10 - 10/256 = 9.9609375. Round-up moves low up by the same amount.
    high = high - (high - low) / steps;
  } else if (f & kRoundUp) {
    low = low + (high - low) / steps;
  }

  if (f & kIntegerExact) {
    // d counts the whole numbers spanned (at least 1), and k is its bit length; high then becomes
    // low + 2^k minus one step. For example, with 8 bits, low 0 and high 100: d is 100, k is 7,
    // high is 128 - 0.5 = 127.5, and with 255 as the top integer each step is 0.5, so whole
    // numbers fall on steps.
    int64_t d = int64_t{trunc_i32(high)} - int64_t{trunc_i32(low)};
    if (d < 2) d = 1;
    int k = 0;
    while ((d >> k) != 0) ++k;
    float r = std::ldexp(1.0f, k);
    // If the span needs more than b bits, bit_count grows to k.
    if (k > b) {
      b = k;
      steps = std::ldexp(1.0f, b);
    }
    high = (low + r) - r / steps;
  }

  float range = high - low;
  double h = std::ldexp(1.0, b) - 1.0;
  // mul maps the range onto 0..2^b-1; when the range's magnitude is 0.001 or less, mul is h
  // itself.
  float base = static_cast<float>(h / static_cast<double>(range));
  float mul = std::fabs(range) > 0.001f ? base : static_cast<float>(h);
  // If rounding leaves range times mul above h, the multiplier shrinks by the first factor that is
  // accepted, or by 0.7 when none is.
  if (!accepted(mul, range, h)) {
    bool found = false;
    for (double factor : {0.9999, 0.99, 0.9, 0.8}) {
      float candidate = static_cast<float>(static_cast<double>(base) * factor);
      if (accepted(candidate, range, h)) {
        mul = candidate;
        found = true;
        break;
      }
    }
    if (!found) mul = static_cast<float>(static_cast<double>(base) * 0.7);
  }

  QuantizedFloat q;
  q.bit_count = b;
  q.low_value = low;
  q.high_value = high;
  q.high_low_mul = mul;
  // decode_mul is 1/(2^b - 1), so integer 0 decodes to low and the top integer decodes to high.
  q.decode_mul = 1.0f / (steps - 1.0f);

  // This lambda quantizes the way the mul-based path does (clamp, scale, truncate, decode) and is
  // used only to test the flags below.
  auto quantize = [&](float v) {
    float clamped = v < low ? low : v > high ? high : v;
    int32_t i = trunc_i32((clamped - low) * mul);
    return low + range * (static_cast<float>(i) * q.decode_mul);
  };
  // A flag whose value the plain integer already reproduces exactly is dropped, so no flag bit is
  // written for it.
  if ((f & kRoundDown) && quantize(low) == low) f &= ~kRoundDown;
  if ((f & kRoundUp) && quantize(high) == high) f &= ~kRoundUp;
  if ((f & kZeroExact) && quantize(0.0f) == 0.0f) f &= ~kZeroExact;
  q.encode_flags = f;
  return q;
}

float QuantizedFloat::value_of(uint64_t v) const {
  // For example, with low 0, high 127.5 and 8 bits, v = 3 gives 127.5 × (3 × 1/255), which is
  // about 1.5.
  return low_value + (high_value - low_value) * (static_cast<float>(v) * decode_mul);
}

uint64_t QuantizedFloat::integer_for(float value) const {
  // The shift needs bit_count below 64; the top integer is 2^b - 1.
  uint64_t top = (uint64_t{1} << bit_count) - 1;
  double range = static_cast<double>(high_value) - static_cast<double>(low_value);
  // NaN values and empty or inverted ranges give 0.
  if (std::isnan(value) || !(range > 0)) return 0;
  double t = (static_cast<double>(value) - low_value) / range * static_cast<double>(top);
  // This also catches a NaN t. Values below low clamp to 0, and values at or above high clamp to
  // the top integer.
  if (!(t > 0)) return 0;
  if (t >= static_cast<double>(top)) return top;
  uint64_t i = static_cast<uint64_t>(std::nearbyint(t));
  // The float arithmetic of a reader can favour a neighbour; take the closest.
  uint64_t best = i;
  double best_err = std::fabs(static_cast<double>(value_of(i)) - value);
  // The neighbours i-1 and i+1 are checked, kept in range at the ends. A neighbour replaces the
  // best only when strictly closer, so ties keep the rounded candidate.
  for (uint64_t c : {i == 0 ? i : i - 1, i == top ? i : i + 1}) {
    double err = std::fabs(static_cast<double>(value_of(c)) - value);
    if (err < best_err) {
      best = c;
      best_err = err;
    }
  }
  return best;
}

float QuantizedFloat::write(float value, BitWriter& out) const {
  // Flag bits come in the fixed order round-down, round-up, zero-exact, and each is written only
  // when its flag is set. A 1 bit ends the encoding with that exact value, and no integer follows
  // it.
  if (encode_flags & kRoundDown) {
    bool low_end = !(value > low_value);  // NaN takes the low end too
    out.write_bit(low_end);
    if (low_end) return low_value;
  }
  if (encode_flags & kRoundUp) {
    bool high_end = value >= high_value;
    out.write_bit(high_end);
    if (high_end) return high_value;
  }
  if (encode_flags & kZeroExact) {
    bool zero = value == 0.0f;
    out.write_bit(zero);
    if (zero) return 0.0f;
  }
  uint64_t v = integer_for(value);
  out.write_bits(v, static_cast<unsigned>(bit_count));
  return value_of(v);
}

float QuantizedFloat::represent(float value) const {
  // The scratch writer is reused by each call on the same thread and cleared first, so it does not
  // grow across calls.
  thread_local BitWriter scratch;
  scratch.clear();
  return write(value, scratch);
}

std::string QuantizedFloat::debug() const {
  // Floats go through float_text, so 10 appears as "10.0".
  return "QuantizedFloat { bit_count: " + std::to_string(bit_count) +
         ", encode_flags: " + std::to_string(encode_flags) +
         ", low_value: " + float_text(low_value) + ", high_value: " + float_text(high_value) +
         ", high_low_mul: " + float_text(high_low_mul) + ", decode_mul: " + float_text(decode_mul) +
         " }";
}

}  // namespace forge
