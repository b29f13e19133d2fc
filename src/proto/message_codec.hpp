// The table-driven decoder behind every message type (internal to src/proto).
//
// A message is described once by a table of FieldEntry: tag, the field name
// used in error paths, and a decode routine instantiated from the member it
// fills. The member's type fixes the field's kind:
//   std::optional<int32_t|uint32_t>  varint32 (low 32 bits; ZigZag -> sint32)
//   std::optional<uint64_t>          varint64
//   std::optional<bool>              bool
//   std::optional<float>             float
//   std::optional<std::string>       string (UTF-8 checked)
//   std::optional<Bytes>             bytes, owned
//   std::optional<ByteView>          bytes, a view into the decoded body
//   std::optional<M>, Box<M>         singular message, merged on repeat
//   std::vector<int32_t|uint32_t|uint64_t>  repeated varint, packed or not
//   std::vector<float>               repeated float, packed or single
//   std::vector<std::string>         repeated string
//   std::vector<M>                   repeated message
// Compact messages keep raw values and a presence mask instead of optionals;
// compact_field uses the tag as the presence bit and also provides equality
// and a copy of the raw value.
//
// Before it allocates, every routine charges the reader's memory budget: a
// repeated element costs sizeof the element, a string or owned bytes copy
// its length, a boxed message sizeof the message. Views and singular
// scalars and messages, which live inside their parent, cost nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "proto/message.hpp"
#include "support/try.hpp"

namespace vesk::proto::detail {

using DecodeFn = Status (*)(void* message, WireReader& reader, WireType wire_type,
                            std::uint32_t depth);
using EqualFn = bool (*)(const void* a, const void* b);
using CopyFn = void (*)(void* to, const void* from);

struct FieldEntry {
  std::uint32_t tag;
  std::string_view name;
  DecodeFn decode;
  EqualFn equal;
  CopyFn copy;
};

struct MessageInfo {
  std::string_view name;
  std::span<const FieldEntry> fields;
  std::span<const std::uint8_t> index;  // tag -> position in fields + 1, 0 when not a field

  const FieldEntry* find(std::uint32_t tag) const {
    if (tag >= index.size() || index[tag] == 0) return nullptr;
    return &fields[index[tag] - 1];
  }
};

// Presence bits of compact messages; the types befriend this accessor.
struct CompactAccess {
  template <class T>
  static std::uint64_t& presence(T& message) {
    return message.presence_;
  }
  template <class T>
  static std::uint64_t presence(const T& message) {
    return message.presence_;
  }
};

enum class Encoding { Plain, ZigZag };

template <class M>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Class = C;
  using Value = V;
};

template <class V>
inline constexpr bool kIsMessage = std::is_base_of_v<Message<V>, V>;

template <class V>
inline constexpr bool kIsVarint =
    std::is_same_v<V, std::int32_t> || std::is_same_v<V, std::uint32_t> ||
    std::is_same_v<V, std::uint64_t> || std::is_same_v<V, bool>;

inline Status wrong_wire_type(WireType found, WireType expected) {
  return std::unexpected(ProtoDecodeError::invalid_wire_type(found, expected));
}

template <class V, Encoding E>
V convert_varint(std::uint64_t raw) {
  if constexpr (std::is_same_v<V, bool>) {
    return raw != 0;
  } else if constexpr (std::is_same_v<V, std::uint64_t>) {
    return raw;
  } else {
    const auto low = static_cast<std::uint32_t>(raw);
    if constexpr (E == Encoding::ZigZag) {
      return static_cast<V>((low >> 1) ^ (0u - (low & 1u)));
    } else {
      return static_cast<V>(low);
    }
  }
}

// Reads one singular non-message value, the wire type already matched.
template <class V, Encoding E>
std::expected<V, ProtoDecodeError> read_value(WireReader& reader) {
  if constexpr (kIsVarint<V>) {
    auto raw = reader.read_varint();
    VESK_TRY(raw);
    return convert_varint<V, E>(*raw);
  } else if constexpr (std::is_same_v<V, float>) {
    return reader.read_float();
  } else if constexpr (std::is_same_v<V, std::string>) {
    auto text = reader.read_string();
    VESK_TRY(text);
    VESK_TRY(reader.charge(text->size()));
    return std::string(*text);
  } else if constexpr (std::is_same_v<V, Bytes>) {
    auto bytes = reader.read_bytes();
    VESK_TRY(bytes);
    VESK_TRY(reader.charge(bytes->size()));
    return Bytes(bytes->begin(), bytes->end());
  } else {
    static_assert(std::is_same_v<V, ByteView>, "unsupported field type");
    return reader.read_bytes();
  }
}

template <class V>
constexpr WireType wire_type_of() {
  if constexpr (kIsVarint<V>) {
    return WireType::Varint;
  } else if constexpr (std::is_same_v<V, float>) {
    return WireType::ThirtyTwoBit;
  } else {
    return WireType::LengthDelimited;
  }
}

