/*
 * Checks forge::QuantizedFloat against worked numbers. make settles the range, flags and
 * multiplier for a bit count. value_of and integer_for map integers to floats and back. write puts
 * any flag bit ahead of the integer and returns the value a reader decodes.
 */
#include "quantized_float.hpp"

#include <gtest/gtest.h>

#include "bit_reading.hpp"

namespace {

using forge::QuantizedFloat;
using forge_test::Bits;

TEST(QuantizedFloat, ParametersAsTheWritingEngineAdjustsThem) {
  struct Case {
    int32_t bits;
    float low, high;
    uint32_t flags;
    int32_t bit_count;
    uint32_t flags_left;
    float low_value, high_value, high_low_mul;
  };
  // Zero-exact survives only over a range that straddles zero; over 0..1 it is dropped and high
  // shrinks as for round-down, and over 2..5 it is dropped with nothing else changed.
  const Case cases[] = {
      {8, 0, 1, 0, 8, 0, 0, 1, 255},
      {8, 0, 1, QuantizedFloat::kRoundDown, 8, 0, 0, 0.99609375f, 256},
      {4, 0, 1, QuantizedFloat::kRoundUp, 4, 0, 0.0625f, 1, 15 / 0.9375f},
      {8, -1, 1, QuantizedFloat::kZeroExact, 8, QuantizedFloat::kZeroExact, -1, 1, 127.5f},
      {8, 0, 1, QuantizedFloat::kZeroExact, 8, 0, 0, 0.99609375f, 256},
      {8, 2, 5, QuantizedFloat::kZeroExact, 8, 0, 2, 5, 85},
      {10, 0, 100, QuantizedFloat::kIntegerExact, 10, QuantizedFloat::kIntegerExact, 0, 127.875f,
       8},
      {2, 0, 3, 0, 2, 0, 0, 3, 1},
      {4, 0, 0.1f, 0, 4, 0, 0, 0.1f, 149.985f},
      {8, 0, 0, 0, 8, 0, 0, 0, 255},
      // (high - low) x mul is 2147483520, the largest float below 2^31, which truncates to
      // itself rather than saturating: quantize(high) falls short of high, round-up stays.
      {31, 0.1f, 3.5f, QuantizedFloat::kRoundUp, 31, QuantizedFloat::kRoundUp, 0.1f, 3.5f,
       631612800.0f},
  };
  for (const Case& c : cases) {
    QuantizedFloat q = QuantizedFloat::make(c.bits, c.low, c.high, c.flags);
    SCOPED_TRACE(q.debug());
    EXPECT_EQ(q.bit_count, c.bit_count);
    EXPECT_EQ(q.encode_flags, c.flags_left);
    EXPECT_EQ(q.low_value, c.low_value);
    EXPECT_EQ(q.high_value, c.high_value);
    EXPECT_EQ(q.high_low_mul, c.high_low_mul);
  }
  EXPECT_EQ(QuantizedFloat::make(8, 0, 1, 0).debug(),
            "QuantizedFloat { bit_count: 8, encode_flags: 0, low_value: 0.0, high_value: 1.0, "
            "high_low_mul: 255.0, decode_mul: 0.003921569 }");
}

TEST(QuantizedFloat, DecodedValues) {
  QuantizedFloat unit = QuantizedFloat::make(8, 0, 1, 0);
  EXPECT_EQ(unit.value_of(255), 1.0f);
  // One integer step is the range over 2^bits - 1, so 128 of 255 steps is 0.50196081; in the
  // integer-exact case a step is 0.125, so 8 is exactly 1.
  EXPECT_EQ(unit.value_of(128), 0.50196081f);
  QuantizedFloat ints = QuantizedFloat::make(10, 0, 100, QuantizedFloat::kIntegerExact);
  EXPECT_EQ(ints.value_of(1), 0.125f);
  EXPECT_EQ(ints.value_of(8), 1.0f);
  EXPECT_EQ(ints.value_of(16), 2.0f);
  QuantizedFloat small = QuantizedFloat::make(2, 0, 3, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(small.value_of(i), static_cast<float>(i));
  // Every integer is the nearest one for its own value.
  for (uint64_t i = 0; i < 256; ++i) EXPECT_EQ(unit.integer_for(unit.value_of(i)), i);
}

TEST(QuantizedFloat, WritesFlagBitsThenTheInteger) {
  // Zero-exact stays in effect over -1..1, so an exact zero costs one set flag bit and nothing
  // more, found in the low bit of the first byte.
  QuantizedFloat q = QuantizedFloat::make(8, -1, 1, QuantizedFloat::kZeroExact);
  forge::BitWriter zero;
  EXPECT_EQ(q.write(0.0f, zero), 0.0f);
  EXPECT_EQ(zero.bit_size(), 1u);
  EXPECT_EQ(zero.bytes()[0], 1);

  forge::BitWriter half;
  float got = q.write(0.5f, half);
  EXPECT_EQ(half.bit_size(), 9u);
  Bits r(half.bytes());
  EXPECT_FALSE(r.bit());
  uint64_t i = r.read(8);
  EXPECT_EQ(q.value_of(i), got);
  EXPECT_NEAR(got, 0.5f, 1.0f / 255);

  // Out-of-range values clamp to the ends.
  QuantizedFloat unit = QuantizedFloat::make(8, 0, 1, 0);
  EXPECT_EQ(unit.represent(7.0f), 1.0f);
  EXPECT_EQ(unit.represent(-7.0f), 0.0f);

  // The surviving round-up flag: a set bit is the high end.
  QuantizedFloat up = QuantizedFloat::make(3, -1, 0.3f, QuantizedFloat::kRoundUp);
  // Round-up over -1..0.3 with 3 bits survives make, unlike over 0..1 with 4 bits, so writing high
  // costs a single bit while an inside value costs the flag bit plus 3.
  ASSERT_TRUE(up.encode_flags & QuantizedFloat::kRoundUp) << up.debug();
  forge::BitWriter top;
  EXPECT_EQ(up.write(0.3f, top), 0.3f);
  EXPECT_EQ(top.bit_size(), 1u);
  forge::BitWriter inside;
  up.write(0.0f, inside);
  EXPECT_EQ(inside.bit_size(), 4u);
}

}  // namespace
