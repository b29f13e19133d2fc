/*
 * Defines the out-of-line members of CModifierTableEntry using the field table from info(). merge
 * hands the bytes to detail::merge_message. overlay walks the update's presence bits and copies
 * each carried field. == compares presence masks before comparing values.
 */
#include "proto/modifier_table_entry.hpp"

#include <bit>

#include "proto/message_codec.hpp"

namespace vesk::proto {

VESK_PROTO_DESCRIBE(CMsgVector, VESK_FIELDS_CMsgVector)
VESK_PROTO_DESCRIBE_COMPACT(CModifierTableEntry, VESK_FIELDS_CModifierTableEntry)

Status CModifierTableEntry::merge(std::span<const std::uint8_t> input) {
  WireReader reader(input);
  return detail::merge_message(info(), this, reader, input.size(), kDepthBudget);
}

bool CModifierTableEntry::overlay(const CModifierTableEntry& update) {
  const detail::MessageInfo& fields = info();
  bool changed = false;
  // Each pass clears the lowest set bit, and countr_zero gives that bit's tag. With bits 5 and 35
  // set (stack_count, uint1), the loop visits 5, then 35, then stops.
  for (std::uint64_t carried = update.presence_; carried != 0; carried &= carried - 1) {
    const detail::FieldEntry& f =
        *fields.find(static_cast<std::uint32_t>(std::countr_zero(carried)));
    if (((presence_ >> f.tag) & 1) == 0 || !f.equal(this, &update)) changed = true;
    f.copy(this, &update);
  }
  presence_ |= update.presence_;
  return changed;
}

bool CModifierTableEntry::operator==(const CModifierTableEntry& other) const {
  if (presence_ != other.presence_) return false;
  for (const auto& f : info().fields) {
    if (((presence_ >> f.tag) & 1) != 0 && !f.equal(this, &other)) return false;
  }
  return true;
}

}  // namespace vesk::proto
