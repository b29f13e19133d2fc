// Each field encoding the forge writes, read back by the parser: one replay per encoding
// whose values reach the reader through a baseline, a create's delta and updates, compared
// with the truth bit for bit at every tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/forge_fields.hpp"
#include "forge/roundtrip/roundtrip.hpp"
#include "replay_writer.hpp"

namespace {

using forge::EncodingKind;
using forge::FieldDesc;
using forge::NamedValue;
using forge::SerializerDesc;
using forge::Value;
using forge::ValueKind;
using vesk_test::field;
using vesk_test::nested;
using vesk_test::quantized;
using vesk_test::with_encoder;

// One round-trip scenario. The test checks `kind` against the encoding resolved for field path
// {0}, so it describes the first field in `fields`. Every step is applied with `w.set`, so each
// name in a step must resolve in the schema built from `nested` and `fields`.
struct EncodingCase {
  std::string name;
  EncodingKind kind;                   // what the first field must be written with
  // The test registers these first and then the class that uses them, so fields of `fields` that
  // name one of these serializers can resolve when `CRoundTrip` is added.
  std::vector<SerializerDesc> nested;  // added before the class's serializer
  std::vector<FieldDesc> fields;
  // One set of values per step: the first is the baseline, the last the create's delta,
  // the ones in between updates.
  std::vector<std::vector<NamedValue>> steps;
};

// gtest calls this overload for parameter values, so failure output shows the case name instead of
// a byte dump of the struct.
void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << c.name;
}

// A case of one plain field taking each value in turn.
EncodingCase plain(std::string name, EncodingKind kind, FieldDesc f, std::vector<Value> values) {
  // The nested serializers start empty and so do the steps; steps are filled below from `values`.
  EncodingCase c{std::move(name), kind, {}, {f}, {}};
  // Each value becomes its own one-entry step keyed by the field's name. So `values[0]` is the
  // baseline and the last value is the create's delta. Three values give one baseline, one update
  // and one delta.
  for (Value& v : values) c.steps.push_back({{f.var_name, std::move(v)}});
  return c;
}

// Builds a list value whose kind tells the writer which vector-like type the floats stand for.
Value vec(ValueKind kind, std::vector<float> v) {
  return Value::list(kind, std::move(v));
}

constexpr float kInf = std::numeric_limits<float>::infinity();
// The comparison is bit for bit, so this payload must come back unchanged rather than as some
// other NaN.
const float kNaN = std::bit_cast<float>(0x7fc01234u);  // a quiet NaN with a payload

