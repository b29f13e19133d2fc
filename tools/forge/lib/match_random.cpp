/*
 * Implements the generator declared in the header. The constructor fills the four state words from
 * successive splitmix steps of the seed, and next advances the state and returns one word. below,
 * between, chance and uniform are all built on next, so each of their draws uses at least one word
 * of the stream.
 */
#include "match_random.hpp"

namespace forge {
namespace {

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

MatchRandom::MatchRandom(uint64_t seed) {
  for (uint64_t& s : s_) s = splitmix(seed);
}

uint64_t MatchRandom::next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// Example with n = 10: UINT64_MAX % 10 is 5, so limit is a multiple of 10 and every residue is
// equally likely among the accepted values.
uint64_t MatchRandom::below(uint64_t n) {
  if (n == 0) return 0;
  // Rejection keeps the draw unbiased: values in the incomplete last block are redrawn.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  uint64_t v = next();
  while (v >= limit) v = next();
  return v % n;
}

int64_t MatchRandom::between(int64_t low, int64_t high) {
  // The span is computed in unsigned arithmetic so a negative low works: low = -2, high = 3 gives
  // span 5, and below(6) plus low lands in [-2, 3].
  const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
  // A full 64-bit range would make span + 1 wrap to 0, so the raw word is returned instead.
  if (span == UINT64_MAX) return static_cast<int64_t>(next());
  return static_cast<int64_t>(static_cast<uint64_t>(low) + below(span + 1));
}

// A per_million of 0 is never true, and any value of 1'000'000 or more is always true.
bool MatchRandom::chance(uint32_t per_million) { return below(1'000'000) < per_million; }

float MatchRandom::uniform(float low, float high) {
  // The top 24 bits scaled by 2^-24 give a unit value in [0, 1) with steps of 2^-24.
  const float unit = static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
  return low + (high - low) * unit;
}

}  // namespace forge
