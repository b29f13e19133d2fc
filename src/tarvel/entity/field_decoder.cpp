/*
 * Decodes and skips the values of networked entity fields, one field at a time, choosing the wire
 * format by the decoder's kind. decode_to is the single decoding routine: it is a template over
 * the reader (the checked BitReader, which returns errors, or the unchecked one, which records a
 * failure and keeps going) and over a sink that receives the value. ToValue builds a FieldValue;
 * ToFloat keeps only a float, for a vector's components. The two skip overloads pass over the same
 * bits without building anything. fixed_bits and max_bits report a kind's width in bits, and
 * append_debug describes a decoder as text.
 */
#include "tarvel/entity/field_decoder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <utility>

#include "support/try.hpp"

namespace tarvel {

namespace {

// decoder_kind_name indexes this table by the kind's numeric value, so the entries must follow
// DecoderKind's order; the static_assert checks only the count.
constexpr std::string_view kKindNames[] = {
    "Bool",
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
    "Default",
};
static_assert(std::size(kKindNames) == 26);

// The kinds whose components are read through an inner decoder; the one-argument constructor gives
// them an F32NoScale inner, so inner_ is never null for them.
bool has_inner(DecoderKind kind) {
  return kind == DecoderKind::Vector2 || kind == DecoderKind::Vector3 ||
         kind == DecoderKind::Vector4 || kind == DecoderKind::FloatVecN;
}

// bitangle(n) for a bit count that read_bits may refuse: counts above 64 fail as a read of that
// many bits would, without narrowing the count first.
template <class Reader>
typename Reader::template Value<float> read_angle(Reader& reader, uint64_t bit_count) {
  // The unchecked reader has no error to return: it is marked failed and 0.0 is handed back as the
  // value.
  if (bit_count > 64) [[unlikely]] {
    if constexpr (Reader::kUnchecked) {
      reader.fail();
      return 0.0f;
    } else {
      return std::unexpected(Error::unexpected_eof(bit_count, reader.remaining()));
    }
  }
  // The count is at most 64 here, so narrowing it to 32 bits keeps its value.
  return reader.read_bitangle(static_cast<uint32_t>(bit_count));
}

// The checked skip follows read_angle's rule: a count above 64 is reported as a read of that many
// bits, not narrowed.
Result<void> skip_angle(BitReader& reader, uint64_t bit_count) {
  if (bit_count > 64) return std::unexpected(Error::unexpected_eof(bit_count, reader.remaining()));
  return reader.skip_bits(bit_count);
}

// A float alone: F32 values are kept, the rest give 0.0.
struct ToFloat {
  // Written by each put, so after a decode it holds the last value given, or 0.0 when that value
  // was not an F32.
  float& out;

