// BitWriter: the least-significant-bit-first bit stream of every bit-packed demo
// payload (packet messages, string-table entries, packet entities, field paths and
// values).
//
// Stream bit i is bit (i mod 8) of byte i/8; a field of n bits has its bit 0 at the
// lowest stream position. Byte-valued writes (varints, strings, byte runs) need not
// be aligned. The lossy writers (coordinates, normals, angles) quantize the value the
// way the stream can carry it and return the exact single-precision value a reader
// decodes from the bits written; the matching *_value functions compute that value
// without writing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace forge {

class BitWriter {
 public:
  // Writes the low `count` bits of `value` (count 0..64; higher bits are ignored).
  void write_bits(uint64_t value, unsigned count);
  void write_bit(bool bit) { write_bits(bit ? 1 : 0, 1); }

  // Protobuf-style base-128 varints (at most 5 and 10 bytes).
  void write_uvarint32(uint32_t value);
  void write_uvarint64(uint64_t value);

  // Source 2 UBitVar: 4 value bits and a 2-bit width selector, then 0, 4, 8 or 28
  // more bits; the shortest form that holds the value is chosen.
  void write_ubitvar(uint32_t value);
  // UBitVar with an explicit selector (0..3), for hand-made inputs that use a longer
  // form than needed. The value must fit the selector's width.
  void write_ubitvar_with_selector(uint32_t value, unsigned selector);

  // Field-path UBitVar: a unary prefix (1, 01, 001, 0001, 0000) and 2, 4, 10, 17 or
  // 31 value bits; the shortest form that holds the value (below 2^31) is chosen.
  void write_ubitvarfp(uint32_t value);

  // Bit coordinate (14 integer bits, 5 fraction bits); returns the decoded value.
  float write_bitcoord(float value);
  // Bit normal (sign and 11 bits over [-1, 1]); returns the decoded value.
  float write_bitnormal(float value);
  // Bit angle of `bits` bits (1..32) over [0, 360); returns the decoded value.
  float write_bitangle(float degrees, unsigned bits);

  // The bytes of `text` followed by a 0 byte.
  void write_string(std::string_view text);
  void write_bytes(std::span<const uint8_t> bytes);
  // Appends every bit written to `other`.
  void append(const BitWriter& other);

  uint64_t bit_size() const { return bits_; }
  // The bytes written so far; a partial last byte is zero-padded.
  std::span<const uint8_t> bytes() const { return bytes_; }
  std::vector<uint8_t> take();
  // Empties the writer, keeping its buffer for reuse.
  void clear() {
    bytes_.clear();
    bits_ = 0;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
};

// The values the lossy encodings represent, as a reader computes them.
float bitcoord_value(float value);
float bitnormal_value(float value);
float bitangle_value(float degrees, unsigned bits);

// The integer a bit angle of `bits` bits carries for `degrees` (rounded to nearest,
// wrapped into [0, 2^bits)).
uint64_t bitangle_integer(float degrees, unsigned bits);
// The value of a bit angle integer, as a reader computes it.
float bitangle_from_integer(uint64_t integer, unsigned bits);

}  // namespace forge
