/*
 * Decodes bitmask state words into catalog names and resolves the per-element field keys of a
 * fixed-array mask field. field_at_key walks a key's components through nested serializers the way
 * entity decoding walks a field path. MaskKeys::resolve uses that walk to accept only a fixed
 * array of 1 to 256 elements and builds one key for each element. decode_states turns mask words
 * into sorted names plus the numbers of unnamed bits, and union_mask_words ORs several masks
 * together.
 */
#include "game/player_states.hpp"

#include <algorithm>
#include <bit>

namespace vesk {

namespace {

// Upper bound on a mask's length in words; MaskKeys::resolve rejects longer arrays.
constexpr std::uint64_t kMaxMaskWords = 256;

// The field a key addresses, walking it as entity decoding walks a field path: a variable
// array steps into its element pattern whatever the component says, and a field without nested
// serializer ends the walk.
const tarvel::SerializerField* field_at_key(const tarvel::Serializer& serializer,
                                            tarvel::FieldKey key) {
  const std::uint32_t last = tarvel::field_key_last_index(key);
  // A key whose last index is beyond the component limit addresses no field.
  if (last >= tarvel::kFieldKeyMaxComponents) return nullptr;
  const tarvel::SerializerField* field =
      serializer.find_field(tarvel::field_key_component(key, 0));
  for (std::uint32_t k = 1; field != nullptr && k <= last; ++k) {
    const tarvel::Serializer* nested = field->serializer.get();
    if (nested == nullptr) break;
    // Inside a variable array every element shares one pattern, so component 0 is looked up
    // whatever the key holds.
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
    // Clearing the lowest set bit on each step visits only the set bits: word 1 holding 0b101
    // yields states 32 and 34.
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
  // Names are ordered by the text they point to; unknown_bits are already ascending, since words
  // and bits are visited in ascending order.
  std::sort(decoded.names.begin(), decoded.names.end(),
            [](const StateName& a, const StateName& b) { return *a < *b; });
  return decoded;
}

std::vector<std::uint32_t> union_mask_words(
    std::span<const std::span<const std::uint32_t>> masks) {
  std::size_t longest = 0;
  for (const auto mask : masks) longest = std::max(longest, mask.size());
  // Shorter masks behave as if padded with zero words; an empty list of masks gives an empty
  // result.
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
  if (array == nullptr || array->length == 0 || array->length > kMaxMaskWords) return std::nullopt;
  const tarvel::Serializer* elements = field->serializer.get();
  if (elements == nullptr) return std::nullopt;
  MaskKeys mask;
  mask.keys.reserve(array->length);
  for (std::uint64_t i = 0; i < array->length; ++i) {
    const std::optional<tarvel::FieldKey> element = tarvel::field_key_append(*key, i);
    // If any element's key cannot be appended or any element field is missing, the whole resolve
    // fails instead of returning only some of the keys.
    if (!element || elements->find_field(i) == nullptr) return std::nullopt;
    mask.keys.push_back(*element);
  }
  return mask;
}

}  // namespace vesk
