#include "tarvel/entity/field_map.hpp"

#include <bit>
#include <utility>

namespace tarvel {

void FieldMap::reserve(size_t count) {
  // Capacity keeps the load at most 3/4.
  size_t capacity = 8;
  while (capacity * 3 < count * 4) capacity *= 2;
  if (capacity > entries_.size()) rehash(capacity);
}

void FieldMap::rehash(size_t capacity) {
  std::vector<Entry> old = std::move(entries_);
  entries_.clear();
  entries_.resize(capacity);
  mask_ = capacity - 1;
  shift_ = 64 - static_cast<uint32_t>(std::countr_zero(capacity));
  for (Entry& entry : old) {
    if (entry.key == kEmpty) continue;
    size_t j = slot_of(entry.key);
    while (entries_[j].key != kEmpty) j = (j + 1) & mask_;
    entries_[j].key = entry.key;
    entries_[j].value = std::move(entry.value);
  }
}

void FieldMap::insert_or_assign(FieldKey key, FieldValue&& value) {
  if (!entries_.empty()) {
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (entries_[i].key == key) {
        entries_[i].value = std::move(value);
        return;
      }
      if (entries_[i].key == kEmpty) break;
    }
  }
  if ((size_ + 1) * 4 > entries_.size() * 3) rehash(entries_.empty() ? 8 : entries_.size() * 2);
  size_t i = slot_of(key);
  while (entries_[i].key != kEmpty) i = (i + 1) & mask_;
  entries_[i].key = key;
  entries_[i].value = std::move(value);
  ++size_;
}

bool FieldMap::erase(FieldKey key) {
  if (size_ == 0) return false;
  for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
    if (entries_[i].key == key) {
      erase_at(i);
      return true;
    }
    if (entries_[i].key == kEmpty) return false;
  }
}

void FieldMap::erase_at(size_t slot) {
  // Backward shift: a later field of the run moves into the hole unless its home slot lies
  // after the hole (cyclically), where a lookup would stop before reaching it.
  size_t hole = slot;
  for (size_t j = (hole + 1) & mask_; entries_[j].key != kEmpty; j = (j + 1) & mask_) {
    const size_t from_home = (j - slot_of(entries_[j].key)) & mask_;
    if (from_home >= ((j - hole) & mask_)) {
      entries_[hole].key = entries_[j].key;
      entries_[hole].value = std::move(entries_[j].value);
      hole = j;
    }
  }
  entries_[hole].key = kEmpty;
  entries_[hole].value = FieldValue();  // frees what the value owned
  --size_;
}

}  // namespace tarvel
