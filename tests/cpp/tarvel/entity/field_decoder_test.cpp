/*
 * Checks the field decoder against hand-built bit patterns. Each pattern is written with
 * BitWriter, then decoded on a checked BitReader, skipped on a second reader, and decoded again
 * with decode_into on an UncheckedBitReader. Other tests cover the length limit a
 * FieldDecodeContext puts on strings and binary blocks, the exact end-of-data messages, and the
 * varint lengths where decode and skip disagree. Randomized tests hold each decoder's declared
 * fixed_bits and max_bits to what its checked and unchecked skips and decodes actually consume.
 * Values are compared through their describe() text.
 */
#include "tarvel/entity/field_decoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "common/bit_writer.hpp"
#include "tarvel/entity/value_text.hpp"

namespace {

using entity_test::describe;
using tarvel::BitReader;
using tarvel::Decoder;
using tarvel::DecoderKind;
using tarvel::ErrorKind;
using tarvel::FieldDecodeContext;
using tarvel::FieldValue;
using tarvel::UncheckedBitReader;
using vesk_test::BitWriter;
using K = tarvel::DecoderKind;

// The decoded_field_string limit caps both strings and binary blocks, as the limit tests below
// show. The 1/64 passed with it is the factor F32SimulationTime applies to its varint, so 300
// decodes to 300 / 64 = 4.6875.
FieldDecodeContext context_with_string_limit(uint64_t limit) {
  tarvel::DecodeLimits limits;
  limits.decoded_field_string = limit;
  return FieldDecodeContext::with_limits(limits, 1.0f / 64.0f);
}

// One case: `input` holds exactly one encoded value for `decoder`. `expected` is compared by its
// describe() text.
struct DecodeCase {
  const char* name;
  Decoder decoder;
  BitWriter input;
  FieldValue expected;
};

// Worked coord: the flags say an integer part and a fraction part are present and the sign is
// positive. The 14-bit integer field holds 9 for an integer part of 10, so it is stored less one.
// The 5-bit fraction 16 gives 16 / 32 = 0.5, for 10.5 in all.
BitWriter coord_10_5() {
  return BitWriter().bit(1).bit(1).bit(0).bits(9, 14).bits(16, 5);
}

// Every case's input is exactly one value: decode must yield `expected` and consume all of it,
// and skip must consume the same bits.
TEST(FieldDecoder, DecodesAndSkipsHandMadePatterns) {
  // Worked values: zigzag maps 1, 2, 3 to -1, 1, -2, and UINT64_MAX to INT64_MIN. Ammo subtracts
  // one but leaves 0 at 0, so 0xFFFFFFFF, which is -1 as int32, gives -2. A 20-bit qangle
  // component of 524288 is 524288 * 360 / 2^20 = 180; QAnglePrecise subtracts 180, so it gives 0
  // and a component of 0 gives -180. 8-bit angles scale by 360 / 256, so 64 is 90 and 32 is 45.
  // Integer inner decoders in vectors and float lists still consume their bits but yield 0.0.
  const DecodeCase cases[] = {
      {"bool", Decoder(K::Bool), BitWriter().bit(1), FieldValue::boolean(true)},
      {"i64 zigzag 1", Decoder(K::I64), BitWriter().uvarint(1), FieldValue::i64(-1)},
      {"i64 zigzag 2", Decoder(K::I64), BitWriter().uvarint(2), FieldValue::i64(1)},
      {"i64 zigzag 3", Decoder(K::I64), BitWriter().uvarint(3), FieldValue::i64(-2)},
      {"i64 zigzag max", Decoder(K::I64), BitWriter().uvarint(UINT64_MAX),
       FieldValue::i64(std::numeric_limits<int64_t>::min())},
      {"u64", Decoder(K::U64), BitWriter().uvarint(300), FieldValue::u64(300)},
      {"default", Decoder(K::Default), BitWriter().uvarint(UINT64_MAX),
       FieldValue::u64(UINT64_MAX)},
      {"i64 fixed8", Decoder(K::I64Fixed8), BitWriter().bits(0xFF, 8), FieldValue::i64(-1)},
      {"u64 fixed8", Decoder(K::U64Fixed8), BitWriter().bits(0xFF, 8), FieldValue::u64(255)},
      {"u64 fixed64", Decoder(K::U64Fixed64), BitWriter().bits(0x8000000000000001ULL, 64),
       FieldValue::u64(0x8000000000000001ULL)},
      {"f32 no scale", Decoder(K::F32NoScale), BitWriter().f32(-2.5f), FieldValue::f32(-2.5f)},
      {"f32 no scale keeps NaN bits", Decoder(K::F32NoScale), BitWriter().bits(0x7FC00123, 32),
       FieldValue::f32(std::bit_cast<float>(0x7FC00123u))},
      {"simulation time", Decoder(K::F32SimulationTime), BitWriter().uvarint(300),
       FieldValue::f32(4.6875f)},
      {"coord", Decoder(K::F32Coord), coord_10_5(), FieldValue::f32(10.5f)},
      {"normal", Decoder(K::F32Normal), BitWriter().bit(0).bits(2047, 11), FieldValue::f32(1.0f)},
      {"ammo 0", Decoder(K::Ammo), BitWriter().uvarint(0), FieldValue::i32(0)},
      {"ammo 1", Decoder(K::Ammo), BitWriter().uvarint(1), FieldValue::i32(0)},
      {"ammo 5", Decoder(K::Ammo), BitWriter().uvarint(5), FieldValue::i32(4)},
      {"ammo wraps", Decoder(K::Ammo), BitWriter().uvarint(0xFFFFFFFFu), FieldValue::i32(-2)},
      {"empty string", Decoder(K::String), BitWriter().bits(0, 8), FieldValue::bytes({})},
      {"string", Decoder(K::String), BitWriter().text("hi").bits(0, 8),
       FieldValue::bytes({'h', 'i'})},
      {"vector2 of integers", Decoder::vector2(Decoder(K::U64)), BitWriter().uvarint(7).uvarint(9),
       FieldValue::vector2({0.0f, 0.0f})},
      {"vector3", Decoder::vector3(Decoder(K::F32NoScale)), BitWriter().f32(1).f32(-2).f32(3),
       FieldValue::vector3({1, -2, 3})},
      {"vector4", Decoder::vector4(Decoder(K::F32Coord)),
       BitWriter().bits(0, 2).bits(0, 2).bits(0, 2).bit(1).bit(0).bit(1).bits(0, 14),
       FieldValue::vector4({0, 0, 0, -1})},
      {"normal vector, no x or y", Decoder(K::Vector3Normal), BitWriter().bit(0).bit(0).bit(0),
       FieldValue::vector3({0, 0, 1})},
      {"normal vector, negative z", Decoder(K::Vector3Normal), BitWriter().bit(0).bit(0).bit(1),
       FieldValue::vector3({0, 0, -1})},
      {"normal vector, unit x", Decoder(K::Vector3Normal),
       BitWriter().bit(1).bit(0).bit(0).bits(2047, 11).bit(0), FieldValue::vector3({1, 0, 0})},
      {"normal vector, unit x, sign", Decoder(K::Vector3Normal),
       BitWriter().bit(1).bit(0).bit(0).bits(2047, 11).bit(1), FieldValue::vector3({1, 0, -0.0f})},
      {"normal vector, x and y", Decoder(K::Vector3Normal),
       BitWriter().bit(1).bit(1).bit(0).bits(1024, 11).bit(1).bits(1024, 11).bit(0),
       FieldValue::vector3(
           {1024.0f * (1.0f / 2047.0f), -1024.0f * (1.0f / 2047.0f),
            std::sqrt((1.0f - (1024.0f * (1.0f / 2047.0f)) * (1024.0f * (1.0f / 2047.0f))) -
                      (1024.0f * (1.0f / 2047.0f)) * (1024.0f * (1.0f / 2047.0f)))})},
      {"float list empty", Decoder::float_vec_n(0, Decoder(K::F32NoScale)), BitWriter(),
       FieldValue::float_list({})},
      {"float list", Decoder::float_vec_n(3, Decoder(K::F32NoScale)),
       BitWriter().f32(0.5f).f32(1).f32(2), FieldValue::float_list({0.5f, 1, 2})},
      {"float list of integers", Decoder::float_vec_n(2, Decoder(K::Bool)),
       BitWriter().bit(1).bit(1), FieldValue::float_list({0, 0})},
      {"binary block", Decoder(K::BinaryBlock),
       BitWriter().uvarint(3).text(std::string_view("a\0b", 3)), FieldValue::bytes({'a', 0, 'b'})},
      {"poly reads a ubitvar whatever its bit", Decoder(K::Poly),
       BitWriter().bit(0).bits(20, 6).bits(6, 4), FieldValue::boolean(false)},
      {"poly true", Decoder(K::Poly), BitWriter().bit(1).bits(3, 6), FieldValue::boolean(true)},
      {"qangle precise", Decoder(K::QAnglePrecise),
       BitWriter().bit(1).bit(0).bit(1).bits(524288, 20).bits(0, 20),
       FieldValue::qangle({0, 0, -180})},
      {"qangle precise raw", Decoder(K::QAnglePreciseRaw),
       BitWriter().bit(1).bit(0).bit(0).bits(524288, 20), FieldValue::qangle({180, 0, 0})},
      {"qangle pitch yaw", Decoder::qangle_pitch_yaw(8), BitWriter().bits(64, 8).bits(128, 8),
       FieldValue::qangle({90, 180, 0})},
      {"qangle bit count", Decoder::qangle_bit_count(8),
       BitWriter().bits(64, 8).bits(128, 8).bits(32, 8), FieldValue::qangle({90, 180, 45})},
      {"qangle bit count 0", Decoder::qangle_bit_count(0), BitWriter(),
       FieldValue::qangle({0, 0, 0})},
      {"qangle coord", Decoder(K::QAngleCoord), BitWriter().bit(0).bit(1).bit(0).then(coord_10_5()),
       FieldValue::qangle({0, 10.5f, 0})},
  };
  // Each case runs three ways on fresh readers: checked decode, checked skip, then unchecked
  // decode_into. All three must stop on the input's last bit.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FieldDecodeContext context = context_with_string_limit(1 << 20);
    // The reader is bounded by size_bits rather than the byte count. Any read into the padding of
    // the last byte therefore fails instead of passing unnoticed.
    BitReader reader(c.input.bytes(), c.input.size_bits());
    auto value = c.decoder.decode(context, reader);
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(describe(*value), describe(c.expected));
    EXPECT_EQ(reader.position(), c.input.size_bits());

    BitReader skipper(c.input.bytes(), c.input.size_bits());
    auto skipped = c.decoder.skip(skipper);
    ASSERT_TRUE(skipped) << skipped.error().to_string();
    EXPECT_EQ(skipper.position(), c.input.size_bits());

    // The unchecked reader decodes the same value and length; cut one bit short it fails (its
    // flag, or the status for a block longer than the data) and leaves the destination alone.
    UncheckedBitReader fast(c.input.bytes(), c.input.size_bits());
    FieldValue fast_value;
    EXPECT_TRUE(c.decoder.decode_into(context, fast, fast_value));
    EXPECT_FALSE(fast.failed());
    EXPECT_EQ(describe(fast_value), describe(c.expected));
    EXPECT_EQ(fast.position(), c.input.size_bits());
    // An input of zero bits (the empty float list, the zero-bit qangle) has no bit to cut off, so
    // the cut check is skipped for it.
    if (c.input.size_bits() == 0) continue;
    UncheckedBitReader cut(c.input.bytes(), c.input.size_bits() - 1);
    // Sentinel: it must still describe as u64 7 after the failed decode, which shows decode_into
    // writes the destination only on success.
    FieldValue held = FieldValue::u64(7);
    const bool decoded = static_cast<bool>(c.decoder.decode_into(context, cut, held));
    EXPECT_TRUE(cut.failed() || !decoded);
    EXPECT_EQ(describe(held), describe(FieldValue::u64(7)));
  }
}

