// VectorElements: the fields an entity stores below each element of its variable arrays.
//
// An element of a variable array is addressed by the array's key with the element index as one
// more component; its fields sit below that key, and an element may hold variable arrays of its
// own. A shrink drops every field of the elements it removes. Looking for them among all of an
// entity's fields would cost the whole entity per shrink, which a file could repeat cheaply, so
// this index lists, per element, the fields stored below it (the arrays inside it standing for
// their own elements), and per array which of its elements hold any: a drop costs what it
// removes.
//
// An array is known from its first element on (or from its length field when that lies in an
// element): an array inside an element is listed in that element, so the element's drop takes
// the array's elements along, stored length or not. The entity records every field it newly
// stores in an element, and such fields leave the entity only through drop(), so a listed field
// is stored until then. Element indexes are bytes, as in field keys. Copies are deep.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/field_map.hpp"

namespace tarvel {

class VectorElements {
 public:
  // Records the field `key`, newly stored. Bit c of `elements` is set when component c of the
  // key is the element index of a variable array the field lies in (bit 0 never is; no bit set:
  // nothing to record); `is_length` when the field is itself a variable array's length.
  void add(FieldKey key, uint8_t elements, bool is_length);

  // Removes from `fields` every field below the elements of the array whose length field is at
  // `array`, from element index `from` on, with the arrays inside them.
  void drop(FieldMap& fields, FieldKey array, uint32_t from);

  bool empty() const { return index_ == nullptr; }

  VectorElements() = default;
  VectorElements(const VectorElements& other)
      : index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
  VectorElements& operator=(const VectorElements& other) {
    if (this != &other) index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
    return *this;
  }
  VectorElements(VectorElements&&) noexcept = default;
  VectorElements& operator=(VectorElements&&) noexcept = default;

 private:
  struct Field {
    FieldKey key = 0;
    bool is_array = false;  // an array inside the element: its elements go with it
  };
  // Which elements of an array list fields, one bit per index.
  using Present = std::array<uint64_t, 4>;

  // Lists the field `key` in the element whose index is component `element` of the key; that
  // element's array is known.
  void list(FieldKey key, uint32_t element, bool is_array);
  // Makes the array at `array` known, listing it in the element it lies in, if any (the
  // highest bit of `elements`), and that element's array in turn.
  void know(FieldKey array, uint8_t elements);

  struct Index {
    std::unordered_map<FieldKey, Present> arrays;               // by the array's key
    std::unordered_map<FieldKey, std::vector<Field>> elements;  // by the element's key
  };
  // Made at the first field stored in an element: most entities never have one, and entities
  // are moved into their slots and copied with keyframes.
  std::unique_ptr<Index> index_;
};

}  // namespace tarvel