  // An inner decoder of a non-float kind, such as U64 inside a Vector2, therefore yields 0.0 for
  // each component.
  template <FieldValueKind K, class T>
  void put(T&& v) {
    if constexpr (K == FieldValueKind::F32) {
      out = v;
    } else {
      out = 0.0f;
    }
  }
  void put_bytes(std::span<const uint8_t>) { out = 0.0f; }
};

// Collects the bytes up to the terminating zero in context.scratch, which is reused from one call
// to the next; the sink sees those bytes only until scratch is used again.
template <class Reader, class Sink>
typename Reader::Status decode_string(FieldDecodeContext& context, Reader& reader, Sink sink) {
  std::vector<uint8_t>& scratch = context.scratch;
  scratch.clear();
  const uint64_t limit = context.limits.decoded_field_string;
  for (;;) {
    VESK_TRY_ASSIGN(auto byte, reader.read_bits(8));
    // Past the end the unchecked reader gives zeros, which end the string.
    if (byte == 0) break;
    // The check runs before each non-zero byte is stored. With a limit of 4, the string "abcde"
    // fails on 'e' and reports 5.
    if (scratch.size() >= limit) {
      // Reports limit + 1 as the length found, except at UINT64_MAX, where adding 1 would wrap to
      // 0.
      const uint64_t value = limit == UINT64_MAX ? UINT64_MAX : limit + 1;
      return std::unexpected(Error::limit_exceeded(limit, value, "decoded field string"));
    }
    scratch.push_back(static_cast<uint8_t>(byte));
  }
  sink.put_bytes(scratch);
  return {};
}

template <class Reader, class Sink>
typename Reader::Status decode_binary_block(FieldDecodeContext& context, Reader& reader,
                                            Sink sink) {
  // The size is a byte count; it is checked against the limit and the bits remaining before any
  // memory is allocated for it.
  VESK_TRY_ASSIGN(auto size, reader.read_uvarint32());
  const uint64_t limit = context.limits.decoded_field_string;
  if (size > limit)
    return std::unexpected(Error::limit_exceeded(limit, size, "decoded field binary block"));
  // Short data fails before the scratch buffer is sized for it.
  if (reader.remaining() / 8 < size)
    return std::unexpected(Error::unexpected_eof(uint64_t{size} * 8, reader.remaining()));
  // The block is read into the shared scratch buffer, so put_bytes must copy it if the value is to
  // be kept.
  context.scratch.resize(size);
  VESK_TRY(reader.read_bytes(context.scratch));
  sink.put_bytes(context.scratch);
  return {};
}

template <class Reader>
typename Reader::template Value<FieldValue::Vector3> decode_vector3_normal(Reader& reader) {
  // Only x and y are sent. z is derived from a unit length, and a sign bit read after the
  // components chooses its sign.
  VESK_TRY_ASSIGN(auto has_x, reader.read_bool());
  VESK_TRY_ASSIGN(auto has_y, reader.read_bool());
  float x = 0.0f;
  float y = 0.0f;
  if (has_x) {
    VESK_TRY_ASSIGN(auto v, reader.read_bitnormal());
    x = v;
  }
  if (has_y) {
    VESK_TRY_ASSIGN(auto v, reader.read_bitnormal());
    y = v;
  }
  VESK_TRY_ASSIGN(auto negative, reader.read_bool());
  // For example, x = 0.6 and y = 0 give t = 0.64 and z = 0.8; x = 0.6 and y = 0.8 give t = 0, so z
  // = 0.
  const float t = (1.0f - x * x) - y * y;
  float z = t > 0.0f ? std::sqrt(t) : 0.0f;  // NaN fails the comparison too
  if (negative) z = -z;
  return FieldValue::Vector3{x, y, z};
}

// Three presence bits, then one read per present component; absent ones are 0.0.
template <class Reader, class ReadComponent>
typename Reader::template Value<FieldValue::QAngle> decode_qangle_present(
    Reader& reader, ReadComponent read_component) {
  // All three presence bits come first on the wire, before any component, so they must be read in
  // a separate loop.
  bool present[3];
  for (bool& p : present) {
    VESK_TRY_ASSIGN(auto bit, reader.read_bool());
    p = bit;
  }
  float angles[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    if (!present[i]) continue;
    VESK_TRY_ASSIGN(auto v, read_component(reader));
    angles[i] = v;
  }
  return FieldValue::QAngle{angles[0], angles[1], angles[2]};
}

// The checked skip of decode_qangle_present's layout, reading the same three presence bits in the
// same order.
template <class SkipComponent>
Result<void> skip_qangle_present(BitReader& reader, SkipComponent skip_component) {
  bool present[3];
  for (bool& p : present) {
    VESK_TRY_ASSIGN(auto bit, reader.read_bool());
    p = bit;
  }
  for (const bool p : present) {
    if (p) VESK_TRY(skip_component(reader));
  }
  return {};
}

}  // namespace

std::string_view decoder_kind_name(DecoderKind kind) {
  return kKindNames[static_cast<size_t>(kind)];
}

// Reserving scratch up front means the first strings and blocks decoded do not each grow the
// buffer.
FieldDecodeContext FieldDecodeContext::with_limits(const DecodeLimits& limits,
                                                   float tick_interval) {
  FieldDecodeContext context;
  context.scratch.reserve(512);
  context.limits = limits;
  context.tick_interval = tick_interval;
  return context;
}

Decoder::Decoder(Kind kind) : kind_(kind) {
  if (has_inner(kind)) inner_ = std::make_unique<Decoder>(Kind::F32NoScale);
}

Decoder::Decoder(Kind kind, uint64_t number, std::unique_ptr<Decoder> inner)
    : kind_(kind), number_(number), inner_(std::move(inner)) {}

Decoder Decoder::quantized(const QuantizedFloat& q) {
  Decoder d(Kind::F32Quantized);
  d.quantized_ = q;
  return d;
}

Decoder Decoder::vector2(Decoder inner) {
  return Decoder(Kind::Vector2, 0, std::make_unique<Decoder>(std::move(inner)));
}
Decoder Decoder::vector3(Decoder inner) {
  return Decoder(Kind::Vector3, 0, std::make_unique<Decoder>(std::move(inner)));
}
Decoder Decoder::vector4(Decoder inner) {
  return Decoder(Kind::Vector4, 0, std::make_unique<Decoder>(std::move(inner)));
}
Decoder Decoder::float_vec_n(uint64_t count, Decoder inner) {
  return Decoder(Kind::FloatVecN, count, std::make_unique<Decoder>(std::move(inner)));
}
Decoder Decoder::qangle_pitch_yaw(uint64_t bit_count) {
  return Decoder(Kind::QAnglePitchYaw, bit_count, nullptr);
}
Decoder Decoder::qangle_bit_count(uint64_t bit_count) {
  return Decoder(Kind::QAngleBitCount, bit_count, nullptr);
}

// Deep-copies the inner decoder, so a copy never shares nested state with its source.
Decoder::Decoder(const Decoder& other)
    : kind_(other.kind_),
      quantized_(other.quantized_),
      number_(other.number_),
      inner_(other.inner_ ? std::make_unique<Decoder>(*other.inner_) : nullptr) {}

// Copies into a temporary and move-assigns it, so a copy that throws leaves *this unchanged.
Decoder& Decoder::operator=(const Decoder& other) {
  if (this != &other) *this = Decoder(other);
  return *this;
}

// Compares inner decoders recursively. Two null inners are equal; a null inner never equals a
// non-null one.
bool operator==(const Decoder& a, const Decoder& b) {
  if (a.kind_ != b.kind_ || !(a.quantized_ == b.quantized_) || a.number_ != b.number_) return false;
  if (!a.inner_ || !b.inner_) return !a.inner_ && !b.inner_;
  return *a.inner_ == *b.inner_;
}

// When the value already holds bytes, the existing buffer is refilled so that its allocation is
// reused.
void Decoder::ToValue::put_bytes(std::span<const uint8_t> bytes) {
  if (auto* held = out.get_if<FieldValueKind::Bytes>()) {
    held->assign(bytes.begin(), bytes.end());
  } else {
    out.set<FieldValueKind::Bytes>(FieldValue::Bytes(bytes.begin(), bytes.end()));
  }
}

// Each VESK_TRY step returns the reader's failure in that reader's own form: an error for the
// checked reader, a failed status for the unchecked one.
template <class Reader, class Sink>
typename Reader::Status Decoder::decode_to(FieldDecodeContext& context, Reader& reader,
                                           Sink sink) const {
  using VK = FieldValue::Kind;
  switch (kind_) {
    case Kind::Bool: {
      VESK_TRY_ASSIGN(auto b, reader.read_bool());
      sink.template put<VK::Bool>(b);
      return {};
    }
    case Kind::I64: {
      VESK_TRY_ASSIGN(auto u, reader.read_uvarint64());
      // Zigzag decoding: u = 3 gives (1) ^ (all ones) = -2, and u = 4 gives 2.
      sink.template put<VK::I64>(static_cast<int64_t>((u >> 1) ^ (0 - (u & 1))));
      return {};
    }
    case Kind::U64:
    case Kind::Default: {
      VESK_TRY_ASSIGN(auto u, reader.read_uvarint64());
      sink.template put<VK::U64>(u);
      return {};
    }
    case Kind::I64Fixed8: {
      VESK_TRY_ASSIGN(auto u, reader.read_bits(8));
      // The byte is sign-extended, so 0xFF is stored as -1.
      sink.template put<VK::I64>(int64_t{static_cast<int8_t>(static_cast<uint8_t>(u))});
      return {};
    }
    case Kind::U64Fixed8: {
      VESK_TRY_ASSIGN(auto u, reader.read_bits(8));
      sink.template put<VK::U64>(u);
      return {};
    }
    case Kind::U64Fixed64: {
      VESK_TRY_ASSIGN(auto u, reader.read_bits(64));
      sink.template put<VK::U64>(u);
      return {};
    }
    case Kind::F32NoScale: {
      VESK_TRY_ASSIGN(auto u, reader.read_bits(32));
      // The 32 bits are the float's own bit pattern, reinterpreted without any scaling.
      sink.template put<VK::F32>(std::bit_cast<float>(static_cast<uint32_t>(u)));
      return {};
    }
    case Kind::F32SimulationTime: {
      VESK_TRY_ASSIGN(auto v, reader.read_uvarint32());
      // A count of ticks scaled to seconds: 64 ticks at an interval of 0.015625 give 1.0.
      sink.template put<VK::F32>(static_cast<float>(v) * context.tick_interval);
      return {};
    }
    case Kind::F32Coord: {
      VESK_TRY_ASSIGN(auto v, reader.read_bitcoord());
      sink.template put<VK::F32>(v);
      return {};
    }
    case Kind::F32Normal: {
      VESK_TRY_ASSIGN(auto v, reader.read_bitnormal());
      sink.template put<VK::F32>(v);
      return {};
    }
    case Kind::F32Quantized: {
      VESK_TRY_ASSIGN(auto v, quantized_.decode(reader));
      sink.template put<VK::F32>(v);
      return {};
    }
    case Kind::Ammo: {
      VESK_TRY_ASSIGN(auto v, reader.read_uvarint32());
      // The stored count is offset by one: 5 gives 4, and both 0 and 1 give 0.
      sink.template put<VK::I32>(static_cast<int32_t>(v == 0 ? 0 : v - 1));
      return {};
    }
    case Kind::String:
      return decode_string(context, reader, sink);
    case Kind::Vector2: {
      VESK_TRY_ASSIGN(auto x, inner_->decode_f32(context, reader));
      VESK_TRY_ASSIGN(auto y, inner_->decode_f32(context, reader));
      sink.template put<VK::Vector2>(FieldValue::Vector2{x, y});
      return {};
    }
    case Kind::Vector3: {
      VESK_TRY_ASSIGN(auto x, inner_->decode_f32(context, reader));
      VESK_TRY_ASSIGN(auto y, inner_->decode_f32(context, reader));
      VESK_TRY_ASSIGN(auto z, inner_->decode_f32(context, reader));
      sink.template put<VK::Vector3>(FieldValue::Vector3{x, y, z});
      return {};
    }
    case Kind::Vector3Normal: {
      VESK_TRY_ASSIGN(auto v, decode_vector3_normal(reader));
      sink.template put<VK::Vector3>(v);
      return {};
    }
    case Kind::Vector4: {
      VESK_TRY_ASSIGN(auto x, inner_->decode_f32(context, reader));
      VESK_TRY_ASSIGN(auto y, inner_->decode_f32(context, reader));
      VESK_TRY_ASSIGN(auto z, inner_->decode_f32(context, reader));
      VESK_TRY_ASSIGN(auto w, inner_->decode_f32(context, reader));
      sink.template put<VK::Vector4>(FieldValue::Vector4{x, y, z, w});
      return {};
    }
    case Kind::FloatVecN: {
      FieldValue::FloatList list;
      // The count comes from the decoder choice (4 or 6), not from the data; the cap only
      // keeps a hand-made decoder from reserving too much up front.
      list.reserve(static_cast<size_t>(std::min<uint64_t>(number_, 64)));
      for (uint64_t i = 0; i < number_; ++i) {
        VESK_TRY_ASSIGN(auto v, inner_->decode_f32(context, reader));
        list.push_back(v);
      }
      sink.template put<VK::FloatList>(std::move(list));
      return {};
    }
    case Kind::BinaryBlock:
      return decode_binary_block(context, reader, sink);
    case Kind::Poly: {
      // Only the flag is kept; the UBitVar is read so that the reader moves past it, and its value
      // is dropped.
      VESK_TRY_ASSIGN(auto b, reader.read_bool());
      VESK_TRY(reader.read_ubitvar());
      sink.template put<VK::Bool>(b);
      return {};
    }
    case Kind::QAnglePrecise: {
      // The 20-bit angle is shifted down by 180 degrees, and only when the read produced a value.
      VESK_TRY_ASSIGN(auto q, decode_qangle_present(reader, [](auto& r) {
                        auto a = r.read_bitangle(20);
                        if (a) *a += -180.0f;
                        return a;
                      }));
      sink.template put<VK::QAngle>(q);
      return {};
    }
    case Kind::QAnglePreciseRaw: {
      VESK_TRY_ASSIGN(auto q,
                      decode_qangle_present(reader, [](auto& r) { return r.read_bitangle(20); }));
      sink.template put<VK::QAngle>(q);
      return {};
    }
    case Kind::QAnglePitchYaw: {
      VESK_TRY_ASSIGN(auto pitch, read_angle(reader, number_));
      VESK_TRY_ASSIGN(auto yaw, read_angle(reader, number_));
      // A pitch/yaw angle carries no roll on the wire, so roll is stored as 0.0.
      sink.template put<VK::QAngle>(FieldValue::QAngle{pitch, yaw, 0.0f});
      return {};
    }
    case Kind::QAngleBitCount: {
      VESK_TRY_ASSIGN(auto pitch, read_angle(reader, number_));
      VESK_TRY_ASSIGN(auto yaw, read_angle(reader, number_));
      VESK_TRY_ASSIGN(auto roll, read_angle(reader, number_));
      sink.template put<VK::QAngle>(FieldValue::QAngle{pitch, yaw, roll});
      return {};
    }
    case Kind::QAngleCoord: {
      VESK_TRY_ASSIGN(auto q,
                      decode_qangle_present(reader, [](auto& r) { return r.read_bitcoord(); }));
      sink.template put<VK::QAngle>(q);
      return {};
    }
  }
  // Reached only for a kind value that is not among the cases handled above.
  return std::unexpected(Error::parse("unknown field decoder kind"));
}

Result<FieldValue> Decoder::decode(FieldDecodeContext& context, BitReader& reader) const {
  FieldValue value;
  VESK_TRY(decode_to(context, reader, ToValue{value}));
  return value;
}

// These are the only reader/sink pairs built in this file: the checked reader with ToValue, and
// the unchecked reader with ToValueUnlessFailed and with ToValue.
template Result<void> Decoder::decode_to(FieldDecodeContext&, BitReader&, Decoder::ToValue) const;
template DecodeStatus Decoder::decode_to(FieldDecodeContext&, UncheckedBitReader&,
                                         Decoder::ToValueUnlessFailed) const;
template DecodeStatus Decoder::decode_to(FieldDecodeContext&, UncheckedBitReader&,
                                         Decoder::ToValue) const;

// The float path for inner decoders whose kind has no dedicated float route. On the unchecked
// reader a failed status marks the reader failed instead of returning, and the value written so
// far is returned.
template <class Reader>
typename Reader::template Value<float> Decoder::decode_f32_other(FieldDecodeContext& context,
                                                                 Reader& reader) const {
  float value = 0.0f;
  auto status = decode_to(context, reader, ToFloat{value});
  if constexpr (Reader::kUnchecked) {
    if (!status) [[unlikely]]
      reader.fail();
  } else {
    VESK_TRY(status);
  }
  return value;
}

template Result<float> Decoder::decode_f32_other(FieldDecodeContext&, BitReader&) const;
template Unfailing<float> Decoder::decode_f32_other(FieldDecodeContext&, UncheckedBitReader&) const;

// Reads exactly the bits decode_to would read for each kind, building no value; a failure is
// returned as the checked reader's error.
Result<void> Decoder::skip(BitReader& reader) const {
  switch (kind_) {
    case Kind::Bool:
      return reader.skip_bits(1);
    case Kind::I64:
    case Kind::U64:
    case Kind::Default:
    case Kind::F32SimulationTime:
    // These kinds start with a varint, so reading the varint and dropping its value passes over
    // them.
    case Kind::Ammo: {
      VESK_TRY(reader.read_uvarint64());
      return {};
    }
    case Kind::I64Fixed8:
    case Kind::U64Fixed8:
      return reader.skip_bits(8);
    case Kind::U64Fixed64:
      return reader.skip_bits(64);
    case Kind::F32NoScale:
      return reader.skip_bits(32);
    case Kind::F32Coord:
      return reader.skip_bitcoord();
    case Kind::F32Normal:
      // A bit normal is passed over as a fixed 12 bits, the same width the Vector3Normal case uses
      // for each of its components.
      return reader.skip_bits(12);
    case Kind::F32Quantized:
      return quantized_.skip(reader);
    case Kind::String: {
      VESK_TRY(reader.read_string_into({}));
      return {};
    }
    case Kind::Vector2:
    case Kind::Vector3:
    case Kind::Vector4: {
      const int n = kind_ == Kind::Vector2 ? 2 : kind_ == Kind::Vector3 ? 3 : 4;
      for (int i = 0; i < n; ++i) VESK_TRY(inner_->skip(reader));
      return {};
    }
    case Kind::Vector3Normal: {
      VESK_TRY_ASSIGN(auto has_x, reader.read_bool());
      VESK_TRY_ASSIGN(auto has_y, reader.read_bool());
      if (has_x) VESK_TRY(reader.skip_bits(12));
      if (has_y) VESK_TRY(reader.skip_bits(12));
      return reader.skip_bits(1);
    }
    case Kind::FloatVecN:
      for (uint64_t i = 0; i < number_; ++i) VESK_TRY(inner_->skip(reader));
      return {};
    case Kind::BinaryBlock: {
      VESK_TRY_ASSIGN(auto size, reader.read_uvarint32());
      // The size is widened before it is multiplied by 8, so no 32-bit size can wrap the bit
      // count.
      return reader.skip_bits(uint64_t{size} * 8);
    }
    case Kind::Poly: {
      VESK_TRY(reader.skip_bits(1));
      VESK_TRY(reader.read_ubitvar());
      return {};
    }
    case Kind::QAnglePrecise:
    case Kind::QAnglePreciseRaw:
      return skip_qangle_present(reader, [](BitReader& r) { return r.skip_bits(20); });
    case Kind::QAnglePitchYaw:
      VESK_TRY(skip_angle(reader, number_));
      return skip_angle(reader, number_);
    case Kind::QAngleBitCount:
      VESK_TRY(skip_angle(reader, number_));
      VESK_TRY(skip_angle(reader, number_));
      return skip_angle(reader, number_);
    case Kind::QAngleCoord:
      return skip_qangle_present(reader, [](BitReader& r) { return r.skip_bitcoord(); });
  }
  return std::unexpected(Error::parse("unknown field decoder kind"));
}

// The unchecked skip returns nothing: a short read marks the reader failed, and the reads are
// dereferenced directly because the unchecked reader always gives a value.
void Decoder::skip(UncheckedBitReader& reader) const {
  // Three presence bits, then a component for each one set.
  const auto present_components = [&](auto skip_component) {
    // A braced list is evaluated left to right, so the three presence bits are taken in wire
    // order.
    const bool present[3] = {*reader.read_bool(), *reader.read_bool(), *reader.read_bool()};
    for (const bool p : present) {
      if (p) skip_component();
    }
  };
  switch (kind_) {
    case Kind::Bool:
      reader.skip_bits(1);
      return;
    case Kind::I64:
    case Kind::U64:
    case Kind::Default:
    case Kind::F32SimulationTime:
    case Kind::Ammo:
      reader.skip_uvarint64();
      return;
    case Kind::I64Fixed8:
    case Kind::U64Fixed8:
      reader.skip_bits(8);
      return;
    case Kind::U64Fixed64:
      reader.skip_bits(64);
      return;
    case Kind::F32NoScale:
      reader.skip_bits(32);
      return;
    case Kind::F32Coord:
      reader.read_bitcoord();
      return;
    case Kind::F32Normal:
      reader.skip_bits(12);
      return;
    // Each encode flag that is set is preceded by its own bit, and a set bit ends the value with
    // no more bits. For example, with RoundDown and ZeroExact set, the bits 0 then 1 consume only
    // two bits.
    case Kind::F32Quantized: {
      for (const uint32_t flag :
           {QuantizedFloat::kRoundDown, QuantizedFloat::kRoundUp, QuantizedFloat::kZeroExact}) {
        if ((quantized_.encode_flags & flag) != 0 && *reader.read_bool()) return;
      }
      const auto bits = static_cast<uint32_t>(quantized_.bit_count);
      // bit_count above 64 fails, as read_angle does for angles, rather than being narrowed to a
      // width.
      if (bits > 64) {
        reader.fail();
        return;
      }
      reader.skip_bits(bits);
      return;
    }
    case Kind::String:
      // Past the end the reader gives zero bytes, which end the string.
      while (*reader.read_bits(8) != 0) {
      }
      return;
    case Kind::Vector2:
    case Kind::Vector3:
    case Kind::Vector4: {
      const int n = kind_ == Kind::Vector2 ? 2 : kind_ == Kind::Vector3 ? 3 : 4;
      for (int i = 0; i < n; ++i) inner_->skip(reader);
      return;
    }
    case Kind::Vector3Normal: {
      const bool has_x = *reader.read_bool();
      const bool has_y = *reader.read_bool();
      // A single skip of the combined width; with both components present that is 12 + 12 + 1 = 25
      // bits.
      reader.skip_bits((has_x ? 12 : 0) + (has_y ? 12 : 0) + 1);
      return;
    }
    case Kind::FloatVecN:
      // Stops as soon as the reader fails, so a large count does not keep looping on a reader that
      // is already failed.
      for (uint64_t i = 0; i < number_ && !reader.failed(); ++i) inner_->skip(reader);
      return;
    case Kind::BinaryBlock:
      reader.skip_bits(uint64_t{*reader.read_uvarint32()} * 8);
      return;
    case Kind::Poly:
      reader.skip_bits(1);
      reader.read_ubitvar();
      return;
    case Kind::QAnglePrecise:
    case Kind::QAnglePreciseRaw:
      present_components([&] { reader.skip_bits(20); });
      return;
    case Kind::QAnglePitchYaw:
    case Kind::QAngleBitCount:
      if (number_ > 64) {
        reader.fail();
        return;
      }
      // For example, 10-bit angles skip 20 bits for the pitch/yaw kind and 30 bits for the
      // three-angle kind.
      reader.skip_bits(number_ * (kind_ == Kind::QAnglePitchYaw ? 2 : 3));
      return;
    case Kind::QAngleCoord:
      present_components([&] { reader.read_bitcoord(); });
      return;
  }
  reader.fail();
}

// The width shared by every value of this kind, or none when the width depends on the data.
std::optional<uint64_t> Decoder::fixed_bits() const {
  // Bounds the widths of nested counts, far above any real field, so products cannot wrap.
  constexpr uint64_t kMaxFixed = uint64_t{1} << 31;
  switch (kind_) {
    case Kind::Bool:
      return 1;
    case Kind::I64Fixed8:
    case Kind::U64Fixed8:
      return 8;
    case Kind::U64Fixed64:
      return 64;
    case Kind::F32NoScale:
      return 32;
    case Kind::F32Normal:
      return 12;
    case Kind::F32Quantized: {
      constexpr uint32_t kFlags =
          QuantizedFloat::kRoundDown | QuantizedFloat::kRoundUp | QuantizedFloat::kZeroExact;
      const auto bits = static_cast<uint32_t>(quantized_.bit_count);
      // Any encode flag adds data-dependent flag bits in front of the value, so a quantized float
      // with a flag set has no fixed width.
      if ((quantized_.encode_flags & kFlags) != 0 || bits > 64) return std::nullopt;
      return bits;
    }
    case Kind::Vector2:
    case Kind::Vector3:
    case Kind::Vector4:
    case Kind::FloatVecN: {
      const std::optional<uint64_t> inner = inner_->fixed_bits();
      const uint64_t n = vector_count();
      if (!inner || n > kMaxFixed || *inner > kMaxFixed) return std::nullopt;
      // For example, a Vector3 of F32NoScale is 3 * 32 = 96 bits.
      return n * *inner;
    }
    case Kind::QAnglePitchYaw:
    case Kind::QAngleBitCount:
      if (number_ > 64) return std::nullopt;
      return number_ * (kind_ == Kind::QAnglePitchYaw ? 2 : 3);
    default:
      return std::nullopt;
  }
}

// The component count of a vector kind; for FloatVecN it is the count held in number_.
uint64_t Decoder::vector_count() const {
  return kind_ == Kind::Vector2   ? 2
         : kind_ == Kind::Vector3 ? 3
         : kind_ == Kind::Vector4 ? 4
                                  : number_;
}

// An upper bound on the bits one value of this kind can read, or none when the width is not
// bounded.
std::optional<uint64_t> Decoder::max_bits() const {
  constexpr uint64_t kMaxCount = uint64_t{1} << 31;
  switch (kind_) {
    case Kind::I64:
    case Kind::U64:
    case Kind::Default:
      return 80;  // ten varint bytes
    case Kind::F32SimulationTime:
    case Kind::Ammo:
      return 40;  // five varint bytes
    case Kind::F32Coord:
      return 22;
    case Kind::F32Quantized: {
      // The three flag bits at most, then the value; other bit counts fail the reader.
      if (quantized_.bit_count < 0 || quantized_.bit_count > 32) return std::nullopt;
      return static_cast<uint64_t>(quantized_.bit_count) + 3;
    }
    case Kind::Vector3Normal:
      // Two presence bits, two 12-bit components and the sign bit: 27 bits.
      return 27;
    case Kind::Poly:
      return 35;  // a bit and a UBitVar of at most 34
    case Kind::QAnglePrecise:
    case Kind::QAnglePreciseRaw:
      // Three presence bits and three 20-bit angles: 3 + 60 = 63 bits.
      return 63;
    case Kind::QAngleCoord:
      // Three presence bits and three bit coords of at most 22 bits each: 3 + 66 = 69 bits.
      return 69;
    case Kind::Vector2:
    case Kind::Vector3:
    case Kind::Vector4:
    case Kind::FloatVecN: {
      const std::optional<uint64_t> inner = inner_->max_bits();
      const uint64_t n = vector_count();
      if (!inner || n > kMaxCount || *inner > kMaxCount) return std::nullopt;
      return n * *inner;
    }
    case Kind::String:
    case Kind::BinaryBlock:
      // Their length comes from the data itself, so no bound can be given.
      return std::nullopt;
    default:
      // Kinds of fixed width fall through to fixed_bits: Bool gives 1, and F32NoScale gives 32.
      return fixed_bits();
  }
}

// Writes the kind's name and, for kinds that have parameters, those parameters; for example
// "FloatVecN { count: 4, inner: F32NoScale }".
void Decoder::append_debug(std::string& out) const {
  out += decoder_kind_name(kind_);
  switch (kind_) {
    case Kind::F32Quantized:
      out += '(';
      out += quantized_.debug_string();
      out += ')';
      break;
    case Kind::Vector2:
    case Kind::Vector3:
    case Kind::Vector4:
      out += '(';
      inner_->append_debug(out);
      out += ')';
      break;
    case Kind::FloatVecN:
      out += " { count: ";
      out += std::to_string(number_);
      out += ", inner: ";
      inner_->append_debug(out);
      out += " }";
      break;
    case Kind::QAnglePitchYaw:
    case Kind::QAngleBitCount:
      out += " { bit_count: ";
      out += std::to_string(number_);
      out += " }";
      break;
    default:
      break;
  }
}

std::string Decoder::debug_string() const {
  std::string out;
  append_debug(out);
  return out;
}

}  // namespace tarvel
