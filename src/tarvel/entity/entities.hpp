// Entities, the entity container and packet-entities messages.
//
// An Entity is one networked object: its class (shared name and id), its id (index and serial),
// whether it is in view (active) or dormant, and its decoded field values by field key. It holds
// no serializer; the serializer is found again (bindings, then by name) whenever data is decoded.
// The typed getters never fail: an absent key, a missing field or a value of another kind gives
// the getter's default. An entity also remembers the program of its last field-path list.
//
// A variable array (CUtlVector and the like) has a length field, its element count, at the
// array's own key; its elements sit below it, the element index as the next key component.
// Storing a length n smaller than the one held (none held counts as 0) drops every stored field
// of the array's elements at index n or beyond, nested fields included, as the game destroys the
// elements a shrink removes: an element that grows back holds only what is sent after it grows
// back, and the getters give their default for the rest. Fixed arrays have no length field and
// never shrink.
//
// EntityContainer keeps the slots (empty, active or dormant; at most 16,384), the classes of
// creates a class filter read past (`skipped`, -1 for none), and this tick's change lists:
// `touched` (indexes created or updated, repeats kept, with what wrote each) and `changes`
// (EntityChange records),
// and the session's field-path programs by class (see field_program.hpp).
//
// apply_packet_entities applies one packet-entities message: leaves, deletes, creates (instance
// baseline first, then the create's own data) and updates. Without a class filter the message is
// first applied in one pass on the unchecked reader; the entry where that pass fails, and every
// entry after it, is decoded again on the checked reader, which reports the error. The fast pass
// leaves each entry it gives up on as the checked decoding would leave it at its own failure, so
// the outcome is the checked decoding's. An update the fast pass hands to the checked decoding
// (a new list, or one storing a vector length) is decoded once: its error ends the message
// there. With a class filter, entities of other classes are read past with the decoders' skip
// operations, building no values (on the unchecked reader as well, through the programs' skip
// steps). Errors leave the container as far as it got: earlier entries stay applied, a failed
// update keeps the values decoded before the failure, a failed create inserts nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "tarvel/entity/class_info.hpp"
#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/entity/field_map.hpp"
#include "tarvel/entity/field_path.hpp"
#include "tarvel/entity/field_program.hpp"
#include "tarvel/entity/field_value.hpp"
#include "tarvel/entity/serializer_bindings.hpp"
#include "tarvel/entity/serializers.hpp"
#include "tarvel/entity/string_tables.hpp"
#include "tarvel/entity/vector_elements.hpp"
#include "tarvel/error.hpp"
#include "tarvel/io/bit_reader.hpp"
#include "tarvel/io/unchecked_bit_reader.hpp"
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
  // for the list; its contents afterwards carry no meaning. With `programs` (the programs of the
  // entity's class, resolved against `serializer`), a list already seen is taken from its
  // program, without decoding or resolving it again, and a new one is added as a program.
  Result<void> apply_update(BitReader& reader, const Serializer& serializer,
                            ClassPrograms* programs, FieldDecodeContext& context,
                            std::vector<FieldPath>& paths);
  // The fast form of apply_update, on the unchecked reader, for a list that has a program:
  // Declined (nothing read) when it has none or its list stores a vector length, Failed when the
  // reader failed or a value could not be decoded. After a failure the entity holds the values
  // the checked decoding would have stored before reporting its error, and decoding the update
  // again from there leaves the same values. Lists that store a vector length are declined
  // because a shrink drops fields, so decoding such a list again after a failure could differ.
  // `used` is the program of an applied list.
  enum class Unchecked : uint8_t { Applied, Declined, Failed };
  // Inlined into the walk's loop, in entities.cpp, its only user.
  [[gnu::always_inline]] inline Unchecked apply_update_unchecked(UncheckedBitReader& reader,
                                                                 const ClassPrograms* programs,
                                                                 FieldDecodeContext& context,
                                                                 const FieldProgram*& used);
  // Reads the same data without building values. With `programs` a list already seen is taken
  // from its program and a new one is added, as apply_update does.
  static Result<void> skip_update(BitReader& reader, const Serializer& serializer,
                                  ClassPrograms* programs, std::vector<FieldPath>& paths,
                                  const DecodeLimits& limits);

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
  // The programs of this entity's last lists: an entity tends to send the same fields update
  // after update, so they are tried first.
  RecentPrograms recent_;

  // The fields stored below the elements of variable arrays, for shrinks to drop.
  VectorElements vector_elements_;

  // Stores a field the entity does not hold yet, noting it when it lies in an array element.
  void insert_field(const FieldStep& step, FieldValue&& value);
  // After the length field at `key` was stored: when it went down from `previous_length`, drops
  // the fields of the array's elements from the new length on.
  void drop_elements_past_length(FieldKey key, uint64_t previous_length);

  // The program whose list starts `window` (the next `available` bits), remembered as this
  // entity's last; nullptr when there is none or it is over the path limit.
  const FieldProgram* take_program(const ClassPrograms& programs, uint64_t window,
                                   uint64_t available, const DecodeLimits& limits);
};

