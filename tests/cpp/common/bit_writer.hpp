// Test-side writer of LSB-first bit streams, used by every test directory to hand-make payloads
// for the engine's readers and decoders.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk_test {

class BitWriter {
 public:
  // Appends the low n bits of value, least significant first.
  BitWriter& bits(uint64_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bit(((value >> i) & 1) != 0);
    return *this;
  }
  BitWriter& bit(bool b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(1u << (count_ % 8));
    ++count_;
    return *this;
  }
  // Appends bits in stream order from a text of '0' and '1'; other characters are ignored.
  BitWriter& code(std::string_view text) {
    for (char c : text) {
      if (c == '0' || c == '1') bit(c == '1');
    }
    return *this;
  }
  BitWriter& byte(uint8_t b) { return bits(b, 8); }
  // The bytes of a text, without a terminator.
  BitWriter& text(std::string_view s) {
    for (const char c : s) byte(static_cast<uint8_t>(c));
    return *this;
  }
  // The IEEE-754 bit pattern of a float.
  BitWriter& f32(float f) { return bits(std::bit_cast<uint32_t>(f), 32); }
  // Every bit of another writer, in order.
  BitWriter& then(const BitWriter& other) {
    for (uint64_t i = 0; i < other.count_; ++i) bit(((other.bytes_[i / 8] >> (i % 8)) & 1) != 0);
    return *this;
  }
  BitWriter& uvarint(uint64_t value) {
    do {
      uint8_t b = value & 0x7F;
      value >>= 7;
      if (value != 0) b |= 0x80;
      byte(b);
    } while (value != 0);
    return *this;
  }
  // Source 2 UBitVar with the smallest selector that holds the value.
  BitWriter& ubitvar(uint32_t v) {
    const uint32_t selector = v < 16 ? 0 : v < 256 ? 1 : v < 4096 ? 2 : 3;
    static constexpr uint32_t kExtra[4] = {0, 4, 8, 28};
    bits((v & 15) | (selector << 4), 6);
    return bits(v >> 4, kExtra[selector]);
  }
  // Field-path UBitVar with the shortest prefix that holds the value.
  BitWriter& ubitvarfp(uint32_t v) {
    if (v < 4) return code("1").bits(v, 2);
    if (v < 16) return code("01").bits(v, 4);
    if (v < 1024) return code("001").bits(v, 10);
    if (v < 131072) return code("0001").bits(v, 17);
    return code("0000").bits(v, 31);
  }
  uint64_t size_bits() const { return count_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};

}  // namespace vesk_test