// Checks the budget and reads a nested message's length; returns its end.
inline std::expected<std::size_t, ProtoDecodeError> open_nested(WireReader& reader,
                                                                std::uint32_t depth) {
  if (depth == 0) return std::unexpected(ProtoDecodeError::recursion_limit());
  auto length = reader.read_length();
  VESK_TRY(length);
  return reader.position() + *length;
}

template <class M>
Status merge_nested(M& target, WireReader& reader, std::size_t end, std::uint32_t depth) {
  return merge_message(M::info(), &target, reader, end, depth - 1);
}

template <Encoding E, class V>
Status decode_slot(std::optional<V>& slot, WireReader& reader, WireType wire_type,
                   std::uint32_t depth) {
  if (wire_type != wire_type_of<V>()) return wrong_wire_type(wire_type, wire_type_of<V>());
  if constexpr (kIsMessage<V>) {
    auto end = open_nested(reader, depth);
    VESK_TRY(end);
    if (!slot) slot.emplace();
    return merge_nested(*slot, reader, *end, depth);
  } else if constexpr (std::is_same_v<V, std::string>) {
    auto text = reader.read_string();
    VESK_TRY(text);
    if (auto charged = reader.charge(text->size()); !charged) return charged;
    if (slot) {
      slot->assign(*text);  // reuse the earlier occurrence's buffer
    } else {
      slot.emplace(*text);
    }
    return {};
  } else {
    auto value = read_value<V, E>(reader);
    VESK_TRY(value);
    slot = std::move(*value);
    return {};
  }
}

template <Encoding E, class V>
Status decode_slot(Box<V>& slot, WireReader& reader, WireType wire_type, std::uint32_t depth) {
  // A recursive item exists from its first occurrence on, before any check.
  if (!slot) {
    if (auto charged = reader.charge(sizeof(V)); !charged) return charged;
    slot.emplace();
  }
  if (wire_type != WireType::LengthDelimited) {
    return wrong_wire_type(wire_type, WireType::LengthDelimited);
  }
  auto end = open_nested(reader, depth);
  VESK_TRY(end);
  return merge_nested(*slot, reader, *end, depth);
}

template <Encoding E, class V>
Status decode_slot(std::vector<V>& slot, WireReader& reader, WireType wire_type,
                   std::uint32_t depth) {
  if constexpr (kIsMessage<V>) {
    if (wire_type != WireType::LengthDelimited) {
      return wrong_wire_type(wire_type, WireType::LengthDelimited);
    }
    auto end = open_nested(reader, depth);
    VESK_TRY(end);
    if (auto charged = reader.charge(sizeof(V)); !charged) return charged;
    slot.emplace_back();
    if (auto merged = merge_nested(slot.back(), reader, *end, depth); !merged) {
      slot.pop_back();  // only complete elements are kept
      return merged;
    }
    return {};
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (wire_type != WireType::LengthDelimited) {
      return wrong_wire_type(wire_type, WireType::LengthDelimited);
    }
    auto text = reader.read_string();
    VESK_TRY(text);
    if (auto charged = reader.charge(sizeof(V) + text->size()); !charged) return charged;
    slot.emplace_back(*text);
    return {};
  } else {
    constexpr WireType single = wire_type_of<V>();
    if (wire_type == single) {
      auto value = read_value<V, E>(reader);
      VESK_TRY(value);
      if (auto charged = reader.charge(sizeof(V)); !charged) return charged;
      slot.push_back(*value);
      return {};
    }
    if (wire_type != WireType::LengthDelimited) return wrong_wire_type(wire_type, single);
    auto length = reader.read_length();
    VESK_TRY(length);
    const std::size_t end = reader.position() + *length;
    while (reader.position() < end) {
      auto value = read_value<V, E>(reader);
      VESK_TRY(value);
      if (auto charged = reader.charge(sizeof(V)); !charged) return charged;
      slot.push_back(*value);
    }
    if (reader.position() > end) {
      return std::unexpected(ProtoDecodeError::delimited_length_exceeded());
    }
    return {};
  }
}

template <auto Member, Encoding E>
Status decode_member(void* message, WireReader& reader, WireType wire_type, std::uint32_t depth) {
  using C = typename MemberOf<decltype(Member)>::Class;
  return decode_slot<E>(static_cast<C*>(message)->*Member, reader, wire_type, depth);
}

