/*
 * Tests BitReader, which reads values least-significant bit first from a byte span, and
 * UncheckedBitReader, which reads the same formats without per-read errors. Results come back as
 * Result values, and a short read fails as UnexpectedEof with the bits needed and the bits left.
 * The cases cover fixed-width reads at every offset, varints, ubitvar, field-path ubitvar,
 * bitcoord, bitnormal, bitangle, C strings and byte runs. Many inputs are built with the test
 * BitWriter. The later tests compare a fast path, taken when a value's longest form is in view,
 * against the step-by-step path near the end. They also check that the unchecked reader stops at
 * the same point as the checked one.
 */
#include "tarvel/io/bit_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "common/bit_writer.hpp"
#include "tarvel/io/unchecked_bit_reader.hpp"

namespace tarvel {
namespace {

using vesk_test::BitWriter;
using Bytes = std::vector<uint8_t>;

// The ASSERTs inside this helper return only from the helper, so a caller's later checks still run
// after a failure.
template <class T>
void expect_eof(const Result<T>& result, uint64_t needed, uint64_t available) {
  ASSERT_FALSE(result.has_value());
  const Error& e = result.error();
  const auto* eof = e.get<Error::UnexpectedEof>();
  ASSERT_NE(eof, nullptr) << e.to_string();
  EXPECT_EQ(eof->needed, needed);
  EXPECT_EQ(eof->available, available);
}

uint32_t float_bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

TEST(BitReader, ReadBitsIsLsbFirst) {
  const Bytes b = {0xB5, 0x01};
  BitReader r(b);
  // 0xB5 is 10110101. Its low three bits give 101 = 5. The next seven are bits 3..7 (0,1,1,0,1 =
  // 22) plus bits 0..1 of 0x01 (adding 32), which gives 54.
  EXPECT_EQ(*r.read_bits(3), 5u);
  EXPECT_EQ(*r.read_bits(7), 54u);
  EXPECT_EQ(r.position(), 10u);
  EXPECT_EQ(r.remaining(), 6u);
}

TEST(BitReader, ReadBitsMatchesABitByBitModelAtEveryOffsetAndWidth) {
  Bytes data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  // Reference decoder: takes each bit at pos+i from byte (pos+i)/8, shift (pos+i)%8, and places it
  // at bit i of the result.
  auto model = [&](uint64_t pos, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
      v |= uint64_t{(data[(pos + i) / 8] >> ((pos + i) % 8)) & 1u} << i;
    return v;
  };
  // Widths that cycle through every value 0..64 so reads cross window refills and the tail.
  for (uint32_t start = 0; start < 9; ++start) {
    BitReader r(data);
    ASSERT_TRUE(r.skip_bits(start).has_value());
    uint64_t pos = start;
    for (uint32_t n = start;; n = (n + 7) % 65) {
      // Stop once the next width would run past the 320 bits in the buffer. Success is not
      // required for reads that cannot fit.
      if (pos + n > data.size() * 8) break;
      auto v = r.read_bits(n);
      ASSERT_TRUE(v.has_value()) << pos << " " << n;
      ASSERT_EQ(*v, model(pos, n)) << "pos " << pos << " width " << n;
      pos += n;
      ASSERT_EQ(r.position(), pos);
    }
  }
}

TEST(BitReader, ReadBitsAtTheEnd) {
  const Bytes b = {0xFF};
  BitReader r(b);
  ASSERT_TRUE(r.read_bits(8).has_value());
  EXPECT_EQ(*r.read_bits(0), 0u);
  expect_eof(r.read_bits(1), 1, 0);
  BitReader wide(b);
  // A width above 64 is reported as an end-of-data failure with the requested width and all 8 bits
  // as available.
  expect_eof(wide.read_bits(65), 65, 8);
  expect_eof(wide.read_bits(9), 9, 8);
  // The failed reads left the position at 0, so the skip below still sees all 8 bits.
  EXPECT_EQ(wide.position(), 0u);
  expect_eof(wide.skip_bits(9), 9, 8);
  BitReader empty;
  expect_eof(empty.read_bool(), 1, 0);
}

TEST(BitReader, SixtyFourBitReadAtUnalignedPositionSpansNineBytes) {
  const Bytes b = {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x81};
  BitReader r(b);
  ASSERT_TRUE(r.skip_bits(7).has_value());
  // Bit 7 of byte 0, then bytes 1..7, then bits 0..6 of byte 8.
  EXPECT_EQ(*r.read_bits(64), 1 | (0x07060504030201ull << 1) | (uint64_t{1} << 57));
  EXPECT_EQ(r.remaining(), 1u);
}

TEST(BitReader, Varints) {
  struct Case {
    Bytes bytes;
    uint64_t value;
    uint64_t consumed_bytes;
  };
  // 0xAC,0x02 decodes as 0x2C = 44 plus 2 shifted by 7 = 256, giving 300 in two bytes.
  const std::vector<Case> v32 = {
      {{0x00}, 0, 1},
      {{0xAC, 0x02}, 300, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFFu, 5},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu, 5},  // a fifth byte always ends it
      {{0x80, 0x80, 0x80, 0x80, 0x1F}, 0xF0000000u, 5},        // only its low four bits count
  };
  for (const auto& c : v32) {
    BitReader r(c.bytes);
    EXPECT_EQ(*r.read_uvarint32(), c.value);
    EXPECT_EQ(r.position(), c.consumed_bytes * 8);
  }
  const std::vector<Case> v64 = {
      {{0xAC, 0x02}, 300, 2},
      {Bytes(10, 0xFF), ~uint64_t{0}, 10},
      {Bytes(11, 0xFF), ~uint64_t{0}, 10},
  };
  for (const auto& c : v64) {
    BitReader r(c.bytes);
    EXPECT_EQ(*r.read_uvarint64(), c.value);
    EXPECT_EQ(r.position(), c.consumed_bytes * 8);
  }
  // Unaligned: 3 bits of padding, then 300.
  BitWriter w;
  // Three bits of padding (value 5) push the varint off a byte boundary.
  w.bits(5, 3).uvarint(300);
  BitReader r(w.bytes());
  ASSERT_TRUE(r.skip_bits(3).has_value());
  EXPECT_EQ(*r.read_uvarint32(), 300u);

