#include "tarvel/entity/field_map.hpp"

#include <bit>
#include <utility>

namespace tarvel {

void FieldMap::reserve(size_t count) {
  // Capacity keeps the load at most 3/4.
  size_t capacity = 8;
  while (capacity * 3 < count * 4) capacity *= 2;
  if (capacity > keys_.size()) rehash(capacity);
}

void FieldMap::rehash(size_t capacity) {
  std::vector<FieldKey> old_keys = std::move(keys_);
  std::vector<FieldValue> old_values = std::move(values_);
  keys_.assign(capacity, kEmpty);
  values_.clear();
  values_.resize(capacity);
  mask_ = capacity - 1;
  shift_ = 64 - static_cast<uint32_t>(std::countr_zero(capacity));
  for (size_t i = 0; i < old_keys.size(); ++i) {
    if (old_keys[i] == kEmpty) continue;
    size_t j = slot_of(old_keys[i]);
    while (keys_[j] != kEmpty) j = (j + 1) & mask_;
    keys_[j] = old_keys[i];
    values_[j] = std::move(old_values[i]);
  }
}

void FieldMap::insert_or_assign(FieldKey key, FieldValue&& value) {
  if (!keys_.empty()) {
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) {
        values_[i] = std::move(value);
        return;
      }
      if (keys_[i] == kEmpty) break;
    }
  }
  if ((size_ + 1) * 4 > keys_.size() * 3) rehash(keys_.empty() ? 8 : keys_.size() * 2);
  size_t i = slot_of(key);
  while (keys_[i] != kEmpty) i = (i + 1) & mask_;
  keys_[i] = key;
  values_[i] = std::move(value);
  ++size_;
}

}  // namespace tarvel
