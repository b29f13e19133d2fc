#include "game/demo/event_payload.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using vesk::EventPayload;

std::vector<uint8_t> bytes_of_length(size_t length) {
  std::vector<uint8_t> out(length);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(i * 31 + 7);
  return out;
}

// Payloads on both sides of the inline size: copies and moves keep the bytes, a moved-from
// payload is empty, and assignment between the two kinds leaves only the new bytes.
TEST(EventPayload, CopiesMovesAndAssignmentsKeepTheBytesAcrossTheInlineSize) {
  const size_t lengths[] = {0, 1, EventPayload::kInline, EventPayload::kInline + 1, 1000};
  for (const size_t length : lengths) {
    const std::vector<uint8_t> want = bytes_of_length(length);
    EventPayload original(want);
    ASSERT_EQ(original, want) << length;

    EventPayload copy(original);
    EXPECT_EQ(copy, want) << length;
    EventPayload moved(std::move(copy));
    EXPECT_EQ(moved, want) << length;
    EXPECT_TRUE(copy.empty()) << length;  // NOLINT(bugprone-use-after-move)

    for (const size_t other : lengths) {
      const std::vector<uint8_t> before = bytes_of_length(other);
      EventPayload assigned(before);
      assigned = original;
      EXPECT_EQ(assigned, want) << other << " <- " << length;
      EventPayload move_assigned(before);
      EventPayload source(original);
      move_assigned = std::move(source);
      EXPECT_EQ(move_assigned, want) << other << " <- " << length;
      EXPECT_EQ(move_assigned == EventPayload(before), before == want) << other;
    }
  }
}

}  // namespace