  const Bytes cut = {0x80, 0x80};
  BitReader r32(cut);
  // Both 0x80 bytes have their continuation bit set, so a third byte is needed with 0 bits left.
  expect_eof(r32.read_uvarint32(), 8, 0);
  BitReader r64(cut);
  expect_eof(r64.read_uvarint64(), 8, 0);
  const Bytes partial_bytes{0xFF, 0xFF};
  BitReader partial(partial_bytes);
  ASSERT_TRUE(partial.skip_bits(3).has_value());
  // After skipping 3 bits, the eight bits at 3..10 are all ones and continue the varint, so the
  // next byte needs 8 bits with 5 left.
  expect_eof(partial.read_uvarint32(), 8, 5);
}

TEST(BitReader, UBitVar) {
  // 0x94 gives the six bits 010100: low nibble 4 and selector 1. Selector 1 reads 4 more bits,
  // here 0110 = 6, so the value is 4 + 6*16 = 100 after 10 bits.
  const Bytes b = {0x94, 0x01};
  BitReader r(b);
  EXPECT_EQ(*r.read_ubitvar(), 100u);
  EXPECT_EQ(r.position(), 10u);

  struct Case {
    uint32_t value;
    uint32_t selector;
    uint32_t extra_bits;
  };
  // Selectors 0 to 3 add 0, 4, 8 or 28 bits above the low nibble. Each row uses the largest value
  // its selector can hold.
  const std::vector<Case> cases = {{15, 0, 0}, {0xFF, 1, 4}, {0xFFF, 2, 8}, {0xFFFFFFFFu, 3, 28}};
  for (const auto& c : cases) {
    BitWriter w;
    w.bits((c.value & 15) | (c.selector << 4), 6).bits(c.value >> 4, c.extra_bits);
    BitReader rr(w.bytes());
    EXPECT_EQ(*rr.read_ubitvar(), c.value);
    EXPECT_EQ(rr.position(), 6u + c.extra_bits);
    if (c.extra_bits != 0) {
      BitWriter cut;
      cut.bits((c.value & 15) | (c.selector << 4), 6);
      BitReader short_reader(cut.bytes());
      // The cut stream holds only the 6-bit header plus 2 zero padding bits of its byte, so the
      // extra bits fail with 2 available.
      expect_eof(short_reader.read_ubitvar(), c.extra_bits, 2);
    }
  }
  const Bytes tiny_bytes{};
  BitReader tiny(tiny_bytes);
  expect_eof(tiny.read_ubitvar(), 6, 0);
}

TEST(BitReader, FieldPathUBitVar) {
  // 0x16 read from bit 0 is 0,1 and then 1,0,1,0. The prefix "01" selects a 4-bit value, which
  // reads as 1 + 4 = 5, ending at bit 6.
  const Bytes b = {0x16};
  BitReader r(b);
  EXPECT_EQ(*r.read_ubitvarfp(), 5u);
  EXPECT_EQ(r.position(), 6u);

  struct Case {
    const char* prefix;
    uint32_t width;
    uint32_t value;
  };
  // Each prefix selects a width: "1" 2 bits, "01" 4, "001" 10, "0001" 17 and "0000" 31.
  const std::vector<Case> cases = {{"1", 2, 3},
                                   {"01", 4, 15},
                                   {"001", 10, 1023},
                                   {"0001", 17, 131071},
                                   {"0000", 31, 0x7FFFFFFFu}};
  for (const auto& c : cases) {
    BitWriter w;
    w.code(c.prefix).bits(c.value, c.width);
    BitReader rr(w.bytes());
    EXPECT_EQ(*rr.read_ubitvarfp(), c.value) << c.prefix;
    EXPECT_EQ(rr.position(), std::string(c.prefix).size() + c.width);
    BitWriter cut;
    cut.code(c.prefix);
    BitReader short_reader(cut.bytes());
    const uint64_t left = 8 - std::string(c.prefix).size();
    const auto e = short_reader.read_ubitvarfp();
    // Of the byte's 8 bits the prefix uses some, and the rest are zero padding. For example, "01"
    // leaves 6 bits, enough for its 4-bit value to read as 0. "001" leaves 5 bits for a 10-bit
    // value, so it must fail.
    if (left >= c.width) continue;  // padding bits of the byte hold the value
    expect_eof(e, c.width, left);
  }
  BitWriter zeros;
  zeros.code("000");
  BitReader three(zeros.bytes());
  // Skipping 5 of the 8 bits leaves three zero padding bits. These read as the prefix "000", so
  // the fourth prefix bit is missing: 1 needed, 0 left.
  ASSERT_TRUE(three.skip_bits(5).has_value());
  expect_eof(three.read_ubitvarfp(), 1, 0);
}

TEST(BitReader, BitCoord) {
  // From bit 0: integer flag 1, fraction flag 1, sign 0, then 14 bits of 9. The stored integer is
  // one less than its value, so this gives 10. The 5-bit fraction 16 is 16/32 = 0.5, making 10.5
  // after 22 bits.
  const Bytes r_bytes{0x4B, 0x00, 0x20};
  BitReader r(r_bytes);
  EXPECT_EQ(*r.read_bitcoord(), 10.5f);
  EXPECT_EQ(r.position(), 22u);

  // Both flags clear: the value is +0.0 and only the two flag bits are consumed.
  const Bytes zero_bytes{0x00};
  BitReader zero(zero_bytes);
  const float z = *zero.read_bitcoord();
  EXPECT_EQ(float_bits(z), float_bits(0.0f));
  EXPECT_EQ(zero.position(), 2u);

  BitWriter neg_zero;
  neg_zero.code("01 1 00000");
  BitReader nz(neg_zero.bytes());
  EXPECT_EQ(float_bits(*nz.read_bitcoord()), float_bits(-0.0f));

  BitWriter max;
  // The largest 14-bit integer, 16383, plus one and negated, gives -16384.
  max.code("10 1").bits(16383, 14);
  BitReader m(max.bytes());
  EXPECT_EQ(*m.read_bitcoord(), -16384.0f);

  struct Cut {
    const char* bits;
    uint64_t needed;
  };
  // Each cut stops before the next field: the first flag, the second flag, the sign, then the
  // 14-bit integer. The two-argument constructor limits the reader to the written bits, so no
  // padding is readable.
  for (const auto& c : std::vector<Cut>{{"", 1}, {"1", 1}, {"11", 1}, {"111", 14}}) {
    BitWriter w;
    w.code(c.bits);
    BitReader a(w.bytes(), w.size_bits());
    expect_eof(a.read_bitcoord(), c.needed, 0);
    BitReader b(w.bytes(), w.size_bits());
    expect_eof(b.skip_bitcoord(), c.needed, 0);
  }
  // Fraction missing after a complete integer part.
  BitWriter frac;
  // The fraction flag is set but only 2 of its 5 bits follow.
  frac.code("11 0").bits(3, 14).code("01");
  BitReader f(frac.bytes(), frac.size_bits());
  expect_eof(f.read_bitcoord(), 5, 2);

  // skip_bitcoord consumes exactly what read_bitcoord does.
  for (const char* bits :
       {"00", "01 0 10101", "10 1 01010101010101", "11 0 01010101010101 11111"}) {
    BitWriter w;
    // Ten trailing one bits keep both readers away from the end, so neither can stop early on a
    // short buffer.
    w.code(bits).code("1111111111");
    BitReader a(w.bytes());
    BitReader b(w.bytes());
    ASSERT_TRUE(a.read_bitcoord().has_value());
    ASSERT_TRUE(b.skip_bitcoord().has_value());
    EXPECT_EQ(a.position(), b.position()) << bits;
  }
}

TEST(BitReader, BitNormal) {
  struct Case {
    bool sign;
    uint32_t value;
    float expected;
  };
  // An 11-bit magnitude is scaled by 1/2047: 2047 is 1.0 and 1024 is 1024/2047 = 0.50024426. A set
  // sign with 0 gives -0.0, which is checked by bit pattern.
  for (const auto& c : std::vector<Case>{{false, 2047, 1.0f},
                                         {false, 1024, 0.50024426f},
                                         {true, 0, -0.0f},
                                         {true, 2047, -1.0f}}) {
    BitWriter w;
    w.bit(c.sign).bits(c.value, 11);
    BitReader r(w.bytes());
    EXPECT_EQ(float_bits(*r.read_bitnormal()), float_bits(c.expected)) << c.value;
    EXPECT_EQ(r.position(), 12u);
  }
  const Bytes empty_bytes{};
  BitReader empty(empty_bytes);
  expect_eof(empty.read_bitnormal(), 1, 0);
  const Bytes cut_bytes{0x01};
  BitReader cut(cut_bytes);
  // Byte 0x01 gives the sign bit and leaves 7 bits for the 11-bit magnitude.
  expect_eof(cut.read_bitnormal(), 11, 7);
}

TEST(BitReader, BitAngle) {
  BitWriter w;
  w.bits(524288, 20).bits(0xFFFFFFFFFFFFFFFFull, 64);
  BitReader r(w.bytes());
  // 524288 is 2^19, which is half of 2^20, so the angle is 180 degrees.
  EXPECT_EQ(*r.read_bitangle(20), 180.0f);
  // 64 bits divide by 2^(64 mod 64) = 1.
  EXPECT_EQ(*r.read_bitangle(64), static_cast<float>(0xFFFFFFFFFFFFFFFFull) * 360.0f);
  // 20 + 64 = 84 of the 88 written bits are used, so a 5-bit angle finds 4.
  expect_eof(r.read_bitangle(5), 5, 4);
}

TEST(BitReader, StringInto) {
  const Bytes abc = {'a', 'b', 'c', 0, 'z'};
  char buf[2];
  BitReader r(abc);
  // Only 2 characters fit in buf, but reading goes on through 'c' and the zero terminator, so the
  // position is 4 bytes = 32 bits. The result is the count written.
  EXPECT_EQ(*r.read_string_into(buf), 2u);
  EXPECT_EQ(std::string(buf, 2), "ab");
  EXPECT_EQ(r.position(), 32u);

  BitWriter w;
  w.bits(1, 1);
  for (char c : std::string("hey")) w.byte(static_cast<uint8_t>(c));
  w.byte(0);
  char big[8];
  BitReader u(w.bytes());
  ASSERT_TRUE(u.skip_bits(1).has_value());
  // The string starts one bit off a byte boundary; characters are still whole 8-bit reads.
  EXPECT_EQ(std::string(big, *u.read_string_into(big)), "hey");

  const Bytes unterminated_bytes{'a', 'b'};
  BitReader unterminated(unterminated_bytes);
  // Both bytes are consumed looking for a terminator, and then the next 8 bits are missing.
  expect_eof(unterminated.read_string_into(big), 8, 0);
}

TEST(BitReader, Bytes) {
  const Bytes src = {0x12, 0x34, 0x56, 0x78, 0x9A};
  BitWriter w;
  w.bits(0b101, 3);
  for (uint8_t b : src) w.byte(b);
  BitReader r(w.bytes());
  ASSERT_TRUE(r.skip_bits(3).has_value());
  Bytes out(4);
  // Four bytes are read from bit offset 3, leaving the fifth byte for an ordinary 8-bit read.
  ASSERT_TRUE(r.read_bytes(out).has_value());
  EXPECT_EQ(out, Bytes(src.begin(), src.begin() + 4));
  EXPECT_EQ(*r.read_bits(8), 0x9Au);

  BitReader aligned(src);
  ASSERT_TRUE(aligned.skip_bits(8).has_value());
  Bytes two(2);
  ASSERT_TRUE(aligned.read_bytes(two).has_value());
  EXPECT_EQ(two, (Bytes{0x34, 0x56}));
  EXPECT_EQ(*aligned.read_bits(4), 0x8u);

  BitReader short_reader(src);
  ASSERT_TRUE(short_reader.skip_bits(1).has_value());
  Bytes five(5);
  // After a 1-bit skip, 39 of the 40 bits remain, so five bytes cannot be read.
  expect_eof(short_reader.read_bytes(five), 40, 39);
  // An empty output span succeeds even at a position with no room for a whole byte.
  EXPECT_TRUE(short_reader.read_bytes({}).has_value());
}

// Byte runs at every bit offset and of every length around the 8-byte steps, in views that end
// with the run, against the bytes taken one at a time (under ASan, a look past the view fails).
TEST(BitReader, BytesAtEveryOffsetMatchByteReads) {
  std::mt19937_64 rng(5);
  for (uint32_t offset = 0; offset < 8; ++offset) {
    for (size_t count = 0; count <= 34; ++count) {
      // The view is just large enough to end with the run: offset plus 8*count bits, rounded up to
      // whole bytes.
      const size_t size = (offset + 8 * count + 7) / 8;
      // A separate heap block of exactly this size lets the address sanitizer catch any read past
      // the view.
      auto view = std::make_unique<uint8_t[]>(size);
      for (size_t i = 0; i < size; ++i) view[i] = static_cast<uint8_t>(rng());
      const std::span<const uint8_t> bytes(view.get(), size);
      BitReader expected(bytes);
      ASSERT_TRUE(expected.skip_bits(offset).has_value());
      Bytes want(count);
      for (auto& b : want) b = static_cast<uint8_t>(*expected.read_bits(8));
      BitReader r(bytes);
      ASSERT_TRUE(r.skip_bits(offset).has_value());
      Bytes got(count);
      ASSERT_TRUE(r.read_bytes(got).has_value());
      EXPECT_EQ(got, want) << "offset " << offset << ", " << count << " bytes";
      EXPECT_EQ(r.position(), offset + 8 * count);
    }
  }
}

// Reads with their longest form in view decode from one look at the window; near the end they
// go step by step. A reader cut right after a value takes the second way: both give the same
// value and length, and a reader cut one bit shorter fails. The unchecked reader gives the same
// value and length on both, and reports failure exactly where the checked reader fails.
TEST(BitReader, ReadsAgreeAwayFromAndAtTheEnd) {
  std::mt19937_64 rng(11);
  Bytes data(64);
  const auto same = [](const auto& a, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, float>) {
      return float_bits(a) == float_bits(b);
    } else {
      return a == b;
    }
  };
  const auto compare = [&](const char* what, auto read) {
    for (int round = 0; round < 3000; ++round) {
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      // Bias towards short forms: clear high bits of a random number of leading bytes.
      for (uint64_t i = 0, n = rng() % 8; i < n; ++i) data[i] &= static_cast<uint8_t>(rng());
      const uint64_t start = rng() % 64;
      BitReader open(data);
      ASSERT_TRUE(open.skip_bits(start).has_value());
      const auto value = read(open);
      ASSERT_TRUE(value.has_value()) << what;
      const uint64_t used = open.position() - start;
      // This reader ends exactly where the value ended, so it must take the near-the-end path and
      // still give the same value.
      BitReader cut(data, start + used);
      ASSERT_TRUE(cut.skip_bits(start).has_value());
      const auto again = read(cut);
      ASSERT_TRUE(again.has_value()) << what << " round " << round;
      if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, float>) {
        EXPECT_EQ(float_bits(*again), float_bits(*value)) << what << " round " << round;
      } else {
        EXPECT_EQ(*again, *value) << what << " round " << round;
      }
      EXPECT_EQ(cut.remaining(), 0u) << what << " round " << round;
      // One bit fewer than the value needs must fail.
      BitReader short_reader(data, start + used - 1);
      ASSERT_TRUE(short_reader.skip_bits(start).has_value());
      EXPECT_FALSE(read(short_reader).has_value()) << what << " round " << round;
      // The ubitvarfp lambda accepts only BitReader&, so the unchecked comparison is skipped for
      // it.
      if constexpr (std::is_invocable_v<decltype(read), UncheckedBitReader&>) {
        // Ends tried: the whole 512-bit buffer, exactly the value's end, and one bit short.
        for (const uint64_t end : {uint64_t{512}, start + used, start + used - 1}) {
          UncheckedBitReader fast(data, end);
          fast.seek(start);
          const auto fast_value = read(fast);
          // Even when it fails, the unchecked reader advances by the same length as the checked
          // read.
          EXPECT_EQ(fast.position(), start + used) << what << " round " << round;
          // The flag is set exactly when the view ends before the value does.
          EXPECT_EQ(fast.failed(), end < start + used) << what << " round " << round;
          if (end >= start + used) {
            EXPECT_TRUE(same(*fast_value, *value)) << what << " round " << round;
          }
        }
      }
    }
  };
  compare("uvarint32", [](auto& r) { return r.read_uvarint32(); });
  compare("uvarint64", [](auto& r) { return r.read_uvarint64(); });
  compare("ubitvar", [](auto& r) { return r.read_ubitvar(); });
  compare("ubitvarfp", [](BitReader& r) { return r.read_ubitvarfp(); });
  compare("bitcoord", [](auto& r) { return r.read_bitcoord(); });
  compare("bitnormal", [](auto& r) { return r.read_bitnormal(); });
}

