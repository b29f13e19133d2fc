#include "tarvel/entity/vector_elements.hpp"

#include <array>
#include <bit>
#include <utility>

namespace tarvel {

namespace {

// The key of the first `count` components of a key (1 to 7).
FieldKey truncated(FieldKey key, uint32_t count) {
  return (key & ((FieldKey{1} << (8 * count)) - 1)) | (FieldKey{count - 1} << 56);
}

// The key of element `index` of the array at `array`.
FieldKey element_of(FieldKey array, uint32_t index) {
  const uint32_t component = field_key_last_index(array) + 1;
  return truncated(array, component) | (FieldKey{index & 0xFF} << (8 * component)) |
         (FieldKey{component} << 56);
}

// The highest set bit of a non-zero mask.
uint32_t highest(uint8_t bits) {
  return 31 - static_cast<uint32_t>(std::countl_zero(static_cast<uint32_t>(bits)));
}

}  // namespace

void VectorElements::add(FieldKey key, uint8_t elements, bool is_length) {
  if (elements == 0) return;
  if (!index_) index_ = std::make_unique<Index>();
  if (is_length) {
    know(key, elements);
    return;
  }
  const uint32_t element = highest(elements);
  know(truncated(key, element), static_cast<uint8_t>(elements & ~(1u << element)));
  list(key, element, false);
}

void VectorElements::list(FieldKey key, uint32_t element, bool is_array) {
  const uint32_t index = field_key_component(key, element);
  index_->arrays[truncated(key, element)][index / 64] |= uint64_t{1} << (index % 64);
  index_->elements[truncated(key, element + 1)].push_back(Field{key, is_array});
}

void VectorElements::know(FieldKey array, uint8_t elements) {
  // The arrays not known yet, from this one outwards; each is then listed in the element around
  // it, once that element's array is known (a key nests at most three arrays).
  struct Unknown {
    FieldKey array;
    uint32_t element;  // of the element around it; 0 for none
  };
  std::array<Unknown, kFieldKeyMaxComponents> unknown{};
  size_t count = 0;
  while (index_->arrays.try_emplace(array).second) {
    const uint32_t element = elements == 0 ? 0 : highest(elements);
    unknown[count++] = Unknown{array, element};
    if (element == 0) break;
    array = truncated(array, element);
    elements = static_cast<uint8_t>(elements & ~(1u << element));
  }
  while (count > 0) {
    const Unknown& u = unknown[--count];
    if (u.element != 0) list(u.array, u.element, true);
  }
}

void VectorElements::drop(FieldMap& fields, FieldKey array, uint32_t from) {
  if (!index_ || from > 255) return;
  auto& arrays = index_->arrays;
  auto& elements = index_->elements;
  // Arrays still to clear and the first index to drop: an array inside a dropped element goes
  // whole, and is forgotten with it. A list instead of recursion, though keys nest at most
  // three arrays deep.
  std::vector<std::pair<FieldKey, uint32_t>> pending = {{array, from}};
  while (!pending.empty()) {
    const auto [at, first] = pending.back();
    pending.pop_back();
    const auto held = arrays.find(at);
    if (held == arrays.end()) continue;
    Present& present = held->second;
    for (uint32_t word = first / 64; word < present.size(); ++word) {
      uint64_t bits = present[word];
      if (word == first / 64) bits &= ~uint64_t{0} << (first % 64);
      present[word] &= ~bits;
      for (; bits != 0; bits &= bits - 1) {
        const auto index = static_cast<uint32_t>(word * 64 + std::countr_zero(bits));
        const auto element = elements.find(element_of(at, index));
        if (element == elements.end()) continue;
        for (const Field& f : element->second) {
          fields.erase(f.key);
          if (f.is_array) pending.emplace_back(f.key, 0);
        }
        elements.erase(element);
      }
    }
    if (at != array) arrays.erase(held);
  }
}

}  // namespace tarvel
