// Byte copies out of a packet's message stream, whose payloads sit at any bit offset.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace vesk {

// Copies the `out.size()` bytes that start at bit `start` of `data`, which holds them, into
// `out`. Off a byte boundary each output byte joins two input bytes; the byte after the last
// whole input byte then exists, since the copied bits end inside `data`.
inline void copy_bits(std::span<const uint8_t> data, uint64_t start, std::span<uint8_t> out) {
  const uint8_t* in = data.data() + start / 8;
  const uint32_t shift = start % 8;
  if (shift == 0) {
    if (!out.empty()) std::memcpy(out.data(), in, out.size());
    return;
  }
  const size_t size = out.size();
  // Whole words while a word and the byte after it lie inside `data`.
  const size_t available = data.size() - static_cast<size_t>(start / 8);
  size_t i = 0;
  for (; i + 9 <= available && i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    word = (word >> shift) | (uint64_t{in[i + 8]} << (64 - shift));
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    std::memcpy(out.data() + i, &word, 8);
  }
  for (; i < size; ++i) {
    out[i] = static_cast<uint8_t>((in[i] >> shift) | (in[i + 1] << (8 - shift)));
  }
}

}  // namespace vesk