// decode_f32 on an integer kind yields 0.0 but still consumes the whole varint. The float decoder
// that follows therefore starts exactly after the 8 bits of uvarint 5.
TEST(FieldDecoder, DecodeF32KeepsOnlyFloats) {
  FieldDecodeContext context = context_with_string_limit(16);
  const BitWriter input = BitWriter().uvarint(5).f32(2.25f);
  BitReader reader(input.bytes(), input.size_bits());
  auto first = Decoder(K::U64).decode_f32(context, reader);
  auto second = Decoder(K::F32NoScale).decode_f32(context, reader);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, 0.0f);
  EXPECT_EQ(*second, 2.25f);
  EXPECT_EQ(reader.position(), input.size_bits());
}

TEST(FieldDecoder, StringLimit) {
  FieldDecodeContext context = context_with_string_limit(3);
  // Three bytes against a limit of 3 are accepted, so only lengths above the limit are rejected.
  const BitWriter at_limit = BitWriter().text("abc").bits(0, 8);
  BitReader ok_reader(at_limit.bytes());
  auto ok = Decoder(K::String).decode(context, ok_reader);
  ASSERT_TRUE(ok);
  EXPECT_EQ(describe(*ok), "Bytes(abc)");

  const BitWriter over = BitWriter().text("abcd").bits(0, 8);
  BitReader reader(over.bytes());
  auto failed = Decoder(K::String).decode(context, reader);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "decoded field string exceeds decode limit: 4 > 3");
  EXPECT_EQ(reader.position(), 32u);  // the fourth byte was read before the check
  UncheckedBitReader fast(over.bytes());
  FieldValue held = FieldValue::u64(7);
  EXPECT_FALSE(Decoder(K::String).decode_into(context, fast, held)) << "a limit fails the status";
  EXPECT_EQ(describe(held), describe(FieldValue::u64(7)));

  // Skipping applies no limit.
  BitReader skipper(over.bytes());
  ASSERT_TRUE(Decoder(K::String).skip(skipper));
  // 40 bits is four text bytes plus the zero terminator, 8 bits each: skip reads the whole
  // over-long string.
  EXPECT_EQ(skipper.position(), 40u);

  // The reused scratch buffer does not leak bytes into the next value.
  const BitWriter shorter = BitWriter().text("z").bits(0, 8);
  BitReader again(shorter.bytes());
  auto z = Decoder(K::String).decode(context, again);
  ASSERT_TRUE(z);
  EXPECT_EQ(describe(*z), "Bytes(z)");
}

