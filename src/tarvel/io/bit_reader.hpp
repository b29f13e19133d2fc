// BitReader: the bit cursor through which every bit-packed demo payload is read.
//
// Reads are least-significant-bit first: stream bit i is bit (i mod 8) of byte i / 8, and an
// n-bit field read at position p has stream bit p as its bit 0. Byte-valued reads (varints,
// strings, byte runs) take 8 consecutive bits from any bit position.
//
// The reader views bytes it does not own (the caller keeps them alive), never allocates, and
// reports every shortage of data as Error::UnexpectedEof(needed bits, available bits); each read
// checks the remaining bits before it consumes anything it needs, so no read looks past the view.
// A multi-step read (varint, UBitVar, coordinate, ...) that fails part-way has consumed the bits
// before the missing part; callers abandon the payload on any error.
//
// Internally the next bits sit in a 64-bit window that is refilled with one 8-byte load (byte by
// byte only in the last 8 bytes of the view), so a read is a mask and a shift.
//
// One thread uses a reader at a time; copies are independent cursors over the same bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "tarvel/error.hpp"
#include "tarvel/io/bit_window.hpp"

namespace tarvel {

class BitReader {
 public:
  // The result types of reads and of whole values, shared with UncheckedBitReader so that the
  // decoding templates serve both.
  static constexpr bool kUnchecked = false;
  template <class T>
  using Value = Result<T>;
  using Status = Result<void>;

  BitReader() = default;
  explicit BitReader(std::span<const uint8_t> bytes)
      : data_(bytes.data()), size_(bytes.size()), end_(static_cast<uint64_t>(bytes.size()) * 8) {}
  // A reader that stops at end_bit (at most 8 * bytes.size()) instead of the last byte.
  BitReader(std::span<const uint8_t> bytes, uint64_t end_bit) : BitReader(bytes) {
    if (end_bit < end_) end_ = end_bit;
  }

  // Current bit position, counted from the first bit of the view.
  uint64_t position() const { return next_byte_ * 8 - window_bits_; }
  uint64_t end() const { return end_; }
  uint64_t remaining() const {
    const uint64_t pos = position();
    return pos < end_ ? end_ - pos : 0;
  }
  std::span<const uint8_t> bytes() const { return {data_, static_cast<size_t>(size_)}; }

  // The next n bits (0 to 64) as an unsigned value; n = 0 gives 0 even at the end.
  Result<uint64_t> read_bits(uint32_t n) {
    if (n > 64 || remaining() < n) [[unlikely]]
      return eof(n);
    if (n <= kMaxTake) return take(n);
    const uint64_t low = take(32);
    return low | (take(n - 32) << 32);
  }

  Result<bool> read_bool() {
    if (remaining() < 1) [[unlikely]]
      return eof(1);
    return take(1) != 0;
  }

  // Skips n bits after checking that they are there.
  Result<void> skip_bits(uint64_t n) {
    if (remaining() < n) [[unlikely]]
      return std::unexpected(Error::unexpected_eof(n, remaining()));
    if (n < window_bits_) {
      window_ >>= n;
      window_bits_ -= static_cast<uint32_t>(n);
    } else {
      seek(position() + n);
    }
    return {};
  }

  // The next n bits (n <= 56) without consuming them. Precondition: remaining() >= n.
  uint64_t peek_bits(uint32_t n) {
    if (window_bits_ < n) refill();
    return window_ & low_mask(n);
  }

  // Consumes n bits (n <= 56) already seen through peek_bits. Precondition: remaining() >= n.
  void consume(uint32_t n) {
    window_ >>= n;
    window_bits_ -= n;
  }

  // Each of these decodes from one look at the window when the longest form is there, and
  // otherwise reads step by step, checking each step.
  Result<uint32_t> read_uvarint32() {
    if (remaining() >= 40) [[likely]] {
      const auto r = bit_window::uvarint32(peek_bits(40));
      consume(r.used);
      return r.value;
    }
    return read_uvarint32_checked();
  }

