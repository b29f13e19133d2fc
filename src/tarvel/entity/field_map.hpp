// FieldMap: an entity's decoded field values by field key.
//
// An open-addressing hash map held in one flat array of key and value pairs (a lookup finds the
// value beside its key, in the same cache line most of the time), linear probing, power-of-two
// capacity kept at most three quarters full. Replacing a value reuses its slot, so
// updating a field that an entity already holds never allocates (beyond what the value itself
// owns), and a map reserved for a class's field count takes new fields without growing.
// Keys are field keys, whose top byte is at most 6, so ~0 marks an empty slot.
// Removal shifts the rest of the probe run back into the freed slot (no tombstones), so lookups
// never pass over dead slots and the load stays what the live fields make it. A removal or an
// insertion may move other values: a pointer from find() lasts until the map next changes.
// Copies are deep. Iteration order is unspecified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/field_value.hpp"

namespace tarvel {

class FieldMap {
 public:
  FieldMap() = default;

  // Room for `count` fields without growing.
  void reserve(size_t count);

  const FieldValue* find(FieldKey key) const {
    if (size_ == 0) return nullptr;
    for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (entries_[i].key == key) return &entries_[i].value;
      if (entries_[i].key == kEmpty) return nullptr;
    }
  }

  FieldValue* find(FieldKey key) {
    return const_cast<FieldValue*>(static_cast<const FieldMap&>(*this).find(key));
  }

  void insert_or_assign(FieldKey key, FieldValue&& value);

  // Removes the field; whether it was there.
  bool erase(FieldKey key);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The number of slots, and the slot a key's probe starts at: for tests that place keys.
  size_t capacity() const { return entries_.size(); }
  size_t home_slot(FieldKey key) const { return slot_of(key); }

  // Calls f(key, value) for every field.
  template <class F>
  void for_each(F&& f) const {
    for (const Entry& entry : entries_) {
      if (entry.key != kEmpty) f(entry.key, entry.value);
    }
  }

 private:
  static constexpr FieldKey kEmpty = ~FieldKey{0};

  size_t slot_of(FieldKey key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  void rehash(size_t capacity);
  void erase_at(size_t slot);

  struct Entry {
    FieldKey key = kEmpty;
    FieldValue value;
  };

  std::vector<Entry> entries_;
  size_t mask_ = 0;
  // 32 bits, beside the shift: a map is 40 bytes, which keeps an entity and its slot small.
  uint32_t size_ = 0;
  uint32_t shift_ = 64;
};

}  // namespace tarvel
