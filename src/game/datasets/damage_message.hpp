// Damage messages as the dataset pass reads them: the commonest message of a match, so it has a
// reader of its own in front of the table-driven decoder.
//
// read_damage_fast takes the plain encodings of a Damage message: every field one the message
// declares, with its own wire type, whole varints of at most ten bytes (the tenth 0 or 1), and
// origin and damage_direction as vectors of declared float fields that end exactly at their
// length. For those it gives what proto::CCitadelUserMessageDamage::decode gives (later
// occurrences replace scalars and merge into vectors). Anything else (unknown or mistyped
// fields, cut-short or overlong values, a failing message) it declines with nothing, and
// decode_damage then asks the decoder, whose result and error stand.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "proto/decode_error.hpp"
#include "proto/user_messages.hpp"

namespace vesk {

std::optional<proto::CCitadelUserMessageDamage> read_damage_fast(std::span<const uint8_t> bytes);

// The fast reading where it applies, otherwise the decoder's.
inline std::expected<proto::CCitadelUserMessageDamage, proto::ProtoDecodeError> decode_damage(
    std::span<const uint8_t> bytes) {
  if (auto fast = read_damage_fast(bytes)) return std::move(*fast);
  return proto::CCitadelUserMessageDamage::decode(bytes);
}

}  // namespace vesk
