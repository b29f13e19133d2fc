// Packet entities: the entity data of a packet-entities message, and the field updates
// inside it.
//
// `encode_fields` writes one entity's changed fields: their paths (ascending) with the
// field-op code, then their values in the same order, returning the decoded values.
// The same bits serve as an instance baseline.
//
// PacketEntitiesWriter writes the entries of one message in ascending entity index:
// each is the index delta as a UBitVar and two bits (leave, delete; create is 0 1,
// update 0 0). A create carries the class id in `class_id_bits` bits, a 17-bit serial,
// one unused varint and the fields. With visibility bits on, every update carries two
// more bits; `unchanged` writes the form whose first visibility bit marks an entry
// without data.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bit_writer.hpp"
#include "error.hpp"
#include "field_path.hpp"
#include "schema.hpp"
#include "value.hpp"

namespace forge {

struct FieldWrite {
  FieldPath path;
  Value value;
};

// Paths must ascend. Returns the decoded values in path order.
Result<std::vector<FieldWrite>> encode_fields(const Schema& schema,
                                              const SerializerNode& serializer,
                                              std::span<const FieldWrite> fields,
                                              float tick_interval, BitWriter& out);

// The width of a class id: the bit length of the largest id, at least 1.
uint32_t class_id_bits(uint32_t largest_class_id);

class PacketEntitiesWriter {
 public:
  PacketEntitiesWriter(uint32_t class_id_bits, bool visibility_bits)
      : class_id_bits_(class_id_bits), visibility_bits_(visibility_bits) {}

  Result<void> create(int32_t index, uint32_t class_id, uint32_t serial, const BitWriter& fields);
  Result<void> update(int32_t index, const BitWriter& fields);
  Result<void> unchanged(int32_t index);  // needs visibility bits
  Result<void> leave(int32_t index);
  Result<void> remove(int32_t index);

  int32_t entries() const { return entries_; }
  bool visibility_bits() const { return visibility_bits_; }
  std::vector<uint8_t> take() { return bits_.take(); }

 private:
  Result<void> index(int32_t index);
  uint32_t class_id_bits_;
  bool visibility_bits_;
  BitWriter bits_;
  int32_t last_ = -1;
  int32_t entries_ = 0;
};

}  // namespace forge
