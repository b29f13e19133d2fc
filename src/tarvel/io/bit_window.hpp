// The variable-length forms of the bit-packed payloads decoded from a 64-bit window holding the
// next stream bits (first bit lowest), when the window holds at least the longest form. Both bit
// readers use these; each returns the value and the number of bits it took.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace tarvel::bit_window {

template <class T>
struct Read {
  T value;
  uint32_t used;
};

// Needs 40 bits. Branch-free: the first byte without its continuation bit (or the fifth) ends
// the value, and the 7-bit groups are gathered with shifts and masks.
inline Read<uint32_t> uvarint32(uint64_t w) {
  const uint64_t stops = ~w & 0x0000008080808080ull;
  const uint32_t bytes =
      std::min<uint32_t>((static_cast<uint32_t>(std::countr_zero(stops)) >> 3) + 1, 5);
  const uint64_t x = w & ((uint64_t{1} << (8 * bytes)) - 1);
  // The fifth byte keeps its low four bits only.
  const uint32_t value =
      static_cast<uint32_t>((x & 0x7F) | ((x >> 1) & 0x3F80) | ((x >> 2) & 0x1FC000) |
                            ((x >> 3) & 0xFE00000) | ((x >> 4) & 0xF0000000u));
  return {value, 8 * bytes};
}

// Needs 56 bits; `used` is 0 for a value longer than 7 bytes, which the caller reads byte by byte.
inline Read<uint64_t> uvarint64(uint64_t w) {
  const uint64_t stops = ~w & 0x0080808080808080ull;
  if (stops == 0) [[unlikely]]
    return {0, 0};
  const uint32_t bytes = (static_cast<uint32_t>(std::countr_zero(stops)) >> 3) + 1;
  const uint64_t x = w & ((uint64_t{1} << (8 * bytes)) - 1);
  const uint64_t value = (x & 0x7F) | ((x >> 1) & (uint64_t{0x7F} << 7)) |
                         ((x >> 2) & (uint64_t{0x7F} << 14)) | ((x >> 3) & (uint64_t{0x7F} << 21)) |
                         ((x >> 4) & (uint64_t{0x7F} << 28)) | ((x >> 5) & (uint64_t{0x7F} << 35)) |
                         ((x >> 6) & (uint64_t{0x7F} << 42));
  return {value, 8 * bytes};
}

// The bits of the varint uvarint64 reads; 0 for a value longer than 7 bytes.
inline uint32_t uvarint64_bits(uint64_t w) {
  const uint64_t stops = ~w & 0x0080808080808080ull;
  if (stops == 0) [[unlikely]]
    return 0;
  return ((static_cast<uint32_t>(std::countr_zero(stops)) >> 3) + 1) * 8;
}

// Needs 34 bits.
inline Read<uint32_t> ubitvar(uint64_t w) {
  static constexpr uint32_t kExtra[4] = {0, 4, 8, 28};
  const uint32_t head = static_cast<uint32_t>(w & 63);
  const uint32_t extra = kExtra[head >> 4];
  if (extra == 0) return {head, 6};
  const uint64_t mask = (uint64_t{1} << extra) - 1;
  return {(head & 15) | static_cast<uint32_t>(((w >> 6) & mask) << 4), 6 + extra};
}

// Needs 22 bits.
inline Read<float> bitcoord(uint64_t w) {
  const bool has_integer = (w & 1) != 0;
  const bool has_fraction = (w & 2) != 0;
  if (!has_integer && !has_fraction) return {0.0f, 2};
  const bool negative = (w & 4) != 0;
  uint32_t used = 3;
  float magnitude = 0.0f;
  if (has_integer) {
    magnitude = static_cast<float>(((w >> used) & 0x3FFF) + 1);
    used += 14;
  }
  if (has_fraction) {
    magnitude += static_cast<float>((w >> used) & 31) * 0.03125f;
    used += 5;
  }
  return {negative ? -magnitude : magnitude, used};
}

// Needs 12 bits.
inline Read<float> bitnormal(uint64_t w) {
  const float value = static_cast<float>((w >> 1) & 0x7FF) * (1.0f / 2047.0f);
  return {(w & 1) != 0 ? -value : value, 12};
}

}  // namespace tarvel::bit_window
