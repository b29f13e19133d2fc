// The fast Damage reader against the table-driven decoder: over random encodings (plain ones,
// and ones with unknown or mistyped fields, overlong varints, cut short or with bytes changed),
// whatever the fast reader takes, the decoder takes too, with the same values bit for bit.
#include "game/datasets/damage_message.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using vesk::proto::CCitadelUserMessageDamage;
using vesk::proto::CMsgVector;
using Bytes = std::vector<uint8_t>;

// A linear congruential generator with a fixed seed, so every run draws the same messages and a
// failing index can be replayed. next() drops the low 11 bits and returns the upper 53.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return state_ >> 11;
  }
  uint64_t below(uint64_t n) { return next() % n; }
  bool chance(uint64_t one_in) { return below(one_in) == 0; }

 private:
  uint64_t state_;
};

// Writes the low 7 bits first, with the high bit set on every byte but the last; for example, 300
// gives 0xAC 0x02. With overlong, the last group is written with its continuation bit and a zero
// byte follows, so 5 becomes 0x85 0x00: the same value, one byte longer.
void put_varint(Bytes& out, uint64_t value, bool overlong = false) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  if (overlong) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value = 0;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// Writes little-endian, least significant byte first.
void put_fixed32(Bytes& out, uint32_t bits) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Values across the ranges that matter: small, negative (ten-byte varints), 64-bit wide.
uint64_t varint_value(Random& r) {
  // Case 1 yields -1 to -1000 as 64-bit two's complement. Case 2 shifts the 53-bit draw by up to
  // 11 bits, so values reach the full 64-bit width.
  switch (r.below(4)) {
    case 0:
      return r.below(128);
    case 1:
      return static_cast<uint64_t>(-static_cast<int64_t>(r.below(1000)) - 1);
    case 2:
      return r.next() << r.below(12);
    default:
      return r.below(1 << 21);
  }
}

// Writes up to five fields of an embedded message. Tags are mostly 1 to 4, and one time in twelve
// 5 to 7. The wire type is mostly 5 and one time in fifteen 0, so some fields arrive mistyped. One
// key in twenty is overlong.
Bytes vector_field(Random& r) {
  Bytes out;
  const uint64_t fields = r.below(6);
  for (uint64_t i = 0; i < fields; ++i) {
    const uint32_t tag = r.chance(12) ? 5 + static_cast<uint32_t>(r.below(3))
                                      : 1 + static_cast<uint32_t>(r.below(4));
    const uint32_t wire = r.chance(15) ? 0 : 5;
    put_varint(out, (tag << 3) | wire, r.chance(20));
    if (wire == 0) {
      put_varint(out, varint_value(r));
    } else {
      put_fixed32(out, static_cast<uint32_t>(r.next()));
    }
  }
  return out;
}

// Writes up to 31 fields. A tag is usually 1 to 31, and one time in ten 0 to 39. Its wire type is
// the one assigned here: 2 for tags 5 and 23, 5 for 25 to 28, and 0 otherwise. One time in 25, any
// type from 0 to 5 replaces it, and types 3 and 4 get no payload.
Bytes random_message(Random& r) {
  Bytes out;
  const uint64_t fields = r.below(32);
  for (uint64_t i = 0; i < fields; ++i) {
    const auto tag = static_cast<uint32_t>(r.chance(10) ? r.below(40) : 1 + r.below(31));
    uint32_t wire = tag == 5 || tag == 23 ? 2 : (tag >= 25 && tag <= 28) ? 5 : 0;
    if (r.chance(25)) wire = static_cast<uint32_t>(r.below(6));
    put_varint(out, (uint64_t{tag} << 3) | wire, r.chance(25));
    switch (wire) {
      case 0:
        put_varint(out, varint_value(r), r.chance(25));
        break;
      case 1:
        for (int b = 0; b < 8; ++b) out.push_back(static_cast<uint8_t>(r.next()));
        break;
      case 2: {
        const Bytes inner = vector_field(r);
        // One length in thirty claims a byte more than follows, so that field runs into the next
        // one or past the end.
        put_varint(out, inner.size() + (r.chance(30) ? 1 : 0));
        out.insert(out.end(), inner.begin(), inner.end());
        break;
      }
      case 5:
        put_fixed32(out, static_cast<uint32_t>(r.next()));
        break;
      default:
        break;
    }
  }
  // One message in eight is cut at a random point, and one in eight has a byte overwritten, so
  // failed decodes are common.
  if (!out.empty() && r.chance(8)) out.resize(r.below(out.size()));
  if (!out.empty() && r.chance(8)) out[r.below(out.size())] = static_cast<uint8_t>(r.next());
  return out;
}

// Floats are printed as their bit patterns, so a NaN matches the same NaN and -0.0 differs from
// 0.0 in the string comparison.
std::string text(const std::optional<float>& v) {
  return v ? std::to_string(std::bit_cast<uint32_t>(*v)) : "none";
}
std::string text(const std::optional<CMsgVector>& v) {
  return v ? text(v->x) + "," + text(v->y) + "," + text(v->z) + "," + text(v->w) : "none";
}
template <class T>
std::string text(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "none";
}

// Every field as text, floats by their bits.
std::string text(const CCitadelUserMessageDamage& m) {
  std::string out;
// The field-list macro expands this once per Damage field, appending name=value for each field.
#define VESK_TEST_FIELD_TEXT(type, name, tag, ...) out += #name "=" + text(m.name) + " ";
  VESK_FIELDS_CCitadelUserMessageDamage(VESK_TEST_FIELD_TEXT)
#undef VESK_TEST_FIELD_TEXT
      return out;
}

TEST(DamageMessage, FastReadingAgreesWithTheDecoder) {
  Random r(17);
  int taken = 0;
  constexpr int kMessages = 20000;
  for (int n = 0; n < kMessages; ++n) {
    const Bytes bytes = random_message(r);
    const auto fast = vesk::read_damage_fast(bytes);
    // read_damage_fast may decline any message. decode_damage must match the table-driven decoder
    // on every input, both on success and in its error text.
    const auto checked = CCitadelUserMessageDamage::decode(bytes);
    const auto either = vesk::decode_damage(bytes);
    ASSERT_EQ(either.has_value(), checked.has_value()) << n;
    if (checked) {
      ASSERT_EQ(text(*either), text(*checked)) << n;
    } else {
      ASSERT_EQ(either.error().to_string(), checked.error().to_string()) << n;
    }
    // A message the fast reader declines proves nothing. A message it takes must also decode, with
    // identical fields.
    if (!fast) continue;
    ++taken;
    ASSERT_TRUE(checked.has_value()) << n << ": " << checked.error().to_string();
    ASSERT_EQ(text(*fast), text(*checked)) << n;
  }
  // The plain encodings, most of the random ones, take the fast road.
  EXPECT_GT(taken, kMessages / 10);
}

}  // namespace