// The binary-block length is checked against the limit before any block byte is read. The failing
// decode therefore stops at bit 8, just past the one-byte varint 5. The same decoded_field_string
// limit that governs strings applies here.
TEST(FieldDecoder, BinaryBlockLimitComesBeforeTheBytes) {
  FieldDecodeContext context = context_with_string_limit(4);
  const BitWriter at_limit = BitWriter().uvarint(4).text("wxyz");
  BitReader ok_reader(at_limit.bytes());
  auto ok = Decoder(K::BinaryBlock).decode(context, ok_reader);
  ASSERT_TRUE(ok);
  EXPECT_EQ(describe(*ok), "Bytes(wxyz)");

  const BitWriter over = BitWriter().uvarint(5).text("vwxyz");
  BitReader reader(over.bytes());
  auto failed = Decoder(K::BinaryBlock).decode(context, reader);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "decoded field binary block exceeds decode limit: 5 > 4");
  EXPECT_EQ(reader.position(), 8u);

  BitReader skipper(over.bytes());
  ASSERT_TRUE(Decoder(K::BinaryBlock).skip(skipper));
  // Skip applies no limit and reads the varint plus all five bytes, 48 bits.
  EXPECT_EQ(skipper.position(), over.size_bits());

  // A block longer than the data fails as a byte read: needed 8 * n bits.
  const BitWriter short_block = BitWriter().uvarint(3).text("ab");
  BitReader short_reader(short_block.bytes());
  // Worked numbers: a length of 3 asks for 3 * 8 = 24 bits, but only "ab", 16 bits, follows the
  // varint.
  auto eof = Decoder(K::BinaryBlock).decode(context, short_reader);
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().to_string(), "unexpected end of data: needed 24 bits, have 16");
}

