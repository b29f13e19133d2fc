/*
 * Pins the first three outputs for seed 0, checks that two generators with one seed draw alike,
 * and checks that below, between and unit stay in range, including below(0) and a one-value range.
 */
#include "random.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SplitMix64, KnownSequenceAndRanges) {
  forge::SplitMix64 r(0);
  EXPECT_EQ(r.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(r.next(), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(r.next(), 0x06C45D188009454Full);

  forge::SplitMix64 a(42), b(42);
  for (int i = 0; i < 1000; ++i) {
    uint64_t x = a.below(7);
    EXPECT_EQ(x, b.below(7));
    EXPECT_LT(x, 7u);
    int64_t y = a.between(-3, 3);
    b.between(-3, 3);
    EXPECT_GE(y, -3);
    EXPECT_LE(y, 3);
    float u = a.unit();
    b.unit();
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
  }
  EXPECT_EQ(a.below(0), 0u);
  EXPECT_EQ(a.between(5, 5), 5);
}

}  // namespace
