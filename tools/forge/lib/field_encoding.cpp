/*
 * Maps a field description's type string and encoder hints to an Encoding and array shape, then
 * writes Values in that encoding and returns what a reader would decode. choose_layout starts the
 * recursive classify, which handles pointers, fixed arrays and templates before matching base type
 * names, with a Profile giving game-specific overrides. choose_float_encoding picks the scalar
 * float form. encode_value dispatches on the encoding kind and uses encode_float and
 * angle_component for each float component. represent_value runs it into a discarded writer to get
 * only the decoded value.
 */
#include "field_encoding.hpp"

#include <bit>
#include <cmath>

#include "proto_writer.hpp"

namespace forge {
namespace {

// Strips the ASCII whitespace set from both ends; an all-space string becomes empty.
std::string_view trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts an optional leading '+' followed by digits only. Empty input, a lone '+', any other
// character or a value above UINT64_MAX all give nullopt.
std::optional<uint64_t> decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // With integer division, v*10+d overflows exactly when v exceeds (UINT64_MAX-d)/10. So
    // "18446744073709551615" is accepted and "18446744073709551616" is not.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  for (const std::string& s : list)
    if (s == name) return true;
  return false;
}

// The outer encoding holds one shared inner encoding used for every component; count matters only
// to FloatVecN.
Encoding wrap(EncodingKind kind, Encoding inner, uint64_t count = 0) {
  Encoding e = Encoding::of(kind);
  e.inner = std::make_shared<const Encoding>(std::move(inner));
  e.count = count;
  return e;
}

FieldLayout plain(Encoding e) {
  return FieldLayout{std::move(e), Shape::Plain, 0, {}};
}

// Template arguments nest at most this deep before the type counts as unknown.
constexpr int kMaxTypeDepth = 8;

// Tests run in a fixed order and the first match wins: the profile's ammo variable name, then a
// trailing '*', then fixed arrays, then templates, then base type names. depth counts nesting and
// limits template element recursion.
FieldLayout classify(std::string_view var_type, const FieldDesc& f, bool has_nested,
                     const Profile& profile, int depth) {
  if (profile.ammo_var_name && *profile.ammo_var_name == f.var_name)
    return plain(Encoding::of(EncodingKind::Ammo));
  std::string_view name = trim(var_type);
  if (!name.empty() && name.back() == '*')
    return FieldLayout{Encoding::of(EncodingKind::Bool), Shape::Pointer, 0, {}};
  size_t open = name.find('[');
  // A "char[N]" is a string whatever N is. Otherwise the length is a decimal literal, else a
  // profile constant, else 64: "int32[MAX_ABILITY_DRAFT_ABILITIES]" under the citadel profile
  // gives a FixedArray of 48 I64 elements.
  if (!name.empty() && open != std::string_view::npos && name.back() == ']') {
    std::string_view base = trim(name.substr(0, open));
    std::string_view inner = trim(name.substr(open + 1, name.size() - open - 2));
    if (base == "char") return plain(Encoding::of(EncodingKind::String));
    uint64_t length = 64;
    if (auto n = decimal(inner)) {
      length = *n;
    } else {
      for (const auto& [constant, value] : profile.array_length_constants)
        if (constant == inner) {
          length = value;
          break;
        }
    }
    // Only the element's encoding is kept; any shape it had, such as its own array, is dropped.
    FieldLayout base_layout = classify(base, f, has_nested, profile, depth + 1);
    return FieldLayout{std::move(base_layout.encoding), Shape::FixedArray, length, {}};
  }
  size_t lt = name.find('<');
  size_t gt = name.rfind('>');
  // The first '<' and the last '>' are used, so nested template arguments stay whole inside the
  // inner text.
  if (lt != std::string_view::npos && gt != std::string_view::npos) {
    std::string_view outer = trim(name.substr(0, lt));
    if (is_one_of(outer, {"CUtlVector", "CUtlVectorEmbeddedNetworkVar", "CNetworkUtlVectorBase"})) {
      // A vector whose field names a serializer becomes a serializer array with a U64 count and
      // Default elements, whatever its argument is.
      if (has_nested)
        return FieldLayout{Encoding::of(EncodingKind::U64), Shape::VariableSerializerArray, 0,
                           Encoding::of(EncodingKind::Default)};
      // A '>' that comes before the '<' leaves the element type empty.
      std::string_view inner =
          gt > lt ? trim(name.substr(lt + 1, gt - lt - 1)) : std::string_view{};
      // Past kMaxTypeDepth the element is taken as U64 instead of classified further.
      Encoding element = depth < kMaxTypeDepth
                             ? classify(inner, f, false, profile, depth + 1).encoding
                             : Encoding::of(EncodingKind::U64);
      return FieldLayout{Encoding::of(EncodingKind::U64), Shape::VariableArray, 0,
                         std::move(element)};
    }
    // Any other template is classified by its outer name alone, ignoring its arguments.
    return classify(outer, f, has_nested, profile, depth + 1);
  }
  if (contains(profile.pointer_types, name))
    return FieldLayout{Encoding::of(EncodingKind::Bool), Shape::Pointer, 0, {}};
  // The fixed8 encoder is checked before the bool and integer names, so it overrides them; the
  // four int names pick the signed form and every other type the unsigned one.
  if (f.encoder && *f.encoder == "fixed8")
    return plain(Encoding::of(is_one_of(name, {"int8", "int16", "int32", "int64"})
                                  ? EncodingKind::I64Fixed8
                                  : EncodingKind::U64Fixed8));
  if (name == "bool") return plain(Encoding::of(EncodingKind::Bool));
  if (is_one_of(name, {"int8", "int16", "int32", "int64"}))
    return plain(Encoding::of(EncodingKind::I64));
  if (name == "char")
    return plain(Encoding::of(profile.char_as_u64 ? EncodingKind::U64 : EncodingKind::String));
  if (is_one_of(name, {"float32", "GameTime_t", "CNetworkedQuantizedFloat"}))
    return plain(choose_float_encoding(f));
  // A normal encoder gives the packed unit-vector form; otherwise each of the three components
  // uses the field's own float encoding.
  if (is_one_of(name, {"Vector", "VectorWS"})) {
    if (f.encoder && *f.encoder == "normal")
      return plain(Encoding::of(EncodingKind::Vector3Normal));
    return plain(wrap(EncodingKind::Vector3, choose_float_encoding(f)));
  }
  if (name == "Vector2D") return plain(wrap(EncodingKind::Vector2, choose_float_encoding(f)));
  if (name == "Vector4D") return plain(wrap(EncodingKind::Vector4, choose_float_encoding(f)));
  // qangle_precise always wins. pitch_yaw applies only when the profile allows it and takes a
  // missing bit count as 0. Next, a nonzero bit count selects QAngleBitCount, and anything else
  // falls back to coord.
  if (name == "QAngle") {
    if (f.encoder && *f.encoder == "qangle_precise")
      return plain(Encoding::of(profile.qangle_precise_raw ? EncodingKind::QAnglePreciseRaw
                                                           : EncodingKind::QAnglePrecise));
    Encoding e;
    if (f.encoder && *f.encoder == "qangle_pitch_yaw" && profile.qangle_pitch_yaw) {
      e = Encoding::of(EncodingKind::QAnglePitchYaw);
      e.bit_count = static_cast<uint32_t>(f.bit_count.value_or(0));
    } else if (f.bit_count && *f.bit_count != 0) {
      e = Encoding::of(EncodingKind::QAngleBitCount);
      e.bit_count = static_cast<uint32_t>(*f.bit_count);
    } else {
      e = Encoding::of(EncodingKind::QAngleCoord);
    }
    return plain(std::move(e));
  }
  if (name == "Quaternion")
    return plain(wrap(EncodingKind::FloatVecN, choose_float_encoding(f), 4));
  if (name == "CTransform")
    return plain(wrap(EncodingKind::FloatVecN, choose_float_encoding(f), 6));
  if (is_one_of(name, {"CUtlString", "CGlobalSymbol", "CUtlSymbolLarge"}))
    return plain(Encoding::of(EncodingKind::String));
  if (name == "CUtlBinaryBlock") return plain(Encoding::of(EncodingKind::BinaryBlock));
  // These component types are stored as a presence bit, like pointers.
  if (is_one_of(name, {"CBodyComponent", "CBodyComponentPoint", "CBodyComponentBaseAnimating",
                       "C_BodyComponentBaseAnimating", "CBodyComponentBaseAnimatingOverlay",
                       "C_BodyComponentBaseAnimatingOverlay", "CBodyComponentBaseModelEntity",
                       "CBodyComponentSkeletonInstance", "CLightComponent", "CRenderComponent",
                       "CPhysicsComponent"}))
    return FieldLayout{Encoding::of(EncodingKind::Bool), Shape::Pointer, 0, {}};
  if (contains(profile.variable_array_types, name))
    return FieldLayout{Encoding::of(EncodingKind::U64), Shape::VariableSerializerArray, 0,
                       Encoding::of(EncodingKind::Default)};
  // Unmatched types end as varint U64, or as 64 raw bits with the fixed64 encoder.
  return plain(Encoding::of(f.encoder && *f.encoder == "fixed64" ? EncodingKind::U64Fixed64
                                                                 : EncodingKind::U64));
}

// A float list of any length other than one gives nullopt, as do non-numeric kinds.
std::optional<float> float_of(const Value& v) {
  if (v.kind == ValueKind::F32 && v.floats.size() == 1) return v.floats[0];
  if (v.kind == ValueKind::U64 || v.kind == ValueKind::U32) return static_cast<float>(v.as_u64());
  if (v.is_integer()) return static_cast<float>(v.integer);
  return std::nullopt;
}

// An exact-length float list is taken as is; a scalar is accepted only when one float is expected.
Result<std::vector<float>> floats_of(const Value& v, size_t count) {
  if (v.is_float_list() && v.floats.size() == count) return v.floats;
  if (count == 1)
    if (auto f = float_of(v)) return std::vector<float>{*f};
  return fail("expected " + std::to_string(count) + " floats, got a " + value_kind_name(v.kind) +
              " value with " + std::to_string(v.floats.size()));
}

Result<int64_t> integer_of(const Value& v) {
  if (!v.is_integer())
    return fail(std::string("expected an integer, got ") + value_kind_name(v.kind));
  return v.integer;
}

// Compares the bit pattern, so +0.0 counts as absent, while -0.0 and NaN count as present.
bool present(float v) {
  return std::bit_cast<uint32_t>(v) != 0;
}

// Returns the float a reader decodes from the bits written, not the input.
Result<float> encode_float(const Encoding& e, float v, float tick_interval, BitWriter& out) {
  switch (e.kind) {
    case EncodingKind::F32NoScale:
      out.write_bits(std::bit_cast<uint32_t>(v), 32);
      return v;
    case EncodingKind::F32Coord:
      return out.write_bitcoord(v);
    case EncodingKind::F32Normal:
      return out.write_bitnormal(v);
    case EncodingKind::F32Quantized:
      return e.quantized.write(v, out);
    case EncodingKind::F32SimulationTime: {
      // Rounds to the nearest tick count and clamps it into 0..2^32-1; a non-finite value or a
      // nonpositive interval gives 0. For example, 1.0 at an interval of 1/64 writes 64 and
      // returns exactly 1.0.
      double ticks = std::isfinite(v) && tick_interval > 0 ? std::nearbyint(v / tick_interval) : 0;
      uint32_t t = ticks <= 0              ? 0
                   : ticks >= 4294967295.0 ? 0xFFFFFFFFu
                                           : static_cast<uint32_t>(ticks);
      out.write_uvarint32(t);
      return static_cast<float>(t) * tick_interval;
    }
    default:
      return fail(std::string("not a float encoding: ") + encoding_kind_name(e.kind));
  }
}

Result<float> angle_component(EncodingKind kind, uint32_t bits, float v, BitWriter& out) {
  // The check runs first, so it applies to the precise path too, even though that path ignores
  // `bits`.
  if (bits > 32) return fail("angle bit count " + std::to_string(bits) + " above 32");
  // QAnglePrecise shifts the angle by +180 before a 20-bit angle and back by -180 after it. Every
  // other kind, QAnglePreciseRaw included, writes the angle unshifted with `bits` bits.
  if (kind == EncodingKind::QAnglePrecise) {
    uint64_t i = bitangle_integer(v + 180.0f, 20);
    out.write_bits(i, 20);
    return bitangle_from_integer(i, 20) + -180.0f;
  }
  return out.write_bitangle(v, bits);
}

}  // namespace

