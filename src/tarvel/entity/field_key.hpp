// Field keys: the 64-bit address of a field within an entity's serializer.
//
// Bytes 0 to 6 hold the components of the field's path (byte k = component k) and byte 7 the
// index of the last component (0 to 6); components after the last are 0. Field i at the top
// level of a serializer has key i. Components are bytes: an index above 255 is stored as its low
// byte (300 gives 44), as field paths store them.
//
// Serializer::resolve_field_key (serializers.hpp) turns dotted names into keys; a number in a
// name is an element index only after a variable-array field. Elements of a fixed array are
// addressed by appending the element index to the array's key (field_key_append).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tarvel {

using FieldKey = uint64_t;

inline constexpr uint32_t kFieldKeyMaxComponents = 7;

// Index of the last component (0 to 6).
constexpr uint32_t field_key_last_index(FieldKey key) {
  return static_cast<uint32_t>(key >> 56);
}

// Component k (0 to 6).
constexpr uint8_t field_key_component(FieldKey key, uint32_t k) {
  return static_cast<uint8_t>(key >> (8 * k));
}

// The key of a path with these components (1 to 7 of them; each keeps its low byte); none for
// an empty or longer list.
std::optional<FieldKey> field_key_from_components(std::span<const uint32_t> components);

// The key with one more component; none when the key already has seven.
std::optional<FieldKey> field_key_append(FieldKey key, uint64_t component);

// [first, components of relative...]: none when the result would need more than seven.
std::optional<FieldKey> field_key_prefix(uint64_t first, FieldKey relative);

}  // namespace tarvel
