/*
 * Packs field paths into 64-bit keys and resolves dotted field names to such keys. A key holds up
 * to kFieldKeyMaxComponents one-byte components, component k in bits 8k to 8k+7, and the index of
 * the last component in the top byte. resolve_field_key splits a name at dots and passes the parts
 * to resolve_parts. That runs a memoised Resolver search down the serializer tree, which builds
 * each key from the inside out with field_key_prefix.
 */
#include "tarvel/entity/field_key.hpp"

#include <unordered_map>
#include <vector>

#include "tarvel/entity/serializers.hpp"

namespace tarvel {

namespace {

// Selects the seven component bytes below the top byte, which holds the last index.
constexpr FieldKey kComponentMask = 0x00FF'FFFF'FFFF'FFFF;

// The search of resolve_parts for one list of parts. A state (serializer, first unused part,
// depth) always gives the same answer, so answers are memoised: crafted serializers whose fields
// match without consuming parts would otherwise make the search exponential.
class Resolver {
 public:
  explicit Resolver(std::span<const std::string_view> parts) : parts_(parts) {}

  std::optional<FieldKey> resolve(const Serializer& s, size_t start, uint32_t depth) {
    // Depth grows by 1 for each nested serializer and by 2 for each variable array index, and the
    // search gives up at 7.
    if (depth >= 7 || start >= parts_.size() || s.field_count() == 0) return std::nullopt;
    const StateKey key{&s, start, depth};
    // Failed states are memoised too, as nullopt.
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    const std::optional<FieldKey> result = search(s, start, depth);
    memo_.emplace(key, result);
    return result;
  }

 private:
  struct StateKey {
    const Serializer* serializer;
    size_t start;
    uint32_t depth;
    friend bool operator==(const StateKey&, const StateKey&) = default;
  };
  struct StateHash {
    size_t operator()(const StateKey& k) const {
      size_t h = std::hash<const void*>()(k.serializer);
      h ^= std::hash<size_t>()(k.start) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
      h ^= std::hash<uint32_t>()(k.depth) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
      return h;
    }
  };

  // Matches the dot-separated pieces of a send node against the parts from p on, advancing p.
  // Compares only as much of the node as the parts spell out, whatever the node's length.
  bool match_send_node(std::string_view node, size_t& p) const {
    // Example: node "m_a.m_b" with parts {"m_a", "m_b", "x"} from p = 0 matches "m_a", steps over
    // the dot, matches "m_b" and returns true with p = 2.
    size_t pos = 0;
    for (;;) {
      if (p >= parts_.size()) return false;
      const std::string_view part = parts_[p];
      if (node.size() - pos < part.size() || node.compare(pos, part.size(), part) != 0)
        return false;
      const size_t end = pos + part.size();
      ++p;
      if (end == node.size()) return true;
      if (node[end] != '.') return false;
      pos = end + 1;
    }
  }

  std::optional<FieldKey> search(const Serializer& s, size_t start, uint32_t depth) {
    // A fixed array's fields are one object: whatever the first one gives, every one gives.
    const uint64_t count = s.is_repeated() ? 1 : s.field_count();
    for (uint64_t i = 0; i < count; ++i) {
      const SerializerField& f = *s.field(i);
      size_t p = start;
      if (f.send_node && !f.send_node->empty() && !match_send_node(*f.send_node, p)) continue;
      if (!f.var_name.empty()) {
        if (p >= parts_.size() || parts_[p] != f.var_name) continue;
        ++p;
      }
      // All parts are used, so the key is this field alone: component i with last index 0.
      if (p == parts_.size()) return i & 0xFF;

      if (f.metadata.is_variable()) {
        // The part after an array field must be a decimal element index, and only its low 8 bits
        // are kept.
        const std::optional<uint64_t> index = parse_decimal(parts_[p]);
        if (!index || !f.serializer) continue;
        // An element serializer without fields ends the whole search, not just this field.
        if (f.serializer->field_count() == 0) return std::nullopt;
        if (p + 1 == parts_.size())
          return (FieldKey{1} << 56) | ((*index & 0xFF) << 8) | (i & 0xFF);
        const SerializerField& element = *f.serializer->field(0);
        if (!element.serializer) continue;
        const std::optional<FieldKey> inner = resolve(*element.serializer, p + 1, depth + 2);
        if (!inner) continue;
        // An inner key above last index 4 ends the whole search instead of trying later fields;
        // below it, two components are prefixed.
        if (field_key_last_index(*inner) > 4) return std::nullopt;
        return field_key_prefix(i, *field_key_prefix(*index, *inner));
      }
      if (!f.serializer) continue;
      const std::optional<FieldKey> inner = resolve(*f.serializer, p, depth + 1);
      if (!inner) continue;
      // Only one component is prefixed here, so the bound is 5, and exceeding it also ends the
      // search.
      if (field_key_last_index(*inner) > 5) return std::nullopt;
      return field_key_prefix(i, *inner);
    }
    return std::nullopt;
  }

  std::span<const std::string_view> parts_;
  std::unordered_map<StateKey, std::optional<FieldKey>, StateHash> memo_;
};

}  // namespace

std::optional<FieldKey> field_key_from_components(std::span<const uint32_t> components) {
  if (components.empty() || components.size() > kFieldKeyMaxComponents) return std::nullopt;
  // Example: {3, 1} gives (1 << 56) | (1 << 8) | 3, with each component cut to its low 8 bits.
  FieldKey key = FieldKey{components.size() - 1} << 56;
  for (size_t k = 0; k < components.size(); ++k) key |= FieldKey{components[k] & 0xFFu} << (8 * k);
  return key;
}

std::optional<FieldKey> field_key_append(FieldKey key, uint64_t component) {
  const uint32_t last = field_key_last_index(key);
  // Fails when the key already holds the most components; otherwise the new byte goes just above
  // the current last one.
  if (last + 1 >= kFieldKeyMaxComponents) return std::nullopt;
  return (FieldKey{last + 1} << 56) | (key & kComponentMask) |
         ((component & 0xFF) << (8 * (last + 1)));
}

std::optional<FieldKey> field_key_prefix(uint64_t first, FieldKey relative) {
  const uint32_t last = field_key_last_index(relative);
  if (last + 1 >= kFieldKeyMaxComponents) return std::nullopt;
  // Shifts the existing components up one byte and puts first in byte 0, so {4} prefixed by 2
  // gives {2, 4} with last index 1.
  return (FieldKey{last + 1} << 56) | ((relative & kComponentMask) << 8) | (first & 0xFF);
}

std::optional<FieldKey> Serializer::resolve_parts(std::span<const std::string_view> parts,
                                                  uint32_t depth) const {
  // A fresh Resolver per call, so its memo never outlives the parts it points into.
  Resolver resolver(parts);
  return resolver.resolve(*this, 0, depth);
}

std::optional<FieldKey> Serializer::resolve_field_key(std::string_view name) const {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  for (;;) {
    // Empty pieces are kept: "a..b" gives "a", "", "b", and an empty name gives one empty part.
    const size_t dot = name.find('.', begin);
    if (dot == std::string_view::npos) {
      parts.push_back(name.substr(begin));
      break;
    }
    parts.push_back(name.substr(begin, dot - begin));
    begin = dot + 1;
  }
  return resolve_parts(parts, 0);
}

}  // namespace tarvel
