// The forge writes entity fields with its own, independently written encoders. Where the two
// disagree one of them is wrong: these tests compare the choice of decoder, the quantized-float
// parameters and decoded values bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "field_encoding.hpp"
#include "quantized_float.hpp"
#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/entity/field_metadata.hpp"
#include "tarvel/entity/flattened.hpp"
#include "tarvel/entity/value_text.hpp"

namespace {

// Renders the six quantized-float parameters as one string, with the floats passed through
// entity_test::float_bits. One string comparison then checks them all, and a failure prints both
// sets side by side.
std::string params(float low, float high, float mul, float dmul, int32_t bits, uint32_t flags) {
  return std::to_string(bits) + "/" + std::to_string(flags) + " " + entity_test::float_bits(low) +
         " " + entity_test::float_bits(high) + " " + entity_test::float_bits(mul) + " " +
         entity_test::float_bits(dmul);
}

// Random bit counts, ends and flags build the same quantized float on both sides. The parameters
// must match, and each value the forge writes must decode here to the float the forge reports
// writing, consuming every bit.
TEST(ForgeAgreement, QuantizedFloatParametersAndValues) {
  std::mt19937 rng(12345);
  const float ends[] = {0.0f,    1.0f,   -1.0f, 0.1f,   100.0f, -4096.0f,
                        4096.0f, 360.0f, 1e-4f, 0.001f, 3.5f};
  for (int round = 0; round < 8000; ++round) {
    // Every other round at 31 bits, where the exactness checks truncate products next to 2^31
    // and about one parameter set in a hundred depends on how they saturate.
    const int32_t bits = round % 2 == 0 ? 31 : static_cast<int32_t>(rng() % 30) + 1;
    float low = ends[rng() % std::size(ends)];
    float high = ends[rng() % std::size(ends)];
    // One time in four an end is replaced by an integer from -10000 to 10000 divided by 7 (by 3
    // for high), which gives values that are not round.
    if (rng() % 4 == 0)
      low = static_cast<float>(static_cast<int32_t>(rng() % 20001) - 10000) / 7.0f;
    if (rng() % 4 == 0)
      high = static_cast<float>(static_cast<int32_t>(rng() % 20001) - 10000) / 3.0f;
    // Covers all 16 combinations of the low four flag bits.
    const uint32_t flags = rng() % 16;
    const tarvel::QuantizedFloat ours = tarvel::QuantizedFloat::make(bits, low, high, flags);
    const forge::QuantizedFloat theirs = forge::QuantizedFloat::make(bits, low, high, flags);
    SCOPED_TRACE(ours.debug_string());
    ASSERT_EQ(params(ours.low_value, ours.high_value, ours.high_low_mul, ours.decode_mul,
                     ours.bit_count, ours.encode_flags),
              params(theirs.low_value, theirs.high_value, theirs.high_low_mul, theirs.decode_mul,
                     theirs.bit_count, theirs.encode_flags));
    for (int v = 0; v < 4; ++v) {
      // Picks a value on a 1000-step grid from low to high, both ends included.
      const float value = low + (high - low) * static_cast<float>(rng() % 1001) / 1000.0f;
      forge::BitWriter out;
      // write returns the value the forge actually encoded after quantizing. Decoding must
      // reproduce that value, not the input.
      const float written = theirs.write(value, out);
      tarvel::BitReader reader(out.bytes(), out.bit_size());
      auto decoded = ours.decode(reader);
      ASSERT_TRUE(decoded);
      ASSERT_EQ(entity_test::float_bits(*decoded), entity_test::float_bits(written));
      ASSERT_EQ(reader.position(), out.bit_size());
    }
  }
}

// Kind names, counts and quantized parameters, recursively. (Debug texts are not compared: the
// forge prints small floats in plain decimal, the engine in the shared debug float style.)
std::string shape_of(const tarvel::Decoder& d) {
  // Describes a decoder as its kind name plus the parameters that tell decoders of one kind apart,
  // recursing into the inner decoder.
  std::string out(tarvel::decoder_kind_name(d.kind()));
  if (d.kind() == tarvel::DecoderKind::F32Quantized) {
    const auto& q = d.quantized_float();
    out += " " + params(q.low_value, q.high_value, q.high_low_mul, q.decode_mul, q.bit_count,
                        q.encode_flags);
  }
  if (d.kind() == tarvel::DecoderKind::FloatVecN) out += " n" + std::to_string(d.count());
  if (d.kind() == tarvel::DecoderKind::QAnglePitchYaw ||
      d.kind() == tarvel::DecoderKind::QAngleBitCount)
    out += " b" + std::to_string(d.bit_count());
  if (d.inner()) out += " (" + shape_of(*d.inner()) + ")";
  return out;
}

// Mirrors the decoder overload. Both must add the same parts in the same order for their strings
// to be comparable.
std::string shape_of(const forge::Encoding& e) {
  std::string out = forge::encoding_kind_name(e.kind);
  if (e.kind == forge::EncodingKind::F32Quantized) {
    const auto& q = e.quantized;
    out += " " + params(q.low_value, q.high_value, q.high_low_mul, q.decode_mul, q.bit_count,
                        q.encode_flags);
  }
  if (e.kind == forge::EncodingKind::FloatVecN) out += " n" + std::to_string(e.count);
  if (e.kind == forge::EncodingKind::QAnglePitchYaw ||
      e.kind == forge::EncodingKind::QAngleBitCount)
    out += " b" + std::to_string(e.bit_count);
  if (e.inner) out += " (" + shape_of(*e.inner) + ")";
  return out;
}

// A field described for both sides, and the value the forge writes for it.
struct FieldCase {
  entity_test::FieldSpec desc;
  forge::Value value;
};

TEST(ForgeAgreement, ChoiceOfDecoderAndDecodedValues) {
  using forge::Value;
  using forge::ValueKind;
  // One case per decoder choice: plain types, fixed encoders, quantized floats with explicit bits
  // and range, vectors, angles, strings, a polymorphic pointer and an array sized by a profile
  // constant. m_flSimulationTime takes an integer value although it is typed float32, so the name
  // alone changes the encoding.
  const FieldCase cases[] = {
      {{"bool", "m_b"}, Value::boolean(true)},
      {{"int32", "m_i"}, Value::i64(-123456)},
      {{.type = "int8", .name = "m_i", .encoder = "fixed8"}, Value::i64(-7)},
      {{.type = "uint16", .name = "m_u", .encoder = "fixed8"}, Value::u64(200)},
      {{.type = "uint64", .name = "m_u", .encoder = "fixed64"}, Value::u64(0xFEDCBA9876543210ULL)},
      {{"CHandle< CBaseEntity >", "m_h"}, Value::u64(0x00ABCDEF)},
      {{"float32", "m_f"}, Value::f32(-3.25f)},
      {{"float32", "m_flSimulationTime"}, Value::i64(1234)},
      {{.type = "float32", .name = "m_f", .encoder = "coord"}, Value::f32(-1234.5f)},
      {{.type = "float32", .name = "m_f", .encoder = "normal"}, Value::f32(0.25f)},
      {{.type = "float32", .name = "m_f", .bit_count = 10, .low = -5.0f, .high = 5.0f, .flags = 4},
       Value::f32(1.7f)},
      {{.type = "float32", .name = "m_f", .bit_count = 12, .low = 0.0f, .high = 100.0f, .flags = 8},
       Value::f32(42.0f)},
      {{"CUtlString", "m_s"}, Value::string("hello")},
      {{"char[32]", "m_s"}, Value::string("name")},
      {{"CUtlBinaryBlock", "m_blob"}, Value::string(std::string("a\0b", 3))},
      {{.type = "Vector", .name = "m_v", .encoder = "coord"},
       Value::list(ValueKind::Vector3, {1.5f, -2, 0})},
      {{.type = "Vector", .name = "m_v", .encoder = "normal"},
       Value::list(ValueKind::Vector3, {0.6f, 0.0f, -0.8f})},
      {{.type = "Vector", .name = "m_v", .bit_count = 16, .low = -10, .high = 10},
       Value::list(ValueKind::Vector3, {1, 2, 3})},
      {{"Vector2D", "m_v"}, Value::list(ValueKind::Vector2, {7, 8})},
      {{"Vector4D", "m_v"}, Value::list(ValueKind::Vector4, {1, 2, 3, 4})},
      {{"Quaternion", "m_q"}, Value::list(ValueKind::FloatList, {0.5f, 0.5f, 0.5f, 0.5f})},
      {{"CTransform", "m_t"}, Value::list(ValueKind::FloatList, {1, 2, 3, 4, 5, 6})},
      {{.type = "QAngle", .name = "m_a", .encoder = "qangle_precise"},
       Value::list(ValueKind::QAngle, {10, 0, -30})},
      {{.type = "QAngle", .name = "m_a", .encoder = "qangle_pitch_yaw", .bit_count = 10},
       Value::list(ValueKind::QAngle, {45, 90, 0})},
      {{.type = "QAngle", .name = "m_a", .bit_count = 12},
       Value::list(ValueKind::QAngle, {1, 2, 3})},
      {{"QAngle", "m_a"}, Value::list(ValueKind::QAngle, {0, 12.5f, 0})},
      {{.type = "CStat*", .name = "m_p", .nested = "CStat", .polymorphic = true},
       Value::boolean(true)},
      {{"int32[MAX_ABILITY_DRAFT_ABILITIES]", "m_arr"}, Value::i64(5)},
  };
  const tarvel::DecoderProfile profile = entity_test::game_profile();
  // The forge encoder and the decode context get the same tick interval, so values that depend on
  // it agree.
  const float tick_interval = 1.0f / 64.0f;
  for (const FieldCase& c : cases) {
    const entity_test::FieldSpec& s = c.desc;
    SCOPED_TRACE(s.type + " " + s.name);
    forge::FieldDesc desc{s.type,      s.name, s.encoder, s.send_node, s.nested,
                          s.bit_count, s.low,  s.high,    s.flags,     s.polymorphic};
    // The forge picks its layout from its own profile, separate from game_profile. The check is
    // that both sides reach the same shape.
    const forge::FieldLayout layout = forge::choose_layout(desc, forge::citadel_profile());

    const std::optional<std::string_view> encoder =
        s.encoder ? std::optional<std::string_view>(*s.encoder) : std::nullopt;
    tarvel::FieldMetadata ours =
        tarvel::get_field_metadata(profile, s.type, s.name, s.low, s.high, s.bit_count, s.flags,
                                   encoder, s.nested.has_value());
    // get_field_metadata receives no polymorphic flag, so the test sets the Poly decoder itself
    // for polymorphic fields.
    if (s.polymorphic) ours.decoder = tarvel::Decoder(tarvel::DecoderKind::Poly);
    ASSERT_EQ(shape_of(ours.decoder), shape_of(layout.encoding));

    forge::BitWriter out;
    auto written = forge::encode_value(layout.encoding, c.value, tick_interval, out);
    ASSERT_TRUE(written);
    tarvel::FieldDecodeContext context =
        tarvel::FieldDecodeContext::with_limits(tarvel::DecodeLimits{}, tick_interval);
    tarvel::BitReader reader(out.bytes(), out.bit_size());
    auto decoded = ours.decoder.decode(context, reader);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(reader.position(), out.bit_size());
    // The two sides' kind enums are compared by number, so their orders must match.
    ASSERT_EQ(static_cast<int>(decoded->kind()), static_cast<int>(written->kind));
    // Rebuilds a forge value from the decoded one, so a single equality check covers every kind.
    // Integers, floats and bytes each go into the member the forge value uses for them.
    forge::Value as_forge{written->kind, 0, {}, {}};
    using K = tarvel::FieldValue::Kind;
    switch (decoded->kind()) {
      case K::Bool:
        as_forge.integer = *decoded->get_if<K::Bool>();
        break;
      case K::I32:
        as_forge.integer = *decoded->get_if<K::I32>();
        break;
      case K::I64:
        as_forge.integer = *decoded->get_if<K::I64>();
        break;
      case K::U64:
        // The u64 is stored bit for bit in the signed integer, so 0xFEDCBA9876543210 becomes
        // negative and still compares equal.
        as_forge.integer = static_cast<int64_t>(*decoded->get_if<K::U64>());
        break;
      case K::F32:
        as_forge.floats = {*decoded->get_if<K::F32>()};
        break;
      case K::Bytes: {
        const auto& b = *decoded->get_if<K::Bytes>();
        as_forge.bytes.assign(b.begin(), b.end());
        break;
      }
      case K::Vector2: {
        auto v = *decoded->get_if<K::Vector2>();
        as_forge.floats = {v.x, v.y};
        break;
      }
      case K::Vector3: {
        auto v = *decoded->get_if<K::Vector3>();
        as_forge.floats = {v.x, v.y, v.z};
        break;
      }
      case K::Vector4: {
        auto v = *decoded->get_if<K::Vector4>();
        as_forge.floats = {v.x, v.y, v.z, v.w};
        break;
      }
      case K::FloatList:
        as_forge.floats = *decoded->get_if<K::FloatList>();
        break;
      case K::QAngle: {
        auto a = *decoded->get_if<K::QAngle>();
        as_forge.floats = {a.pitch, a.yaw, a.roll};
        break;
      }
      case K::U32:
        break;
    }
    EXPECT_TRUE(as_forge == *written);
  }
}

}  // namespace