TEST(FieldDecoder, VarintLengthsDifferBetweenDecodeAndSkip) {
  // Six varint bytes: decoding a 32-bit varint stops after five, skipping reads all six.
  const BitWriter input =
      BitWriter().bits(0xFF, 8).bits(0xFF, 8).bits(0xFF, 8).bits(0xFF, 8).bits(0xFF, 8).bits(0x01,
                                                                                             8);
  // Both kinds decode a 32-bit varint, which stops after five bytes (40 bits) even though the
  // fifth byte still has its top bit set. Skip keeps reading while the top bit is set, up to the
  // 0x01 byte at 48 bits.
  for (const K kind : {K::F32SimulationTime, K::Ammo}) {
    SCOPED_TRACE(tarvel::decoder_kind_name(kind));
    FieldDecodeContext context = context_with_string_limit(16);
    BitReader reader(input.bytes());
    ASSERT_TRUE(Decoder(kind).decode(context, reader));
    EXPECT_EQ(reader.position(), 40u);
    BitReader skipper(input.bytes());
    ASSERT_TRUE(Decoder(kind).skip(skipper));
    EXPECT_EQ(skipper.position(), 48u);
  }
}

// decode_error and skip_error are kept separately so the two paths could report differently; in
// every case here they match.
TEST(FieldDecoder, EndOfDataErrors) {
  struct EofCase {
    const char* name;
    Decoder decoder;
    BitWriter input;
    const char* decode_error;
    const char* skip_error;
  };
  // The "have" figure is what remains when the failing read begins. For the string, 16 bits of
  // "ab" are read and 3 remain against the 8 the next byte needs. For QAnglePrecise, the three
  // flag bits and one 20-bit component leave 5 of the 25 zero bits.
  const EofCase cases[] = {
      {"bool on nothing", Decoder(K::Bool), BitWriter(), "needed 1 bits, have 0",
       "needed 1 bits, have 0"},
      {"string without its end", Decoder(K::String), BitWriter().text("ab").bits(1, 3),
       "needed 8 bits, have 3", "needed 8 bits, have 3"},
      {"vector3 missing a component", Decoder::vector3(Decoder(K::F32NoScale)),
       BitWriter().f32(1).f32(2).bits(0, 31), "needed 32 bits, have 31", "needed 32 bits, have 31"},
      {"normal vector without sign", Decoder(K::Vector3Normal), BitWriter().bit(0).bit(0),
       "needed 1 bits, have 0", "needed 1 bits, have 0"},
      {"qangle precise component", Decoder(K::QAnglePrecise),
       BitWriter().bit(1).bit(1).bit(0).bits(0, 25), "needed 20 bits, have 5",
       "needed 20 bits, have 5"},
      // A bit count above 64 fails the same way in both, with the full count.
      {"qangle pitch yaw of 65 bits", Decoder::qangle_pitch_yaw(65),
       BitWriter().bits(0, 64).bits(0, 64), "needed 65 bits, have 128", "needed 65 bits, have 128"},
      {"qangle bit count of 2^40 bits", Decoder::qangle_bit_count(uint64_t{1} << 40),
       BitWriter().bits(0, 8), "needed 1099511627776 bits, have 8",
       "needed 1099511627776 bits, have 8"},
      {"qangle negative bit count", Decoder::qangle_bit_count(UINT64_MAX), BitWriter(),
       "needed 18446744073709551615 bits, have 0", "needed 18446744073709551615 bits, have 0"},
  };
  for (const EofCase& c : cases) {
    SCOPED_TRACE(c.name);
    FieldDecodeContext context = context_with_string_limit(16);
    BitReader reader(c.input.bytes(), c.input.size_bits());
    auto value = c.decoder.decode(context, reader);
    ASSERT_FALSE(value);
    // Every case reports UnexpectedEof, including the 65-bit width that has 128 bits available.
    EXPECT_EQ(value.error().kind(), ErrorKind::UnexpectedEof);
    EXPECT_EQ(value.error().to_string(), std::string("unexpected end of data: ") + c.decode_error);
    BitReader skipper(c.input.bytes(), c.input.size_bits());
    auto skipped = c.decoder.skip(skipper);
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().to_string(), std::string("unexpected end of data: ") + c.skip_error);
    // The unchecked reader reports the failure through its flag, or the decoder's status.
    UncheckedBitReader fast(c.input.bytes(), c.input.size_bits());
    FieldValue held = FieldValue::u64(7);
    const bool decoded = static_cast<bool>(c.decoder.decode_into(context, fast, held));
    EXPECT_TRUE(fast.failed() || !decoded);
    EXPECT_EQ(describe(held), describe(FieldValue::u64(7)));
  }
}

