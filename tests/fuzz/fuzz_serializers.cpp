// Serializer install over arbitrary flattened-serializer definitions (deep template nesting, huge
// fixed arrays, bad symbol and field indexes, odd floats), then field-key resolution and every
// installed decoder over the rest of the input: each must end in a value or an error.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/entity/serializers.hpp"

namespace {

// A read cursor over the fuzz input. Reading past the end yields zero bytes instead of failing, so
// a short input still builds a complete definition, just filled with zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Once the input is exhausted, returns 0 without advancing pos_.
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Little-endian: bytes 01 02 03 04 give 0x04030201. Missing bytes past the end count as zero.
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  // Clamps n to what is left, so the string can come back shorter than asked.
  std::string bytes(size_t n) {
    n = std::min(n, size_ - pos_);
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  // Everything not consumed while building the definition; it becomes the payload for every field
  // decoder.
  std::span<const uint8_t> rest() const { return {data_ + pos_, size_ - pos_}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Symbol vocabulary mixing type names, field names and encoder names with awkward cases. These
// include the empty string, a dotted name, reversed angle brackets, array sizes past 16 and 64
// bits, and a constant that only the optional profile defines.
constexpr const char* kWords[] = {
    "int32",
    "uint32",
    "bool",
    "float32",
    "Vector",
    "VectorWS",
    "Vector2D",
    "Vector4D",
    "QAngle",
    "CUtlVector< int32 >",
    "CUtlVector< CFoo >",
    "CNetworkUtlVectorBase< CHandle< CFoo > >",
    "CFoo*",
    "CBodyComponent",
    "char[16]",
    "char",
    "int32[MAX_ABILITY_DRAFT_ABILITIES]",
    "uint8[65536]",
    "uint8[65537]",
    "int64[18446744073709551615]",
    "CHandle< CBaseEntity >",
    "CUtlString",
    "CUtlBinaryBlock",
    "Quaternion",
    "CTransform",
    "m_SpeechBubbles",
    "CFoo",
    "CBar",
    "m_a",
    "m_b",
    "m_vec",
    "coord",
    "normal",
    "fixed8",
    "fixed64",
    "qangle_pitch_yaw",
    "qangle_precise",
    "",
    "m_flSimulationTime",
    "a.b",
    "GameTime_t",
    "int32[]",
    "x>y<z",
};

// A pick below 160 (160 of 256 byte values) takes a vocabulary word. Picks 160 to 255 choose a
// generator by pick % 4, with a nesting depth of 0 to 47 from the next byte. For example, 161 goes
// to case 1.
std::string symbol(Input& in) {
  const uint8_t pick = in.byte();
  if (pick < 160) return kWords[pick % std::size(kWords)];
  const uint32_t depth = in.byte() % 48;
  switch (pick % 4) {
    case 0: {  // vector templates nested around a word
      std::string s;
      for (uint32_t i = 0; i < depth; ++i) s += "CUtlVector<";
      s += kWords[in.byte() % std::size(kWords)];
      return s + std::string(depth, '>');
    }
    case 1: {  // other templates, possibly unbalanced
      std::string s;
      for (uint32_t i = 0; i < depth; ++i) s += (in.byte() & 1) ? "A<" : "CUtlVector<";
      // Between 0 and depth closing brackets are appended, so most results are unbalanced; an
      // optional "[4]" follows.
      return s + std::string(in.byte() % (depth + 1), '>') + ((in.byte() & 1) ? "[4]" : "");
    }
    case 2:
      // The array length can be any 32-bit value, up to int32[4294967295].
      return "int32[" + std::to_string(in.u32()) + "]";
    default:
      // Raw input bytes, up to 23 of them, used as the symbol text.
      return in.bytes(in.byte() % 24);
  }
}

// A byte with the high bit set means absent. 0x7F reads a raw 32-bit index, which may be huge or
// negative. Otherwise b % (count + 2) - 1 gives -1 to count, one below and one past the valid
// range. For example, count 3 and b 9 give 9 % 5 - 1 = 3.
std::optional<int32_t> index(Input& in, size_t count) {
  const uint8_t b = in.byte();
  if (b & 0x80) return std::nullopt;
  if (b == 0x7F) return static_cast<int32_t>(in.u32());
  return static_cast<int32_t>(b % (count + 2)) - 1;
}

// The value argument is evaluated before the body runs, so its bytes are consumed whether or not
// the presence byte then keeps it.
template <class T>
std::optional<T> maybe(Input& in, T value) {
  return (in.byte() & 1) ? std::optional<T>(value) : std::nullopt;
}

// True when the decoder or any decoder in its inner() chain is a simulation-time or ammo decoder;
// those read 32-bit varints.
bool reads_short_varint(const tarvel::Decoder& d) {
  if (d.kind() == tarvel::DecoderKind::F32SimulationTime || d.kind() == tarvel::DecoderKind::Ammo)
    return true;
  return d.inner() && reads_short_varint(*d.inner());
}

// Decodes and skips from two independent readers over the same payload. It traps only when a
// successful decode is not matched by a successful skip ending at the same bit position.
void exercise_field(const tarvel::SerializerField& field, std::span<const uint8_t> payload,
                    tarvel::FieldDecodeContext& context) {
  (void)field.metadata.decoder.debug_string();
  tarvel::BitReader decoding(payload);
  tarvel::BitReader skipping(payload);
  const auto decoded = field.metadata.decoder.decode(context, decoding);
  const auto skipped = field.metadata.decoder.skip(skipping);
  // Skipping matches decoding on whatever decodes, except that 32-bit varints decode from at
  // most 5 bytes and skip up to 10.
  if (decoded && !reads_short_varint(field.metadata.decoder) &&
      (!skipped || decoding.position() != skipping.position()))
    __builtin_trap();
}

}  // namespace

// Input is consumed in a fixed order: symbol count and symbols, field count and fields, serializer
// count and serializers, and a profile byte; the remainder is the payload. Reordering these reads
// changes what every saved corpus input means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  tarvel::FlattenedSerializer def;
  const size_t symbols = in.byte() % 24;
  for (size_t i = 0; i < symbols; ++i) def.symbols.push_back(symbol(in));
  const size_t fields = in.byte() % 32;
  for (size_t i = 0; i < fields; ++i) {
    tarvel::FlattenedFieldDefinition f;
    f.var_type_sym = index(in, symbols);
    f.var_name_sym = index(in, symbols);
    f.field_serializer_name_sym = index(in, symbols);
    f.send_node_sym = index(in, symbols);
    f.var_encoder_sym = index(in, symbols);
    // The byte is sign-extended through int8_t, so 0xFF gives a bit count of -1.
    f.bit_count = maybe<int32_t>(in, static_cast<int8_t>(in.byte()));
    // Floats come from raw bits, so NaN, infinities and denormals all occur.
    f.low_value = maybe<float>(in, std::bit_cast<float>(in.u32()));
    f.high_value = maybe<float>(in, std::bit_cast<float>(in.u32()));
    f.encode_flags = maybe<int32_t>(in, static_cast<int8_t>(in.byte()));
    f.polymorphic = in.byte() & 1;
    def.fields.push_back(f);
  }
  const size_t serializers = in.byte() % 12;
  for (size_t i = 0; i < serializers; ++i) {
    tarvel::FlattenedSerializerDefinition s;
    s.name_sym = index(in, symbols);
    const size_t count = in.byte() % 16;
    // An absent field index becomes 0, while out-of-range ones are kept as they are.
    for (size_t j = 0; j < count; ++j) s.field_indexes.push_back(index(in, fields).value_or(0));
    def.serializers.push_back(std::move(s));
  }

  tarvel::DecoderProfile profile;
  // The profile names match vocabulary words (MAX_ABILITY_DRAFT_ABILITIES, CBar, m_SpeechBubbles,
  // m_b), so those words take the profile-specific paths only when this byte is odd.
  if (in.byte() & 1) {
    profile.array_length_constants = {{"MAX_ABILITY_DRAFT_ABILITIES", 48}};
    profile.pointer_types = {"CBar"};
    profile.variable_array_types = {"m_SpeechBubbles"};
    profile.char_as_u64 = profile.qangle_pitch_yaw = profile.qangle_precise_raw = true;
    profile.ammo_var_name = "m_b";
  }
  auto container = tarvel::install_serializers(std::move(def), profile, tarvel::DecodeLimits{});
  if (!container) {
    (void)container.error().to_string();
    return 0;
  }

  const std::span<const uint8_t> payload = in.rest();
  // A small string limit so that over-limit strings and blocks come up.
  tarvel::DecodeLimits limits;
  limits.decoded_field_string = 64;
  tarvel::FieldDecodeContext context = tarvel::FieldDecodeContext::with_limits(limits, 1.0f / 64);
  static constexpr const char* kNames[] = {
      "m_a",         "m_b",
      "m_a.m_b",     "m_vec.3",
      "m_vec.3.m_a", "m_a.m_a.m_a.m_a.m_a.m_a.m_a.m_a",
      "a.b.m_a",     "",
      ".",           "m_vec.300.m_b",
      "m_a..m_b",
  };
  // Each installed serializer must report the name it is registered under.
  for (const auto& [name, serializer] : container->by_name()) {
    if (serializer->name() != name) __builtin_trap();
    for (const char* dotted : kNames) {
      if (auto key = serializer->resolve_field_key(dotted)) {
        // Any key resolved from these names must have a last index of at most 6, or the run traps.
        if (tarvel::field_key_last_index(*key) > 6) __builtin_trap();
      }
    }
    // Two levels of nested fields, a few of each.
    const uint64_t count = serializer->field_count();
    // Tries at most the first 8 top-level fields, and for each field with a nested serializer,
    // only that serializer's last field.
    for (uint64_t i = 0; i < std::min<uint64_t>(count, 8); ++i) {
      const tarvel::SerializerField& field = *serializer->field(i);
      exercise_field(field, payload, context);
      if (!field.serializer) continue;
      const uint64_t nested_count = field.serializer->field_count();
      if (nested_count > 0)
        exercise_field(*field.serializer->field(nested_count - 1), payload, context);
    }
  }
  return 0;
}
