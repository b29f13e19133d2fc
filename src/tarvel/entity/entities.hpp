// Entities, the entity container and packet-entities messages.
//
// An Entity is one networked object: its class (shared name and id), its id (index and serial),
// whether it is in view (active) or dormant, and its decoded field values by field key. It holds
// no serializer; the serializer is found again (bindings, then by name) whenever data is decoded.
// The typed getters never fail: an absent key, a missing field or a value of another kind gives
// the getter's default. An entity also remembers its last field-path list (see RecentPaths).
//
// EntityContainer keeps the slots (empty, active or dormant; at most 16,384), the classes of
// creates a class filter read past (`skipped`, -1 for none), and this tick's change lists:
// `touched` (indexes created or updated, repeats kept) and `changes` (EntityChange records).
//
// apply_packet_entities applies one packet-entities message: leaves, deletes, creates (instance
// baseline first, then the create's own data) and updates. With a class filter, entities of other
// classes are read past with the decoders' skip operations, building no values. Errors leave the
// container as far as it got: earlier entries stay applied, a failed update keeps the values
// decoded before the failure, a failed create inserts nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tarvel/entity/class_info.hpp"
#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/field_map.hpp"
#include "tarvel/entity/field_path.hpp"
#include "tarvel/entity/field_value.hpp"
#include "tarvel/entity/serializer_bindings.hpp"
#include "tarvel/entity/serializers.hpp"
#include "tarvel/entity/string_tables.hpp"
#include "tarvel/error.hpp"
#include "tarvel/io/bit_reader.hpp"
#include "tarvel/limits.hpp"

namespace tarvel {

inline constexpr int64_t kMaxEntities = 16'384;

struct EntityId {
  int32_t index = 0;
  uint32_t serial = 0;

  friend bool operator==(const EntityId&, const EntityId&) = default;
};

struct EntityIdHash {
  size_t operator()(const EntityId& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(static_cast<uint32_t>(id.index)) << 32 |
                                 id.serial);
  }
};

// Network class names, looked up by view.
struct ClassNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};
using ClassFilter = std::unordered_set<std::string, ClassNameHash, std::equal_to<>>;

// The field a path addresses, walking nested serializers; Error::Parse when out of range.
Result<const SerializerField*> resolve_field_path(const Serializer& serializer,
                                                  const FieldPath& path);

// The field key of a path: components as bytes 0 to 6, the last index as byte 7.
inline FieldKey field_key_of(const FieldPath& path) {
  FieldKey key = 0;
  for (size_t i = 0; i < path.components.size(); ++i) {
    key |= static_cast<FieldKey>(path.components[i]) << (8 * i);
  }
  return key | (static_cast<FieldKey>(path.last) << 56);
}

class Entity {
 public:
  std::shared_ptr<const std::string> class_name;
  FieldMap fields;
  EntityId id;
  int32_t class_id = 0;
  bool active = true;

  // Reads field paths, then their values, storing each under its key. `paths` is scratch space
  // for the list; its contents afterwards carry no meaning.
  Result<void> apply_update(BitReader& reader, const Serializer& serializer,
                            FieldDecodeContext& context, std::vector<FieldPath>& paths);
  // The same; given shared ownership, the entity also remembers the fields its last list
  // resolved to and skips resolving them again while the serializer stays the same.
  Result<void> apply_update(BitReader& reader, const SharedSerializer& serializer,
                            FieldDecodeContext& context, std::vector<FieldPath>& paths);
  // Reads the same data without building values.
  static Result<void> skip_update(BitReader& reader, const Serializer& serializer,
                                  std::vector<FieldPath>& paths, const DecodeLimits& limits);

  const FieldValue* field_value(std::optional<FieldKey> key) const {
    return key ? fields.find(*key) : nullptr;
  }
  // Resolves the dotted name on every call; passes that read many entities resolve once.
  const FieldValue* get_by_name(std::string_view name, const Serializer& serializer) const {
    return field_value(serializer.resolve_field_key(name));
  }

