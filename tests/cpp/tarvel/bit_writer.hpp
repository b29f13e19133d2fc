// Test-side writer of LSB-first bit streams, used to hand-make payloads for the readers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvel_test {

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
  BitWriter& uvarint(uint64_t value) {
    do {
      uint8_t b = value & 0x7F;
      value >>= 7;
      if (value != 0) b |= 0x80;
      byte(b);
    } while (value != 0);
    return *this;
  }
  uint64_t size_bits() const { return count_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};

}  // namespace tarvel_test
