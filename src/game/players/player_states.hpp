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
//                      decoded once and its DecodedStates shared. The memo starts afresh past
//                      2^20 words, so a file whose masks change at every tick cannot grow it
//                      without bound.
//   StateEvidenceKeys  the three masks of a pawn read together and OR-ed word by word (as long
//                      as the longest), the evidence of the states in force.
//
// Reading never fails: missing keys, fields or out-of-range values give no value. A Reader
// belongs to one thread; DecodedStates are immutable and shared by atomic reference counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/players/state_catalog.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/serializers.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

struct DecodedStates {
  std::vector<StateName> names;
  std::vector<std::uint32_t> unknown_bits;
};

using SharedDecodedStates = std::shared_ptr<const DecodedStates>;

DecodedStates decode_states(std::span<const std::uint32_t> words, const StateCatalog& catalog);

// Word-by-word OR of the masks, as long as the longest (missing words count as 0).
std::vector<std::uint32_t> union_mask_words(std::span<const std::span<const std::uint32_t>> masks);

struct MaskKeys {
  std::vector<tarvel::FieldKey> keys;

  // The element keys of the fixed array `name` names in `serializer`: none unless the name
  // resolves to a fixed array of 1 to 256 elements whose element keys all fit and exist.
  static std::optional<MaskKeys> resolve(const tarvel::Serializer& serializer,
                                         std::string_view name);

  // Empties `words`, then appends each element's value. False when the entity holds no field
  // values (and there are keys), or an element is missing, not an integer or above 4294967295;
  // the words read before that stay.
  bool read(const tarvel::Entity& entity, std::vector<std::uint32_t>& words) const;
};

struct StateEvidenceKeys {
  MaskKeys predicted_enabled;
  MaskKeys enabled;
  MaskKeys disabled;

  // The three masks of "m_pModifierProp" on the pawn serializer; none unless all resolve.
  static std::optional<StateEvidenceKeys> resolve(const tarvel::Serializer& pawn_serializer);

  // The OR of the three masks; none when any of them cannot be read.
  std::optional<std::vector<std::uint32_t>> read(const tarvel::Entity& pawn) const;
  // The same OR into `words` (emptied first), allocating nothing once `words` has grown; false
  // when any of the masks cannot be read, leaving `words` unspecified.
  bool read_into(const tarvel::Entity& pawn, std::vector<std::uint32_t>& words) const;
};

namespace player_states {

// The masks in the order the pass reads them (the `which` of Reader::mask).
inline constexpr std::array<std::string_view, 3> kMaskFields = {
    "m_pModifierProp.m_bvEnabledPredictedStateMask",
    "m_pModifierProp.m_bvEnabledStateMask",
    "m_pModifierProp.m_bvDisabledStateMask",
};

class Reader {
 public:
  // Resolves the keys on "CCitadelPlayerController" and "CCitadelPlayerPawn" (each absent when
  // its class or field is).
  Reader(const tarvel::ParserState& state, std::shared_ptr<const StateCatalog> catalog)
      : Reader(state.serializers, std::move(catalog)) {}
  Reader(const tarvel::SerializerContainer& serializers,
         std::shared_ptr<const StateCatalog> catalog);

  // Controller keys.
  std::optional<tarvel::FieldKey> steam_id;
  std::optional<tarvel::FieldKey> hero_id;
  std::optional<tarvel::FieldKey> hero_pawn;
  std::optional<tarvel::FieldKey> pawn;
  // Pawn masks: predicted enabled, enabled, disabled.
  std::array<std::optional<MaskKeys>, 3> masks;

  // The decoded mask `which` (0 predicted enabled, 1 enabled, 2 disabled) of `pawn`; null when
  // there is no pawn, no such mask or the mask cannot be read.
  SharedDecodedStates mask(std::size_t which, const tarvel::Entity* pawn);

  const StateCatalog& catalog() const { return *catalog_; }

 private:
  struct WordsHash {
    std::size_t operator()(const std::vector<std::uint32_t>& words) const;
  };

  std::shared_ptr<const StateCatalog> catalog_;
  std::vector<std::uint32_t> words_;
  std::unordered_map<std::vector<std::uint32_t>, SharedDecodedStates, WordsHash> decoded_;
  std::uint64_t decoded_words_ = 0;
};

}  // namespace player_states

}  // namespace vesk