const char* encoding_kind_name(EncodingKind kind) {
  // Indexed by the enumerator's value, so the order must match EncodingKind.
  static constexpr const char* kNames[] = {"Bool",
                                           "I64",
                                           "U64",
                                           "I64Fixed8",
                                           "U64Fixed8",
                                           "U64Fixed64",
                                           "F32NoScale",
                                           "F32SimulationTime",
                                           "F32Coord",
                                           "F32Normal",
                                           "F32Quantized",
                                           "Ammo",
                                           "String",
                                           "Vector2",
                                           "Vector3",
                                           "Vector3Normal",
                                           "Vector4",
                                           "FloatVecN",
                                           "BinaryBlock",
                                           "Poly",
                                           "QAnglePrecise",
                                           "QAnglePreciseRaw",
                                           "QAnglePitchYaw",
                                           "QAngleBitCount",
                                           "QAngleCoord",
                                           "Default"};
  return kNames[static_cast<size_t>(kind)];
}

// Composite encodings print their inner encoding recursively; a null inner prints "?".
std::string Encoding::debug() const {
  std::string name = encoding_kind_name(kind);
  switch (kind) {
    case EncodingKind::F32Quantized:
      return name + "(" + quantized.debug() + ")";
    case EncodingKind::Vector2:
    case EncodingKind::Vector3:
    case EncodingKind::Vector4:
      return name + "(" + (inner ? inner->debug() : "?") + ")";
    case EncodingKind::FloatVecN:
      return name + " { count: " + std::to_string(count) +
             ", inner: " + (inner ? inner->debug() : "?") + " }";
    case EncodingKind::QAnglePitchYaw:
    case EncodingKind::QAngleBitCount:
      return name + " { bit_count: " + std::to_string(bit_count) + " }";
    default:
      return name;
  }
}

