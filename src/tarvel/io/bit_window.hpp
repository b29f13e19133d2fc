// The variable-length forms of the bit-packed payloads decoded from a 64-bit window holding the
// next stream bits (first bit lowest), when the window holds at least the longest form. Both bit
// readers use these; each returns the value and the number of bits it took.
#pragma once

#include <cstdint>

namespace tarvel::bit_window {

template <class T>
struct Read {
  T value;
  uint32_t used;
};

// Needs 40 bits.
inline Read<uint32_t> uvarint32(uint64_t w) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t byte = static_cast<uint32_t>(w >> (8 * i)) & 0xFF;
    // The fifth byte keeps its low four bits only and always ends the value.
    value |= (byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0 || i == 4) return {value, 8 * (i + 1)};
  }
  return {value, 40};
}

// Needs 56 bits; `used` is 0 for a value longer than 7 bytes, which the caller reads byte by byte.
inline Read<uint64_t> uvarint64(uint64_t w) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < 7; ++i) {
    const uint64_t byte = (w >> (8 * i)) & 0xFF;
    value |= (byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return {value, 8 * (i + 1)};
  }
  return {0, 0};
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
