// world_position: an entity's world coordinates from the cell-and-offset form in which positions
// are networked. Per axis: (cell × 512 − 32768) + offset in single precision, in that order, the
// cell (the field's low 32 bits as a signed number; 0 when missing or not an integer) first
// rounded to the nearest float, the offset a float field (0.0 when missing or of another kind).
// A position with every field missing is (−32768, −32768, −32768). The caller resolves the keys
// of "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX" .. "m_cellZ" and "m_vecX" ..
// "m_vecZ" once, for instance with resolve_position_keys from the entity class's serializer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/serializers.hpp"

namespace vesk {

using AxisKeys = std::array<std::optional<tarvel::FieldKey>, 3>;  // x, y, z

struct PositionKeys {
  AxisKeys cells{};
  AxisKeys offsets{};
};

// The six origin keys of a class; all unresolved without a serializer.
PositionKeys resolve_position_keys(const tarvel::Serializer* serializer);

float world_coordinate(std::int32_t cell, float offset);

std::array<float, 3> world_position(const tarvel::Entity& entity, const AxisKeys& cell_keys,
                                    const AxisKeys& offset_keys);
std::array<float, 3> world_position(const tarvel::Entity& entity, const PositionKeys& keys);

}  // namespace vesk
