/*
 * Resolves a class's six origin field keys and turns the networked cell-and-offset fields into
 * world coordinates, one axis at a time.
 */
#include "game/players/position.hpp"

#include <string>
#include <string_view>

namespace vesk {

PositionKeys resolve_position_keys(const tarvel::Serializer* serializer) {
  PositionKeys keys;
  if (serializer == nullptr) return keys;
  constexpr std::string_view kOrigin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
  constexpr std::string_view kAxes[3] = {"X", "Y", "Z"};
  // For axis 0 this builds "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX" and
  // "...m_vecOrigin.m_vecX"; axes 1 and 2 use Y and Z.
  for (std::size_t axis = 0; axis < 3; ++axis) {
    keys.cells[axis] =
        serializer->resolve_field_key(std::string(kOrigin) + "m_cell" + std::string(kAxes[axis]));
    keys.offsets[axis] =
        serializer->resolve_field_key(std::string(kOrigin) + "m_vec" + std::string(kAxes[axis]));
  }
  return keys;
}

float world_coordinate(std::int32_t cell, float offset) {
  // Cell 64 gives 64 × 512 − 32768 = 0, and cell 0 gives −32768; the offset is added only after
  // this base is computed in float.
  const float base = static_cast<float>(cell) * 512.0f - 32768.0f;
  return base + offset;
}

std::array<float, 3> world_position(const tarvel::Entity& entity, const AxisKeys& cell_keys,
                                    const AxisKeys& offset_keys) {
  std::array<float, 3> position{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // The unsigned read is reinterpreted as signed, so a value above 2147483647 becomes a negative
    // cell.
    const auto cell = static_cast<std::int32_t>(entity.get_u32(cell_keys[axis]));
    position[axis] = world_coordinate(cell, entity.get_f32(offset_keys[axis]));
  }
  return position;
}

std::array<float, 3> world_position(const tarvel::Entity& entity, const PositionKeys& keys) {
  return world_position(entity, keys.cells, keys.offsets);
}

}  // namespace vesk
