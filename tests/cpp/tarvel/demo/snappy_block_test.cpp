/*
 * Tests decompress_snappy, which inflates one Snappy block into a vector the caller owns, checks
 * the block's length header against a limit, and words its faults by the SnappyWording it is
 * given. The compressed helper makes real blocks with the library's own encoder. The first test
 * checks that the output lands in the caller's storage. The second runs a table of malformed
 * blocks through all three wordings.
 */
#include "tarvel/demo/snappy_block.hpp"

#include <gtest/gtest.h>
#include <snappy.h>

#include <string>
#include <vector>

#include "common/result_text.hpp"

namespace tarvel {
namespace {

using Bytes = std::vector<uint8_t>;
using vesk_test::error_text;

// Compresses with the Snappy library itself, so the tests read blocks exactly as the encoder
// writes them.
Bytes compressed(const std::string& plain) {
  std::string block;
  snappy::Compress(plain.data(), plain.size(), &block);
  return Bytes(block.begin(), block.end());
}

// The wording the game library's direct reads use.
constexpr SnappyWording kNamingWording{"empty input", "corrupt input", true};

TEST(SnappyBlock, DecompressesIntoTheBufferAndKeepsItsCapacity) {
  const std::string plain(300, 'x');
  // The buffer starts at 1000 bytes, so it already has room for the 300 output bytes; the pointer
  // check afterwards shows decompression resized it in place.
  Bytes out(1000, 0xEE);
  const auto* storage = out.data();
  ASSERT_EQ(
      error_text(decompress_snappy(compressed(plain), 1000, "what", out, kCommandBodyWording)),
      "<ok>");
  EXPECT_EQ(std::string(out.begin(), out.end()), plain);
  EXPECT_EQ(out.data(), storage);

  // An empty string compresses to a block whose length header is zero, so a limit of 0 still
  // passes and the buffer ends empty.
  ASSERT_TRUE(decompress_snappy(compressed(""), 0, "what", out, kNamingWording));
  EXPECT_TRUE(out.empty());
}

// Each reader words the same faults its own way; limits and sizes are checked the same.
TEST(SnappyBlock, FaultsInEachWording) {
  const Bytes valid = compressed(std::string(40, 'a'));
  Bytes truncated = valid;
  // The length 40 takes one varint byte, so three bytes keep the whole header but almost none of
  // the data, and only the data read fails.
  truncated.resize(3);
  // Each row gives a block, a limit and the expected text under each wording. In "length of 2^32",
  // the varint 80 80 80 80 10 is 0x10 << 28 = 4294967296: only the naming wording reports it as
  // over the 32-bit maximum, and the other two call the header invalid.
  const struct {
    const char* name;
    Bytes block;
    uint64_t limit;
    std::string engine;  // kCommandBodyWording
    std::string tables;  // kStringTableWording
    std::string naming;  // kNamingWording
  } cases[] = {
      {"empty block",
       {},
       100,
       "decompression error: corrupt data",
       "decompression error: invalid length header",
       "decompression error: empty input"},
      {"unterminated preamble",
       {0x80, 0x80},
       100,
       "decompression error: invalid length header",
       "decompression error: invalid length header",
       "decompression error: invalid length header"},
      {"preamble beyond 64 bits", Bytes(10, 0xFF), 100,
       "decompression error: invalid length header", "decompression error: invalid length header",
       "decompression error: invalid length header"},
      {"length of 2^32",
       {0x80, 0x80, 0x80, 0x80, 0x10},
       UINT64_MAX,
       "decompression error: invalid length header",
       "decompression error: invalid length header",
       "decompression error: decompressed length 4294967296 exceeds maximum 4294967295"},
      // Six bytes for a small length: the decompressor refuses it when it reads the block.
      {"overlong preamble",
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00},
       100,
       "decompression error: invalid length header",
       "decompression error: invalid length header",
       "decompression error: corrupt input"},
      {"length over the limit", valid, 39, "what exceeds decode limit: 40 > 39",
       "what exceeds decode limit: 40 > 39", "what exceeds decode limit: 40 > 39"},
      {"truncated data", truncated, 100, "decompression error: corrupt data",
       "decompression error: corrupt data", "decompression error: corrupt input"},
  };
  // A fresh empty buffer for each case. The limit row shows that the "what" label leads the limit
  // text in every wording.
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(error_text(decompress_snappy(c.block, c.limit, "what", out, kCommandBodyWording)),
              c.engine)
        << c.name;
    EXPECT_EQ(error_text(decompress_snappy(c.block, c.limit, "what", out, kStringTableWording)),
              c.tables)
        << c.name;
    EXPECT_EQ(error_text(decompress_snappy(c.block, c.limit, "what", out, kNamingWording)),
              c.naming)
        << c.name;
  }
}

}  // namespace
}  // namespace tarvel
