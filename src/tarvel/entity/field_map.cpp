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

bool FieldMap::erase(FieldKey key) {
  if (size_ == 0) return false;
  for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
    if (keys_[i] == key) {
      erase_at(i);
      return true;
    }
    if (keys_[i] == kEmpty) return false;
  }
}

void FieldMap::erase_at(size_t slot) {
  // Backward shift: a later field of the run moves into the hole unless its home slot lies
  // after the hole (cyclically), where a lookup would stop before reaching it.
  size_t hole = slot;
  for (size_t j = (hole + 1) & mask_; keys_[j] != kEmpty; j = (j + 1) & mask_) {
    const size_t from_home = (j - slot_of(keys_[j])) & mask_;
    if (from_home >= ((j - hole) & mask_)) {
      keys_[hole] = keys_[j];
      values_[hole] = std::move(values_[j]);
      hole = j;
    }
  }
  keys_[hole] = kEmpty;
  values_[hole] = FieldValue();  // frees what the value owned
  --size_;
}

}  // namespace tarvel