std::vector<EncodingCase> cases() {
  std::vector<EncodingCase> out;
  // Three values give baseline true, one update to false, and delta true.
  out.push_back(plain("Bool", EncodingKind::Bool, field("bool", "m_bAlive"),
                      {Value::boolean(true), Value::boolean(false), Value::boolean(true)}));
  // Signed varints are zigzag-coded.
  out.push_back(plain("ZigzagVarint", EncodingKind::I64, field("int64", "m_nValue"),
                      {Value::i64(0), Value::i64(-1), Value::i64(1), Value::i64(-64),
                       Value::i64(64), Value::i64(std::numeric_limits<int64_t>::min()),
                       Value::i64(std::numeric_limits<int64_t>::max()), Value::i64(-300)}));
  // The values 127, 128 and 16384 sit where a 7-bit-group varint needs one, two and three bytes.
  // 0xFFFFFFFF is the largest value a uint32 field holds.
  out.push_back(plain("Varint", EncodingKind::U64, field("uint32", "m_nCount"),
                      {Value::u64(0), Value::u64(127), Value::u64(128), Value::u64(16384),
                       Value::u64(0xFFFFFFFFu), Value::u64(1)}));
  out.push_back(
      plain("UnsignedVarint64", EncodingKind::U64, field("uint64", "m_unMatchID"),
            {Value::u64(1), Value::u64(UINT64_MAX), Value::u64(uint64_t{1} << 63), Value::u64(0)}));
  // A handle type name is expected to map to the plain unsigned kind.
  out.push_back(
      plain("Handle", EncodingKind::U64, field("CHandle< CBaseEntity >", "m_hOwner"),
            {Value::u64(0xFFFFFF), Value::u64(0x1234567), Value::u64(0), Value::u64(0x4001)}));
  out.push_back(plain("SignedFixed8", EncodingKind::I64Fixed8,
                      with_encoder(field("int8", "m_nLevel"), "fixed8"),
                      {Value::i64(-128), Value::i64(127), Value::i64(0), Value::i64(-1)}));
  out.push_back(plain("UnsignedFixed8", EncodingKind::U64Fixed8,
                      with_encoder(field("uint8", "m_nLevel"), "fixed8"),
                      {Value::u64(255), Value::u64(0), Value::u64(128)}));
  out.push_back(plain("Fixed64", EncodingKind::U64Fixed64,
                      with_encoder(field("uint64", "m_steamID"), "fixed64"),
                      {Value::u64(UINT64_MAX), Value::u64(0x8000000000000001ULL), Value::u64(0),
                       Value::u64(76561198000000000ULL)}));
  // Raw single-precision bits: signed zeros, a subnormal, infinities and a NaN payload.
  out.push_back(plain("NoScale", EncodingKind::F32NoScale, field("float32", "m_flSpeed"),
                      {Value::f32(1.5f), Value::f32(-0.0f), Value::f32(0.0f), Value::f32(1e-45f),
                       Value::f32(-kInf), Value::f32(kNaN), Value::f32(3.4028235e38f)}));
  // The steps mix integer values with one float. The baseline is `u64(3)` and the create's delta
  // is `f32(2.5f)`, so both value forms reach this encoding.
  out.push_back(plain(
      "SimulationTime", EncodingKind::F32SimulationTime, field("float32", "m_flSimulationTime"),
      {Value::u64(3), Value::u64(0), Value::u64(64), Value::u64(1000000), Value::f32(2.5f)}));
  // Apart from 0.1f, each value here is a whole multiple of 1/32; for example, 16383.96875 is
  // 16383 + 31/32 and -0.03125 is -1/32.
  out.push_back(
      plain("Coord", EncodingKind::F32Coord, with_encoder(field("float32", "m_flHeight"), "coord"),
            {Value::f32(0.5f), Value::f32(0.0f), Value::f32(-1234.5f), Value::f32(16383.96875f),
             Value::f32(-0.03125f), Value::f32(0.1f), Value::f32(7.0f)}));
  // The values include both ends of [-1, 1], zero, and values between them.
  out.push_back(plain("Normal", EncodingKind::F32Normal,
                      with_encoder(field("float32", "m_flDot"), "normal"),
                      {Value::f32(1.0f), Value::f32(-1.0f), Value::f32(0.25f), Value::f32(0.0f),
                       Value::f32(-0.999f), Value::f32(0.3333f)}));

  // Quantized floats: every combination of flags that survives construction, with values at
  // and beyond the ends, at zero and in between. Round-down never survives (the low end
  // always quantizes exactly), so its case checks that no flag bit is read for it.
  const std::vector<float> probes = {0.5f, -7.0f, 1e9f, 0.0f, 0.3f, -0.4f, 0.0999f, 1.0f};
  // Arguments handed to `quantized()`: bit count, range ends and the raw flags word.
  struct Quantized {
    const char* name;
    int32_t bits;
    float low, high;
    int32_t flags;
  };
  // Each row becomes one case with ten values: the eight shared probes, then the row's own low and
  // high. So the baseline is always 0.5f and the create's delta is always the row's high end.
  const Quantized quantized_cases[] = {
      {"QuantizedNoFlags", 8, 0, 1, 0},
      {"QuantizedRoundDownDropped", 10, 0, 1000, 1},
      {"QuantizedRoundUp", 2, 0, 0.1f, 2},
      {"QuantizedZeroExact", 8, -1, 1, 4},
      {"QuantizedRoundUpZeroExact", 2, -1, 0.1f, 6},
      {"QuantizedIntegerExact", 10, 0, 100, 8},
      {"QuantizedIntegerExactWidened", 2, 0, 100, 15},
      {"QuantizedOneBit", 1, -5, 5, 0},
      {"Quantized31BitsRoundUp", 31, 0.1f, 3.5f, 2},
  };
  // Each case gets its own copy of the probes, because `plain` moves out of the vector it is
  // given.
  for (const Quantized& q : quantized_cases) {
    std::vector<Value> values;
    for (float p : probes) values.push_back(Value::f32(p));
    // Low and high go last, so the high end is what entity 2 is created with and what entity 1
    // finishes on.
    values.push_back(Value::f32(q.low));
    values.push_back(Value::f32(q.high));
    // Every row expects `F32Quantized`, whatever its flags.
    out.push_back(plain(q.name, EncodingKind::F32Quantized,
                        quantized("m_flValue", q.bits, q.low, q.high, q.flags), std::move(values)));
  }

  // The steps include a NaN component and a negative zero component inside a vector.
  out.push_back(plain("Vector2", EncodingKind::Vector2, field("Vector2D", "m_vecMins"),
                      {vec(ValueKind::Vector2, {1.0f, -2.5f}), vec(ValueKind::Vector2, {kNaN, 0}),
                       vec(ValueKind::Vector2, {-0.0f, 1e30f})}));
  // A "coord" encoder on a `Vector` still expects the `Vector3` kind; the components go through
  // coord coding one by one.
  out.push_back(plain(
      "Vector3Coord", EncodingKind::Vector3, with_encoder(field("Vector", "m_vecOrigin"), "coord"),
      {vec(ValueKind::Vector3, {10.3f, -20.7f, 0}), vec(ValueKind::Vector3, {0, 0, 0}),
       vec(ValueKind::Vector3, {-16000.5f, 0.03125f, 512})}));
  {
    // This borrows the quantizer settings from `quantized()`, then renames and retypes the field.
    // The result is a three-component vector quantized to 12 bits over [-256, 256], with values at
    // both ends.
    FieldDesc f = quantized("m_flValue", 12, -256, 256, 4);
    f.var_type = "Vector";
    f.var_name = "m_vecVelocity";
    out.push_back(
        plain("Vector3Quantized", EncodingKind::Vector3, f,
              {vec(ValueKind::Vector3, {0, 100.1f, -256}), vec(ValueKind::Vector3, {256, -0.5f, 0}),
               vec(ValueKind::Vector3, {1, 2, 3})}));
  }
  // Unlike coord or quantized vectors, a "normal" encoder on a `Vector` expects its own kind,
  // `Vector3Normal`.
  out.push_back(
      plain("Vector3Normal", EncodingKind::Vector3Normal,
            with_encoder(field("Vector", "m_vecNormal"), "normal"),
            {vec(ValueKind::Vector3, {0.6f, 0.8f, 0}), vec(ValueKind::Vector3, {0, 0, -1}),
             vec(ValueKind::Vector3, {-0.5f, 0.25f, 0.8291562f})}));
  // The second step puts an infinity inside a four-component vector.
  out.push_back(
      plain("Vector4", EncodingKind::Vector4, field("Vector4D", "m_vColor"),
            {vec(ValueKind::Vector4, {1, 2, 3, 4}), vec(ValueKind::Vector4, {-1, kInf, 0, 0.1f})}));
  // A `Quaternion` (4 floats) and a `CTransform` (6 floats, next case) both expect `FloatVecN`, so
  // the list length comes from the type.
  out.push_back(plain("FloatVector", EncodingKind::FloatVecN, field("Quaternion", "m_qRotation"),
                      {vec(ValueKind::FloatList, {0, 0, 0, 1}),
                       vec(ValueKind::FloatList, {0.5f, -0.5f, 0.5f, -0.5f})}));
  out.push_back(plain("Transform", EncodingKind::FloatVecN, field("CTransform", "m_xform"),
                      {vec(ValueKind::FloatList, {1, 2, 3, 4, 5, 6}),
                       vec(ValueKind::FloatList, {-1, -2, -3, -4, -5, -6})}));
  // The values cover an empty string, a 300-character string, and strings with non-ASCII bytes,
  // including 0x7f and 0xff.
  out.push_back(
      plain("String", EncodingKind::String, field("CUtlString", "m_szName"),
            {Value::string("nobody"), Value::string(""), Value::string(std::string(300, 'x')),
             Value::string("h\xc3\xa9ros \xe2\x9c\x93"), Value::string("\x01\x7f\xff")}));
  // A fixed char array is expected to use the same `String` encoding as `CUtlString`.
  out.push_back(plain("CharArray", EncodingKind::String, field("char[32]", "m_szTag"),
                      {Value::string("tag"), Value::string("")}));
  // The explicit length 4 keeps the embedded NUL. A two-argument `std::string` constructor is used
  // for the 1000 zero bytes too, so blocks with zero bytes are compared in full.
  out.push_back(plain("BinaryBlock", EncodingKind::BinaryBlock, field("CUtlBinaryBlock", "m_blob"),
                      {Value::string(std::string("a\0b\xff", 4)), Value::string(""),
                       Value::string(std::string(1000, '\0'))}));

  // Angles: each variant the game's settings reach.
  const std::vector<Value> angles = {vec(ValueKind::QAngle, {15.0f, 3.5f, 0}),
                                     vec(ValueKind::QAngle, {0, 0, 0}),
                                     vec(ValueKind::QAngle, {-89.9f, 359.99f, 180.0f}),
                                     vec(ValueKind::QAngle, {0, -45.0f, 0.001f})};
  // The angle cases share one value list, so the same four angles go through each variant.
  out.push_back(plain("AnglePreciseRaw", EncodingKind::QAnglePreciseRaw,
                      with_encoder(field("QAngle", "m_angEyes"), "qangle_precise"), angles));
  {
    // The pitch-yaw variant is given 16 bits. Its values keep roll at 0, because only pitch and
    // yaw are carried.
    FieldDesc f = with_encoder(field("QAngle", "m_angEyes"), "qangle_pitch_yaw");
    f.bit_count = 16;
    out.push_back(
        plain("AnglePitchYaw", EncodingKind::QAnglePitchYaw, f,
              {vec(ValueKind::QAngle, {15.0f, 3.5f, 0}),
               vec(ValueKind::QAngle, {-89.9f, 359.99f, 0}), vec(ValueKind::QAngle, {0, 0, 0})}));
  }
  {
    // A `QAngle` with a bit count but no encoder is expected to use `QAngleBitCount`. Without the
    // bit count (next case) it is expected to use `QAngleCoord`.
    FieldDesc f = field("QAngle", "m_angRotation");
    f.bit_count = 12;
    out.push_back(plain("AngleBitCount", EncodingKind::QAngleBitCount, f, angles));
  }
  out.push_back(
      plain("AngleCoord", EncodingKind::QAngleCoord, field("QAngle", "m_angRotation"), angles));

  // Shapes: fixed arrays, variable arrays of values and of structs, pointers.
  out.push_back({"FixedArray",
                 EncodingKind::I64,
                 {},
                 {field("int32[4]", "m_arrLevels")},
                 {{{"m_arrLevels.0", Value::i64(1)}, {"m_arrLevels.3", Value::i64(-4)}},
                  {{"m_arrLevels.1", Value::i64(200)}, {"m_arrLevels.3", Value::i64(5)}},
                  {{"m_arrLevels.2", Value::i64(-7)}}}});
  // Entity 1 walks these steps: length 2 with both elements, then growth to 4 with index 3 set,
  // then a shrink to 1, then 0. Entity 2 is created at length 0 and ends at length 2.
  out.push_back({"VariableArray",
                 EncodingKind::U64,
                 {},
                 {field("CUtlVector< float32 >", "m_vecDistances")},
                 {{{"m_vecDistances", Value::u64(2)},
                   {"m_vecDistances.0", Value::f32(1.5f)},
                   {"m_vecDistances.1", Value::f32(-2.0f)}},
                  {{"m_vecDistances", Value::u64(4)}, {"m_vecDistances.3", Value::f32(9.0f)}},
                  {{"m_vecDistances", Value::u64(1)}},
                  {{"m_vecDistances", Value::u64(0)}}}});
  // Elements are addressed as vector.index.member. Growing to 3 sets members of elements 1 and 2
  // in either order, and the steps then shrink the vector back to one element and then to none.
  out.push_back(
      {"VariableStructArray",
       EncodingKind::U64,
       {{"CItem", {field("int32", "m_nCount"), field("CUtlString", "m_szName")}}},
       {nested(field("CUtlVector< CItem >", "m_vecItems"), "CItem")},
       {{{"m_vecItems", Value::u64(1)}, {"m_vecItems.0.m_nCount", Value::i64(3)}},
        {{"m_vecItems", Value::u64(3)},
         {"m_vecItems.2.m_szName", Value::string("third")},
         {"m_vecItems.1.m_nCount", Value::i64(-9)}},
        {{"m_vecItems", Value::u64(1)}, {"m_vecItems.0.m_szName", Value::string("first")}},
        {{"m_vecItems", Value::u64(0)}}}});
  {
    FieldDesc origin = with_encoder(field("Vector", "m_vecOrigin"), "coord");
    // This serializer is shared by the three cases below; only the field that reaches it differs.
    std::vector<SerializerDesc> node = {{"CGameSceneNode", {origin, field("int32", "m_nLevel")}}};
    // The kind is `Bool` because path {0} is the pointer's presence. The steps turn it off and
    // then on again with a new level, so members must be read fresh after the pointer comes back.
    out.push_back({"Pointer",
                   EncodingKind::Bool,
                   node,
                   {nested(field("CBodyComponent", "m_CBodyComponent"), "CGameSceneNode")},
                   {{{"m_CBodyComponent", Value::boolean(true)},
                     {"m_CBodyComponent.m_nLevel", Value::i64(2)}},
                    {{"m_CBodyComponent.m_vecOrigin", vec(ValueKind::Vector3, {1, 2, 3})}},
                    {{"m_CBodyComponent", Value::boolean(false)}},
                    {{"m_CBodyComponent", Value::boolean(true)},
                     {"m_CBodyComponent.m_nLevel", Value::i64(-1)}}}});
    // A struct held by value (a field naming a serializer that is neither a pointer nor a
    // vector): real send tables flatten such structs, but a reader still steps into it.
    out.push_back({"ByValueStruct",
                   EncodingKind::U64,
                   node,
                   {nested(field("CGameSceneNode", "m_node"), "CGameSceneNode")},
                   {{{"m_node.m_nLevel", Value::i64(2)}},
                    {{"m_node.m_vecOrigin", vec(ValueKind::Vector3, {1, 2, 3})}},
                    {{"m_node.m_nLevel", Value::i64(-1)}}}});
    // With `polymorphic` set, the same pointer field is expected to resolve to the `Poly` kind
    // instead of `Bool`.
    FieldDesc poly = nested(field("CGameSceneNode*", "m_pNode"), "CGameSceneNode");
    poly.polymorphic = true;
    out.push_back({"PolymorphicPointer",
                   EncodingKind::Poly,
                   node,
                   {poly},
                   {{{"m_pNode", Value::boolean(true)}, {"m_pNode.m_nLevel", Value::i64(7)}},
                    {{"m_pNode", Value::boolean(false)}},
                    {{"m_pNode", Value::boolean(true)},
                     {"m_pNode.m_vecOrigin", vec(ValueKind::Vector3, {-1, 0, 0.5f})}}}});
  }
  // The returned list is passed straight to `ValuesIn`, so its order is the order of the
  // instantiated tests.
  return out;
}

