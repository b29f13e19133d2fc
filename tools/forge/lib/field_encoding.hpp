// Field encodings: how one field value is written into an entity update, and the
// choice of that encoding from a field's description.
//
// FieldDesc is one field of a serializer as the send tables describe it (type name,
// name, encoder, bit count, low and high values, flags, nested serializer, polymorphic
// flag). `choose_layout` picks its encoding and shape (plain, fixed array, variable
// array of values or of nested serializers, pointer) the way a reader chooses its
// decoder, under a `Profile` of game settings; `citadel_profile` holds the game's.
//
// `encode_value` writes a value with an encoding and returns the value a reader decodes
// from those bits. Lossy kinds record the exact single-precision value written; values
// an encoding cannot carry (out-of-range fixed integers, a NUL inside a string, a
// vector of the wrong length) are errors rather than silently changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bit_writer.hpp"
#include "error.hpp"
#include "quantized_float.hpp"
#include "value.hpp"

namespace forge {

enum class EncodingKind : uint8_t {
  Bool,
  I64,
  U64,
  I64Fixed8,
  U64Fixed8,
  U64Fixed64,
  F32NoScale,
  F32SimulationTime,
  F32Coord,
  F32Normal,
  F32Quantized,
  Ammo,
  String,
  Vector2,
  Vector3,
  Vector3Normal,
  Vector4,
  FloatVecN,
  BinaryBlock,
  Poly,
  QAnglePrecise,
  QAnglePreciseRaw,
  QAnglePitchYaw,
  QAngleBitCount,
  QAngleCoord,
  Default,
};

const char* encoding_kind_name(EncodingKind kind);

struct Encoding {
  EncodingKind kind = EncodingKind::U64;
  QuantizedFloat quantized;               // F32Quantized
  std::shared_ptr<const Encoding> inner;  // vectors and FloatVecN
  uint64_t count = 0;                     // FloatVecN
  uint32_t bit_count = 0;                 // QAnglePitchYaw, QAngleBitCount

  static Encoding of(EncodingKind kind) { return Encoding{kind, {}, nullptr, 0, 0}; }
  std::string debug() const;  // e.g. Vector3(F32Coord)
};

enum class Shape : uint8_t { Plain, FixedArray, VariableArray, VariableSerializerArray, Pointer };

struct FieldLayout {
  Encoding encoding;  // the element encoding for fixed arrays, the count's for variable ones
  Shape shape = Shape::Plain;
  uint64_t length = 0;  // FixedArray
  Encoding element;     // VariableArray and VariableSerializerArray
};

struct Profile {
  std::optional<std::string> ammo_var_name;
  std::vector<std::pair<std::string, uint64_t>> array_length_constants;
  std::vector<std::string> pointer_types;
  std::vector<std::string> variable_array_types;
  bool char_as_u64 = false;
  bool qangle_pitch_yaw = false;
  bool qangle_precise_raw = false;
};

// Deadlock's settings.
const Profile& citadel_profile();

struct FieldDesc {
  std::string var_type;
  std::string var_name;
  std::optional<std::string> encoder;
  std::optional<std::string> send_node;
  std::optional<std::string> serializer_name;  // the nested serializer
  std::optional<int32_t> bit_count;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<int32_t> encode_flags;
  bool polymorphic = false;
};

// The float encoding of a field (also the component encoding of vectors and angles).
Encoding choose_float_encoding(const FieldDesc& field);
FieldLayout choose_layout(const FieldDesc& field, const Profile& profile);

// Writes `value`; returns what a reader decodes. `tick_interval` scales simulation
// times (an integer value is taken as a tick count, a float as seconds).
Result<Value> encode_value(const Encoding& encoding, const Value& value, float tick_interval,
                           BitWriter& out);

// The value a reader decodes, without keeping the bits.
Result<Value> represent_value(const Encoding& encoding, const Value& value, float tick_interval);

}  // namespace forge