// Builds a valid 10-bit QuantizedFloat, then overwrites bit_count and encode_flags on the struct.
// This lets cases set widths such as 64, 65 or -1 directly.
tarvel::QuantizedFloat quantized_with(int32_t bit_count, uint32_t flags) {
  tarvel::QuantizedFloat q = tarvel::QuantizedFloat::make(10, 0.0f, 1.0f, 0);
  q.bit_count = bit_count;
  q.encode_flags = flags;
  return q;
}

// A decoder of every kind and form, with the widths it declares: the bits every value takes
// (fixed_bits) and the most bits a value takes on the unchecked reader (max_bits).
struct WidthCase {
  const char* name;
  Decoder decoder;
  // nullopt means values of this decoder take differing numbers of bits.
  std::optional<uint64_t> fixed_bits;
  // nullopt means the decoder declares no bound for the unchecked reader.
  std::optional<uint64_t> max_bits;
};

// Worked widths: 64-bit varints take at most 10 bytes (80 bits) and 32-bit ones 5 bytes (40 bits).
// A coord is 3 flags plus 14 and 5 bits, 22. A normal is a sign and 11 bits, 12. A quantized float
// declares bit_count + 3 as its most; kRoundDown, or kRoundUp with kZeroExact, removes its fixed
// width, while kIntegerExact keeps it. Vectors, float lists and qangle bit counts multiply the
// inner width by their count. Vector3Normal is 2 flags, two 12-bit components and a z sign, 27.
// QAnglePrecise is 3 flags plus three 20-bit components, 63.
std::vector<WidthCase> width_cases() {
  using Q = tarvel::QuantizedFloat;
  const auto none = std::nullopt;
  return {
      {"bool", Decoder(K::Bool), 1, 1},
      {"i64", Decoder(K::I64), none, 80},
      {"u64", Decoder(K::U64), none, 80},
      {"i64 fixed8", Decoder(K::I64Fixed8), 8, 8},
      {"u64 fixed8", Decoder(K::U64Fixed8), 8, 8},
      {"u64 fixed64", Decoder(K::U64Fixed64), 64, 64},
      {"f32 no scale", Decoder(K::F32NoScale), 32, 32},
      {"simulation time", Decoder(K::F32SimulationTime), none, 40},
      {"coord", Decoder(K::F32Coord), none, 22},
      {"normal", Decoder(K::F32Normal), 12, 12},
      {"quantized", Decoder::quantized(quantized_with(10, 0)), 10, 13},
      {"quantized, integer exact", Decoder::quantized(quantized_with(7, Q::kIntegerExact)), 7, 10},
      {"quantized, low flag", Decoder::quantized(quantized_with(10, Q::kRoundDown)), none, 13},
      {"quantized, high and zero flags",
       Decoder::quantized(quantized_with(12, Q::kRoundUp | Q::kZeroExact)), none, 15},
      {"quantized of 32 bits", Decoder::quantized(quantized_with(32, 0)), 32, 35},
      {"quantized of 64 bits", Decoder::quantized(quantized_with(64, 0)), 64, none},
      {"quantized of 65 bits", Decoder::quantized(quantized_with(65, 0)), none, none},
      {"quantized, negative bits", Decoder::quantized(quantized_with(-1, 0)), none, none},
      {"ammo", Decoder(K::Ammo), none, 40},
      {"string", Decoder(K::String), none, none},
      {"vector2 of quantized", Decoder::vector2(Decoder::quantized(quantized_with(9, 0))), 18, 24},
      {"vector3 of no scale", Decoder::vector3(Decoder(K::F32NoScale)), 96, 96},
      {"vector3 of coords", Decoder::vector3(Decoder(K::F32Coord)), none, 66},
      {"vector2 of strings", Decoder::vector2(Decoder(K::String)), none, none},
      {"normal vector", Decoder(K::Vector3Normal), none, 27},
      {"vector4 of normals", Decoder::vector4(Decoder(K::F32Normal)), 48, 48},
      {"float list of 4", Decoder::float_vec_n(4, Decoder(K::F32NoScale)), 128, 128},
      {"float list of flagged",
       Decoder::float_vec_n(6, Decoder::quantized(quantized_with(5, Q::kRoundDown))), none, 48},
      {"empty float list", Decoder::float_vec_n(0, Decoder(K::String)), none, none},
      {"binary block", Decoder(K::BinaryBlock), none, none},
      {"poly", Decoder(K::Poly), none, 35},
      {"qangle precise", Decoder(K::QAnglePrecise), none, 63},
      {"qangle precise raw", Decoder(K::QAnglePreciseRaw), none, 63},
      {"qangle pitch yaw", Decoder::qangle_pitch_yaw(8), 16, 16},
      {"qangle pitch yaw of 65 bits", Decoder::qangle_pitch_yaw(65), none, none},
      {"qangle bit count", Decoder::qangle_bit_count(20), 60, 60},
      {"qangle bit count 0", Decoder::qangle_bit_count(0), 0, 0},
      {"qangle bit count of 2^40 bits", Decoder::qangle_bit_count(uint64_t{1} << 40), none, none},
      {"qangle coord", Decoder(K::QAngleCoord), none, 69},
      {"default", Decoder(K::Default), none, 80},
  };
}

