/*
 * Writes entity field updates and packet-entities entries into bit streams. encode_fields checks
 * and encodes every value into a scratch writer before touching `out`, so a failure leaves `out`
 * unchanged; paths are then written first and the values follow. Every PacketEntitiesWriter entry
 * goes through the private index step, which enforces ascending indexes and counts entries. The
 * entry's 2-bit command and any create or update body come after it.
 */
#include "entity_writer.hpp"

namespace forge {

Result<std::vector<FieldWrite>> encode_fields(const Schema& schema,
                                              const SerializerNode& serializer,
                                              std::span<const FieldWrite> fields,
                                              float tick_interval, BitWriter& out) {
  std::vector<FieldPath> paths;
  std::vector<const Encoding*> encodings;
  for (size_t i = 0; i < fields.size(); ++i) {
    // The strict comparison rejects duplicate paths as well as descending ones.
    if (i > 0 && !(fields[i - 1].path < fields[i].path))
      return fail("field paths of an update must ascend");
    auto encoding = schema.encoding_of(serializer, fields[i].path);
    if (!encoding) return std::unexpected(encoding.error());
    paths.push_back(fields[i].path);
    encodings.push_back(*encoding);
  }
  // On the wire all paths precede all values, but each value must be encoded first, because it may
  // fail. So the values collect here and are appended after the paths.
  BitWriter values;
  std::vector<FieldWrite> decoded;
  for (size_t i = 0; i < fields.size(); ++i) {
    auto v = encode_value(*encodings[i], fields[i].value, tick_interval, values);
    if (!v)
      return fail(serializer.name + " field " + fields[i].path.text() + ": " + v.error().message);
    decoded.push_back({fields[i].path, std::move(*v)});
  }
  write_field_paths(paths, out);
  out.append(values);
  return decoded;
}

uint32_t class_id_bits(uint32_t largest_class_id) {
  uint32_t bits = 0;
  while ((largest_class_id >> bits) != 0) ++bits;
  return bits == 0 ? 1 : bits;
}

Result<void> PacketEntitiesWriter::index(int32_t index) {
  // last_ starts at -1, so the first entry may be 0. The delta subtracts one more, so consecutive
  // indexes write 0: after index 5, index 9 writes 3.
  if (index <= last_ || index > 16383) return fail("entity indexes must ascend within 0..16383");
  bits_.write_ubitvar(static_cast<uint32_t>(index - last_ - 1));
  last_ = index;
  ++entries_;
  return {};
}

Result<void> PacketEntitiesWriter::create(int32_t idx, uint32_t class_id, uint32_t serial,
                                          const BitWriter& fields) {
  // Checked before index() so a rejected create writes nothing and does not advance last_. Widths
  // of 32 or more skip the test, since shifting a 32-bit value that far is undefined.
  if (class_id_bits_ < 32 && (class_id >> class_id_bits_) != 0) return fail("class id too wide");
  if (auto r = index(idx); !r) return r;
  // The stream is LSB first, so 0b10 writes 0 and then 1; in the same way, 0b01 writes the leave
  // bit set and 0b11 sets both.
  bits_.write_bits(0b10, 2);  // leave 0, then create 1
  bits_.write_bits(class_id, class_id_bits_);
  bits_.write_bits(serial, 17);
  // The unused varint is always written as 0.
  bits_.write_uvarint32(0);
  bits_.append(fields);
  return {};
}

Result<void> PacketEntitiesWriter::update(int32_t idx, const BitWriter& fields) {
  if (auto r = index(idx); !r) return r;
  bits_.write_bits(0, 2);
  // An update with visibility bits writes both of them as 0, meaning data follows.
  if (visibility_bits_) bits_.write_bits(0, 2);
  bits_.append(fields);
  return {};
}

Result<void> PacketEntitiesWriter::unchanged(int32_t idx) {
  // Checked before index() so a failure leaves the index sequence and the entry count unchanged.
  if (!visibility_bits_) return fail("an entry without data needs visibility bits");
  if (auto r = index(idx); !r) return r;
  bits_.write_bits(0, 2);
  bits_.write_bits(0b01, 2);  // first visibility bit set: no data
  return {};
}

Result<void> PacketEntitiesWriter::leave(int32_t idx) {
  if (auto r = index(idx); !r) return r;
  bits_.write_bits(0b01, 2);
  return {};
}

Result<void> PacketEntitiesWriter::remove(int32_t idx) {
  if (auto r = index(idx); !r) return r;
  bits_.write_bits(0b11, 2);
  return {};
}

}  // namespace forge
