#include "proto/modifier_table_entry.hpp"

#include <array>
#include <bit>

#include "proto/message_codec.hpp"

namespace vesk::proto {

namespace {

using detail::compact_field;
using detail::field;
using detail::FieldEntry;

constexpr auto kVectorFields = std::to_array<FieldEntry>({
    field<&CMsgVector::x>(1, "x"),
    field<&CMsgVector::y>(2, "y"),
    field<&CMsgVector::z>(3, "z"),
    field<&CMsgVector::w>(4, "w"),
});

}  // namespace

template <>
const detail::MessageInfo& Message<CMsgVector>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kVectorFields>("CMsgVector");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CModifierTableEntry>::info() {
  static constexpr auto kFields = std::to_array<FieldEntry>({
      compact_field<&CModifierTableEntry::entry_type_, 1>("entry_type"),
      compact_field<&CModifierTableEntry::parent_, 2>("parent"),
      compact_field<&CModifierTableEntry::serial_number_, 3>("serial_number"),
      compact_field<&CModifierTableEntry::modifier_subclass_, 4>("modifier_subclass"),
      compact_field<&CModifierTableEntry::stack_count_, 5>("stack_count"),
      compact_field<&CModifierTableEntry::max_stack_count_, 6>("max_stack_count"),
      compact_field<&CModifierTableEntry::last_applied_time_, 7>("last_applied_time"),
      compact_field<&CModifierTableEntry::duration_, 8>("duration"),
      compact_field<&CModifierTableEntry::caster_, 9>("caster"),
      compact_field<&CModifierTableEntry::ability_, 10>("ability"),
      compact_field<&CModifierTableEntry::aura_provider_serial_number_, 11>(
          "aura_provider_serial_number"),
      compact_field<&CModifierTableEntry::aura_provider_ehandle_, 12>("aura_provider_ehandle"),
      compact_field<&CModifierTableEntry::ability_subclass_, 13>("ability_subclass"),
      compact_field<&CModifierTableEntry::in_aura_range_, 14>("in_aura_range"),
      compact_field<&CModifierTableEntry::creation_time_, 15>("creation_time"),
      compact_field<&CModifierTableEntry::attributes_, 16>("attributes"),
      compact_field<&CModifierTableEntry::bool1_, 20>("bool1"),
      compact_field<&CModifierTableEntry::bool2_, 21>("bool2"),
      compact_field<&CModifierTableEntry::bool3_, 22>("bool3"),
      compact_field<&CModifierTableEntry::bool4_, 23>("bool4"),
      compact_field<&CModifierTableEntry::int1_, 25>("int1"),
      compact_field<&CModifierTableEntry::int2_, 26>("int2"),
      compact_field<&CModifierTableEntry::int3_, 27>("int3"),
      compact_field<&CModifierTableEntry::int4_, 28>("int4"),
      compact_field<&CModifierTableEntry::float1_, 30>("float1"),
      compact_field<&CModifierTableEntry::float2_, 31>("float2"),
      compact_field<&CModifierTableEntry::float3_, 32>("float3"),
      compact_field<&CModifierTableEntry::float4_, 33>("float4"),
      compact_field<&CModifierTableEntry::uint1_, 35>("uint1"),
      compact_field<&CModifierTableEntry::uint2_, 36>("uint2"),
      compact_field<&CModifierTableEntry::uint3_, 37>("uint3"),
      compact_field<&CModifierTableEntry::uint4_, 38>("uint4"),
      compact_field<&CModifierTableEntry::vec1_, 40>("vec1"),
      compact_field<&CModifierTableEntry::vec2_, 41>("vec2"),
      compact_field<&CModifierTableEntry::vec3_, 42>("vec3"),
      compact_field<&CModifierTableEntry::vec4_, 43>("vec4"),
      compact_field<&CModifierTableEntry::string1_, 45>("string1"),
      compact_field<&CModifierTableEntry::string2_, 46>("string2"),
      compact_field<&CModifierTableEntry::string3_, 47>("string3"),
      compact_field<&CModifierTableEntry::string4_, 48>("string4"),
      compact_field<&CModifierTableEntry::float5_, 49>("float5"),
      compact_field<&CModifierTableEntry::float6_, 50>("float6"),
      compact_field<&CModifierTableEntry::float7_, 51>("float7"),
      compact_field<&CModifierTableEntry::float8_, 52>("float8"),
      compact_field<&CModifierTableEntry::float9_, 53>("float9"),
      compact_field<&CModifierTableEntry::float10_, 54>("float10"),
      compact_field<&CModifierTableEntry::float11_, 55>("float11"),
      compact_field<&CModifierTableEntry::float12_, 56>("float12"),
      compact_field<&CModifierTableEntry::float13_, 57>("float13"),
      compact_field<&CModifierTableEntry::float14_, 58>("float14"),
      compact_field<&CModifierTableEntry::float15_, 59>("float15"),
      compact_field<&CModifierTableEntry::float16_, 60>("float16"),
  });
  static constexpr detail::MessageInfo kInfo = detail::describe<kFields>("CModifierTableEntry");
  return kInfo;
}

Status CModifierTableEntry::merge(std::span<const std::uint8_t> input) {
  WireReader reader(input);
  return detail::merge_message(info(), this, reader, input.size(), kDepthBudget);
}

bool CModifierTableEntry::overlay(const CModifierTableEntry& update) {
  const detail::MessageInfo& fields = info();
  bool changed = false;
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
