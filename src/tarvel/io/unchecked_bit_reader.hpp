// UncheckedBitReader: the bit cursor of the fast entity pass, with a sticky failure flag instead
// of a result per read.
//
// It reads the same bits as BitReader and, wherever BitReader succeeds, gives the same values.
// Reads past the end of the data never look past the view: they see zero bits, and the reader
// then reports failed() for good (its position is past the end). A caller may also mark it failed
// (fail()) when it meets something the fast pass does not decode. A caller checks failed() once
// per unit it applies and, when set, decodes that unit again with BitReader, which reports the
// exact error.
//
// Reads return Unfailing<T>, which is always true, so the decoding templates written for
// BitReader's results compile to straight-line code for this reader. DecodeStatus is the result of
// a whole value on this reader: true, or false for a failure that is not a shortage of data.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>

#include "tarvel/error.hpp"
#include "tarvel/io/bit_window.hpp"

namespace tarvel {

// A read result that never fails. The conversion from an error exists only so that the shared
// decoding templates compile; no read of UncheckedBitReader ever takes that branch.
template <class T>
class Unfailing {
 public:
  Unfailing(T value) : value_(value) {}            // NOLINT(google-explicit-constructor)
  Unfailing(std::unexpected<Error>) : value_{} {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return true; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  Error error() const { return Error::parse("unfailing read failed"); }

 private:
  T value_;
};

// The outcome of decoding one value on the unchecked reader: false when the decoder met a failure
// other than a shortage of data (a limit, an impossible bit count).
class DecodeStatus {
 public:
  DecodeStatus() = default;
  DecodeStatus(std::unexpected<Error>) : ok_(false) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return ok_; }
  Error error() const { return Error::parse("unchecked decoding failed"); }

 private:
  bool ok_ = true;
};

class UncheckedBitReader {
 public:
  static constexpr bool kUnchecked = true;
  template <class T>
  using Value = Unfailing<T>;
  using Status = DecodeStatus;

  explicit UncheckedBitReader(std::span<const uint8_t> bytes)
      : data_(bytes.data()), size_(bytes.size()), end_(static_cast<uint64_t>(bytes.size()) * 8) {}
  // A reader that ends at end_bit (at most 8 * bytes.size()) instead of the last byte.
  UncheckedBitReader(std::span<const uint8_t> bytes, uint64_t end_bit) : UncheckedBitReader(bytes) {
    if (end_bit < end_) end_ = end_bit;
  }

  uint64_t position() const { return next_byte_ * 8 - window_bits_; }
  uint64_t end() const { return end_; }
  uint64_t remaining() const {
    const uint64_t pos = position();
    return pos < end_ ? end_ - pos : 0;
  }
  // Whether a read went past the end or the caller gave up on the data.
  bool failed() const { return failed_ || position() > end_; }
  void fail() { failed_ = true; }

  // Moves to `bit`; a failure so far stays reported.
  void seek(uint64_t bit) {
    failed_ = failed();
    next_byte_ = bit / 8;
    const uint32_t offset = static_cast<uint32_t>(bit % 8);
    if (next_byte_ < size_ && size_ - next_byte_ >= 8) {
      // The window filled at once: up to 64 bits, which every read can take from.
      window_ = load_word(next_byte_) >> offset;
      window_bits_ = 64 - offset;
      next_byte_ += 8;
      return;
    }
    window_ = 0;
    window_bits_ = 0;
    if (offset != 0) {
      window_ = static_cast<uint64_t>(byte_at(next_byte_++)) >> offset;
      window_bits_ = 8 - offset;
    }
  }

  // The next n bits (n <= 56), zeros past the end, without consuming them.
  [[gnu::always_inline]] uint64_t peek_bits(uint32_t n) {
    if (window_bits_ < n) refill();
    return window_ & low_mask(n);
  }
  [[gnu::always_inline]] void consume(uint32_t n) {
    window_ >>= n;
    window_bits_ -= n;
  }

