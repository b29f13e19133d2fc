/*
 * Packs values into a growing byte buffer as a bit stream, filling each byte from its least
 * significant bit upward and appending a new zero byte whenever the bit count reaches a byte
 * boundary. Every encoder ends up in write_bits, except the aligned fast path of write_bytes.
 * bits_ counts the bits written, and bytes_ holds them with a partial last byte. The float
 * encoders quantize first, write the quantized form and return the float a reader would get back.
 * bitcoord_value, bitnormal_value and bitangle_value compute that same float without writing, and
 * take hands out the bytes and starts over.
 */
#include "bit_writer.hpp"

#include <bit>
#include <cmath>

namespace forge {
namespace {

// Equals 524319 quanta of 1/32: integer 16384, fraction 31. write_bitcoord stores integer minus 1
// in 14 bits, so 16383 is the largest integer field it writes.
constexpr uint32_t kCoordMaxQuanta = (16384u << 5) | 31u;  // integer 16384, fraction 31/32

// A coordinate as (integer part, 5-bit fraction), rounded to the nearest 1/32.
struct CoordParts {
  bool negative;
  uint32_t integer;
  uint32_t fraction;
};

// Rounds the magnitude to whole 1/32 steps and splits it into integer and fraction. For example,
// 1.1 gives 35.2, which rounds to 35, so integer 1 and fraction 3, decoded as 1.09375. NaN becomes
// positive zero, and large or infinite values clamp to kCoordMaxQuanta.
CoordParts coord_parts(float value) {
  CoordParts parts{std::signbit(value), 0, 0};
  double magnitude = std::fabs(static_cast<double>(value));
  if (std::isnan(magnitude)) return {false, 0, 0};
  double quanta = std::nearbyint(magnitude * 32.0);
  uint32_t q = quanta >= kCoordMaxQuanta ? kCoordMaxQuanta : static_cast<uint32_t>(quanta);
  parts.integer = q >> 5;
  parts.fraction = q & 31u;
  return parts;
}

float coord_from_parts(const CoordParts& parts) {
  // Only positive zero takes this path; a negative zero falls through and comes back as -0.0f.
  if (parts.integer == 0 && parts.fraction == 0 && !parts.negative) return 0.0f;
  float magnitude = static_cast<float>(parts.integer);
  magnitude += static_cast<float>(parts.fraction) * 0.03125f;
  return parts.negative ? -magnitude : magnitude;
}

constexpr float kNormalStep = 1.0f / 2047.0f;

uint32_t normal_integer(float value) {
  double magnitude = std::fabs(static_cast<double>(value));
  if (std::isnan(magnitude)) return 0;
  double v = std::nearbyint(magnitude * 2047.0);
  return v >= 2047.0 ? 2047u : static_cast<uint32_t>(v);
}

float normal_from(bool negative, uint32_t integer) {
  float v = static_cast<float>(integer) * kNormalStep;
  return negative ? -v : v;
}

}  // namespace

// Masks value to count bits and then places them from the current bit offset, at most up to the
// byte's end on each pass. For example, with bits_ = 3, a 5-bit write fills bits 3 to 7 of the
// last byte. A 6-bit write would put 5 bits there, open a new byte and put the last bit at its bit
// 0.
void BitWriter::write_bits(uint64_t value, unsigned count) {
  if (count == 0) return;
  if (count < 64) value &= (uint64_t{1} << count) - 1;
  while (count > 0) {
    unsigned offset = static_cast<unsigned>(bits_ & 7);
    if (offset == 0) bytes_.push_back(0);
    unsigned take = 8 - offset;
    if (take > count) take = count;
    uint8_t piece = static_cast<uint8_t>(value & ((1u << take) - 1));
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (piece << offset));
    value = take < 64 ? value >> take : 0;
    count -= take;
    bits_ += take;
  }
}

void BitWriter::write_uvarint32(uint32_t value) {
  write_uvarint64(value);
}

// Writes 7-bit groups, low group first, with 0x80 set on every byte except the last. For example,
// 300 is written as 0xAC 0x02.
void BitWriter::write_uvarint64(uint64_t value) {
  while (value >= 0x80) {
    write_bits((value & 0x7F) | 0x80, 8);
    value >>= 7;
  }
  write_bits(value, 8);
}

// For example, 300 picks selector 2: it writes 12 | (2 << 4) = 44 in 6 bits, then 300 >> 4 = 18 in
// the 8 extra bits.
void BitWriter::write_ubitvar(uint32_t value) {
  unsigned selector = value < 16 ? 0 : value < 256 ? 1 : value < 4096 ? 2 : 3;
  write_ubitvar_with_selector(value, selector);
}

void BitWriter::write_ubitvar_with_selector(uint32_t value, unsigned selector) {
  static constexpr unsigned kExtra[4] = {0, 4, 8, 28};
  selector &= 3;
  write_bits((value & 15u) | (selector << 4), 6);
  write_bits(value >> 4, kExtra[selector]);
}

