// QuantizedFloat: the forge's quantizer for float fields sent as an unsigned integer of
// `bit_count` bits mapped linearly onto [low, high], with optional flag bits that send
// the low end (1, round-down), the high end (2, round-up) or zero (4, zero-exact)
// exactly; flag 8 (integer-exact) stretches the interval so whole numbers fall on
// steps.
//
// `make` adjusts the description the way the writing engine does (flag validation, end
// rounding, integer stretching, the multipliers, and dropping flags the plain integer
// already represents exactly), so the flags that survive are the flag bits a reader
// expects in the stream. `write` emits the flag bits and the integer nearest the value
// and returns the exact value a reader decodes from them.
#pragma once

#include <cstdint>
#include <string>

#include "bit_writer.hpp"

namespace forge {

struct QuantizedFloat {
  static constexpr uint32_t kRoundDown = 1;
  static constexpr uint32_t kRoundUp = 2;
  static constexpr uint32_t kZeroExact = 4;
  static constexpr uint32_t kIntegerExact = 8;

  int32_t bit_count = 0;
  uint32_t encode_flags = 0;
  float low_value = 0;
  float high_value = 0;
  float high_low_mul = 0;
  float decode_mul = 0;

  // bit_count must be 1..31; an absent low or high is passed as 0.
  static QuantizedFloat make(int32_t bit_count, float low, float high, uint32_t flags);

  // The value of integer `v`, as a reader computes it.
  float value_of(uint64_t v) const;
  // The integer nearest `value` (clamped to the interval).
  uint64_t integer_for(float value) const;
  float write(float value, BitWriter& out) const;
  // What `write` would return, without writing.
  float represent(float value) const;

  std::string debug() const;
};

}  // namespace forge
