// SplitMix64: the forge's seeded generator. Every random choice of a synthetic replay
// comes from it, never from standard-library distributions, whose results differ
// between library implementations; the same seed gives the same file everywhere.
#pragma once

#include <cstdint>

namespace forge {

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [0, bound) without modulo bias; 0 when bound is 0.
  uint64_t below(uint64_t bound) {
    if (bound == 0) return 0;
    uint64_t limit = ~uint64_t{0} - (~uint64_t{0} % bound);
    uint64_t v;
    do v = next();
    while (v >= limit);
    return v % bound;
  }

  // Uniform in [low, high] (inclusive); low when high < low.
  int64_t between(int64_t low, int64_t high) {
    if (high <= low) return low;
    return low + static_cast<int64_t>(below(static_cast<uint64_t>(high - low) + 1));
  }

  // Uniform in [0, 1): the top 24 bits as a float.
  float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }

  bool chance(uint32_t numerator, uint32_t denominator) { return below(denominator) < numerator; }

 private:
  uint64_t state_;
};

}  // namespace forge
