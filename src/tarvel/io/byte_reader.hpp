// ByteReader: a forward byte cursor over a command body (or any byte view it does not own).
//
// read_bytes(n) returns a view of the next n bytes and leaves the position unchanged when fewer
// remain. read_uvarint32() reads the 32-bit varint of the demo format: up to five bytes, low
// seven bits each, the fifth byte always last and only its low four bits kept; it consumes each
// byte as it reads it, so after a failure the position is at the end of the view. Shortages are
// Error::UnexpectedEof counted in bits (bytes x 8).
#pragma once

#include <cstdint>
#include <span>

#include "tarvel/error.hpp"

namespace tarvel {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint64_t position() const { return position_; }
  uint64_t remaining() const { return bytes_.size() - position_; }
  std::span<const uint8_t> bytes() const { return bytes_; }

  Result<std::span<const uint8_t>> read_bytes(uint64_t n) {
    if (n > remaining()) [[unlikely]]
      return std::unexpected(
          Error::unexpected_eof(n > UINT64_MAX / 8 ? UINT64_MAX : n * 8, remaining() * 8));
    const auto view = bytes_.subspan(static_cast<size_t>(position_), static_cast<size_t>(n));
    position_ += n;
    return view;
  }

  Result<uint32_t> read_uvarint32() {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 5; ++i) {
      if (position_ >= bytes_.size()) [[unlikely]]
        return std::unexpected(Error::unexpected_eof(8, remaining() * 8));
      const uint32_t byte = bytes_[static_cast<size_t>(position_++)];
      value |= (byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) break;
    }
    return value;
  }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t position_ = 0;
};

}  // namespace tarvel