// The fixture adds no state; each test gets its own writer.
class EncodingRoundTrip : public testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingRoundTrip, ReadsBackBitForBit) {
  const EncodingCase& c = GetParam();
  // At least two steps are needed, because the first and last steps have their own roles. With
  // exactly two, the loop runs once: entity 1 gets `steps[1]` and entity 2 gets `steps[0]`.
  ASSERT_GE(c.steps.size(), 2u);
  forge::ReplayOptions options;
  // The keyframe check at the end needs at least one full packet in the file, and this interval is
  // the only option set.
  options.keyframe_interval = 3;
  forge::ReplayWriter w(options);
  // Nested serializers must be added before `CRoundTrip`, whose fields refer to them by name.
  for (const SerializerDesc& s : c.nested) ASSERT_TRUE(w.schema().add(s));
  ASSERT_TRUE(w.schema().add({"CRoundTrip", c.fields}));
  ASSERT_TRUE(w.add_class("CRoundTrip"));

  // The case really writes the encoding it is named after.
  const forge::SerializerNode* node = w.schema().find("CRoundTrip");
  ASSERT_NE(node, nullptr);
  // Path {0} is the first field of the class; for arrays and pointers it is the field itself, not
  // a member inside it.
  auto target = w.schema().resolve(*node, forge::FieldPath::of({0}));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->encoding->kind, c.kind) << forge::encoding_kind_name(target->encoding->kind);

  // The first step becomes the class baseline that entity 1 starts from.
  auto base = w.set_baseline("CRoundTrip", c.steps.front());
  ASSERT_TRUE(base) << base.error().message;
  ASSERT_TRUE(w.begin());
  ASSERT_TRUE(w.at_tick(0));
  // Entity 1 is created from the baseline alone. Entity 2 (next line) is created with the last
  // step as its delta.
  ASSERT_TRUE(w.create(1, "CRoundTrip", 11));
  auto created = w.create(2, "CRoundTrip", 12, c.steps.back());
  ASSERT_TRUE(created) << created.error().message;
  // At tick i, entity 1 applies `steps[i]` while entity 2 applies `steps[n-1-i]`. With n = 3, tick
  // 1 gives both `steps[1]`; tick 2 gives entity 1 `steps[2]` and entity 2 `steps[0]`. Each entity
  // finishes on the values the other started with.
  for (size_t i = 1; i < c.steps.size(); ++i) {
    ASSERT_TRUE(w.at_tick(static_cast<int32_t>(i)));
    for (const NamedValue& nv : c.steps[i]) {
      auto r = w.set(1, nv.name, nv.value);
      ASSERT_TRUE(r) << nv.name << ": " << r.error().message;
    }
    for (const NamedValue& nv : c.steps[c.steps.size() - 1 - i]) {
      auto r = w.set(2, nv.name, nv.value);
      ASSERT_TRUE(r) << nv.name << ": " << r.error().message;
    }
  }
  // Finishing yields the file bytes. `truth()` then holds the values the writer recorded for every
  // tick.
  auto file = w.finish();
  ASSERT_TRUE(file) << file.error().message;
  const forge::Truth& truth = w.truth();

  // Passing `std::nullopt` reads from the start of the file; the result must cover every tick
  // recorded from tick 0.
  vesk::Parser parser(*file);
  EXPECT_EQ(roundtrip::walk_and_compare(parser, truth, std::nullopt),
            roundtrip::ticks_from(truth, 0));
  // The same values from a reader that starts at a keyframe.
  auto keyframes = parser.full_packet_offsets();
  ASSERT_TRUE(keyframes);
  ASSERT_FALSE(keyframes->empty());
  // The last keyframe is used, so the second read starts partway through the file and must match
  // the truth from that keyframe's tick onward.
  const auto [offset, tick] = keyframes->back();
  EXPECT_EQ(roundtrip::walk_and_compare(parser, truth, offset), roundtrip::ticks_from(truth, tick));
}

// gtest builds each test name from the case name, so every name in `cases()` must be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryEncoding, EncodingRoundTrip, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<EncodingCase>& info) {
                           return info.param.name;
                         });

}  // namespace
