/*
 * Decompresses one Snappy raw block into a caller's buffer under a decode limit. read_preamble
 * decodes the varint length itself, so that the wording's strictness, the 32-bit maximum and the
 * limit are all applied, and out is grown fallibly, before the decompressor runs. The decompressor
 * then writes straight into out.
 */
#include "tarvel/demo/snappy_block.hpp"

#include <snappy.h>

#include <string>

#include "support/try.hpp"
#include "tarvel/limits.hpp"

namespace tarvel {

namespace {

constexpr uint64_t kMaxLength = UINT32_MAX;

struct Preamble {
  uint64_t length = 0;
  size_t bytes = 0;  // 0: unterminated within ten bytes, or beyond 64 bits
};

Preamble read_preamble(std::span<const uint8_t> block) {
  Preamble preamble;
  for (size_t i = 0; i < 10 && i < block.size(); ++i) {
    const uint64_t byte = block[i];
    // A tenth byte may hold only bit 63; anything larger overflows 64 bits, and bytes stays 0.
    if (i == 9 && byte > 1) break;
    preamble.length |= (byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      preamble.bytes = i + 1;
      break;
    }
  }
  return preamble;
}

}  // namespace

Result<void> decompress_snappy(std::span<const uint8_t> block, uint64_t limit,
                               std::string_view what, std::vector<uint8_t>& out,
                               const SnappyWording& wording) {
  const auto fault = [](std::string_view text) {
    return std::unexpected(Error::decompression(std::string(text)));
  };
  if (block.empty()) return fault(wording.empty);
  const Preamble preamble = read_preamble(block);
  if (preamble.bytes == 0) return fault("invalid length header");
  // The decompressor itself accepts at most five bytes holding a 32-bit length.
  if (!wording.names_long_lengths && (preamble.bytes > 5 || preamble.length > kMaxLength)) {
    return fault("invalid length header");
  }
  if (preamble.length > kMaxLength) {
    return fault("decompressed length " + std::to_string(preamble.length) + " exceeds maximum " +
                 std::to_string(kMaxLength));
  }
  VESK_TRY(check_limit(preamble.length, limit, what));
  out.clear();
  VESK_TRY(try_reserve(out, preamble.length, what));
  out.resize(static_cast<size_t>(preamble.length));
  char empty = 0;
  // With a zero length out.data() may be null, so a one-byte local gives the decompressor a
  // non-null destination.
  char* dest = out.empty() ? &empty : reinterpret_cast<char*>(out.data());
  // The decompressor reads the same preamble, so it fills exactly the size just set.
  if (!snappy::RawUncompress(reinterpret_cast<const char*>(block.data()), block.size(), dest)) {
    return fault(wording.corrupt);
  }
  return {};
}

}  // namespace tarvel
