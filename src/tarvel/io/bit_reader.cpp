/*
 * Holds BitReader's step-by-step readers, used when fewer bits remain than the longest form of a
 * value, plus seeking, angles, strings and byte runs. Each step checks remaining() before take(),
 * so a shortage is reported as eof(needed bits) with the current remaining count and never reads
 * past the end bit.
 */
#include "tarvel/io/bit_reader.hpp"

#include "support/try.hpp"

namespace tarvel {

// Empties the window, so the next take() refills from next_byte_. For example, bit 13 gives
// next_byte_ 1 and offset 5. The window then holds byte 1 shifted right by 5, with 3 bits,
// next_byte_ becomes 2, and position() is 16 - 3 = 13.
void BitReader::seek(uint64_t bit) {
  next_byte_ = bit / 8;
  window_ = 0;
  window_bits_ = 0;
  const uint32_t offset = static_cast<uint32_t>(bit % 8);
  if (offset != 0) {
    // bit <= end <= 8 * size with a partial byte, so that byte exists.
    window_ = static_cast<uint64_t>(data_[next_byte_++]) >> offset;
    window_bits_ = 8 - offset;
  }
}

// Least significant group first: bytes 0xAC 0x02 give 0x2C | (0x02 << 7) = 300.
Result<uint32_t> BitReader::read_uvarint32_checked() {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    if (remaining() < 8) return eof(8);
    const uint32_t byte = static_cast<uint32_t>(take(8));
    // The fifth byte keeps its low four bits only and always ends the value.
    value |= (byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

// The loop stops after ten bytes whatever the tenth's top bit. Its shift is 63, so only that
// byte's low bit stays.
Result<uint64_t> BitReader::read_uvarint64_checked() {
  uint64_t value = 0;
  for (uint32_t i = 0; i < 10; ++i) {
    if (remaining() < 8) return eof(8);
    const uint64_t byte = take(8);
    value |= (byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

// The top two of the six head bits choose 0, 4, 8 or 28 extra bits, which sit above the head's low
// four. For example, head 19 (binary 010011) takes 4 extra bits. An extra field of 10 then gives 3
// | (10 << 4) = 163.
Result<uint32_t> BitReader::read_ubitvar_checked() {
  if (remaining() < 6) return eof(6);
  const uint32_t head = static_cast<uint32_t>(take(6));
  static constexpr uint32_t kExtra[4] = {0, 4, 8, 28};
  const uint32_t extra = kExtra[head >> 4];
  if (extra == 0) return head;
  if (remaining() < extra) return eof(extra);
  return (head & 15) | static_cast<uint32_t>(take(extra) << 4);
}

// The first set flag bit at step i chooses width kWidths[i], and four clear flags give 31. Flags 0
// then 1 read a 4-bit value, 6 bits in all.
Result<uint32_t> BitReader::read_ubitvarfp_checked() {
  static constexpr uint32_t kWidths[5] = {2, 4, 10, 17, 31};
  uint32_t width = kWidths[4];
  for (uint32_t i = 0; i < 4; ++i) {
    if (remaining() < 1) return eof(1);
    if (take(1) != 0) {
      width = kWidths[i];
      break;
    }
  }
  if (remaining() < width) return eof(width);
  return static_cast<uint32_t>(take(width));
}

// The integer field is stored minus one, and the fraction counts 1/32 steps. Integer field 9 and
// fraction 16 give 10 + 0.5 = 10.5. Two clear flags give 0 after only two bits.
Result<float> BitReader::read_bitcoord_checked() {
  if (remaining() < 1) return eof(1);
  const bool has_integer = take(1) != 0;
  if (remaining() < 1) return eof(1);
  const bool has_fraction = take(1) != 0;
  if (!has_integer && !has_fraction) return 0.0f;
  if (remaining() < 1) return eof(1);
  const bool negative = take(1) != 0;
  float magnitude = 0.0f;
  if (has_integer) {
    if (remaining() < 14) return eof(14);
    magnitude = static_cast<float>(take(14) + 1);
  }
  if (has_fraction) {
    if (remaining() < 5) return eof(5);
    magnitude += static_cast<float>(take(5)) * 0.03125f;
  }
  return negative ? -magnitude : magnitude;
}

// Consumes exactly the bits read_bitcoord_checked would: 2, 3 + 14, 3 + 5 or 3 + 19, with the sign
// bit dropped.
Result<void> BitReader::skip_bitcoord() {
  if (remaining() < 1) return eof(1);
  const bool has_integer = take(1) != 0;
  if (remaining() < 1) return eof(1);
  const bool has_fraction = take(1) != 0;
  if (!has_integer && !has_fraction) return {};
  if (remaining() < 1) return eof(1);
  take(1);
  if (has_integer) {
    if (remaining() < 14) return eof(14);
    take(14);
  }
  if (has_fraction) {
    if (remaining() < 5) return eof(5);
    take(5);
  }
  return {};
}

// A sign bit, then 11 bits scaled so that 2047 maps to 1.0.
Result<float> BitReader::read_bitnormal_checked() {
  if (remaining() < 1) return eof(1);
  const bool negative = take(1) != 0;
  if (remaining() < 11) return eof(11);
  const float value = static_cast<float>(take(11)) * (1.0f / 2047.0f);
  return negative ? -value : value;
}

// The value counts steps of 360 / 2^n degrees. With n = 8, a value of 64 gives 90.0. The n % 64
// keeps the shift count below 64.
Result<float> BitReader::read_bitangle(uint32_t n) {
  auto bits = read_bits(n);
  VESK_TRY(bits);
  const float scale = static_cast<float>(uint64_t{1} << (n % 64));
  return (static_cast<float>(*bits) * 360.0f) / scale;
}

// Bytes past out.size() are still consumed up to the 0 byte. Data that ends before a 0 byte is an
// eof error, even after bytes were stored.
Result<size_t> BitReader::read_string_into(std::span<char> out) {
  size_t stored = 0;
  for (;;) {
    if (remaining() < 8) return eof(8);
    const uint64_t byte = take(8);
    if (byte == 0) return stored;
    if (stored < out.size()) out[stored++] = static_cast<char>(byte);
  }
}

Result<void> BitReader::read_bytes(std::span<uint8_t> out) {
  const uint64_t count = out.size();
  // Dividing remaining() by 8 avoids the overflow count * 8 could hit, and the needed-bits figure
  // saturates at UINT64_MAX.
  if (remaining() / 8 < count) {
    const uint64_t needed = count > UINT64_MAX / 8 ? UINT64_MAX : count * 8;
    return std::unexpected(Error::unexpected_eof(needed, remaining()));
  }
  // Returns before forming a pointer from start, so an empty span touches nothing.
  if (count == 0) return {};
  const uint64_t start = position();
  const uint8_t* src = data_ + start / 8;
  const uint32_t shift = static_cast<uint32_t>(start % 8);
  if (shift == 0) {
    std::memcpy(out.data(), src, count);
  } else {
    // The last output byte straddles into src[count], which lies inside the view because
    // start + 8 * count <= end <= 8 * size and the start is not byte-aligned. Eight bytes at a
    // time while src[i + 8] is at most src[count].
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
      uint64_t low;
      std::memcpy(&low, src + i, 8);
      if constexpr (std::endian::native == std::endian::big) low = std::byteswap(low);
      // The eight bytes are read as one little-endian word and shifted right. Its top shift bits
      // come from src[i + 8]. With shift 3, each output byte is bits 3 to 7 of one source byte and
      // bits 0 to 2 of the next.
      uint64_t word = (low >> shift) | (static_cast<uint64_t>(src[i + 8]) << (64 - shift));
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
      std::memcpy(out.data() + i, &word, 8);
    }
    for (; i < count; ++i) {
      // The same joining of two source bytes, one output byte at a time, for the last count % 8
      // bytes.
      out[i] = static_cast<uint8_t>((src[i] >> shift) | (src[i + 1] << (8 - shift)));
    }
  }
  // The bytes were copied around the window, so seek rebuilds the window and cursor at the bit
  // after the run.
  seek(start + count * 8);
  return {};
}

}  // namespace tarvel
