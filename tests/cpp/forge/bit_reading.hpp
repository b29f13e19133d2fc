// A minimal LSB-first bit reader for checking what the forge wrote. Deliberately tiny:
// it reads only what the tests need and aborts the test on a short read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace forge_test {

// Reads from a borrowed span, so the bytes must outlive the reader. pos_ counts bits from the
// start, and bit 0 is the lowest bit of byte 0.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // The i-th bit read becomes bit i of the result, for n up to 64. Past the end it adds a
  // non-fatal failure and returns the bits gathered so far, with pos_ left at the end.
  uint64_t read(unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      EXPECT_LT(pos_ / 8, bytes_.size());
      if (pos_ / 8 >= bytes_.size()) return v;
      uint64_t bit = (bytes_[pos_ / 8] >> (pos_ % 8)) & 1;
      v |= bit << i;
      ++pos_;
    }
    return v;
  }
  bool bit() { return read(1) != 0; }
  // Reads whole bytes at the current bit offset, seven payload bits each, lowest group first, for
  // at most ten groups.
  uint64_t varint() {
    uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      uint64_t b = read(8);
      v |= (b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    return v;
  }
  // The top two of the six bits select 0, 4, 8 or 28 more bits, which go above the low four. For
  // example, 100 is read as 20 (selector 1, low bits 4) and then 6, giving 4 | 6 << 4.
  uint32_t ubitvar() {
    uint32_t v = static_cast<uint32_t>(read(6));
    static constexpr unsigned kExtra[4] = {0, 4, 8, 28};
    unsigned sel = v >> 4;
    if (sel == 0) return v;
    return (v & 15) | static_cast<uint32_t>(read(kExtra[sel]) << 4);
  }
  // Each set prefix bit picks the next width, so the forms cost 3, 6, 13, 21 and 35 bits.
  uint32_t ubitvarfp() {
    if (bit()) return static_cast<uint32_t>(read(2));
    if (bit()) return static_cast<uint32_t>(read(4));
    if (bit()) return static_cast<uint32_t>(read(10));
    if (bit()) return static_cast<uint32_t>(read(17));
    return static_cast<uint32_t>(read(31));
  }
  uint64_t position() const { return pos_; }
  uint64_t remaining() const { return bytes_.size() * 8 - pos_; }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t pos_ = 0;
};

inline std::vector<uint8_t> bytes_of(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace forge_test
