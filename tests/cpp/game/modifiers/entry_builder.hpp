// Builds CModifierTableEntry values and their wire bytes for the modifier-state tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "proto/modifier_table_entry.hpp"
#include "proto/wire_encoder.hpp"

namespace vesk::testing {

// Each setter appends one field to the same encoder in call order, so a field set twice is written
// twice and the decoder settles it; bytes() and build() only read the encoder, so one builder can
// be read more than once.
class EntryBuilder {
 public:
  using Encoder = proto::testing::Encoder;

  EntryBuilder& serial(std::uint32_t v) { return varint(3, v); }
  EntryBuilder& type(std::int32_t v) {
    e_.int_varint(1, v);
    return *this;
  }
  EntryBuilder& parent(std::uint32_t handle) { return varint(2, handle); }
  // The subclass fields are int32 on the wire: hashes above 2^31 go out sign-extended.
  EntryBuilder& subclass(std::int32_t id) {
    e_.int_varint(4, id);
    return *this;
  }
  EntryBuilder& caster(std::uint32_t handle) { return varint(9, handle); }
  EntryBuilder& ability(std::uint32_t handle) { return varint(10, handle); }
  EntryBuilder& ability_subclass(std::int32_t id) {
    e_.int_varint(13, id);
    return *this;
  }
  // Cast to uint32 first, so a negative stack goes out as a 32-bit varint, not sign-extended as
  // the int_varint fields are.
  EntryBuilder& stack(std::int32_t v) { return varint(5, static_cast<std::uint32_t>(v)); }
  EntryBuilder& applied(float v) { return fixed(7, v); }
  EntryBuilder& duration(float v) { return fixed(8, v); }
  // False writes an explicit 0, so the field is present rather than absent.
  EntryBuilder& aura(bool v) { return varint(14, v ? 1 : 0); }
  EntryBuilder& float1(float v) { return fixed(30, v); }
  EntryBuilder& float2(float v) { return fixed(31, v); }
  EntryBuilder& string1(std::string_view v) {
    e_.string(45, v);
    return *this;
  }
  // vec1 with the given components (absent ones left out).
  EntryBuilder& vec1(std::optional<float> x, std::optional<float> y = std::nullopt,
                     std::optional<float> z = std::nullopt, std::optional<float> w = std::nullopt) {
    // Component i goes to nested field i + 1, so a skipped y still leaves z in field 3; with all
    // four absent an empty message is still written.
    Encoder inner;
    const std::optional<float> parts[] = {x, y, z, w};
    for (std::uint64_t i = 0; i < 4; ++i) {
      if (parts[i]) inner.fixed32(i + 1, *parts[i]);
    }
    e_.message(40, inner);
    return *this;
  }

  std::vector<std::uint8_t> bytes() const { return e_.data(); }
  proto::CModifierTableEntry build() const {
    auto decoded = proto::CModifierTableEntry::decode(e_.view());
    // A failed decode is a non-fatal test failure and yields a default entry, so the test keeps
    // running.
    EXPECT_TRUE(decoded.has_value());
    return decoded ? *decoded : proto::CModifierTableEntry{};
  }

 private:
  EntryBuilder& varint(std::uint64_t tag, std::uint64_t v) {
    e_.varint(tag, v);
    return *this;
  }
  EntryBuilder& fixed(std::uint64_t tag, float v) {
    e_.fixed32(tag, v);
    return *this;
  }

  Encoder e_;
};

inline EntryBuilder entry() {
  return EntryBuilder();
}

}  // namespace vesk::testing