enum class EntityChangeKind : uint8_t {
  Created = 0,
  Updated = 1,
  Entered = 2,
  Left = 3,
  Deleted = 4,
};

// The typed getters are inline: dataset passes call them for every cell they fill.
inline float Entity::get_f32(std::optional<FieldKey> key) const {
  const FieldValue* v = field_value(key);
  if (v == nullptr) return 0.0f;
  if (const auto* f = v->get_if<FieldValueKind::F32>()) return *f;
  return 0.0f;
}

// A value of any integer kind, widened (unsigned 64-bit values wrap); none for a missing value
// or another kind.
inline std::optional<int64_t> integer_value(const FieldValue* v) {
  if (v == nullptr) return std::nullopt;
  switch (v->kind()) {
    case FieldValueKind::I32:
      return *v->get_if<FieldValueKind::I32>();
    case FieldValueKind::I64:
      return *v->get_if<FieldValueKind::I64>();
    case FieldValueKind::U32:
      return *v->get_if<FieldValueKind::U32>();
    case FieldValueKind::U64:
      return static_cast<int64_t>(*v->get_if<FieldValueKind::U64>());
    default:
      return std::nullopt;
  }
}

inline int64_t Entity::get_i64(std::optional<FieldKey> key) const {
  return integer_value(field_value(key)).value_or(0);
}

inline uint32_t Entity::get_u32(std::optional<FieldKey> key) const {
  return get_handle(key).value_or(0);
}

inline std::optional<uint64_t> Entity::get_u64(std::optional<FieldKey> key) const {
  const FieldValue* v = field_value(key);
  if (v == nullptr) return std::nullopt;
  switch (v->kind()) {
    case FieldValueKind::I32:
      return static_cast<uint64_t>(static_cast<int64_t>(*v->get_if<FieldValueKind::I32>()));
    case FieldValueKind::I64:
      return static_cast<uint64_t>(*v->get_if<FieldValueKind::I64>());
    case FieldValueKind::U32:
      return *v->get_if<FieldValueKind::U32>();
    case FieldValueKind::U64:
      return *v->get_if<FieldValueKind::U64>();
    default:
      return std::nullopt;
  }
}

inline std::optional<uint32_t> Entity::get_handle(std::optional<FieldKey> key) const {
  const FieldValue* v = field_value(key);
  if (v == nullptr) return std::nullopt;
  switch (v->kind()) {
    case FieldValueKind::I32:
      return static_cast<uint32_t>(*v->get_if<FieldValueKind::I32>());
    case FieldValueKind::I64:
      return static_cast<uint32_t>(*v->get_if<FieldValueKind::I64>());
    case FieldValueKind::U32:
      return *v->get_if<FieldValueKind::U32>();
    case FieldValueKind::U64:
      return static_cast<uint32_t>(*v->get_if<FieldValueKind::U64>());
    default:
      return std::nullopt;
  }
}

inline bool Entity::get_bool(std::optional<FieldKey> key) const {
  const FieldValue* v = field_value(key);
  if (v == nullptr) return false;
  if (const auto* b = v->get_if<FieldValueKind::Bool>()) return *b;
  return false;
}

inline FieldValue::QAngle Entity::get_qangle(std::optional<FieldKey> key) const {
  const FieldValue* v = field_value(key);
  if (v == nullptr) return {};
  if (const auto* q = v->get_if<FieldValueKind::QAngle>()) return *q;
  return {};
}

// Plain data, so recording one costs a store: the class name is looked up by class id when a
// reader wants it (ParserState::class_name).
struct EntityChange {
  EntityId id;
  int32_t class_id = 0;
  EntityChangeKind kind = EntityChangeKind::Created;
};
static_assert(std::is_trivially_copyable_v<EntityChange> &&
              std::is_trivially_destructible_v<EntityChange>);

// The field-path programs of a session, by class id. A copy starts empty: the programs stay with
// the session that made them, and an entity copied along never uses the source's programs (their
// generations differ from any the copy makes).
class ProgramCache {
 public:
  ProgramCache() = default;
  ProgramCache(const ProgramCache&) {}
  ProgramCache& operator=(const ProgramCache& other) {
    if (this != &other) by_class_.clear();
    return *this;
  }
  ProgramCache(ProgramCache&&) noexcept = default;
  ProgramCache& operator=(ProgramCache&&) noexcept = default;

  // The programs a class has now, or nullptr.
  const ClassPrograms* find(int32_t class_id) const {
    if (class_id < 0 || static_cast<uint64_t>(class_id) >= by_class_.size()) return nullptr;
    return by_class_[static_cast<size_t>(class_id)].get();
  }

