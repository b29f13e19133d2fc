/*
 * Tests forge::BitWriter by writing values and then either comparing the exact bytes or reading
 * them back with the separate forge_test::Bits reader. The tests cover raw bit packing, the three
 * variable-length integer forms, and coordinates, normals and angles, whose writers return the
 * value a reader would decode. They also cover byte runs and appended writers at unaligned bit
 * offsets. Each case builds fresh writers, so no state carries from one check to the next.
 */
#include "bit_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "bit_reading.hpp"

namespace {

using forge::BitWriter;
using forge_test::Bits;
using forge_test::bytes_of;

std::vector<uint8_t> bytes(const BitWriter& w) {
  return {w.bytes().begin(), w.bytes().end()};
}

// The value 5 fills bits 0 to 2 and the low five bits of 54 fill bits 3 to 7, giving 0xB5; 54 >> 5
// = 1 lands in the next byte.
TEST(BitWriter, PacksLeastSignificantBitFirst) {
  BitWriter w;
  w.write_bits(5, 3);
  w.write_bits(54, 7);
  EXPECT_EQ(w.bit_size(), 10u);
  EXPECT_EQ(bytes(w), bytes_of({0xB5, 0x01}));

  // A 64-bit field at an unaligned position spans nine bytes.
  BitWriter wide;
  wide.write_bits(1, 1);
  wide.write_bits(0x8000000000000001ull, 64);
  // Bit 0 of the value sits at stream bit 1, which makes byte 0 equal to 0x03, and its bit 63 sits
  // at stream bit 64, which is bit 0 of byte 8.
  EXPECT_EQ(bytes(wide), bytes_of({0x03, 0, 0, 0, 0, 0, 0, 0, 0x01}));

  // Bits above the count are dropped.
  BitWriter masked;
  masked.write_bits(0xFF, 3);
  masked.write_bits(0, 5);
  EXPECT_EQ(bytes(masked), bytes_of({0x07}));
}

TEST(BitWriter, VariableLengthIntegers) {
  BitWriter ubv;
  ubv.write_ubitvar(100);
  EXPECT_EQ(ubv.bit_size(), 10u);
  EXPECT_EQ(bytes(ubv), bytes_of({0x94, 0x01}));

  BitWriter fp;
  // Since 5 is above 3, a clear prefix bit and then a set one are followed by four value bits: 0,1
  // then 1,0,1,0, which is 0x16.
  fp.write_ubitvarfp(5);
  EXPECT_EQ(fp.bit_size(), 6u);
  EXPECT_EQ(bytes(fp), bytes_of({0x16}));

  BitWriter v32;
  // 32 bits over 7-bit groups take five bytes, and the last byte holds the top four bits as 0x0F.
  v32.write_uvarint32(0xFFFFFFFFu);
  EXPECT_EQ(bytes(v32), bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));

  // Every width boundary reads back, with the size of the shortest form.
  struct Case {
    uint32_t value;
    uint64_t ubitvar_bits;
    uint64_t fp_bits;
  };
  // Each pair of cases is the last value of one width and the first value of the next. ubitvar
  // grows from 6 to 10, 14 and 34 bits after 15, 255 and 4095, and the fp form grows after 3, 15,
  // 1023 and 131071.
  for (Case c : {Case{0, 6, 3}, Case{3, 6, 3}, Case{4, 6, 6}, Case{15, 6, 6}, Case{16, 10, 13},
                 Case{255, 10, 13}, Case{256, 14, 13}, Case{1023, 14, 13}, Case{1024, 14, 21},
                 Case{4095, 14, 21}, Case{4096, 34, 21}, Case{131071, 34, 21}, Case{131072, 34, 35},
                 Case{0x7FFFFFFF, 34, 35}}) {
    BitWriter a, b;
    a.write_ubitvar(c.value);
    b.write_ubitvarfp(c.value);
    EXPECT_EQ(a.bit_size(), c.ubitvar_bits) << c.value;
    EXPECT_EQ(b.bit_size(), c.fp_bits) << c.value;
    Bits ra(a.bytes()), rb(b.bytes());
    EXPECT_EQ(ra.ubitvar(), c.value);
    EXPECT_EQ(rb.ubitvarfp(), c.value);
  }
  BitWriter full;
  full.write_ubitvar(0xFFFFFFFFu);
  EXPECT_EQ(Bits(full.bytes()).ubitvar(), 0xFFFFFFFFu);

  BitWriter longer;
  // Selector 3 forces 28 extra bits although 5 fits in six, and the reader still returns 5.
  longer.write_ubitvar_with_selector(5, 3);
  EXPECT_EQ(longer.bit_size(), 34u);
  EXPECT_EQ(Bits(longer.bytes()).ubitvar(), 5u);
}

