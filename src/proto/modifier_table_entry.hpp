// CMsgVector and CModifierTableEntry.
//
// CMsgVector: four optional float components. Equality is component-wise:
// both absent, or both present and equal under IEEE rules (a NaN component
// equals nothing, 0.0 equals -0.0).
//
// CModifierTableEntry: one active modifier, the user data of an entry of the
// "ActiveModifiers" string table. Many are decoded, merged and compared per
// tick, so it is compact: raw values plus one presence bit per field (the bit
// number is the field's tag). Each field is read through an accessor that
// gives std::nullopt when the field is absent; string accessors give views
// into the entry. An absent vec field and a present vector with no components
// are different states.
//   decode(bytes)  a fresh entry with the whole input merged (budget 100)
//   merge(bytes)   the same reading applied to this entry; discard it on failure
//   overlay(u)     applies a partial update as the modifier table does: every
//                  field u carries replaces this entry's, a vector whole (the
//                  components u's vector lacks become absent, unlike merge);
//                  the others stay. True when some carried field was absent
//                  here or unequal under == rules (a carried NaN always counts)
//   clone()        a deep, independent copy
//   ==             every field absent on both sides or present and equal
//                  (IEEE floats: a NaN anywhere makes an entry unequal to itself)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "proto/message.hpp"

namespace vesk::proto {

namespace detail {
struct CompactAccess;
}

#define VESK_FIELDS_CMsgVector(F) \
  F(std::optional<float>, x, 1)   \
  F(std::optional<float>, y, 2)   \
  F(std::optional<float>, z, 3)   \
  F(std::optional<float>, w, 4)
struct CMsgVector : Message<CMsgVector> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgVector);

  bool operator==(const CMsgVector& other) const {
    return x == other.x && y == other.y && z == other.z && w == other.w;
  }
};

// The fields, in member order (largest first, for packing). Each row gives a
// private member name_ and a public accessor name().
#define VESK_PROTO_COMPACT_MEMBER(type, name, tag) type name##_{};
#define VESK_PROTO_COMPACT_ACCESSOR(type, name, tag) \
  auto name() const {                                \
    return present<tag>(name##_);                    \
  }
#define VESK_PROTO_COMPACT_MEMBERS(FIELDS) FIELDS(VESK_PROTO_COMPACT_MEMBER) static_assert(true)
#define VESK_PROTO_COMPACT_ACCESSORS(FIELDS) FIELDS(VESK_PROTO_COMPACT_ACCESSOR) static_assert(true)

#define VESK_FIELDS_CModifierTableEntry(F)          \
  F(std::uint64_t, uint1, 35)                       \
  F(std::uint64_t, uint2, 36)                       \
  F(std::uint64_t, uint3, 37)                       \
  F(std::uint64_t, uint4, 38)                       \
  F(std::string, string1, 45)                       \
  F(std::string, string2, 46)                       \
  F(std::string, string3, 47)                       \
  F(std::string, string4, 48)                       \
  F(CMsgVector, vec1, 40)                           \
  F(CMsgVector, vec2, 41)                           \
  F(CMsgVector, vec3, 42)                           \
  F(CMsgVector, vec4, 43)                           \
  F(std::uint32_t, parent, 2)                       \
  F(std::uint32_t, serial_number, 3)                \
  F(std::uint32_t, caster, 9)                       \
  F(std::uint32_t, ability, 10)                     \
  F(std::uint32_t, aura_provider_serial_number, 11) \
  F(std::uint32_t, aura_provider_ehandle, 12)       \
  F(std::int32_t, entry_type, 1)                    \
  F(std::int32_t, modifier_subclass, 4)             \
  F(std::int32_t, stack_count, 5)                   \
  F(std::int32_t, max_stack_count, 6)               \
  F(std::int32_t, ability_subclass, 13)             \
  F(std::int32_t, attributes, 16)                   \
  F(std::int32_t, int1, 25)                         \
  F(std::int32_t, int2, 26)                         \
  F(std::int32_t, int3, 27)                         \
  F(std::int32_t, int4, 28)                         \
  F(float, last_applied_time, 7)                    \
  F(float, duration, 8)                             \
  F(float, creation_time, 15)                       \
  F(float, float1, 30)                              \
  F(float, float2, 31)                              \
  F(float, float3, 32)                              \
  F(float, float4, 33)                              \
  F(float, float5, 49)                              \
  F(float, float6, 50)                              \
  F(float, float7, 51)                              \
  F(float, float8, 52)                              \
  F(float, float9, 53)                              \
  F(float, float10, 54)                             \
  F(float, float11, 55)                             \
  F(float, float12, 56)                             \
  F(float, float13, 57)                             \
  F(float, float14, 58)                             \
  F(float, float15, 59)                             \
  F(float, float16, 60)                             \
  F(bool, in_aura_range, 14)                        \
  F(bool, bool1, 20)                                \
  F(bool, bool2, 21)                                \
  F(bool, bool3, 22)                                \
  F(bool, bool4, 23)

class CModifierTableEntry : public Message<CModifierTableEntry> {
 public:
  Status merge(std::span<const std::uint8_t> input);
  bool overlay(const CModifierTableEntry& update);
  CModifierTableEntry clone() const { return *this; }
  bool operator==(const CModifierTableEntry& other) const;

  VESK_PROTO_COMPACT_ACCESSORS(VESK_FIELDS_CModifierTableEntry);

 private:
  friend struct Message<CModifierTableEntry>;
  friend struct detail::CompactAccess;

  // The raw value of the field with tag Tag while its presence bit is set;
  // text as a view into the entry.
  template <unsigned Tag, class V>
  std::optional<std::conditional_t<std::is_same_v<V, std::string>, std::string_view, V>> present(
      const V& raw) const {
    if (((presence_ >> Tag) & 1) == 0) return std::nullopt;
    return raw;
  }

  std::uint64_t presence_ = 0;
  VESK_PROTO_COMPACT_MEMBERS(VESK_FIELDS_CModifierTableEntry);
};

template <>
const detail::MessageInfo& Message<CMsgVector>::info();
template <>
const detail::MessageInfo& Message<CModifierTableEntry>::info();

}  // namespace vesk::proto
