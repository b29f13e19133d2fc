/*
 * Checks how QuantizedFloat::make derives its bit count, bounds and multipliers from a requested
 * interval and flags. It also checks how decode and skip read hand-built bit streams, the debug
 * text, and how build_f32_decoder chooses a float decoder kind. Whole parameter sets are compared
 * as text through params, and floats through float_bits rather than ==. Every decode case also
 * runs skip on a fresh reader, and both must stop at the same bit.
 */
#include "tarvel/entity/quantized_float.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "common/bit_writer.hpp"
#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/entity/value_text.hpp"

namespace {

using entity_test::float_bits;
using tarvel::BitReader;
using tarvel::QuantizedFloat;
using vesk_test::BitWriter;

// Short aliases keep the case tables narrow.
constexpr uint32_t RD = QuantizedFloat::kRoundDown;
constexpr uint32_t RU = QuantizedFloat::kRoundUp;
constexpr uint32_t ZE = QuantizedFloat::kZeroExact;
constexpr uint32_t IE = QuantizedFloat::kIntegerExact;

// Joins all six parameters into one string, so a single EXPECT_EQ shows every mismatch at once.
// The brace-built expectations use the same order: bit count, flags, low, high, high_low_mul,
// decode_mul.
std::string params(const QuantizedFloat& q) {
  return std::to_string(q.bit_count) + " flags " + std::to_string(q.encode_flags) + " low " +
         float_bits(q.low_value) + " high " + float_bits(q.high_value) + " mul " +
         float_bits(q.high_low_mul) + " dmul " + float_bits(q.decode_mul);
}

TEST(QuantizedFloat, Construction) {
  struct Case {
    const char* name;
    int32_t bits;
    float low, high;
    uint32_t flags;
    QuantizedFloat expected;
  };
  // The expected values agree with steps over range. For 8 plain bits on 0..1, high_low_mul is 255
  // / 1 = 255, and on -1..1 it is 255 / 2 = 127.5. Round-down moves the top to 1 - 1/256 =
  // 0.99609375 with multiplier 256. Round-up at 4 bits moves the bottom to 1/16 = 0.0625 with
  // multiplier 16. Integer-exact at 10 bits uses multiplier 8 and a top of 1023 / 8 = 127.875.
  const Case cases[] = {
      {"plain", 8, 0, 1, 0, {8, 0, 0, 1, 255, 1.0f / 255.0f}},
      {"round-down lowers the top and is then exact",
       8,
       0,
       1,
       RD,
       {8, 0, 0, 0.99609375f, 256, 1.0f / 255.0f}},
      {"round-up raises the bottom and is then exact",
       4,
       0,
       1,
       RU,
       {4, 0, 0.0625f, 1, 16, 1.0f / 15.0f}},
      {"zero-exact survives inside the interval",
       8,
       -1,
       1,
       ZE,
       {8, ZE, -1, 1, 127.5f, 1.0f / 255.0f}},
      {"zero-exact at a low of 0 becomes round-down",
       8,
       0,
       1,
       ZE,
       {8, 0, 0, 0.99609375f, 256, 1.0f / 255.0f}},
      {"zero-exact outside the interval is cleared", 8, 2, 5, ZE, {8, 0, 2, 5, 85, 1.0f / 255.0f}},
      {"zero-exact ending at 0 becomes round-up",
       8,
       -1,
       0,
       ZE,
       {8, 0, -0.99609375f, 0, 256, 1.0f / 255.0f}},
      {"integer-exact", 10, 0, 100, IE, {10, IE, 0, 127.875f, 8, 1.0f / 1023.0f}},
      {"integer-exact grows the bit count", 2, 0, 100, IE, {7, IE, 0, 127, 1, 1.0f / 127.0f}},
      {"integer-exact clears the end flags",
       10,
       0,
       100,
       IE | RD | RU | ZE,
       {10, IE, 0, 127.875f, 8, 1.0f / 1023.0f}},
      {"small steps", 2, 0, 3, 0, {2, 0, 0, 3, 1, 1.0f / 3.0f}},
      {"first multiplier rejected",
       4,
       0,
       0.1f,
       0,
       {4, 0, 0, 0.1f, static_cast<float>(150.0 * 0.9999), 1.0f / 15.0f}},
      {"empty interval", 8, 0, 0, 0, {8, 0, 0, 0, 255, 1.0f / 255.0f}},
      // H / range rounds up to 2^30, whose product with the range exceeds H.
      {"31 bits",
       31,
       -1,
       1,
       0,
       {31, 0, -1, 1, static_cast<float>(1073741824.0 * 0.9999), 1.0f / 2147483648.0f}},
  };
  // SCOPED_TRACE labels any failure with the case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(params(QuantizedFloat::make(c.bits, c.low, c.high, c.flags)), params(c.expected));
  }
  // The fallback multipliers are double-precision products rounded once: a single-precision
  // product of the float constant 0.9999f would give 0x43ffe973 here.
  const QuantizedFloat fallback = QuantizedFloat::make(21, -1, 4096, RD);
  // bit_cast compares exact bit patterns, so a one-ulp difference fails.
  EXPECT_EQ(std::bit_cast<uint32_t>(fallback.high_value), 0x457ffff8u);
  EXPECT_EQ(std::bit_cast<uint32_t>(fallback.high_low_mul), 0x43ffe974u);
}

