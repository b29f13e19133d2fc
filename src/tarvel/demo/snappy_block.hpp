// Snappy raw-format blocks (a varint preamble holding the decompressed length, then the data),
// decompressed under a decode limit: the one place that calls the decompressor.
//
// decompress_snappy() replaces the contents of `out` with the decompressed block. The length is
// compared with `limit` before anything is allocated (Error::LimitExceeded with `what`), `out`
// is grown fallibly (Error::Reserve with `what`), and every fault of the block itself is an
// Error::Decompression. After a failure the contents of `out` are unspecified; its capacity is
// kept either way, so one buffer serves a whole pass.
//
// The readers of a demo describe those faults in their own words, given as a SnappyWording:
// what an empty block and undecodable data are called, and whether a preamble is read as the
// decompressor reads it (a 32-bit varint of at most five bytes, anything else being an
// "invalid length header") or as a 64-bit varint of up to ten bytes, a length beyond 32 bits
// then being named ("decompressed length {n} exceeds maximum 4294967295"). An unterminated
// preamble is an "invalid length header" either way.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tarvel/error.hpp"

namespace tarvel {

struct SnappyWording {
  std::string_view empty;
  std::string_view corrupt;
  bool names_long_lengths = false;
};

// How the command reader and the string tables word the faults.
inline constexpr SnappyWording kCommandBodyWording{"corrupt data", "corrupt data", false};
inline constexpr SnappyWording kStringTableWording{"invalid length header", "corrupt data", false};

Result<void> decompress_snappy(std::span<const uint8_t> block, uint64_t limit,
                               std::string_view what, std::vector<uint8_t>& out,
                               const SnappyWording& wording);

}  // namespace tarvel
