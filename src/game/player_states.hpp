// Player-state masks: the modifier states a player pawn has enabled and disabled.
//
// A pawn carries three masks under "m_pModifierProp": predicted enabled
// ("m_bvEnabledPredictedStateMask"), enabled ("m_bvEnabledStateMask") and disabled
// ("m_bvDisabledStateMask"). Each is a fixed array of 1 to 256 unsigned 32-bit words; bit b of
// word w stands for state number 32·w + b, named by the StateCatalog (state_catalog.hpp).
//
//   MaskKeys           the field keys of one mask's elements, element 0 first. read() fills the
//                      caller's word list and is true only when every element is a present
//                      integer of at most 4294967295 (a negative signed value fails the read).
//   decode_states      the set bits of a mask as catalog names (sorted by bytes) and the numbers
//                      the catalog does not know (ascending).
//   player_states::Reader  the keys the player-state pass reads on controllers and pawns, and
//                      decoding of a pawn's mask, memoised per distinct mask value: each value is
//                      decoded once and its DecodedStates shared.
//   StateEvidenceKeys  the three masks of a pawn read together and OR-ed word by word (as long
//                      as the longest), the evidence of the states in force.
//
// Reading never fails: missing keys, fields or out-of-range values give no value. A Reader
// belongs to one thread; DecodedStates are immutable and shared by atomic reference counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/state_catalog.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/serializers.hpp"

namespace vesk {

struct DecodedStates {
  std::vector<StateName> names;
  std::vector<std::uint32_t> unknown_bits;
};

using SharedDecodedStates = std::shared_ptr<const DecodedStates>;

DecodedStates decode_states(std::span<const std::uint32_t> words, const StateCatalog& catalog);

// Word-by-word OR of the masks, as long as the longest (missing words count as 0).
std::vector<std::uint32_t> union_mask_words(
    std::span<const std::span<const std::uint32_t>> masks);

struct MaskKeys {
  std::vector<tarvel::FieldKey> keys;

  // The element keys of the fixed array `name` names in `serializer`: none unless the name
  // resolves to a fixed array of 1 to 256 elements whose element keys all fit and exist.
  static std::optional<MaskKeys> resolve(const tarvel::Serializer& serializer,
                                         std::string_view name);
};

}  // namespace vesk