// Past the end the unchecked reader reads zero bits, never the bytes beyond its view, and stays
// failed; reads that end exactly at the end do not fail it.
TEST(UncheckedBitReader, ZerosPastTheEndAndAStickyFlag) {
  // The view holds only the first 2 bytes (16 bits); the third byte must never be read.
  const Bytes data = {0xFF, 0xFF, 0xFF};
  UncheckedBitReader reader(std::span<const uint8_t>(data).first(2));
  EXPECT_EQ(*reader.read_bits(12), 0xFFFu);
  EXPECT_FALSE(reader.failed());
  // A read ending exactly at the end of the view leaves the flag clear.
  EXPECT_EQ(*reader.read_bits(4), 0xFu);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.remaining(), 0u);
  // This read runs past the end: zero bits are returned and the flag is set.
  EXPECT_EQ(*reader.read_bits(64), 0u);
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(*reader.read_uvarint64(), 0u);
  // 16 + 64 bits, then one all-zero byte, which ends a varint, gives 88. The position goes past
  // the view.
  EXPECT_EQ(reader.position(), 88u);
  // Seeking back into the view does not clear the flag.
  reader.seek(8);
  EXPECT_TRUE(reader.failed()) << "the flag outlives the position";

  UncheckedBitReader marked(data);
  // fail() sets the flag directly, without a read.
  marked.fail();
  EXPECT_TRUE(marked.failed());
  UncheckedBitReader wide(data);
  EXPECT_EQ(*wide.read_bits(65), 0u);
  EXPECT_TRUE(wide.failed()) << "a read wider than 64 bits";
}

}  // namespace
}  // namespace tarvel
