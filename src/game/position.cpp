/*
 * Converts a networked cell and in-cell offset into one world coordinate: cell × 512 − 32768 in
 * float, then plus the offset.
 */
#include "game/position.hpp"

namespace vesk {

float world_coordinate(std::int32_t cell, float offset) {
  const float base = static_cast<float>(cell) * 512.0f - 32768.0f;
  return base + offset;
}

}  // namespace vesk