// Random bytes where zero bytes (which end strings) and bytes without their top bit (which end
// varints) are common.
void fill_random(std::vector<uint8_t>& data, std::mt19937_64& rng) {
  // Each byte is zeroed one time in four and has its top bit cleared one time in two.
  for (auto& b : data) {
    b = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) b = 0;
    if (rng() % 2 == 0) b &= 0x7F;
  }
}

// The unchecked skip against the checked one for every kind, over random data at random offsets
// and cut at random ends: the unchecked reader fails exactly where the checked skip fails, and
// otherwise ends at the same bit. A decoder with fixed bits always takes that many.
TEST(FieldDecoder, UncheckedSkipAgreesWithTheCheckedSkip) {
  // A fixed seed makes a failing round reproducible from the round number in the message.
  std::mt19937_64 rng(8);
  std::vector<uint8_t> data(24);
  // An all-zero buffer of 4096 bytes, used only to ask whether the decoder can skip at all.
  const std::vector<uint8_t> zeros(4096, 0);
  int all_failed = 0;
  for (const WidthCase& c : width_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decoder.fixed_bits(), c.fixed_bits);
    int skipped = 0;
    int failed = 0;
    for (int round = 0; round < 2000; ++round) {
      fill_random(data, rng);
      const uint64_t start = rng() % 16;
      // start falls in 0..15 and end anywhere from start to 192 bits, so many skips run off the
      // cut end.
      const uint64_t end = start + rng() % (data.size() * 8 - start + 1);
      BitReader checked(data, end);
      // Both readers begin at the same bit: the checked one by skipping to it, the unchecked one
      // by seek.
      ASSERT_TRUE(checked.skip_bits(start));
      const bool ok = c.decoder.skip(checked).has_value();
      UncheckedBitReader fast(data, end);
      fast.seek(start);
      // The unchecked skip's own result is ignored; success is judged only by the reader's failed
      // flag.
      c.decoder.skip(fast);
      ASSERT_EQ(!fast.failed(), ok) << "round " << round;
      if (!ok) {
        ++failed;
        continue;
      }
      ++skipped;
      ASSERT_EQ(fast.position(), checked.position()) << "round " << round;
      if (c.fixed_bits) {
        ASSERT_EQ(checked.position() - start, *c.fixed_bits) << "round " << round;
      }
    }
    BitReader on_zeros(zeros);
    // Only a decoder that can skip the all-zero buffer is required to succeed in more than 100 of
    // its 2000 rounds.
    if (c.decoder.skip(on_zeros)) {
      EXPECT_GT(skipped, 100);
    }
    all_failed += failed;
  }
  // The 40 kinds run 80000 rounds in all; more than 10000 must fail, so the failure paths are
  // exercised as well as the successes.
  EXPECT_GT(all_failed, 10000);
}