const Profile& citadel_profile() {
  // Built once on first call as a function-local static, then returned by reference.
  static const Profile profile = [] {
    Profile p;
    p.array_length_constants = {{"MAX_ABILITY_DRAFT_ABILITIES", 48},
                                {"DOTA_ABILITY_DRAFT_HEROES_PER_GAME", 10}};
    p.pointer_types = {"CBodyComponentDCGBaseAnimating"};
    p.variable_array_types = {"m_SpeechBubbles", "DOTA_CombatLogQueryProgress"};
    p.char_as_u64 = true;
    p.qangle_pitch_yaw = true;
    p.qangle_precise_raw = true;
    return p;
  }();
  return profile;
}

Encoding choose_float_encoding(const FieldDesc& f) {
  // These variable names take priority over any encoder or bit count. After them come the coord
  // and normal encoders. A bit count that is missing or outside 1..31 then means raw 32-bit
  // floats; otherwise the field is quantized, with a missing low, high or flags value taken as 0.
  if (f.var_name == "m_flSimulationTime" || f.var_name == "m_flAnimTime")
    return Encoding::of(EncodingKind::F32SimulationTime);
  if (f.encoder && *f.encoder == "coord") return Encoding::of(EncodingKind::F32Coord);
  if (f.encoder && *f.encoder == "normal") return Encoding::of(EncodingKind::F32Normal);
  if (!f.bit_count || *f.bit_count <= 0 || *f.bit_count >= 32)
    return Encoding::of(EncodingKind::F32NoScale);
  Encoding e = Encoding::of(EncodingKind::F32Quantized);
  e.quantized =
      QuantizedFloat::make(*f.bit_count, f.low_value.value_or(0.0f), f.high_value.value_or(0.0f),
                           static_cast<uint32_t>(f.encode_flags.value_or(0)));
  return e;
}

