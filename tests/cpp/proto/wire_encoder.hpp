// A small protobuf writer for building test inputs. It writes exactly what it
// is told (any key, any wire type, truncated or overlong varints), so tests
// can build malformed inputs as easily as well-formed ones.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::proto::testing {

class Encoder {
 public:
  enum Wire : std::uint8_t {
    kVarint = 0,
    k64 = 1,
    kLen = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    k32 = 5
  };

  Encoder& raw_varint(std::uint64_t value) {
    do {
      std::uint8_t byte = value & 0x7F;
      value >>= 7;
      if (value != 0) byte |= 0x80;
      bytes_.push_back(byte);
    } while (value != 0);
    return *this;
  }
  Encoder& raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  Encoder& raw(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Encoder& key(std::uint64_t tag, std::uint8_t wire) { return raw_varint(tag << 3 | wire); }

  Encoder& varint(std::uint64_t tag, std::uint64_t value) {
    return key(tag, kVarint).raw_varint(value);
  }
  // A signed value as protobuf int32/int64 writes it: sign-extended to 64 bits.
  Encoder& int_varint(std::uint64_t tag, std::int64_t value) {
    return varint(tag, static_cast<std::uint64_t>(value));
  }
  Encoder& zigzag(std::uint64_t tag, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return varint(tag, (v << 1) ^ (0u - (v >> 31)));
  }
  Encoder& raw_float(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
  }
  Encoder& fixed32(std::uint64_t tag, float value) { return key(tag, k32).raw_float(value); }
  Encoder& bytes(std::uint64_t tag, std::span<const std::uint8_t> value) {
    key(tag, kLen).raw_varint(value.size());
    return raw(value);
  }
  Encoder& string(std::uint64_t tag, std::string_view value) {
    return bytes(tag, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
  }
  Encoder& message(std::uint64_t tag, const Encoder& inner) { return bytes(tag, inner.bytes_); }
  Encoder& packed(std::uint64_t tag, std::initializer_list<std::uint64_t> values) {
    Encoder run;
    for (auto v : values) run.raw_varint(v);
    return message(tag, run);
  }
  Encoder& packed_floats(std::uint64_t tag, std::initializer_list<float> values) {
    Encoder run;
    for (auto v : values) run.raw_float(v);
    return message(tag, run);
  }

  const std::vector<std::uint8_t>& data() const { return bytes_; }
  std::span<const std::uint8_t> view() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Decodes as T and returns the displayed error text, or "ok".
template <class T>
std::string decode_text(std::span<const std::uint8_t> input) {
  auto decoded = T::decode(input);
  return decoded ? std::string("ok") : decoded.error().to_string();
}

inline constexpr std::string_view kPrefix = "failed to decode Protobuf message: ";

}  // namespace vesk::proto::testing
