/*
 * Tests how field descriptions map to encodings and shapes, and checks that values written with
 * each encoding decode to what the writer reports. choose_layout is checked against a table of
 * descriptions, under the game profile and under a default Profile. encode_value output is read
 * back with the independent read_back from field_reading.hpp. represent_value is checked for known
 * rounded results and for inputs it must refuse.
 */
#include "field_encoding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "bit_reading.hpp"
#include "field_reading.hpp"

namespace {

using forge::Encoding;
using forge::EncodingKind;
using forge::FieldDesc;
using forge::Shape;
using forge::Value;
using forge::ValueKind;
using forge_test::Bits;
using forge_test::read_back;

// Builds a description with only the type and name set and every other field at its default, so
// each case differs only in what it sets afterwards.
FieldDesc desc(std::string type, std::string name = "m_x") {
  FieldDesc f;
  f.var_type = std::move(type);
  f.var_name = std::move(name);
  return f;
}

TEST(FieldLayout, ChoosesEncodingAndShapeFromTheDescription) {
  // The checks after the table repeat some descriptions under a default Profile, showing which
  // results depend on this game profile.
  const forge::Profile& game = forge::citadel_profile();
  struct Case {
    FieldDesc field;
    std::string debug;
    Shape shape;
    uint64_t length;
  };
  FieldDesc fixed8 = desc("int32");
  fixed8.encoder = "fixed8";
  FieldDesc ufixed8 = desc("uint16");
  ufixed8.encoder = "fixed8";
  FieldDesc fixed64 = desc("uint64");
  fixed64.encoder = "fixed64";
  FieldDesc coord = desc("Vector", "m_vecOrigin");
  coord.encoder = "coord";
  coord.bit_count = 12;
  FieldDesc normal = desc("Vector");
  normal.encoder = "normal";
  FieldDesc pitch_yaw = desc("QAngle");
  pitch_yaw.encoder = "qangle_pitch_yaw";
  pitch_yaw.bit_count = 8;
  FieldDesc precise = desc("QAngle");
  precise.encoder = "qangle_precise";
  FieldDesc angle_bits = desc("QAngle");
  angle_bits.bit_count = 10;
  FieldDesc sim = desc("float32", "m_flSimulationTime");
  sim.bit_count = 8;
  FieldDesc quant = desc("float32");
  // Eight bits over 0..1 give high_low_mul 255 (2^8-1 over a range of 1) and decode_mul 1/255, the
  // values the expected debug text shows.
  quant.bit_count = 8;
  quant.high_value = 1.0f;
  // A bit_count of 31 with no range still yields a quantized float: high_low_mul is 2^31-1 as a
  // float and decode_mul is its reciprocal. A bit_count of 32 instead expects an unscaled float.
  FieldDesc nbits31 = desc("float32");
  nbits31.bit_count = 31;
  FieldDesc nbits32 = desc("float32");
  nbits32.bit_count = 32;
  // serializer_name makes this a vector of nested serializers rather than of plain values.
  FieldDesc struct_vec = desc("CUtlVector< CFoo >");
  struct_vec.serializer_name = "CFoo";
  FieldDesc poly_ptr = desc("CFoo*");
  poly_ptr.polymorphic = true;
  // Each case gives the expected encoding debug text, the shape, and for fixed arrays the element
  // count. A bare [] and an unknown size name both expect 64; the named size expects 48 under this
  // profile.
  const Case cases[] = {
      {desc("bool"), "Bool", Shape::Plain, 0},
      {desc("int16"), "I64", Shape::Plain, 0},
      {desc("uint32"), "U64", Shape::Plain, 0},
      {desc("CHandle< CBaseEntity >"), "U64", Shape::Plain, 0},
      {desc("char"), "U64", Shape::Plain, 0},
      {desc("char[64]"), "String", Shape::Plain, 0},
      {desc("CUtlString"), "String", Shape::Plain, 0},
      {desc("CUtlBinaryBlock"), "BinaryBlock", Shape::Plain, 0},
      {fixed8, "I64Fixed8", Shape::Plain, 0},
      {ufixed8, "U64Fixed8", Shape::Plain, 0},
      {fixed64, "U64Fixed64", Shape::Plain, 0},
      {desc("float32"), "F32NoScale", Shape::Plain, 0},
      {nbits32, "F32NoScale", Shape::Plain, 0},
      {nbits31,
       "F32Quantized(QuantizedFloat { bit_count: 31, encode_flags: 0, low_value: 0.0, "
       "high_value: 0.0, high_low_mul: 2147483600.0, decode_mul: 4.656613e-10 })",
       Shape::Plain, 0},
      {sim, "F32SimulationTime", Shape::Plain, 0},
      {quant,
       "F32Quantized(QuantizedFloat { bit_count: 8, encode_flags: 0, low_value: 0.0, "
       "high_value: 1.0, high_low_mul: 255.0, decode_mul: 0.003921569 })",
       Shape::Plain, 0},
      {coord, "Vector3(F32Coord)", Shape::Plain, 0},
      {normal, "Vector3Normal", Shape::Plain, 0},
      {desc("Vector2D"), "Vector2(F32NoScale)", Shape::Plain, 0},
      {desc("Quaternion"), "FloatVecN { count: 4, inner: F32NoScale }", Shape::Plain, 0},
      {desc("CTransform"), "FloatVecN { count: 6, inner: F32NoScale }", Shape::Plain, 0},
      {desc("QAngle"), "QAngleCoord", Shape::Plain, 0},
      {angle_bits, "QAngleBitCount { bit_count: 10 }", Shape::Plain, 0},
      {pitch_yaw, "QAnglePitchYaw { bit_count: 8 }", Shape::Plain, 0},
      {precise, "QAnglePreciseRaw", Shape::Plain, 0},
      {desc("int32[]"), "I64", Shape::FixedArray, 64},
      {desc("int32[MAX_ABILITY_DRAFT_ABILITIES]"), "I64", Shape::FixedArray, 48},
      {desc("uint8[UNKNOWN]"), "U64", Shape::FixedArray, 64},
      {desc("CUtlVector< int32 >"), "U64", Shape::VariableArray, 0},
      {struct_vec, "U64", Shape::VariableSerializerArray, 0},
      {desc("m_SpeechBubbles"), "U64", Shape::VariableSerializerArray, 0},
      {desc("CBodyComponent"), "Bool", Shape::Pointer, 0},
      {desc("CBodyComponentDCGBaseAnimating"), "Bool", Shape::Pointer, 0},
      {poly_ptr, "Poly", Shape::Pointer, 0},
  };
  for (const Case& c : cases) {
    forge::FieldLayout layout = forge::choose_layout(c.field, game);
    // The var_type is streamed so a failing case can be told apart in the output.
    EXPECT_EQ(layout.encoding.debug(), c.debug) << c.field.var_type;
    EXPECT_EQ(layout.shape, c.shape) << c.field.var_type;
    EXPECT_EQ(layout.length, c.length) << c.field.var_type;
  }
  // A variable array records its element encoding apart from its own: int32 elements are signed,
  // though the layout's encoding is U64.
  EXPECT_EQ(forge::choose_layout(desc("CUtlVector< int32 >"), game).element.kind,
            EncodingKind::I64);

  // Under a default Profile, char becomes a string and both angle encoders change kind, so the
  // game results above come from the profile. The ammo encoding applies only to the var name the
  // profile sets.
  forge::Profile plain;
  EXPECT_EQ(forge::choose_layout(desc("char"), plain).encoding.kind, EncodingKind::String);
  EXPECT_EQ(forge::choose_layout(precise, plain).encoding.kind, EncodingKind::QAnglePrecise);
  EXPECT_EQ(forge::choose_layout(pitch_yaw, plain).encoding.kind, EncodingKind::QAngleBitCount);
  plain.ammo_var_name = "m_iClip";
  EXPECT_EQ(forge::choose_layout(desc("int32", "m_iClip"), plain).encoding.kind,
            EncodingKind::Ammo);
}

TEST(FieldEncoding, EveryKindDecodesToTheRecordedValue) {
  const float tick = 1.0f / 64;
  // kind makes an encoding with defaults; vec adds the shared inner component encoding and, for
  // FloatVecN, the component count.
  auto kind = [](EncodingKind k) { return Encoding::of(k); };
  auto vec = [](EncodingKind k, Encoding inner, uint64_t count = 0) {
    Encoding e = Encoding::of(k);
    e.inner = std::make_shared<const Encoding>(inner);
    e.count = count;
    return e;
  };
  Encoding quant = Encoding::of(EncodingKind::F32Quantized);
  // Ten bits over -50..50 with kZeroExact, which read_back tests as flag 4, so 0.0 costs one bit
  // and is exact.
  quant.quantized = forge::QuantizedFloat::make(10, -50, 50, forge::QuantizedFloat::kZeroExact);
  Encoding angles = Encoding::of(EncodingKind::QAngleBitCount);
  angles.bit_count = 10;
  Encoding pitch_yaw = Encoding::of(EncodingKind::QAnglePitchYaw);
  pitch_yaw.bit_count = 8;
  struct Case {
    Encoding e;
    Value in;
  };
  // The cases cover each kind, and some repeat with edge inputs: ammo -2 (whose +1 offset is -1),
  // a simulation time given both as a float and as the tick count 300, a normal vector with a
  // negative zero, and a binary block holding a NUL.
  const Case cases[] = {
      {kind(EncodingKind::Bool), Value::boolean(true)},
      {kind(EncodingKind::I64), Value::i64(-123456789012)},
      {kind(EncodingKind::U64), Value::u64(~uint64_t{0})},
      {kind(EncodingKind::I64Fixed8), Value::i64(-1)},
      {kind(EncodingKind::U64Fixed8), Value::u64(255)},
      {kind(EncodingKind::U64Fixed64), Value::u64(0x0123456789ABCDEFull)},
      {kind(EncodingKind::Ammo), Value::i32(4)},
      {kind(EncodingKind::Ammo), Value::i32(-2)},
      {kind(EncodingKind::F32NoScale), Value::f32(-1.5e-7f)},
      {kind(EncodingKind::F32SimulationTime), Value::f32(4.6875f)},
      {kind(EncodingKind::F32SimulationTime), Value::u64(300)},
      {kind(EncodingKind::F32Coord), Value::f32(-1234.567f)},
      {kind(EncodingKind::F32Normal), Value::f32(0.3f)},
      {quant, Value::f32(0.0f)},
      {quant, Value::f32(12.34f)},
      {kind(EncodingKind::String), Value::string("hero_haze")},
      {kind(EncodingKind::BinaryBlock), Value::string(std::string("a\0b", 3))},
      {vec(EncodingKind::Vector3, kind(EncodingKind::F32Coord)),
       Value::list(ValueKind::Vector3, {1.1f, -2.2f, 3.3f})},
      {vec(EncodingKind::Vector2, quant), Value::list(ValueKind::Vector2, {-49.0f, 49.0f})},
      {vec(EncodingKind::Vector4, kind(EncodingKind::F32NoScale)),
       Value::list(ValueKind::Vector4, {1, 2, 3, 4})},
      {vec(EncodingKind::FloatVecN, kind(EncodingKind::F32NoScale), 6),
       Value::list(ValueKind::FloatList, {1, 2, 3, 4, 5, 6})},
      {kind(EncodingKind::Vector3Normal), Value::list(ValueKind::Vector3, {0.6f, 0.0f, -0.8f})},
      {kind(EncodingKind::Vector3Normal), Value::list(ValueKind::Vector3, {1.0f, 0.0f, -0.0f})},
      {kind(EncodingKind::QAnglePrecise), Value::list(ValueKind::QAngle, {-45.0f, 0.0f, 170.0f})},
      {kind(EncodingKind::QAnglePreciseRaw), Value::list(ValueKind::QAngle, {0.0f, 180.0f, 1.0f})},
      {kind(EncodingKind::QAngleCoord), Value::list(ValueKind::QAngle, {0.0f, 90.5f, -3.0f})},
      {angles, Value::list(ValueKind::QAngle, {10.0f, 350.0f, -10.0f})},
      {pitch_yaw, Value::list(ValueKind::QAngle, {10.0f, 20.0f, 30.0f})},
      {kind(EncodingKind::Poly), Value::boolean(false)},
  };
  for (const Case& c : cases) {
    forge::BitWriter w;
    // encode_value returns the value as a reader will see it after any rounding, so the check
    // compares against that value and not against the input.
    auto got = forge::encode_value(c.e, c.in, tick, w);
    ASSERT_TRUE(got.has_value()) << c.e.debug() << ": " << got.error().message;
    Bits r(w.bytes());
    // read_back follows the format's rules rather than the forge's code.
    Value back = read_back(c.e, r, tick);
    EXPECT_EQ(back, *got) << c.e.debug();
    // The reader must stop exactly where the writer stopped, which catches extra or missing bits.
    EXPECT_EQ(r.position(), w.bit_size()) << c.e.debug();
  }
}

TEST(FieldEncoding, KnownValuesAndRefusals) {
  const float tick = 1.0f / 64;
  // A u64 input is taken as a tick count: 300 × 1/64 = 4.6875.
  auto sim =
      forge::represent_value(Encoding::of(EncodingKind::F32SimulationTime), Value::u64(300), tick);
  EXPECT_EQ(sim->floats[0], 4.6875f);
  auto ammo = forge::represent_value(Encoding::of(EncodingKind::Ammo), Value::i32(-1), tick);
  EXPECT_EQ(ammo->integer, 0);  // -1 + 1 wraps to the varint 0, which reads as 0
  // Only x and y are sent; z is rebuilt as -sqrt(1 - 0 - 0) = -1, which must come back unchanged.
  auto normal = forge::represent_value(Encoding::of(EncodingKind::Vector3Normal),
                                       Value::list(ValueKind::Vector3, {0, 0, -1}), tick);
  EXPECT_EQ(normal->floats, (std::vector<float>{0, 0, -1}));

  // Each input is refused for its own reason: 256 needs nine bits, 128 is above int8's 127, a NUL
  // would end the string early, a float cannot be a U64, and a Vector3 encoding needs three
  // components.
  EXPECT_FALSE(
      forge::represent_value(Encoding::of(EncodingKind::U64Fixed8), Value::u64(256), tick));
  EXPECT_FALSE(
      forge::represent_value(Encoding::of(EncodingKind::I64Fixed8), Value::i64(128), tick));
  EXPECT_FALSE(forge::represent_value(Encoding::of(EncodingKind::String),
                                      Value::string(std::string("a\0", 2)), tick));
  EXPECT_FALSE(forge::represent_value(Encoding::of(EncodingKind::U64), Value::f32(1), tick));
  Encoding v3 = Encoding::of(EncodingKind::Vector3);
  v3.inner = std::make_shared<const Encoding>(Encoding::of(EncodingKind::F32NoScale));
  EXPECT_FALSE(forge::represent_value(v3, Value::list(ValueKind::Vector2, {1, 2}), tick));
}

}  // namespace
