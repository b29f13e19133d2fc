// world_position: an entity's world coordinates from the cell-and-offset form in which positions
// are networked. Per axis: (cell × 512 − 32768) + offset in single precision, in that order, the
// cell (the field's low 32 bits as a signed number; 0 when missing or not an integer) first
// rounded to the nearest float, the offset a float field (0.0 when missing or of another kind).
// A position with every field missing is (−32768, −32768, −32768).
#pragma once

#include <cstdint>

namespace vesk {

float world_coordinate(std::int32_t cell, float offset);

}  // namespace vesk