  // The programs of a class for `serializer`, made or reset on first use with it; nullptr for a
  // class id beyond the bound.
  ClassPrograms* for_class(int32_t class_id, const SharedSerializer& serializer) {
    if (static_cast<uint64_t>(class_id) < by_class_.size()) {
      ClassPrograms* held = by_class_[static_cast<size_t>(class_id)].get();
      if (held != nullptr && held->serializer() == serializer.get()) return held;
    }
    return make_for_class(class_id, serializer);
  }

 private:
  ClassPrograms* make_for_class(int32_t class_id, const SharedSerializer& serializer);

  static constexpr int32_t kMaxClasses = 65'536;
  std::vector<std::unique_ptr<ClassPrograms>> by_class_;
};

class EntityContainer {
 public:
  SerializerBindings bindings;
  ProgramCache programs;
  std::vector<std::optional<Entity>> slots;
  std::vector<int32_t> skipped;
  // Per read-past slot, the programs of its last updates: as with an entity, its next update
  // tends to send one of the same lists.
  std::vector<RecentPrograms> skipped_programs;
  std::vector<int32_t> touched;
  // Per entry of `touched`, what wrote it: the program of an update taken from one and the
  // generation of its class's programs then; no program for a create or a list decoded without
  // one. may_have_written reads it.
  struct TouchedBy {
    const FieldProgram* program = nullptr;
    uint64_t generation = 0;
  };
  std::vector<TouchedBy> touched_by;
  std::vector<EntityChange> changes;
  uint64_t live = 0;
  // Changes whenever an entity is created or deleted. Stamps are unique across containers (a
  // copy keeps its source's), so two equal stamps mean the same occupied slots and classes.
  uint64_t occupancy = 0;
  // The stamp when `changes` was last emptied: a reader that saw the container at this stamp
  // finds every create and delete since then in `changes`.
  uint64_t changes_since = 0;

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
  // What handle_update_unchecked needs besides the reader: the whole message, for the checked
  // decoding it may hand an update to, and where that decoding's error goes.
  struct UncheckedPass {
    std::span<const uint8_t> data;
    FieldDecodeContext& context;
    std::vector<FieldPath>& paths;
    std::optional<Error> error;
  };
  // handle_update on the unchecked reader over `pass.data`: true when applied. False with
  // `pass.error` set: the update was decoded on the checked reader (a list without a program, or
  // one storing a vector length) and failed there with handle_update's error, the container as
  // handle_update leaves it. False with no error: the container is as the checked decoding would
  // leave it before this update or at its failure, and the update must be decoded again by
  // handle_update.
  // Inlined into the walk's loop, in entities.cpp, its only user.
  [[gnu::always_inline]] inline bool handle_update_unchecked(int32_t index,
                                                             UncheckedBitReader& reader,
                                                             UncheckedPass& pass);
  // Entity::skip_update on the unchecked reader over `data` (the whole message), for an update
  // of the read-past slot `index` of an entity of `class_id`: false when the update must be
  // read again by the checked skip. Only the class's programs and the slot's last program change.
  bool skip_update_unchecked(int32_t index, int32_t class_id, UncheckedBitReader& reader,
                             std::span<const uint8_t> data, std::vector<FieldPath>& paths,
                             const DecodeLimits& limits);
  // Whether entry `n` of `touched` may have written a field of `keys`: false only for an update
  // through a program, still held by the class of the entity now in the slot, none of whose
  // fields is in `keys`. A collector that reads only those fields passes over the rest.
  bool may_have_written(size_t n, const FieldKeySet& keys) const;
  void handle_leave(int32_t index, bool remove);
  void delete_entity(int32_t index);
  void set_skipped(int32_t index, int32_t class_id);
  void clear_entity_changes() {
    changes.clear();
    changes_since = occupancy;
  }
  // The per-tick clearing: touched and changes.
  void clear_tick_changes() {
    touched.clear();
    touched_by.clear();
    changes.clear();
    changes_since = occupancy;
  }

 private:
  // The update the fast pass declined, decoded on the checked reader from where `reader` is,
  // which then moves past it: false with `pass.error` set when that decoding fails. Out of the
  // walk's loop: few updates take it.
  [[gnu::noinline, gnu::cold]] bool update_declined(Entity& entity, const Serializer& serializer,
                                                    ClassPrograms* class_programs,
                                                    UncheckedBitReader& reader,
                                                    UncheckedPass& pass);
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
// The checked decoding alone, without the unchecked pass: what apply_packet_entities must agree
// with, state and error.
Result<void> apply_packet_entities_checked(const PacketEntitiesTarget& target,
                                           std::span<const uint8_t> entity_data,
                                           int32_t updated_entries, int32_t has_pvs_vis_bits);

}  // namespace tarvel
