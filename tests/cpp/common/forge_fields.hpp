// Building the field declarations of a forge schema in one expression each: a plain field,
// then the same with an encoder, a nested serializer or a quantized float's parameters.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "field_encoding.hpp"

namespace vesk_test {

inline forge::FieldDesc field(std::string type, std::string name) {
  forge::FieldDesc f;
  f.var_type = std::move(type);
  f.var_name = std::move(name);
  return f;
}

inline forge::FieldDesc with_encoder(forge::FieldDesc f, std::string encoder) {
  f.encoder = std::move(encoder);
  return f;
}

// A field whose type is written with the serializer `serializer` (a pointer, a component or
// the elements of a vector).
inline forge::FieldDesc nested(forge::FieldDesc f, std::string serializer) {
  f.serializer_name = std::move(serializer);
  return f;
}

// A float32 field quantized to `bits` bits over [low, high] with the given rounding flags.
inline forge::FieldDesc quantized(std::string name, int32_t bits, float low, float high,
                                  int32_t flags) {
  forge::FieldDesc f = field("float32", std::move(name));
  f.bit_count = bits;
  f.low_value = low;
  f.high_value = high;
  f.encode_flags = flags;
  return f;
}

}  // namespace vesk_test