  float get_f32(std::optional<FieldKey> key) const;
  int64_t get_i64(std::optional<FieldKey> key) const;
  uint32_t get_u32(std::optional<FieldKey> key) const;
  std::optional<uint64_t> get_u64(std::optional<FieldKey> key) const;
  // An entity handle; its low 14 bits are the index of the entity it names.
  std::optional<uint32_t> get_handle(std::optional<FieldKey> key) const;
  bool get_bool(std::optional<FieldKey> key) const;
  FieldValue::QAngle get_qangle(std::optional<FieldKey> key) const;

 private:
  // The last field-path list this entity read, by its bits: an entity tends to send the same
  // fields update after update, and a list is a function of its bits alone, so when the next
  // bits match, the paths are taken from here instead of being decoded again.
  // With the list, the field each path resolved to in `fields_of`, which `owner` keeps alive
  // (so the address cannot come back as another serializer); `fields_of` is null while the
  // fields are not known for the list held.
  struct RecentPaths {
    static constexpr size_t kMaxPaths = 6;
    static constexpr uint32_t kMaxBits = 56;
    uint64_t bits = 0;
    uint32_t length = 0;  // in bits; 0 when empty
    uint32_t count = 0;
    std::array<FieldPath, kMaxPaths> paths;
    std::array<FieldKey, kMaxPaths> keys{};
    std::array<const SerializerField*, kMaxPaths> fields{};
    const Serializer* fields_of = nullptr;
    SharedSerializer owner;
  };

  enum class PathsFrom : uint8_t { Recent, Stored, Decoded };

  Result<PathsFrom> read_paths(BitReader& reader, std::vector<FieldPath>& paths,
                               const DecodeLimits& limits);
  Result<void> apply(BitReader& reader, const Serializer& serializer,
                     const SharedSerializer* shared, FieldDecodeContext& context,
                     std::vector<FieldPath>& paths);

  RecentPaths recent_;
};

enum class EntityChangeKind : uint8_t {
  Created = 0,
  Updated = 1,
  Entered = 2,
  Left = 3,
  Deleted = 4,
};

struct EntityChange {
  std::shared_ptr<const std::string> class_name;
  EntityId id;
  int32_t class_id = 0;
  EntityChangeKind kind = EntityChangeKind::Created;
};

class EntityContainer {
 public:
  SerializerBindings bindings;
  std::vector<std::optional<Entity>> slots;
  std::vector<int32_t> skipped;
  std::vector<int32_t> touched;
  std::vector<EntityChange> changes;
  uint64_t live = 0;

  // The entity in a slot (active or dormant), or nullptr.
  const Entity* find(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= slots.size()) return nullptr;
    const auto& slot = slots[static_cast<size_t>(index)];
    return slot ? &*slot : nullptr;
  }
  // Calls f(index, entity) for every occupied slot in index order, dormant ones included.
  template <class F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i]) f(static_cast<int32_t>(i), *slots[i]);
    }
  }

  void put_entity(int32_t index, Entity entity);
  Result<void> handle_update(int32_t index, BitReader& reader,
                             const SerializerContainer& serializers, FieldDecodeContext& context,
                             std::vector<FieldPath>& paths);
  void handle_leave(int32_t index, bool remove);
  void delete_entity(int32_t index);
  void set_skipped(int32_t index, int32_t class_id);
  void clear_entity_changes() { changes.clear(); }
  // The per-tick clearing: touched and changes.
  void clear_tick_changes() {
    touched.clear();
    changes.clear();
  }
};

// Everything a packet-entities message is applied to.
struct PacketEntitiesTarget {
  EntityContainer& entities;
  const SerializerContainer& serializers;
  const ClassInfo& class_info;
  const StringTableContainer& string_tables;
  FieldDecodeContext& field_context;
  std::vector<FieldPath>& field_paths;
  const ClassFilter* class_filter;
  const DecodeLimits& limits;
};

Result<void> apply_packet_entities(const PacketEntitiesTarget& target,
                                   std::span<const uint8_t> entity_data, int32_t updated_entries,
                                   int32_t has_pvs_vis_bits);

}  // namespace tarvel
