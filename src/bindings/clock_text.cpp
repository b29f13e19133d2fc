#include "bindings/clock_text.hpp"

#include <cmath>

namespace vesk::py {

uint32_t clock_whole_seconds(double seconds) {
  // The comparisons are false for NaN, which thus reads 0 like a negative value.
  if (!(seconds > 0.0)) return 0;
  if (seconds >= 4294967296.0) return UINT32_MAX;
  return static_cast<uint32_t>(std::trunc(seconds));
}

std::string clock_text(double seconds) {
  const uint32_t whole = clock_whole_seconds(seconds);
  const uint32_t rest = whole % 60;
  return std::to_string(whole / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

std::string signed_clock_text(double seconds) {
  return (seconds < 0.0 ? "-" : "") + clock_text(std::fabs(seconds));
}

}  // namespace vesk::py