template <auto Member, std::uint32_t Tag>
Status decode_compact(void* message, WireReader& reader, WireType wire_type, std::uint32_t depth) {
  using C = typename MemberOf<decltype(Member)>::Class;
  using V = typename MemberOf<decltype(Member)>::Value;
  static_assert(Tag < 64, "presence bit out of range");
  C& target = *static_cast<C*>(message);
  std::uint64_t& presence = CompactAccess::presence(target);
  constexpr std::uint64_t bit = std::uint64_t{1} << Tag;
  if (wire_type != wire_type_of<V>()) return wrong_wire_type(wire_type, wire_type_of<V>());
  if constexpr (kIsMessage<V>) {
    auto end = open_nested(reader, depth);
    VESK_TRY(end);
    if ((presence & bit) == 0) {
      target.*Member = V{};
      presence |= bit;
    }
    return merge_nested(target.*Member, reader, *end, depth);
  } else if constexpr (std::is_same_v<V, std::string>) {
    auto text = reader.read_string();
    VESK_TRY(text);
    if (auto charged = reader.charge(text->size()); !charged) return charged;
    (target.*Member).assign(*text);
    presence |= bit;
    return {};
  } else {
    auto value = read_value<V, Encoding::Plain>(reader);
    VESK_TRY(value);
    target.*Member = *value;
    presence |= bit;
    return {};
  }
}

// Raw values compare with the value type's ==: IEEE for floats (NaN unequal
// to itself, -0 equal to +0), bytewise for strings.
template <auto Member>
bool equal_member(const void* a, const void* b) {
  using C = typename MemberOf<decltype(Member)>::Class;
  return static_cast<const C*>(a)->*Member == static_cast<const C*>(b)->*Member;
}

template <auto Member>
void copy_member(void* to, const void* from) {
  using C = typename MemberOf<decltype(Member)>::Class;
  static_cast<C*>(to)->*Member = static_cast<const C*>(from)->*Member;
}

template <auto Member, Encoding E = Encoding::Plain>
constexpr FieldEntry field(std::uint32_t tag, std::string_view name) {
  return {tag, name, &decode_member<Member, E>, nullptr, nullptr};
}

template <auto Member, std::uint32_t Tag>
constexpr FieldEntry compact_field(std::string_view name) {
  return {Tag, name, &decode_compact<Member, Tag>, &equal_member<Member>, &copy_member<Member>};
}

template <std::size_t N>
constexpr std::uint32_t max_tag(const std::array<FieldEntry, N>& fields) {
  std::uint32_t max = 0;
  for (const auto& f : fields) max = f.tag > max ? f.tag : max;
  return max;
}

template <std::uint32_t Max, std::size_t N>
constexpr std::array<std::uint8_t, Max + 1> tag_index(const std::array<FieldEntry, N>& fields) {
  static_assert(N < 255, "too many fields for the tag index");
  std::array<std::uint8_t, Max + 1> index{};
  for (std::size_t i = 0; i < N; ++i) index[fields[i].tag] = static_cast<std::uint8_t>(i + 1);
  return index;
}

template <const auto& Fields>
inline constexpr auto kTagIndex = tag_index<max_tag(Fields)>(Fields);

template <const auto& Fields>
constexpr MessageInfo describe(std::string_view name) {
  return {name, Fields, kTagIndex<Fields>};
}

// The name an error path shows for a field: the member's own, except that the
// field `type` shows as "r#type".
constexpr std::string_view path_name(std::string_view member) {
  return member == "type" ? std::string_view("r#type") : member;
}

// The name an error path shows for a message: the last component of its type.
constexpr std::string_view bare_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

}  // namespace vesk::proto::detail

// The table entry of one row of a field list (message.hpp), inside the info()
// that VESK_PROTO_DESCRIBE defines.
#define VESK_PROTO_ENTRY(type, name, tag, ...)                            \
  detail::field<&Self::name __VA_OPT__(, detail::Encoding::__VA_ARGS__)>( \
      tag, detail::path_name(#name)),

// A compact message's row: the member is the name with a trailing underscore
// and the tag doubles as its presence bit.
#define VESK_PROTO_COMPACT_ENTRY(type, name, tag) \
  detail::compact_field<&Self::name##_, tag>(detail::path_name(#name)),

#define VESK_PROTO_DESCRIBE_WITH(Type, FIELDS, ENTRY)                                   \
  template <>                                                                           \
  const detail::MessageInfo& Message<Type>::info() {                                    \
    using Self = Type;                                                                  \
    static constexpr auto kFields = std::to_array<detail::FieldEntry>({FIELDS(ENTRY)}); \
    static constexpr detail::MessageInfo kInfo =                                        \
        detail::describe<kFields>(detail::bare_name(#Type));                            \
    return kInfo;                                                                       \
  }

// Define Message<Type>::info() from the type's field list, inside namespace
// vesk::proto.
#define VESK_PROTO_DESCRIBE(Type, FIELDS) VESK_PROTO_DESCRIBE_WITH(Type, FIELDS, VESK_PROTO_ENTRY)
#define VESK_PROTO_DESCRIBE_COMPACT(Type, FIELDS) \
  VESK_PROTO_DESCRIBE_WITH(Type, FIELDS, VESK_PROTO_COMPACT_ENTRY)