FieldLayout choose_layout(const FieldDesc& field, const Profile& profile) {
  FieldLayout layout =
      classify(field.var_type, field, field.serializer_name.has_value(), profile, 0);
  // Polymorphic fields replace the encoding but keep the shape classify chose.
  if (field.polymorphic) layout.encoding = Encoding::of(EncodingKind::Poly);
  return layout;
}

Result<Value> encode_value(const Encoding& e, const Value& value, float tick_interval,
                           BitWriter& out) {
  switch (e.kind) {
    case EncodingKind::Bool: {
      auto v = integer_of(value);
      if (!v) return std::unexpected(v.error());
      // Any nonzero integer becomes true, and the decoded value is a boolean, not the input
      // integer.
      out.write_bit(*v != 0);
      return Value::boolean(*v != 0);
    }
    case EncodingKind::Poly: {
      auto v = integer_of(value);
      if (!v) return std::unexpected(v.error());
      out.write_bit(*v != 0);
      // Polymorphic fields always follow the presence bit with a UBitVar 0.
      out.write_ubitvar(0);
      return Value::boolean(*v != 0);
    }
    case EncodingKind::I64: {
      auto v = integer_of(value);
      if (!v) return std::unexpected(v.error());
      // Zigzag mapping keeps small negative values short.
      out.write_uvarint64(zigzag64(*v));
      return Value::i64(*v);
    }
    case EncodingKind::U64:
    case EncodingKind::Default: {
      auto v = integer_of(value);
      if (!v) return std::unexpected(v.error());
      // A negative integer wraps through the cast: -1 writes the 10-byte varint of 2^64-1 and
      // decodes as that u64.
      out.write_uvarint64(static_cast<uint64_t>(*v));
      return Value::u64(static_cast<uint64_t>(*v));
    }
    case EncodingKind::I64Fixed8: {
      auto v = integer_of(value);
      if (!v) return std::unexpected(v.error());
      if (*v < -128 || *v > 127)
        return fail("value " + std::to_string(*v) + " does not fit 8 signed bits");
      // The byte is the two's complement form, so -1 writes 0xFF.
      out.write_bits(static_cast<uint8_t>(*v), 8);
      return Value::i64(*v);
    }
    case EncodingKind::U64Fixed8: {
      auto v = integer_of(value);
      if (!v) return std::unexpected(v.error());
      if (*v < 0 || *v > 255) return fail("value " + std::to_string(*v) + " does not fit 8 bits");
      out.write_bits(static_cast<uint64_t>(*v), 8);
      return Value::u64(static_cast<uint64_t>(*v));
    }
    case EncodingKind::U64Fixed64: {
      auto v = integer_of(value);
      if (!v) return std::unexpected(v.error());
      out.write_bits(static_cast<uint64_t>(*v), 64);
      return Value::u64(static_cast<uint64_t>(*v));
    }
    case EncodingKind::Ammo: {
      auto v = integer_of(value);
      if (!v) return std::unexpected(v.error());
      // The value plus one is written in 32 bits: 5 writes 6 and decodes as 5. An input of -1
      // wraps to 0, written as 0 and decoded as 0.
      uint32_t u = static_cast<uint32_t>(*v) + 1u;
      out.write_uvarint32(u);
      return Value::i32(u == 0 ? 0 : static_cast<int32_t>(u - 1));
    }
    case EncodingKind::F32NoScale:
    case EncodingKind::F32SimulationTime:
    case EncodingKind::F32Coord:
    case EncodingKind::F32Normal:
    case EncodingKind::F32Quantized: {
      std::optional<float> v = float_of(value);
      if (!v) return fail(std::string("expected a float, got ") + value_kind_name(value.kind));
      // A tick count given for a simulation time is exact.
      if (e.kind == EncodingKind::F32SimulationTime && value.is_integer()) {
        // float_of accepts every integer, so this branch is reached for any integer value; it is
        // truncated to 32 bits and written unrounded.
        uint32_t t = static_cast<uint32_t>(value.integer);
        out.write_uvarint32(t);
        return Value::f32(static_cast<float>(t) * tick_interval);
      }
      auto r = encode_float(e, *v, tick_interval, out);
      if (!r) return std::unexpected(r.error());
      return Value::f32(*r);
    }
    case EncodingKind::String: {
      if (value.kind != ValueKind::Bytes) return fail("expected a string");
      // write_string ends the text with a 0 byte, so an embedded NUL would end the reader's copy
      // early.
      if (value.bytes.find('\0') != std::string::npos)
        return fail("a string field cannot hold a NUL byte");
      out.write_string(value.bytes);
      return Value::string(value.bytes);
    }
    case EncodingKind::BinaryBlock: {
      if (value.kind != ValueKind::Bytes) return fail("expected bytes");
      // Length-prefixed, so unlike String it may hold NUL bytes.
      out.write_uvarint32(static_cast<uint32_t>(value.bytes.size()));
      out.write_bytes(
          std::span(reinterpret_cast<const uint8_t*>(value.bytes.data()), value.bytes.size()));
      return Value::string(value.bytes);
    }
    case EncodingKind::Vector2:
    case EncodingKind::Vector3:
    case EncodingKind::Vector4:
    case EncodingKind::FloatVecN: {
      size_t n = e.kind == EncodingKind::Vector2   ? 2
                 : e.kind == EncodingKind::Vector3 ? 3
                 : e.kind == EncodingKind::Vector4 ? 4
                                                   : static_cast<size_t>(e.count);
      // Only FloatVecN takes its length from the encoding, and it is capped at 4096 components.
      if (e.kind == EncodingKind::FloatVecN && e.count > 4096) return fail("float list too long");
      auto in = floats_of(value, n);
      if (!in) return std::unexpected(in.error());
      std::vector<float> decoded;
      for (float f : *in) {
        // Each component goes through the shared inner encoding, and the decoded list holds what a
        // reader gets back.
        auto r = encode_float(*e.inner, f, tick_interval, out);
        if (!r) return std::unexpected(r.error());
        decoded.push_back(*r);
      }
      ValueKind kind = e.kind == EncodingKind::Vector2   ? ValueKind::Vector2
                       : e.kind == EncodingKind::Vector3 ? ValueKind::Vector3
                       : e.kind == EncodingKind::Vector4 ? ValueKind::Vector4
                                                         : ValueKind::FloatList;
      return Value::list(kind, std::move(decoded));
    }
    case EncodingKind::Vector3Normal: {
      auto in = floats_of(value, 3);
      if (!in) return std::unexpected(in.error());
      float x = bitnormal_value((*in)[0]);
      float y = bitnormal_value((*in)[1]);
      // Presence comes from the quantized values, so a component that rounds to +0 is left out.
      // The wire order is the two presence bits, then the present components, then z's sign bit; z
      // itself is never written.
      bool has_x = present(x), has_y = present(y);
      out.write_bit(has_x);
      out.write_bit(has_y);
      if (has_x) out.write_bitnormal((*in)[0]);
      if (has_y) out.write_bitnormal((*in)[1]);
      // An absent component decodes as 0, which also feeds the z reconstruction.
      if (!has_x) x = 0.0f;
      if (!has_y) y = 0.0f;
      bool negative_z = std::signbit((*in)[2]);
      out.write_bit(negative_z);
      // The reader rebuilds z as sqrt(1 - x² - y²), taking 0 when that is not positive, and gives
      // it the written sign.
      float t = (1.0f - x * x) - y * y;
      float z = t > 0.0f ? std::sqrt(t) : 0.0f;
      if (negative_z) z = -z;
      return Value::list(ValueKind::Vector3, {x, y, z});
    }
    case EncodingKind::QAnglePrecise:
    case EncodingKind::QAnglePreciseRaw:
    case EncodingKind::QAngleCoord: {
      auto in = floats_of(value, 3);
      if (!in) return std::unexpected(in.error());
      std::vector<float> decoded(3, 0.0f);
      // Three presence bits come first, then only the present components; an absent component
      // decodes as 0.
      for (float f : *in) out.write_bit(present(f));
      for (size_t i = 0; i < 3; ++i) {
        if (!present((*in)[i])) continue;
        if (e.kind == EncodingKind::QAngleCoord) {
          decoded[i] = out.write_bitcoord((*in)[i]);
        } else {
          auto r = angle_component(e.kind, 20, (*in)[i], out);
          if (!r) return std::unexpected(r.error());
          decoded[i] = *r;
        }
      }
      return Value::list(ValueKind::QAngle, std::move(decoded));
    }
    case EncodingKind::QAnglePitchYaw:
    case EncodingKind::QAngleBitCount: {
      auto in = floats_of(value, 3);
      if (!in) return std::unexpected(in.error());
      std::vector<float> decoded(3, 0.0f);
      // Pitch-yaw writes pitch and yaw only, so roll decodes as 0; neither form writes presence
      // bits, and both use the field's bit count.
      size_t n = e.kind == EncodingKind::QAnglePitchYaw ? 2 : 3;
      for (size_t i = 0; i < n; ++i) {
        auto r = angle_component(e.kind, e.bit_count, (*in)[i], out);
        if (!r) return std::unexpected(r.error());
        decoded[i] = *r;
      }
      return Value::list(ValueKind::QAngle, std::move(decoded));
    }
  }
  // Reached only for an enumerator that has no case above.
  return fail("unknown encoding");
}

Result<Value> represent_value(const Encoding& encoding, const Value& value, float tick_interval) {
  // One scratch writer per thread keeps its buffer between calls; clearing it each time means only
  // the returned value matters.
  thread_local BitWriter scratch;
  scratch.clear();
  return encode_value(encoding, value, tick_interval, scratch);
}

}  // namespace forge
