#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result_text.hpp"
#include "tarvel/demo/demo_bytes.hpp"
#include "tarvel/demo/stream.hpp"

namespace tarvel {
namespace {

using tarvel_test::DemoBytes;
using vesk_test::error_text;

// The index scans frame headers on its own; cut anywhere, it must fail exactly where the framed
// walk fails, with the same text, and succeed with the same frames where the walk succeeds.
TEST(DemoIndexScan, AgreesWithTheFramedWalkAtEveryCut) {
  DemoBytes file;
  file.command(4, 2, {1, 2})
      .command(3, 0)
      .command(13, 5, std::vector<uint8_t>(200, 9))  // two-byte size
      .command(7, -1, {3})                           // five-byte tick
      .command(7, 6, {4, 5, 6})
      .command(0, 7);
  const std::vector<uint8_t>& whole = file.bytes();
  for (size_t cut = 16; cut <= whole.size(); ++cut) {
    const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
    auto demo = DemoParser::create(bytes);
    ASSERT_TRUE(demo.has_value());
    std::string walk_error;
    std::vector<uint64_t> keyframes;
    auto iter = demo->commands_from(kDemoHeaderSize);
    ASSERT_TRUE(iter.has_value());
    while (auto item = iter->next()) {
      if (!*item) {
        walk_error = error_text(*item);
        break;
      }
      if ((*item)->kind == DEM_FullPacket) keyframes.push_back((*item)->start_offset);
    }
    auto index = demo->index();
    if (!walk_error.empty()) {
      EXPECT_EQ(error_text(index), walk_error) << "cut at " << cut;
      continue;
    }
    ASSERT_TRUE(index.has_value()) << "cut at " << cut << ": " << error_text(index);
    std::vector<uint64_t> indexed;
    for (const CommandPosition& p : index->full_packets) indexed.push_back(p.offset);
    EXPECT_EQ(indexed, keyframes) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace tarvel