TEST(BitWriter, CoordinatesRecordTheDecodedValue) {
  BitWriter w;
  // 10.5 takes two flags, a sign, 14 integer bits holding 10 - 1 = 9 and five fraction bits
  // holding 16, which is 22 bits.
  EXPECT_EQ(w.write_bitcoord(10.5f), 10.5f);
  EXPECT_EQ(w.bit_size(), 22u);
  EXPECT_EQ(bytes(w), bytes_of({0x4B, 0x00, 0x20}));

  BitWriter zero;
  EXPECT_EQ(std::bit_cast<uint32_t>(zero.write_bitcoord(0.0f)), 0u);
  EXPECT_EQ(zero.bit_size(), 2u);

  BitWriter negzero;
  float nz = negzero.write_bitcoord(-0.0f);
  EXPECT_TRUE(std::signbit(nz));
  EXPECT_EQ(negzero.bit_size(), 8u);  // both flags, sign, 5 fraction bits

  struct Case {
    float in;
    float out;
  };
  for (Case c :
       {Case{1.0f, 1.0f}, Case{-3.25f, -3.25f}, Case{0.01f, 0.0f}, Case{0.02f, 0.03125f},
        Case{16384.96875f, 16384.96875f}, Case{1e9f, 16384.96875f}, Case{-123.456f, -123.46875f}}) {
    BitWriter cw;
    float got = cw.write_bitcoord(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(got, forge::bitcoord_value(c.in));
    Bits r(cw.bytes());
    // Decodes by hand: the integer part is stored minus one in 14 bits, the fraction in 5 bits,
    // and a sign is read only when a flag is set. The read must end exactly at bit_size.
    bool has_int = r.bit(), has_frac = r.bit();
    float mag = 0;
    bool neg = false;
    if (has_int || has_frac) {
      neg = r.bit();
      if (has_int) mag = static_cast<float>(r.read(14) + 1);
      if (has_frac) mag += static_cast<float>(r.read(5)) * 0.03125f;
    }
    EXPECT_EQ(neg ? -mag : mag, got) << c.in;
    EXPECT_EQ(r.position(), cw.bit_size());
  }
}

TEST(BitWriter, NormalsAndAngles) {
  BitWriter w;
  EXPECT_EQ(w.write_bitnormal(1.0f), 1.0f);
  Bits r(w.bytes());
  EXPECT_FALSE(r.bit());
  // 1.0 maps to all eleven magnitude bits set, and 0.5 maps to 1024 of 2047, hence 0.50024426.
  EXPECT_EQ(r.read(11), 2047u);

  EXPECT_EQ(forge::bitnormal_value(0.5f), 0.50024426f);  // integer 1024
  EXPECT_TRUE(std::signbit(forge::bitnormal_value(-0.0f)));
  EXPECT_EQ(forge::bitnormal_value(-2.0f), -1.0f);

  BitWriter a;
  EXPECT_EQ(a.write_bitangle(180.0f, 20), 180.0f);
  // 180 degrees is half of 2^20 steps, and -90 wraps to 270/360 of 256, which is 192.
  EXPECT_EQ(Bits(a.bytes()).read(20), 524288u);
  EXPECT_EQ(forge::bitangle_integer(-90.0f, 8), 192u);
  EXPECT_EQ(forge::bitangle_integer(359.9f, 8), 0u);  // wraps to 0
  EXPECT_EQ(forge::bitangle_value(90.0f, 10), 90.0f);
}

TEST(BitWriter, ByteRunsAtAnyOffset) {
  BitWriter w;
  w.write_bits(0b101, 3);
  w.write_string("ab");
  std::vector<uint8_t> run = {0xF0, 0x0F};
  w.write_bytes(run);
  Bits r(w.bytes());
  EXPECT_EQ(r.read(3), 0b101u);
  EXPECT_EQ(r.read(8), 'a');
  EXPECT_EQ(r.read(8), 'b');
  // write_string follows the characters with a zero byte.
  EXPECT_EQ(r.read(8), 0u);
  EXPECT_EQ(r.read(8), 0xF0u);
  EXPECT_EQ(r.read(8), 0x0Fu);

  BitWriter tail;
  tail.write_bits(1, 1);
  BitWriter joined;
  joined.write_bits(0b11, 2);
  // append adds the other writer's bits at the current bit position without padding, so the sizes
  // simply add.
  joined.append(w);
  joined.append(tail);
  EXPECT_EQ(joined.bit_size(), 2 + w.bit_size() + 1);
  Bits j(joined.bytes());
  EXPECT_EQ(j.read(2), 0b11u);
  EXPECT_EQ(j.read(3), 0b101u);
  EXPECT_EQ(j.read(8), 'a');
}

}  // namespace
