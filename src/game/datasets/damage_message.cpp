/*
 * Hand-written protobuf wire reader for the Damage user message, filling CCitadelUserMessageDamage
 * straight from the byte span. Varints take an inline one-byte path or a bounded long path.
 * Fixed32 fields are read little-endian and bit-cast to float, and the two vector fields are read
 * from their own length-delimited sub-span. Any byte pattern outside these shapes gives nullopt
 * instead of an error.
 */
#include "game/datasets/damage_message.hpp"

#include <bit>

namespace vesk {

namespace {

using proto::CCitadelUserMessageDamage;
using proto::CMsgVector;

// Protobuf wire type numbers, carried in the low three bits of each key.
constexpr uint32_t kVarint = 0;
constexpr uint32_t kLengthDelimited = 2;
constexpr uint32_t kFixed32 = 5;

// The varint of more than one byte at `at`: at most ten bytes, the tenth 0 or 1, as the decoder
// takes it.
[[gnu::noinline]] bool read_long_varint(const uint8_t*& at, const uint8_t* end, uint64_t& out) {
  // With all ten bytes inside the input, no byte needs its own bounds check.
  if (end - at >= 10) {
    uint64_t value = 0;
    for (unsigned i = 0; i < 10; ++i) {
      const uint8_t byte = at[i];
      value |= uint64_t{byte & 0x7Fu} << (7 * i);
      if (byte < 0x80) {
        // The tenth byte supplies only bit 63 (shift 7*9 = 63), so a value above 1 would overflow
        // 64 bits and is refused.
        if (i == 9 && byte > 1) return false;
        at += i + 1;
        out = value;
        return true;
      }
    }
    // Ten bytes in a row with the continuation bit set: the varint is too long.
    return false;
  }
  uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    // With fewer than ten bytes left, each byte is bounds-checked, and running out mid-varint
    // fails.
    if (at == end) return false;
    const uint8_t byte = *at++;
    if (i == 9 && byte > 1) return false;
    value |= uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) {
      out = value;
      return true;
    }
  }
  return false;
}

// Keys and most small values take one byte: read here without a call.
[[gnu::always_inline]] inline bool read_varint(const uint8_t*& at, const uint8_t* end,
                                               uint64_t& out) {
  // A byte below 0x80 has no continuation bit and is the whole value; for example, 0x08 is the key
  // for tag 1, wire type 0.
  if (at != end && *at < 0x80) {
    out = *at++;
    return true;
  }
  return read_long_varint(at, end, out);
}

bool read_float(const uint8_t*& at, const uint8_t* end, std::optional<float>& out) {
  if (end - at < 4) return false;
  // Little-endian assembly: bytes 00 00 80 3F give the bits 0x3F800000, which bit-cast to 1.0f.
  const uint32_t bits =
      uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
  at += 4;
  out = std::bit_cast<float>(bits);
  return true;
}

