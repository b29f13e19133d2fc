// Decoder: how one serializer field's value is read from an entity update.
//
// A Decoder is a tagged union of 26 kinds (DecoderKind; the order is the kind number) chosen once
// when the serializers are installed and immutable afterwards. Payloads: F32Quantized holds its
// QuantizedFloat inline; Vector2, Vector3 and Vector4 own an inner (component) decoder;
// FloatVecN owns `count` and an inner decoder; QAnglePitchYaw and QAngleBitCount hold
// `bit_count`. Copies are deep. Decoding dispatches on the kind with one switch, whatever the
// value's destination; it allocates only for the values that own buffers (strings, binary blocks,
// float lists).
//
// decode() reads one value (decode_into() the same into an existing value); decode_f32() reads one
// value and keeps it only when it is an F32 (else 0.0); skip() consumes exactly the bits decode()
// would on well-formed data without building anything. skip() checks no decode limit, skips varints
// of up to 10 bytes (decode of F32SimulationTime and Ammo stops after 5) and skips over-limit
// strings and blocks. A QAngle bit count above 64 fails in skip() as it does in decode() (needed =
// the bit count).
//
// skip() also runs on an UncheckedBitReader (the fast pass's filtered-out entities), and
// fixed_bits() lets a run of fixed-width values be skipped in one step.
//
// decode_into() and decode_f32() also read from an UncheckedBitReader (the fast entity pass):
// the same switch, with reads that cannot fail; a value read past the end is not stored, and a
// failure other than a shortage of data gives a false DecodeStatus (or marks the reader failed,
// inside a vector).
//
// FieldDecodeContext is one decoding run's state: the reusable string scratch buffer, the decode
// limits (decoded_field_string bounds strings and binary blocks) and the tick interval used by
// F32SimulationTime. It belongs to one thread.
//
// debug_string() gives the form used in field-decoding error texts: the kind name, then the
// payload: "Vector3(F32Coord)", "F32Quantized(QuantizedFloat { ... })",
// "FloatVecN { count: 4, inner: F32NoScale }", "QAnglePitchYaw { bit_count: 8 }".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvel/entity/field_value.hpp"
#include "tarvel/entity/quantized_float.hpp"
#include "tarvel/error.hpp"
#include "tarvel/io/bit_reader.hpp"
#include "tarvel/io/unchecked_bit_reader.hpp"
#include "tarvel/limits.hpp"

namespace tarvel {

enum class DecoderKind : uint8_t {
  Bool = 0,
  I64 = 1,
  U64 = 2,
  I64Fixed8 = 3,
  U64Fixed8 = 4,
  U64Fixed64 = 5,
  F32NoScale = 6,
  F32SimulationTime = 7,
  F32Coord = 8,
  F32Normal = 9,
  F32Quantized = 10,
  Ammo = 11,
  String = 12,
  Vector2 = 13,
  Vector3 = 14,
  Vector3Normal = 15,
  Vector4 = 16,
  FloatVecN = 17,
  BinaryBlock = 18,
  Poly = 19,
  QAnglePrecise = 20,
  QAnglePreciseRaw = 21,
  QAnglePitchYaw = 22,
  QAngleBitCount = 23,
  QAngleCoord = 24,
  Default = 25,
};

std::string_view decoder_kind_name(DecoderKind kind);

struct FieldDecodeContext {
  std::vector<uint8_t> scratch;
  DecodeLimits limits;
  float tick_interval = 0.0f;

  // scratch empty with capacity 512.
  static FieldDecodeContext with_limits(const DecodeLimits& limits, float tick_interval);
};

class Decoder {
 public:
  using Kind = DecoderKind;

  // A kind without payload. Payload kinds made this way get a neutral payload (inner
  // F32NoScale, count and bit_count 0, a zero QuantizedFloat); use the named makers for them.
  explicit Decoder(Kind kind = Kind::Default);

  static Decoder quantized(const QuantizedFloat& q);
  static Decoder vector2(Decoder inner);
  static Decoder vector3(Decoder inner);
  static Decoder vector4(Decoder inner);
  static Decoder float_vec_n(uint64_t count, Decoder inner);
  static Decoder qangle_pitch_yaw(uint64_t bit_count);
  static Decoder qangle_bit_count(uint64_t bit_count);

  Decoder(const Decoder& other);
  Decoder& operator=(const Decoder& other);
  Decoder(Decoder&&) noexcept = default;
  Decoder& operator=(Decoder&&) noexcept = default;
  ~Decoder() = default;

