// The common shape of every protocol message type.
//
// A message type T derives from Message<T>, which gives it
//   T::decode(bytes) -> std::expected<T, ProtoDecodeError>
// (a fresh T with every field absent, the whole input merged at the depth
// budget of 100; on failure no message) and T::info(), the field description
// that drives the one generic decoder (message_codec.hpp).
//
// A message's fields are written once, as a list macro with one row per field
// in declaration order:
//   #define VESK_FIELDS_Name(F) F(member type, member name, tag[, ZigZag]) ...
// The header declares the members from it (VESK_PROTO_MEMBERS(VESK_FIELDS_Name);)
// and the .cpp of its concern builds the decoder's table from it
// (VESK_PROTO_DESCRIBE), so a member, its table entry and the name an error
// path shows cannot drift apart.
//
// Box<T> holds a singular nested message of a recursive type: absent when
// empty, deep-copied on copy, never shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "proto/decode_error.hpp"
#include "proto/wire_reader.hpp"
#include "support/try.hpp"

// Declares the members of a field list; used as a statement (the trailing
// static_assert takes the semicolon).
#define VESK_PROTO_MEMBER(type, name, tag, ...) type name;
#define VESK_PROTO_MEMBERS(FIELDS) FIELDS(VESK_PROTO_MEMBER) static_assert(true)

namespace vesk::proto {

// Owned bytes, and bytes that stay a view into the body being decoded (used
// for the large per-tick payloads; such a message must not outlive its body).
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

namespace detail {
struct MessageInfo;
// Merges fields into `message` while the reader lies before `end`, then
// checks that the last field did not end beyond it.
Status merge_message(const MessageInfo& info, void* message, WireReader& reader, std::size_t end,
                     std::uint32_t depth);
// Decodes (or skips) one field occurrence whose key has been read.
Status merge_field(const MessageInfo& info, void* message, std::uint32_t tag, WireType wire_type,
                   WireReader& reader, std::uint32_t depth);
}  // namespace detail

template <class T>
struct Message {
  static std::expected<T, ProtoDecodeError> decode(std::span<const std::uint8_t> input) {
    T message{};
    WireReader reader(input);
    VESK_TRY(detail::merge_message(T::info(), &message, reader, input.size(), kDepthBudget));
    return message;
  }

  static const detail::MessageInfo& info();
};

template <class T>
class Box {
 public:
  Box() = default;
  Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_.get(); }
  T* get() const { return value_.get(); }
  T& emplace() {
    value_ = std::make_unique<T>();
    return *value_;
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace vesk::proto