TEST(QuantizedFloat, ExtremeIntervalsStayDefined) {
  // Bounds far apart, infinite or not numbers: the results are whatever single-precision
  // arithmetic gives, but the bit count stays readable and nothing overflows.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float pairs[][2] = {{-3e9f, 3e9f}, {-inf, inf}, {nan, 1},   {0, nan},
                            {5, -5},       {0, 1e38f},  {0, 1e-45f}};
  for (const auto& [low, high] : pairs) {
    // Each interval is tried with no flags, each single flag, and the three end flags together.
    for (const uint32_t flags : {0u, RD, RU, ZE, IE, RD | RU | ZE}) {
      const QuantizedFloat q = QuantizedFloat::make(8, low, high, flags);
      EXPECT_GE(q.bit_count, 8);
      EXPECT_LE(q.bit_count, 31);
    }
  }
  // With integer-exact on a six-billion-wide interval, the bit count stops at the cap of 31.
  EXPECT_EQ(QuantizedFloat::make(8, -3e9f, 3e9f, IE).bit_count, 31);
}

TEST(QuantizedFloat, Decoding) {
  struct Case {
    const char* name;
    QuantizedFloat q;
    BitWriter input;
    float expected;
  };
  const QuantizedFloat plain = QuantizedFloat::make(8, 0, 1, 0);
  const QuantizedFloat zero_exact = QuantizedFloat::make(8, -1, 1, ZE);
  const QuantizedFloat integer = QuantizedFloat::make(10, 0, 100, IE);
  const QuantizedFloat small = QuantizedFloat::make(2, 0, 3, 0);
  const QuantizedFloat empty = QuantizedFloat::make(8, 0, 0, 0);
  // Hand-set flags: every flag bit is read in order before the value.
  const QuantizedFloat all_flags{4, RD | RU | ZE, -2, 6, 1.875f, 1.0f / 15.0f};
  // "middle" gives 128 / 255 = 0.50196081, and integer-exact steps by 1/8, so 1, 8 and 16 give
  // 0.125, 1 and 2. For all_flags, a set bit ends the read at low, high or zero. After three clear
  // bits, the 4-bit value 15 is the top step and gives 6.
  const Case cases[] = {
      {"top", plain, BitWriter().bits(255, 8), 1.0f},
      {"middle", plain, BitWriter().bits(128, 8), 0.50196081f},
      {"zero flag set", zero_exact, BitWriter().bit(1), 0.0f},
      {"zero flag clear", zero_exact, BitWriter().bit(0).bits(255, 8), 1.0f},
      {"integer 1", integer, BitWriter().bits(1, 10), 0.125f},
      {"integer 8", integer, BitWriter().bits(8, 10), 1.0f},
      {"integer 16", integer, BitWriter().bits(16, 10), 2.0f},
      {"steps 0", small, BitWriter().bits(0, 2), 0.0f},
      {"steps 1", small, BitWriter().bits(1, 2), 1.0f},
      {"steps 2", small, BitWriter().bits(2, 2), 2.0f},
      {"steps 3", small, BitWriter().bits(3, 2), 3.0f},
      {"empty interval", empty, BitWriter().bits(200, 8), 0.0f},
      {"low flag", all_flags, BitWriter().bit(1), -2.0f},
      {"high flag", all_flags, BitWriter().bit(0).bit(1), 6.0f},
      {"zero flag", all_flags, BitWriter().bit(0).bit(0).bit(1), 0.0f},
      {"value after three flags", all_flags, BitWriter().bit(0).bit(0).bit(0).bits(15, 4), 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader is bounded to the written bits, so the position check shows decode read exactly
    // what the case supplies.
    BitReader reader(c.input.bytes(), c.input.size_bits());
    auto value = c.q.decode(reader);
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(float_bits(*value), float_bits(c.expected));
    EXPECT_EQ(reader.position(), c.input.size_bits());
    BitReader skipper(c.input.bytes(), c.input.size_bits());
    ASSERT_TRUE(c.q.skip(skipper));
    EXPECT_EQ(skipper.position(), c.input.size_bits());
  }

  // An empty reader: the zero-exact form reads its flag bit first, so the error asks for 1 bit.
  BitReader missing_flag(BitWriter().bytes(), 0);
  auto flag_error = zero_exact.decode(missing_flag);
  ASSERT_FALSE(flag_error);
  EXPECT_EQ(flag_error.error().to_string(), "unexpected end of data: needed 1 bits, have 0");
  // The flag is clear, so 8 value bits are needed, but only 5 follow it.
  const BitWriter short_value = BitWriter().bit(0).bits(3, 5);
  BitReader missing_value(short_value.bytes(), short_value.size_bits());
  auto value_error = zero_exact.decode(missing_value);
  ASSERT_FALSE(value_error);
  EXPECT_EQ(value_error.error().to_string(), "unexpected end of data: needed 8 bits, have 5");
}

// The second case's multiplier prints as 149.985, the 150 * 0.9999 fallback. The third shows ZE as
// encode_flags 4.
TEST(QuantizedFloat, DebugText) {
  EXPECT_EQ(QuantizedFloat::make(8, 0, 1, 0).debug_string(),
            "QuantizedFloat { bit_count: 8, encode_flags: 0, low_value: 0.0, high_value: 1.0, "
            "high_low_mul: 255.0, decode_mul: 0.003921569 }");
  EXPECT_EQ(QuantizedFloat::make(4, 0, 0.1f, 0).debug_string(),
            "QuantizedFloat { bit_count: 4, encode_flags: 0, low_value: 0.0, high_value: 0.1, "
            "high_low_mul: 149.985, decode_mul: 0.06666667 }");
  EXPECT_EQ(QuantizedFloat::make(8, -1, 1, ZE).debug_string(),
            "QuantizedFloat { bit_count: 8, encode_flags: 4, low_value: -1.0, high_value: 1.0, "
            "high_low_mul: 127.5, decode_mul: 0.003921569 }");
}

TEST(QuantizedFloat, ChoiceOfFloatDecoder) {
  using tarvel::build_f32_decoder;
  struct Case {
    const char* name;
    std::string_view var_name;
    std::optional<int32_t> bits;
    std::optional<std::string_view> encoder;
    const char* expected;
  };
  // The variable name is matched case-sensitively and wins over bits and encoder. "coord" and
  // "normal" pick their kinds. A bit count that is missing, 0, negative, 32 or 33 falls back to
  // F32NoScale, while 1 to 31 is quantized, and the unknown encoder "other" does not stop that.
  const Case cases[] = {
      {"simulation time wins", "m_flSimulationTime", 8, "coord", "F32SimulationTime"},
      {"anim time", "m_flAnimTime", std::nullopt, std::nullopt, "F32SimulationTime"},
      {"names are case-sensitive", "m_flsimulationtime", std::nullopt, std::nullopt, "F32NoScale"},
      {"coord", "m_x", 8, "coord", "F32Coord"},
      {"normal", "m_x", 8, "normal", "F32Normal"},
      {"no bit count", "m_x", std::nullopt, std::nullopt, "F32NoScale"},
      {"0 bits", "m_x", 0, std::nullopt, "F32NoScale"},
      {"32 bits", "m_x", 32, std::nullopt, "F32NoScale"},
      {"negative bits", "m_x", -1, std::nullopt, "F32NoScale"},
      {"33 bits", "m_x", 33, std::nullopt, "F32NoScale"},
      {"31 bits", "m_x", 31, std::nullopt, "F32Quantized"},
      {"1 bit", "m_x", 1, "other", "F32Quantized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case asks for low 0, high 1 and flags 0; only name, bits and encoder vary.
    const tarvel::Decoder d = build_f32_decoder(c.var_name, c.bits, 0.0f, 1.0f, 0, c.encoder);
    EXPECT_EQ(tarvel::decoder_kind_name(d.kind()), c.expected);
  }
  // An absent high value is 0.0, not 1.0.
  const tarvel::Decoder no_high =
      build_f32_decoder("m_x", 8, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(params(no_high.quantized_float()), params(QuantizedFloat::make(8, 0, 0, 0)));
  EXPECT_EQ(no_high.quantized_float().high_value, 0.0f);
}

}  // namespace
