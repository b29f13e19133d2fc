#include "game/snapshots/segments.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace vesk::snapshots {

namespace {

// An unsigned decimal with at most one leading "+"; none for anything else or past 64 bits.
std::optional<uint64_t> parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

uint64_t segments_from_text(std::optional<std::string_view> text, uint64_t processors) {
  if (text) {
    if (const auto count = parse_count(*text)) return std::max<uint64_t>(*count, 1);
  }
  return std::max<uint64_t>(processors, 1);
}

uint64_t online_processors() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

uint64_t parallel_segments() {
  const char* text = std::getenv("VESK_TICK_SEGMENTS");
  // Text that is not UTF-8 is not a decimal number either, so it falls back the same way.
  return segments_from_text(text ? std::optional<std::string_view>(text) : std::nullopt,
                            online_processors());
}

uint64_t segment_count(uint64_t keyframes) {
  return std::min(std::max<uint64_t>(keyframes, 1), parallel_segments());
}

std::vector<SegmentRange> segment_ranges(std::span<const Keyframe> keyframes, uint64_t k,
                                         uint64_t n) {
  const auto first_of = [&](uint64_t segment) { return segment * k / n; };
  std::vector<SegmentRange> ranges;
  ranges.reserve(n);
  for (uint64_t s = 0; s < n; ++s) {
    SegmentRange range;
    if (s > 0) range.start = keyframes[first_of(s)].first;
    if (s + 1 < n) range.end = keyframes[first_of(s + 1)].second;
    ranges.push_back(range);
  }
  return ranges;
}

}  // namespace vesk::snapshots