  Kind kind() const { return kind_; }
  const QuantizedFloat& quantized_float() const { return quantized_; }  // F32Quantized
  const Decoder* inner() const { return inner_.get(); }                 // vectors and FloatVecN
  uint64_t count() const { return number_; }                            // FloatVecN
  uint64_t bit_count() const { return number_; }  // QAnglePitchYaw, QAngleBitCount

  Result<FieldValue> decode(FieldDecodeContext& context, BitReader& reader) const;
  // decode() storing into `out`, which keeps its old value on error. Payloads without buffers
  // are assigned in place.
  Result<void> decode_into(FieldDecodeContext& context, BitReader& reader, FieldValue& out) const {
    return decode_to(context, reader, ToValue{out});
  }
  // The same on the unchecked reader: `out` is stored only while the reader has not failed, so
  // a value read past the end of the data never lands.
  DecodeStatus decode_into(FieldDecodeContext& context, UncheckedBitReader& reader,
                           FieldValue& out) const {
    return decode_to(context, reader, ToValueUnlessFailed{out, reader});
  }
  // decode_into() on the unchecked reader for a value that lies within the data (a decoder with
  // max_bits(), at most that many bits before the end): stored without checking the reader.
  // Always inlined: it runs for most values of the walk.
  [[gnu::always_inline]] DecodeStatus decode_within(FieldDecodeContext& context,
                                                    UncheckedBitReader& reader,
                                                    FieldValue& out) const {
    // The kinds of most values in an update are read here, without a call; decode_to has the
    // same cases.
    switch (kind_) {
      case Kind::F32Quantized:
        out.set<FieldValueKind::F32>(*quantized_.decode(reader));
        return {};
      case Kind::F32SimulationTime:
        out.set<FieldValueKind::F32>(static_cast<float>(*reader.read_uvarint32()) *
                                     context.tick_interval);
        return {};
      case Kind::U64:
      case Kind::Default:
        out.set<FieldValueKind::U64>(*reader.read_uvarint64());
        return {};
      default:
        return decode_to(context, reader, ToValue{out});
    }
  }
  template <class Reader>
  typename Reader::template Value<float> decode_f32(FieldDecodeContext& context,
                                                    Reader& reader) const {
    // The most common float decoder is read here, without a call.
    if (kind_ == Kind::F32Quantized) return quantized_.decode(reader);
    return decode_f32_other(context, reader);
  }
  Result<void> skip(BitReader& reader) const;
  // skip() on the unchecked reader: the same bits wherever skip() succeeds; wherever it fails,
  // the reader is left failed.
  void skip(UncheckedBitReader& reader) const;
  // The bits skip() takes whatever the data, for the decoders whose skip reads no length, flag or
  // terminator from the data and cannot fail but for a shortage of data; none for the others.
  std::optional<uint64_t> fixed_bits() const;
  // The most bits decode_into() takes on the unchecked reader, for the decoders that cannot fail
  // but for a shortage of data (no limit, no impossible bit count); none for the others.
  std::optional<uint64_t> max_bits() const;

  std::string debug_string() const;
  void append_debug(std::string& out) const;

  friend bool operator==(const Decoder& a, const Decoder& b);

 private:
  Decoder(Kind kind, uint64_t number, std::unique_ptr<Decoder> inner);
  // How many inner values a fixed vector kind (Vector2 to 4, FloatVecN) holds.
  uint64_t vector_count() const;
  // Where a decoded value goes: a field value, new or held (assigned in place when it has the
  // kind already). A value is stored only once read whole, so a failed read leaves it as it was.
  struct ToValue {
    FieldValue& out;

    template <FieldValueKind K, class T>
    void put(T&& v) {
      out.set<K>(std::forward<T>(v));
    }
    void put_bytes(std::span<const uint8_t> bytes);
  };
  struct ToValueUnlessFailed {
    FieldValue& out;
    const UncheckedBitReader& reader;

    template <FieldValueKind K, class T>
    void put(T&& v) {
      if (!reader.failed()) out.set<K>(std::forward<T>(v));
    }
    void put_bytes(std::span<const uint8_t> bytes) {
      if (!reader.failed()) ToValue{out}.put_bytes(bytes);
    }
  };

  // The one switch over the kinds, for every destination of the value.
  template <class Reader, class Sink>
  typename Reader::Status decode_to(FieldDecodeContext& context, Reader& reader, Sink sink) const;
  template <class Reader>
  typename Reader::template Value<float> decode_f32_other(FieldDecodeContext& context,
                                                          Reader& reader) const;

  Kind kind_;
  QuantizedFloat quantized_{};
  uint64_t number_ = 0;
  std::unique_ptr<Decoder> inner_;
};

}  // namespace tarvel
