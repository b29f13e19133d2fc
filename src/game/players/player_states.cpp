/*
 * Resolves a pawn's state-mask fields, reads their words and turns set bits into catalog names.
 * MaskKeys::resolve walks a serializer to a fixed array and lists its element keys, and read pulls
 * one word per key from an entity. decode_states maps set bits to names or unknown numbers. Reader
 * joins these with the controller keys, reusing one word buffer and a memo keyed by the words, so
 * equal masks share one DecodedStates. StateEvidenceKeys reads all three masks into one OR-ed word
 * list.
 */
#include "game/players/player_states.hpp"

#include <algorithm>
#include <bit>

namespace vesk {

namespace {

// Longer fixed arrays are refused by resolve, which bounds a mask at 8192 state numbers.
constexpr std::uint64_t kMaxMaskWords = 256;
// The largest value a word may hold; a larger integer in an element fails the read rather than
// being truncated.
constexpr std::uint64_t kMaxWord = 0xFFFF'FFFF;
// Distinct mask values normally number a few hundred per pass; a file that changes masks at
// every tick must not grow the memo without bound, so past this many words it starts afresh
// (decoded values already handed out stay valid).
constexpr std::uint64_t kMemoWordBudget = std::uint64_t{1} << 20;

// The field a key addresses, walking it as entity decoding walks a field path: a variable
// array steps into its element pattern whatever the component says, and a field without nested
// serializer ends the walk.
const tarvel::SerializerField* field_at_key(const tarvel::Serializer& serializer,
                                            tarvel::FieldKey key) {
  const std::uint32_t last = tarvel::field_key_last_index(key);
  // A key whose last index is out of range addresses no field.
  if (last >= tarvel::kFieldKeyMaxComponents) return nullptr;
  const tarvel::SerializerField* field = serializer.find_field(tarvel::field_key_component(key, 0));
  for (std::uint32_t k = 1; field != nullptr && k <= last; ++k) {
    const tarvel::Serializer* nested = field->serializer.get();
    if (nested == nullptr) break;
    // Variable arrays are looked up at 0, so every element index reaches the same field.
    const std::uint64_t component =
        field->metadata.is_variable() ? 0 : tarvel::field_key_component(key, k);
    field = nested->find_field(component);
  }
  return field;
}

}  // namespace

DecodedStates decode_states(std::span<const std::uint32_t> words, const StateCatalog& catalog) {
  DecodedStates decoded;
  for (std::size_t w = 0; w < words.size(); ++w) {
    // Clearing the lowest set bit each step visits set bits from low to high, so unknown numbers
    // come out ascending: word 1 holding 0b101 gives numbers 32 and 34.
    for (std::uint32_t bits = words[w]; bits != 0; bits &= bits - 1) {
      const auto b = static_cast<std::uint64_t>(std::countr_zero(bits));
      const std::uint64_t number = 32 * static_cast<std::uint64_t>(w) + b;
      // Beyond 32-bit state numbers nothing is named (masks hold at most 256 words anyway).
      const auto it = number <= UINT32_MAX ? catalog.states.find(static_cast<std::uint32_t>(number))
                                           : catalog.states.end();
      if (it != catalog.states.end()) {
        decoded.names.push_back(it->second);
      } else if (number <= UINT32_MAX) {
        decoded.unknown_bits.push_back(static_cast<std::uint32_t>(number));
      }
    }
  }
  // Names arrive in set-bit order, so they are sorted by the names themselves.
  std::sort(decoded.names.begin(), decoded.names.end(),
            [](const StateName& a, const StateName& b) { return *a < *b; });
  return decoded;
}

// For example, masks {1, 2} and {4} give {5, 2}, and no masks give an empty list.
std::vector<std::uint32_t> union_mask_words(std::span<const std::span<const std::uint32_t>> masks) {
  std::size_t longest = 0;
  for (const auto mask : masks) longest = std::max(longest, mask.size());
  std::vector<std::uint32_t> words(longest, 0);
  for (const auto mask : masks) {
    for (std::size_t i = 0; i < mask.size(); ++i) words[i] |= mask[i];
  }
  return words;
}

std::optional<MaskKeys> MaskKeys::resolve(const tarvel::Serializer& serializer,
                                          std::string_view name) {
  const std::optional<tarvel::FieldKey> key = serializer.resolve_field_key(name);
  if (!key) return std::nullopt;
  const tarvel::SerializerField* field = field_at_key(serializer, *key);
  if (field == nullptr) return std::nullopt;
  const tarvel::FixedArrayShape* array = field->metadata.fixed_array();
  // A field that is no fixed array, or one with zero or more than 256 elements, yields none.
  if (array == nullptr || array->length == 0 || array->length > kMaxMaskWords) return std::nullopt;
  const tarvel::Serializer* elements = field->serializer.get();
  if (elements == nullptr) return std::nullopt;
  MaskKeys mask;
  mask.keys.reserve(array->length);
  for (std::uint64_t i = 0; i < array->length; ++i) {
    // Each element key is the array key with the index appended; if appending fails or the element
    // field is absent, the whole mask is refused rather than kept in part.
    const std::optional<tarvel::FieldKey> element = tarvel::field_key_append(*key, i);
    if (!element || elements->find_field(i) == nullptr) return std::nullopt;
    mask.keys.push_back(*element);
  }
  return mask;
}

bool MaskKeys::read(const tarvel::Entity& entity, std::vector<std::uint32_t>& words) const {
  words.clear();
  // A MaskKeys without keys reads as an empty mask and succeeds even on an entity without fields.
  if (keys.empty()) return true;
  if (entity.fields.empty()) return false;
  for (const tarvel::FieldKey key : keys) {
    const std::optional<std::uint64_t> value = entity.get_u64(key);
    if (!value || *value > kMaxWord) return false;
    words.push_back(static_cast<std::uint32_t>(*value));
  }
  return true;
}

// All three masks must resolve, in kMaskFields order.
std::optional<StateEvidenceKeys> StateEvidenceKeys::resolve(
    const tarvel::Serializer& pawn_serializer) {
  auto predicted = MaskKeys::resolve(pawn_serializer, player_states::kMaskFields[0]);
  auto enabled = MaskKeys::resolve(pawn_serializer, player_states::kMaskFields[1]);
  auto disabled = MaskKeys::resolve(pawn_serializer, player_states::kMaskFields[2]);
  if (!predicted || !enabled || !disabled) return std::nullopt;
  return StateEvidenceKeys{std::move(*predicted), std::move(*enabled), std::move(*disabled)};
}

std::optional<std::vector<std::uint32_t>> StateEvidenceKeys::read(
    const tarvel::Entity& pawn) const {
  std::vector<std::uint32_t> words;
  if (!read_into(pawn, words)) return std::nullopt;
  return words;
}

bool StateEvidenceKeys::read_into(const tarvel::Entity& pawn,
                                  std::vector<std::uint32_t>& words) const {
  words.clear();
  for (const MaskKeys* mask : {&predicted_enabled, &enabled, &disabled}) {
    // Masks without keys are skipped; the first mask with keys fails on a pawn without fields.
    if (mask->keys.empty()) continue;
    if (pawn.fields.empty()) return false;
    for (std::size_t i = 0; i < mask->keys.size(); ++i) {
      const std::optional<std::uint64_t> value = pawn.get_u64(mask->keys[i]);
      if (!value || *value > kMaxWord) return false;
      // Words grow only when a mask goes past the current length: predicted {1}, enabled {2, 8}
      // and disabled {4} give {7, 8}.
      if (i == words.size()) words.push_back(0);
      words[i] |= static_cast<std::uint32_t>(*value);
    }
  }
  return true;
}

namespace player_states {

std::size_t Reader::WordsHash::operator()(const std::vector<std::uint32_t>& words) const {
  // The length is folded into the seed, so masks that differ only by trailing zero words start
  // apart; the final shift folds high bits into the low ones.
  std::uint64_t h = 0xCBF29CE484222325ull ^ words.size();
  for (const std::uint32_t w : words) h = (h ^ w) * 0x100000001B3ull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

Reader::Reader(const tarvel::SerializerContainer& serializers,
               std::shared_ptr<const StateCatalog> catalog)
    : catalog_(std::move(catalog)) {
  // Mask keys stay absent unless the pawn class exists and that mask resolves.
  if (const auto pawn_serializer = serializers.find("CCitadelPlayerPawn")) {
    for (std::size_t i = 0; i < masks.size(); ++i) {
      masks[i] = MaskKeys::resolve(*pawn_serializer, kMaskFields[i]);
    }
  }
  if (const auto controller = serializers.find("CCitadelPlayerController")) {
    // Each controller key is resolved on its own, so one missing field leaves only that key
    // absent.
    steam_id = controller->resolve_field_key("m_steamID");
    hero_id = controller->resolve_field_key("m_PlayerDataGlobal.m_nHeroID");
    hero_pawn = controller->resolve_field_key("m_hHeroPawn");
    pawn = controller->resolve_field_key("m_hPawn");
  }
}

SharedDecodedStates Reader::mask(std::size_t which, const tarvel::Entity* pawn_entity) {
  if (pawn_entity == nullptr || which >= masks.size() || !masks[which]) return nullptr;
  // words_ is one buffer reused across calls, so a value already memoised is found without
  // building a new vector.
  if (!masks[which]->read(*pawn_entity, words_)) return nullptr;
  if (const auto it = decoded_.find(words_); it != decoded_.end()) return it->second;

  // The memo is cleared only when a new value would push the count past the budget; values already
  // returned stay alive through their shared pointers.
  if (decoded_words_ + words_.size() > kMemoWordBudget) {
    decoded_.clear();
    decoded_words_ = 0;
  }
  auto decoded = std::make_shared<const DecodedStates>(decode_states(words_, *catalog_));
  decoded_.emplace(words_, decoded);
  // Each entry costs its words plus one; with 8-word masks the memo clears once about 116 thousand
  // distinct values are stored.
  decoded_words_ += words_.size() + 1;
  return decoded;
}

}  // namespace player_states

}  // namespace vesk