// The fields of one occurrence of a vector, merged into `vector`; the occurrence must end at
// `end` exactly.
bool read_vector(const uint8_t* at, const uint8_t* end, std::optional<CMsgVector>& vector) {
  // The vector is created on its first occurrence and kept for later ones, so repeated occurrences
  // merge field by field.
  if (!vector) vector.emplace();
  while (at != end) {
    // Keys are taken as single bytes. A byte with its high bit set decodes to a tag of 16 or more,
    // so a multi-byte key falls to the default case and is declined.
    const uint8_t key = *at++;
    if ((key & 7) != kFixed32) return false;
    switch (key >> 3) {
      case 1:
        // end here is the end of the occurrence, so a float that crosses the length boundary
        // fails.
        if (!read_float(at, end, vector->x)) return false;
        break;
      case 2:
        if (!read_float(at, end, vector->y)) return false;
        break;
      case 3:
        if (!read_float(at, end, vector->z)) return false;
        break;
      case 4:
        if (!read_float(at, end, vector->w)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

std::optional<CCitadelUserMessageDamage> read_damage_fast(std::span<const uint8_t> bytes) {
  // Fields absent from the bytes keep their value-initialised state; an empty span gives such a
  // message.
  CCitadelUserMessageDamage m{};
  const uint8_t* at = bytes.data();
  const uint8_t* const end = at + bytes.size();
  while (at != end) {
    uint64_t key;
    // Every declared tag is below 32, so its key takes one or two bytes.
    if (!read_varint(at, end, key) || key >= 256) return std::nullopt;
    const auto wire = static_cast<uint32_t>(key & 7);
    const auto tag = static_cast<uint32_t>(key >> 3);
    if (tag == 5 || tag == 23) {
      uint64_t length;
      if (wire != kLengthDelimited || !read_varint(at, end, length)) return std::nullopt;
      // The length must fit in what remains, which keeps at + length inside bytes.
      if (length > static_cast<uint64_t>(end - at)) return std::nullopt;
      // read_vector works on [at, at + length), and at moves past the vector only after it
      // succeeds.
      if (!read_vector(at, at + length, tag == 5 ? m.origin : m.damage_direction)) {
        return std::nullopt;
      }
      at += length;
      continue;
    }
    if (tag >= 25 && tag <= 28) {
      if (wire != kFixed32) return std::nullopt;
      // Tags 25 to 28 map, in order, to effectiveness, crit_damage, pre_damage and
      // damage_absorbed.
      std::optional<float>& slot = tag == 25   ? m.effectiveness
                                   : tag == 26 ? m.crit_damage
                                   : tag == 27 ? m.pre_damage
                                               : m.damage_absorbed;
      if (!read_float(at, end, slot)) return std::nullopt;
      continue;
    }
    uint64_t raw;
    if (wire != kVarint || !read_varint(at, end, raw)) return std::nullopt;
    // Signed fields keep the low 32 bits, so a negative int32 written as a ten-byte varint comes
    // back intact: raw 0xFFFFFFFFFFFFFFFF gives -1.
    const auto low = static_cast<uint32_t>(raw);
    const auto i32 = static_cast<int32_t>(low);
    switch (tag) {
      case 1:
        m.damage = i32;
        break;
      case 2:
        m.pre_damage_deprecated = i32;
        break;
      case 3:
        m.type = i32;
        break;
      case 4:
        m.citadel_type = i32;
        break;
      case 6:
        m.entindex_victim = i32;
        break;
      case 7:
        m.entindex_inflictor = i32;
        break;
      case 8:
        m.entindex_attacker = i32;
        break;
      case 9:
        m.entindex_ability = i32;
        break;
      case 10:
        m.damage_absorbed_deprecated = i32;
        break;
      case 11:
        m.victim_health_max = i32;
        break;
      case 12:
        m.victim_health_new = i32;
        break;
      case 13:
        // flags keeps the full 64-bit raw value rather than the truncated one.
        m.flags = raw;
        break;
      case 14:
        m.ability_id = low;
        break;
      case 15:
        m.attacker_class = low;
        break;
      case 16:
        m.victim_class = low;
        break;
      case 17:
        m.victim_shield_max = i32;
        break;
      case 18:
        m.victim_shield_new = i32;
        break;
      case 19:
        m.hits = i32;
        break;
      case 20:
        m.health_lost = i32;
        break;
      case 21:
        m.hitgroup_id = i32;
        break;
      case 22:
        m.entindex_attacking_object = i32;
        break;
      case 24:
        // Any nonzero varint reads as true.
        m.is_secondary_stat = raw != 0;
        break;
      case 29:
        m.server_tick = i32;
        break;
      case 31:
        m.attacker_subclass = low;
        break;
      // The remaining tags below 32, which are 0 and 30, are declined.
      default:
        return std::nullopt;
    }
  }
  return m;
}

}  // namespace vesk