// A decoder with max_bits never fails on the unchecked reader with that many bits left, and
// takes at most that many.
TEST(FieldDecoder, MaxBitsBoundTheUncheckedDecoding) {
  std::mt19937_64 rng(9);
  std::vector<uint8_t> data(64);
  FieldDecodeContext context = context_with_string_limit(16);
  for (const WidthCase& c : width_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decoder.max_bits(), c.max_bits);
    // A decoder with no declared bound has nothing to check beyond the max_bits() value itself.
    if (!c.max_bits) continue;
    for (int round = 0; round < 2000; ++round) {
      fill_random(data, rng);
      const uint64_t start = rng() % 16;
      // The reader ends exactly max_bits after start, so reading even one bit beyond the bound
      // would set the failed flag.
      UncheckedBitReader reader(data, start + *c.max_bits);
      reader.seek(start);
      FieldValue value;
      ASSERT_TRUE(c.decoder.decode_within(context, reader, value)) << "round " << round;
      ASSERT_FALSE(reader.failed()) << "round " << round;
      ASSERT_LE(reader.position() - start, *c.max_bits) << "round " << round;
    }
  }
}

// In the quantized form, high_low_mul 255 is 2^8 - 1 steps over the range 0..1, and decode_mul is
// 1 / 255 to the printed digits.
TEST(FieldDecoder, DebugForm) {
  EXPECT_EQ(Decoder(K::Default).debug_string(), "Default");
  EXPECT_EQ(Decoder::vector3(Decoder(K::F32Coord)).debug_string(), "Vector3(F32Coord)");
  EXPECT_EQ(Decoder::float_vec_n(4, Decoder(K::F32NoScale)).debug_string(),
            "FloatVecN { count: 4, inner: F32NoScale }");
  EXPECT_EQ(Decoder::qangle_pitch_yaw(8).debug_string(), "QAnglePitchYaw { bit_count: 8 }");
  EXPECT_EQ(Decoder::qangle_bit_count(10).debug_string(), "QAngleBitCount { bit_count: 10 }");
  EXPECT_EQ(
      Decoder::vector2(Decoder::quantized(tarvel::QuantizedFloat::make(8, 0, 1, 0))).debug_string(),
      "Vector2(F32Quantized(QuantizedFloat { bit_count: 8, encode_flags: 0, low_value: 0.0, "
      "high_value: 1.0, high_low_mul: 255.0, decode_mul: 0.003921569 }))");
}

}  // namespace
