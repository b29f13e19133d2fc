#include "game/players/position.hpp"

namespace vesk {

float world_coordinate(std::int32_t cell, float offset) {
  const float base = static_cast<float>(cell) * 512.0f - 32768.0f;
  return base + offset;
}

std::array<float, 3> world_position(const tarvel::Entity& entity, const AxisKeys& cell_keys,
                                    const AxisKeys& offset_keys) {
  std::array<float, 3> position{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const auto cell = static_cast<std::int32_t>(entity.get_u32(cell_keys[axis]));
    position[axis] = world_coordinate(cell, entity.get_f32(offset_keys[axis]));
  }
  return position;
}

}  // namespace vesk