  Result<uint64_t> read_uvarint64() {
    if (remaining() >= 56) [[likely]] {
      const auto r = bit_window::uvarint64(peek_bits(56));
      if (r.used != 0) {
        consume(r.used);
        return r.value;
      }
    }
    return read_uvarint64_checked();
  }

  Result<uint32_t> read_ubitvar() {
    if (remaining() >= 34) [[likely]] {
      const auto r = bit_window::ubitvar(peek_bits(34));
      consume(r.used);
      return r.value;
    }
    return read_ubitvar_checked();
  }

  Result<uint32_t> read_ubitvarfp() {
    if (remaining() >= 35) [[likely]] {
      // Up to four flag bits choose the width: 2, 4, 10, 17, else 31.
      static constexpr uint32_t kWidths[5] = {2, 4, 10, 17, 31};
      const uint64_t w = peek_bits(35);
      const uint32_t flag = static_cast<uint32_t>(std::countr_zero(w | 16));
      const uint32_t flags = flag < 4 ? flag + 1 : 4;
      const uint32_t width = kWidths[flag];
      consume(flags + width);
      return static_cast<uint32_t>((w >> flags) & low_mask(width));
    }
    return read_ubitvarfp_checked();
  }

  Result<float> read_bitcoord() {
    if (remaining() >= 22) [[likely]] {
      const auto r = bit_window::bitcoord(peek_bits(22));
      consume(r.used);
      return r.value;
    }
    return read_bitcoord_checked();
  }

  Result<void> skip_bitcoord();

  Result<float> read_bitnormal() {
    if (remaining() >= 12) [[likely]] {
      const auto r = bit_window::bitnormal(peek_bits(12));
      consume(r.used);
      return r.value;
    }
    return read_bitnormal_checked();
  }

  Result<float> read_bitangle(uint32_t n);

  // Reads bytes up to a 0 byte: the first out.size() bytes are stored, the rest dropped, the 0
  // byte consumed and not stored. Returns the number of bytes stored.
  Result<size_t> read_string_into(std::span<char> out);

  // Fills `out` with the next out.size() bytes.
  Result<void> read_bytes(std::span<uint8_t> out);

 private:
  static constexpr uint32_t kMaxTake = 56;

  static uint64_t low_mask(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

  std::unexpected<Error> eof(uint64_t needed) const {
    return std::unexpected(Error::unexpected_eof(needed, remaining()));
  }

  // Bits beyond window_bits_ in the window are either 0 or the stream's own next bits, so
  // OR-ing a fresh load over them is harmless.
  void refill() {
    if (size_ - next_byte_ >= 8) {
      uint64_t word;
      std::memcpy(&word, data_ + next_byte_, 8);
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
      window_ |= word << window_bits_;
      const uint32_t bytes = (63 - window_bits_) >> 3;
      next_byte_ += bytes;
      window_bits_ += bytes * 8;
    } else {
      while (window_bits_ <= 56 && next_byte_ < size_) {
        window_ |= static_cast<uint64_t>(data_[next_byte_++]) << window_bits_;
        window_bits_ += 8;
      }
    }
  }

  // n <= 56 bits that the caller has checked are there.
  uint64_t take(uint32_t n) {
    if (window_bits_ < n) refill();
    const uint64_t value = window_ & low_mask(n);
    window_ >>= n;
    window_bits_ -= n;
    return value;
  }

  void seek(uint64_t bit);

  Result<uint32_t> read_uvarint32_checked();
  Result<uint64_t> read_uvarint64_checked();
  Result<uint32_t> read_ubitvar_checked();
  Result<uint32_t> read_ubitvarfp_checked();
  Result<float> read_bitcoord_checked();
  Result<float> read_bitnormal_checked();

  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;  // bytes in the view
  uint64_t end_ = 0;   // end bit
  uint64_t next_byte_ = 0;
  uint64_t window_ = 0;
  uint32_t window_bits_ = 0;
};

}  // namespace tarvel
