// MatchRandom: the forge's own seeded generator (xoshiro256** seeded through splitmix64).
//
// Every draw is defined here bit for bit, never through standard-library distributions,
// so one seed gives the same match on every compiler and library. Floats are built from
// 24 random bits and scaled in single precision.
#pragma once

#include <cstdint>

namespace forge {

class MatchRandom {
 public:
  explicit MatchRandom(uint64_t seed);

  uint64_t next();
  // Uniform in [0, n); 0 when n is 0.
  uint64_t below(uint64_t n);
  // Uniform in [low, high] (low <= high).
  int64_t between(int64_t low, int64_t high);
  // True with probability per_million / 1'000'000.
  bool chance(uint32_t per_million);
  // Uniform in [low, high).
  float uniform(float low, float high);

 private:
  uint64_t s_[4];
};

}  // namespace forge
