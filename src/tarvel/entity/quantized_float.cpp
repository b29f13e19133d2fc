/*
 * Normalizes a quantized float's sent parameters once, then reads its values. make() reconciles
 * the round and zero-exact flags, moves a rounded end in by one step, widens integer-exact
 * intervals to a power of two, picks an encoding multiplier whose product with the range stays
 * within the top integer, and drops flags that the value bits already reproduce. decode_checked
 * and skip read the flag bits in the order round-down, round-up, zero-exact, stop at the first set
 * one, and otherwise go on to the value bits.
 */
#include "tarvel/entity/quantized_float.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "support/json/float_text.hpp"
#include "tarvel/entity/field_decoder.hpp"
#include "support/try.hpp"

namespace tarvel {

namespace {

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int32_t trunc_i32(float v) {
  // NaN fails every comparison, so it is caught first; from 2^31, the first float above INT32_MAX,
  // values saturate.
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

float power_of_two(int32_t bits) {
  return static_cast<float>(uint64_t{1} << bits);
}

// Double to float with IEEE rounding, spelled out for magnitudes beyond the float range (a
// conversion the language leaves undefined there): they round to infinity.
float to_float(double v) {
  constexpr double kOverflow = 3.4028235677973366e38;  // FLT_MAX plus half an ulp
  if (v >= kOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace

QuantizedFloat QuantizedFloat::make(int32_t bit_count, float low, float high,
                                    uint32_t encode_flags) {
  // build_f32_decoder only passes 1 to 31; others are clamped so that every shift is defined.
  int32_t bits = std::clamp(bit_count, 1, 31);
  uint32_t flags = encode_flags;

  // Example: low 0, high 10 and flags kZeroExact become kRoundDown here, since sending 0 exactly
  // is sending the low end.
  if (flags != 0) {
    if (low == 0.0f) {
      if ((flags & kRoundDown) != 0 || ((flags & kRoundUp) != 0 && high == 0.0f))
        flags &= ~kZeroExact;
      if ((flags & kZeroExact) != 0) {
        flags &= ~kZeroExact;
        flags |= kRoundDown;
      }
    } else if ((flags & kRoundUp) != 0 && high == 0.0f) {
      flags &= ~kZeroExact;
    }
    // Zero-exact only makes sense for an interval that strictly contains 0 (NaN ends do not).
    if (!(low < 0.0f && high > 0.0f)) {
      if ((flags & kZeroExact) != 0 && high == 0.0f) flags |= kRoundUp;
      flags &= ~kZeroExact;
    }
    if ((flags & kIntegerExact) != 0) flags &= ~(kRoundDown | kRoundUp | kZeroExact);
  }

  float steps = power_of_two(bits);
  if ((flags & kRoundDown) != 0) {
    // The flagged end moves in by one step. With 8 bits over [0, 1], round-down makes high 1 -
    // 1/256 = 0.99609375, and the exact end is left to the flag bit.
    high = high - (high - low) / steps;
  } else if ((flags & kRoundUp) != 0) {
    low = low + (high - low) / steps;
  }

  if ((flags & kIntegerExact) != 0) {
    // Example: [0, 100] with 4 bits and kIntegerExact gives delta 100, 7 digits and range_pow 128.
    // The bits grow to 7 and high becomes 128 - 128/128 = 127, so there are 128 steps of exactly
    // 1.
    int64_t delta = static_cast<int64_t>(trunc_i32(high)) - static_cast<int64_t>(trunc_i32(low));
    if (delta < 2) delta = 1;
    const int32_t digits = static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(delta)));
    const float range_pow = power_of_two(digits);  // up to 2^32, exact in a float
    // Bit counts stay within 31 so that reads and multipliers stay defined; only intervals
    // 2^30 or more wide would ask for more.
    const int32_t wanted = std::min(std::max(bits, digits), 31);
    if (wanted > bits) {
      bits = wanted;
      steps = power_of_two(bits);
    }
    high = (low + range_pow) - range_pow / steps;
  }

  const float range = high - low;
  const uint32_t top = static_cast<uint32_t>((uint64_t{1} << bits) - 1);
  const double top_d = static_cast<double>(top);
  const float base = to_float(top_d / static_cast<double>(range));

  // A multiplier is accepted when the full range times it does not exceed top, so (v - low) * mul
  // never yields an integer wider than bit_count bits; a NaN product is accepted as is.
  const auto accepted = [&](float mul) {
    const double product = static_cast<double>(mul) * static_cast<double>(range);
    if (std::isnan(product)) return true;
    if (product > top_d) return false;
    const double clamped = std::clamp(product, 0.0, 4294967295.0);
    return static_cast<uint32_t>(clamped) <= top;
  };

  // Near-empty ranges skip top/range, which would be huge, and use top itself. Example: 8 bits
  // over [0, 1] gives top 255 and base 255, and 255 * 1 is accepted at once.
  float mul = std::fabs(range) > 0.001f ? base : static_cast<float>(top);
  if (!accepted(mul)) {
    // The products are formed in double precision and rounded once to single.
    static constexpr double kFactors[] = {0.9999, 0.99, 0.9, 0.8};
    bool found = false;
    for (const double factor : kFactors) {
      const float candidate = to_float(static_cast<double>(base) * factor);
      if (accepted(candidate)) {
        mul = candidate;
        found = true;
        break;
      }
    }
    // When no listed factor brings the product within top, 0.7 of base is used without a further
    // check.
    if (!found) mul = to_float(static_cast<double>(base) * 0.7);
  }
  // Decoding maps integer i to low + range * i / (2^bits - 1), so the top integer lands on high.
  const float decode_mul = 1.0f / (steps - 1.0f);

  const auto quantize = [&](float v) {
    const float clamped = v < low ? low : (v > high ? high : v);
    const int32_t i = trunc_i32((clamped - low) * mul);
    return low + range * (static_cast<float>(i) * decode_mul);
  };
  // A flag whose value the plain value bits already reproduce is dropped, which saves its bit on
  // every read.
  if ((flags & kRoundDown) != 0 && quantize(low) == low) flags &= ~kRoundDown;
  if ((flags & kRoundUp) != 0 && quantize(high) == high) flags &= ~kRoundUp;
  if ((flags & kZeroExact) != 0 && quantize(0.0f) == 0.0f) flags &= ~kZeroExact;

  return QuantizedFloat{bits, flags, low, high, mul, decode_mul};
}

Result<float> QuantizedFloat::decode_checked(BitReader& reader) const {
  // Same order and early returns as the inline decode, but each read is checked, so a short reader
  // yields its error instead of zeros.
  if ((encode_flags & kRoundDown) != 0) {
    auto bit = reader.read_bool();
    VESK_TRY(bit);
    if (*bit) return low_value;
  }
  if ((encode_flags & kRoundUp) != 0) {
    auto bit = reader.read_bool();
    VESK_TRY(bit);
    if (*bit) return high_value;
  }
  if ((encode_flags & kZeroExact) != 0) {
    auto bit = reader.read_bool();
    VESK_TRY(bit);
    if (*bit) return 0.0f;
  }
  auto value = reader.read_bits(static_cast<uint32_t>(bit_count));
  VESK_TRY(value);
  return low_value + (high_value - low_value) * (static_cast<float>(*value) * decode_mul);
}

Result<void> QuantizedFloat::skip(BitReader& reader) const {
  for (const uint32_t flag : {kRoundDown, kRoundUp, kZeroExact}) {
    if ((encode_flags & flag) == 0) continue;
    auto bit = reader.read_bool();
    VESK_TRY(bit);
    if (*bit) return {};
  }
  const uint32_t bits = static_cast<uint32_t>(bit_count);
  // A count above 64, including a negative bit_count wrapped to unsigned, is reported as an
  // unexpected end of data instead of being skipped.
  if (bits > 64) return std::unexpected(Error::unexpected_eof(bits, reader.remaining()));
  return reader.skip_bits(bits);
}

std::string QuantizedFloat::debug_string() const {
  using vesk::support::append_float_text;
  using vesk::support::FloatStyle;
  std::string out = "QuantizedFloat { bit_count: ";
  out += std::to_string(bit_count);
  out += ", encode_flags: ";
  out += std::to_string(encode_flags);
  out += ", low_value: ";
  append_float_text(out, low_value, FloatStyle::debug);
  out += ", high_value: ";
  append_float_text(out, high_value, FloatStyle::debug);
  out += ", high_low_mul: ";
  append_float_text(out, high_low_mul, FloatStyle::debug);
  out += ", decode_mul: ";
  append_float_text(out, decode_mul, FloatStyle::debug);
  out += " }";
  return out;
}

Decoder build_f32_decoder(std::string_view var_name, std::optional<int32_t> bit_count,
                          std::optional<float> low_value, std::optional<float> high_value,
                          std::optional<int32_t> encode_flags,
                          std::optional<std::string_view> encoder) {
  // Name checks come first, so these two fields get the simulation-time decoder whatever their
  // encoder or bit count.
  if (var_name == "m_flSimulationTime" || var_name == "m_flAnimTime")
    return Decoder(DecoderKind::F32SimulationTime);
  if (encoder == "coord") return Decoder(DecoderKind::F32Coord);
  if (encoder == "normal") return Decoder(DecoderKind::F32Normal);
  // A missing count, zero, a negative count or 32 and above reads an unscaled float, so make only
  // ever sees 1 to 31.
  if (!bit_count || *bit_count <= 0 || *bit_count >= 32) return Decoder(DecoderKind::F32NoScale);
  return Decoder::quantized(QuantizedFloat::make(*bit_count, low_value.value_or(0.0f),
                                                 high_value.value_or(0.0f),
                                                 static_cast<uint32_t>(encode_flags.value_or(0))));
}

}  // namespace tarvel
