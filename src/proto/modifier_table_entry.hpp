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

#include "proto/message.hpp"

namespace vesk::proto {

namespace detail {
struct CompactAccess;
}

struct CMsgVector : Message<CMsgVector> {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> z;
  std::optional<float> w;

  bool operator==(const CMsgVector& other) const {
    return x == other.x && y == other.y && z == other.z && w == other.w;
  }
};

class CModifierTableEntry : public Message<CModifierTableEntry> {
 public:
  Status merge(std::span<const std::uint8_t> input);
  bool overlay(const CModifierTableEntry& update);
  CModifierTableEntry clone() const { return *this; }
  bool operator==(const CModifierTableEntry& other) const;

  std::optional<std::int32_t> entry_type() const { return value(1, entry_type_); }
  std::optional<std::uint32_t> parent() const { return value(2, parent_); }
  std::optional<std::uint32_t> serial_number() const { return value(3, serial_number_); }
  std::optional<std::int32_t> modifier_subclass() const { return value(4, modifier_subclass_); }
  std::optional<std::int32_t> stack_count() const { return value(5, stack_count_); }
  std::optional<std::int32_t> max_stack_count() const { return value(6, max_stack_count_); }
  std::optional<float> last_applied_time() const { return value(7, last_applied_time_); }
  std::optional<float> duration() const { return value(8, duration_); }
  std::optional<std::uint32_t> caster() const { return value(9, caster_); }
  std::optional<std::uint32_t> ability() const { return value(10, ability_); }
  std::optional<std::uint32_t> aura_provider_serial_number() const {
    return value(11, aura_provider_serial_number_);
  }
  std::optional<std::uint32_t> aura_provider_ehandle() const {
    return value(12, aura_provider_ehandle_);
  }
  std::optional<std::int32_t> ability_subclass() const { return value(13, ability_subclass_); }
  std::optional<bool> in_aura_range() const { return value(14, in_aura_range_); }
  std::optional<float> creation_time() const { return value(15, creation_time_); }
  std::optional<std::int32_t> attributes() const { return value(16, attributes_); }
  std::optional<bool> bool1() const { return value(20, bool1_); }
  std::optional<bool> bool2() const { return value(21, bool2_); }
  std::optional<bool> bool3() const { return value(22, bool3_); }
  std::optional<bool> bool4() const { return value(23, bool4_); }
  std::optional<std::int32_t> int1() const { return value(25, int1_); }
  std::optional<std::int32_t> int2() const { return value(26, int2_); }
  std::optional<std::int32_t> int3() const { return value(27, int3_); }
  std::optional<std::int32_t> int4() const { return value(28, int4_); }
  std::optional<float> float1() const { return value(30, float1_); }
  std::optional<float> float2() const { return value(31, float2_); }
  std::optional<float> float3() const { return value(32, float3_); }
  std::optional<float> float4() const { return value(33, float4_); }
  std::optional<std::uint64_t> uint1() const { return value(35, uint1_); }
  std::optional<std::uint64_t> uint2() const { return value(36, uint2_); }
  std::optional<std::uint64_t> uint3() const { return value(37, uint3_); }
  std::optional<std::uint64_t> uint4() const { return value(38, uint4_); }
  std::optional<CMsgVector> vec1() const { return value(40, vec1_); }
  std::optional<CMsgVector> vec2() const { return value(41, vec2_); }
  std::optional<CMsgVector> vec3() const { return value(42, vec3_); }
  std::optional<CMsgVector> vec4() const { return value(43, vec4_); }
  std::optional<std::string_view> string1() const { return text(45, string1_); }
  std::optional<std::string_view> string2() const { return text(46, string2_); }
  std::optional<std::string_view> string3() const { return text(47, string3_); }
  std::optional<std::string_view> string4() const { return text(48, string4_); }
  std::optional<float> float5() const { return value(49, float5_); }
  std::optional<float> float6() const { return value(50, float6_); }
  std::optional<float> float7() const { return value(51, float7_); }
  std::optional<float> float8() const { return value(52, float8_); }
  std::optional<float> float9() const { return value(53, float9_); }
  std::optional<float> float10() const { return value(54, float10_); }
  std::optional<float> float11() const { return value(55, float11_); }
  std::optional<float> float12() const { return value(56, float12_); }
  std::optional<float> float13() const { return value(57, float13_); }
  std::optional<float> float14() const { return value(58, float14_); }
  std::optional<float> float15() const { return value(59, float15_); }
  std::optional<float> float16() const { return value(60, float16_); }

 private:
  friend struct Message<CModifierTableEntry>;
  friend struct detail::CompactAccess;

  template <class V>
  std::optional<V> value(unsigned tag, const V& raw) const {
    if (((presence_ >> tag) & 1) == 0) return std::nullopt;
    return raw;
  }
  std::optional<std::string_view> text(unsigned tag, const std::string& raw) const {
    if (((presence_ >> tag) & 1) == 0) return std::nullopt;
    return std::string_view(raw);
  }

  std::uint64_t presence_ = 0;
  std::uint64_t uint1_{};
  std::uint64_t uint2_{};
  std::uint64_t uint3_{};
  std::uint64_t uint4_{};
  std::string string1_{};
  std::string string2_{};
  std::string string3_{};
  std::string string4_{};
  CMsgVector vec1_{};
  CMsgVector vec2_{};
  CMsgVector vec3_{};
  CMsgVector vec4_{};
  std::uint32_t parent_{};
  std::uint32_t serial_number_{};
  std::uint32_t caster_{};
  std::uint32_t ability_{};
  std::uint32_t aura_provider_serial_number_{};
  std::uint32_t aura_provider_ehandle_{};
  std::int32_t entry_type_{};
  std::int32_t modifier_subclass_{};
  std::int32_t stack_count_{};
  std::int32_t max_stack_count_{};
  std::int32_t ability_subclass_{};
  std::int32_t attributes_{};
  std::int32_t int1_{};
  std::int32_t int2_{};
  std::int32_t int3_{};
  std::int32_t int4_{};
  float last_applied_time_{};
  float duration_{};
  float creation_time_{};
  float float1_{};
  float float2_{};
  float float3_{};
  float float4_{};
  float float5_{};
  float float6_{};
  float float7_{};
  float float8_{};
  float float9_{};
  float float10_{};
  float float11_{};
  float float12_{};
  float float13_{};
  float float14_{};
  float float15_{};
  float float16_{};
  bool in_aura_range_{};
  bool bool1_{};
  bool bool2_{};
  bool bool3_{};
  bool bool4_{};
};

template <>
const detail::MessageInfo& Message<CMsgVector>::info();
template <>
const detail::MessageInfo& Message<CModifierTableEntry>::info();

}  // namespace vesk::proto
