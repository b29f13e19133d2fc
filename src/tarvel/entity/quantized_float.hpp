// QuantizedFloat: the parameters of a quantized float field, and the choice of a field's float
// decoder.
//
// A quantized float is an unsigned integer of `bit_count` bits mapped linearly onto
// [low_value, high_value], optionally preceded by flag bits that send the low end, the high end
// or zero exactly. QuantizedFloat::make adjusts the sent parameters once, as the engine that
// wrote the demo adjusted them (end rounding, integer-exact stretching, multiplier search, and
// dropping flags whose value already quantizes exactly), so that decoding needs a few bit reads
// and two multiplications. All arithmetic is single precision in a fixed order of operations so
// that results match bit for bit; float-to-integer conversions saturate and map NaN to 0.
//
// build_f32_decoder picks a field's float decoder from its var name, bit count, interval, flags
// and encoder; it never fails: bit counts that cannot be quantized fall back to F32NoScale.
//
// A QuantizedFloat is a plain immutable value held inline in its decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarvel/error.hpp"
#include "tarvel/io/bit_reader.hpp"

namespace tarvel {

class Decoder;

struct QuantizedFloat {
  static constexpr uint32_t kRoundDown = 1;     // the low end is sent as one set bit
  static constexpr uint32_t kRoundUp = 2;       // the high end likewise
  static constexpr uint32_t kZeroExact = 4;     // 0.0 likewise
  static constexpr uint32_t kIntegerExact = 8;  // whole numbers fall on steps

  int32_t bit_count = 0;  // 1 to 31 once made
  uint32_t encode_flags = 0;
  float low_value = 0.0f;
  float high_value = 0.0f;
  float high_low_mul = 0.0f;
  float decode_mul = 0.0f;

  // bit_count should be 1..31 (build_f32_decoder guarantees it; other values are clamped). The
  // bit count never grows past 31, even for integer-exact intervals 2^30 or more wide.
  static QuantizedFloat make(int32_t bit_count, float low, float high, uint32_t encode_flags);

  // On BitReader or UncheckedBitReader (which reads zeros past the end).
  template <class Reader>
  [[gnu::always_inline]] typename Reader::template Value<float> decode(Reader& reader) const {
    // With the flags and the value surely there, one look at the reader's window; the answer
    // is the same as the step-by-step read's.
    const uint32_t bits = static_cast<uint32_t>(bit_count);
    if (bit_count >= 0 && bits <= 32 && (Reader::kUnchecked || reader.remaining() >= bits + 3))
        [[likely]] {
      uint64_t w = reader.peek_bits(bits + 3);
      uint32_t used = 0;
      if ((encode_flags & kRoundDown) != 0) {
        ++used;
        if ((w & 1) != 0) {
          reader.consume(used);
          return low_value;
        }
        w >>= 1;
      }
      if ((encode_flags & kRoundUp) != 0) {
        ++used;
        if ((w & 1) != 0) {
          reader.consume(used);
          return high_value;
        }
        w >>= 1;
      }
      if ((encode_flags & kZeroExact) != 0) {
        ++used;
        if ((w & 1) != 0) {
          reader.consume(used);
          return 0.0f;
        }
        w >>= 1;
      }
      reader.consume(used + bits);
      const uint64_t value = w & ((uint64_t{1} << bits) - 1);
      return low_value + (high_value - low_value) * (static_cast<float>(value) * decode_mul);
    }
    if constexpr (Reader::kUnchecked) {
      // A bit count no made decoder has: the checked reading says what it makes of it.
      reader.fail();
      return 0.0f;
    } else {
      return decode_checked(reader);
    }
  }
  // The same, read step by step, checking each step.
  Result<float> decode_checked(BitReader& reader) const;
  Result<void> skip(BitReader& reader) const;

  // "QuantizedFloat { bit_count: 8, encode_flags: 0, low_value: 0.0, ... }"
  std::string debug_string() const;

  friend bool operator==(const QuantizedFloat&, const QuantizedFloat&) = default;
};

Decoder build_f32_decoder(std::string_view var_name, std::optional<int32_t> bit_count,
                          std::optional<float> low_value, std::optional<float> high_value,
                          std::optional<int32_t> encode_flags,
                          std::optional<std::string_view> encoder);

}  // namespace tarvel