// Each prefix is read from its first written bit onward. A 1 means 2 value bits; 0 then 1 means 4;
// two 0s then 1 means 10; three 0s then 1 means 17; four 0s mean 31.
void BitWriter::write_ubitvarfp(uint32_t value) {
  if (value < 4) {
    write_bit(true);
    write_bits(value, 2);
  } else if (value < 16) {
    write_bits(0b10, 2);
    write_bits(value, 4);
  } else if (value < 1024) {
    write_bits(0b100, 3);
    write_bits(value, 10);
  } else if (value < (1u << 17)) {
    write_bits(0b1000, 4);
    write_bits(value, 17);
  } else {
    write_bits(0, 4);
    write_bits(value, 31);
  }
}

// Writes an integer flag, a fraction flag, a sign bit, integer minus 1 in 14 bits, and the
// fraction in 5 bits. For example, 1.1 takes 1 + 1 + 1 + 14 + 5 = 22 bits and returns 1.09375.
float BitWriter::write_bitcoord(float value) {
  CoordParts parts = coord_parts(value);
  bool has_integer = parts.integer != 0;
  // -0.0 needs the fraction flag to carry its sign.
  bool has_fraction = parts.fraction != 0 || (!has_integer && parts.negative);
  write_bit(has_integer);
  write_bit(has_fraction);
  // Positive zero costs only the two flag bits.
  if (!has_integer && !has_fraction) return 0.0f;
  write_bit(parts.negative);
  if (has_integer) write_bits(parts.integer - 1, 14);
  if (has_fraction) write_bits(parts.fraction, 5);
  return coord_from_parts(parts);
}

// Writes one sign bit and an 11-bit magnitude; NaN is written as positive zero.
float BitWriter::write_bitnormal(float value) {
  bool negative = std::signbit(value) && !std::isnan(value);
  uint32_t integer = normal_integer(value);
  write_bit(negative);
  write_bits(integer, 11);
  return normal_from(negative, integer);
}

float BitWriter::write_bitangle(float degrees, unsigned bits) {
  uint64_t integer = bitangle_integer(degrees, bits);
  write_bits(integer, bits);
  return bitangle_from_integer(integer, bits);
}

void BitWriter::write_string(std::string_view text) {
  for (char c : text) write_bits(static_cast<uint8_t>(c), 8);
  write_bits(0, 8);
}

// When the stream is byte-aligned, the bytes are appended directly; otherwise each byte goes
// through write_bits at the current offset.
void BitWriter::write_bytes(std::span<const uint8_t> bytes) {
  if ((bits_ & 7) == 0) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    bits_ += 8 * static_cast<uint64_t>(bytes.size());
    return;
  }
  for (uint8_t b : bytes) write_bits(b, 8);
}

// Copies exactly other.bits_ bits, including the partial last byte of other, starting at this
// writer's current offset.
void BitWriter::append(const BitWriter& other) {
  uint64_t remaining = other.bits_;
  size_t i = 0;
  while (remaining >= 8) {
    write_bits(other.bytes_[i++], 8);
    remaining -= 8;
  }
  if (remaining > 0) write_bits(other.bytes_[i], static_cast<unsigned>(remaining));
}

// Leaves the writer empty with bits_ at zero, so later writes start a fresh stream.
std::vector<uint8_t> BitWriter::take() {
  std::vector<uint8_t> out = std::move(bytes_);
  bytes_.clear();
  bits_ = 0;
  return out;
}

float bitcoord_value(float value) {
  CoordParts parts = coord_parts(value);
  return coord_from_parts(parts);
}

float bitnormal_value(float value) {
  bool negative = std::signbit(value) && !std::isnan(value);
  return normal_from(negative, normal_integer(value));
}

// Reduces degrees to a fraction of a turn in [0, 1) and rounds it to 2^bits steps. For example, 90
// degrees at 8 bits gives 0.25 * 256 = 64. Also, 359.9 degrees rounds up to 256, which wraps to 0.
// Non-finite input and bits outside 1..32 give 0.
uint64_t bitangle_integer(float degrees, unsigned bits) {
  if (bits == 0 || bits > 32 || !std::isfinite(degrees)) return 0;
  double turns = static_cast<double>(degrees) / 360.0;
  turns -= std::floor(turns);
  double steps = std::ldexp(1.0, static_cast<int>(bits));
  double v = std::nearbyint(turns * steps);
  if (v >= steps) v = 0;
  return static_cast<uint64_t>(v);
}

float bitangle_from_integer(uint64_t integer, unsigned bits) {
  float steps = static_cast<float>(uint64_t{1} << (bits % 64));
  return (static_cast<float>(integer) * 360.0f) / steps;
}

float bitangle_value(float degrees, unsigned bits) {
  return bitangle_from_integer(bitangle_integer(degrees, bits), bits);
}

}  // namespace forge