  // Skips n bits; when fewer remain the reader fails.
  void skip_bits(uint64_t n) {
    if (n < window_bits_) {
      window_ >>= n;
      window_bits_ -= static_cast<uint32_t>(n);
      return;
    }
    if (n > remaining()) {
      failed_ = true;
      return;
    }
    seek(position() + n);
  }

  [[gnu::always_inline]] Unfailing<uint64_t> read_bits(uint32_t n) {
    if (n > 64) [[unlikely]] {
      fail();
      return uint64_t{0};
    }
    if (n <= kMaxTake) return take(n);
    const uint64_t low = take(32);
    return low | (take(n - 32) << 32);
  }

  [[gnu::always_inline]] Unfailing<bool> read_bool() { return take(1) != 0; }

  [[gnu::always_inline]] Unfailing<uint32_t> read_uvarint32() {
    const auto r = bit_window::uvarint32(peek_bits(40));
    consume(r.used);
    return r.value;
  }

  [[gnu::always_inline]] Unfailing<uint64_t> read_uvarint64() {
    const auto r = bit_window::uvarint64(peek_bits(56));
    if (r.used != 0) [[likely]] {
      consume(r.used);
      return r.value;
    }
    return read_long_uvarint64();
  }

  // Passes over what read_uvarint64 reads, without building the value.
  [[gnu::always_inline]] void skip_uvarint64() {
    const uint32_t used = bit_window::uvarint64_bits(peek_bits(56));
    if (used != 0) [[likely]] {
      consume(used);
      return;
    }
    read_long_uvarint64();
  }

  [[gnu::always_inline]] Unfailing<uint32_t> read_ubitvar() {
    const auto r = bit_window::ubitvar(peek_bits(34));
    consume(r.used);
    return r.value;
  }

  Unfailing<float> read_bitcoord() {
    const auto r = bit_window::bitcoord(peek_bits(22));
    consume(r.used);
    return r.value;
  }

  Unfailing<float> read_bitnormal() {
    const auto r = bit_window::bitnormal(peek_bits(12));
    consume(r.used);
    return r.value;
  }

  Unfailing<float> read_bitangle(uint32_t n) {
    const uint64_t bits = *read_bits(n);
    const float scale = static_cast<float>(uint64_t{1} << (n % 64));
    return (static_cast<float>(bits) * 360.0f) / scale;
  }

  Unfailing<bool> read_bytes(std::span<uint8_t> out) {
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(take(8));
    return true;
  }

 private:
  static constexpr uint32_t kMaxTake = 56;

  // The longer forms, up to ten bytes, byte by byte.
  [[gnu::noinline]] Unfailing<uint64_t> read_long_uvarint64() {
    uint64_t value = 0;
    for (uint32_t i = 0; i < 10; ++i) {
      const uint64_t byte = take(8);
      value |= (byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) break;
    }
    return value;
  }

  static uint64_t low_mask(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

  uint8_t byte_at(uint64_t i) const { return i < size_ ? data_[i] : 0; }

  uint64_t load_word(uint64_t at) const {
    uint64_t word;
    std::memcpy(&word, data_ + at, 8);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
  }

  // Leaves at least 57 bits in the window, zero bytes standing in past the end of the view.
  // Called only with fewer than 57 bits in it.
  [[gnu::always_inline]] void refill() {
    if (next_byte_ + 8 <= size_) {
      const uint64_t word = load_word(next_byte_);
      window_ |= word << window_bits_;
      const uint32_t bytes = (63 - window_bits_) >> 3;
      next_byte_ += bytes;
      window_bits_ += bytes * 8;
    } else {
      while (window_bits_ <= 56) {
        window_ |= static_cast<uint64_t>(byte_at(next_byte_++)) << window_bits_;
        window_bits_ += 8;
      }
    }
  }

  [[gnu::always_inline]] uint64_t take(uint32_t n) {
    if (window_bits_ < n) refill();
    const uint64_t value = window_ & low_mask(n);
    window_ >>= n;
    window_bits_ -= n;
    return value;
  }

  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t end_ = 0;
  uint64_t next_byte_ = 0;
  uint64_t window_ = 0;
  uint32_t window_bits_ = 0;
  bool failed_ = false;
};

}  // namespace tarvel
