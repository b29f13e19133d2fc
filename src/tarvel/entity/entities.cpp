/*
 * Decodes packet-entity messages into an EntityContainer. apply_message checks the entry count and
 * refreshes the serializer bindings. It then either runs an unchecked pass, which returns the
 * start of the first entry it cannot finish, or starts the checked pass at the beginning; the
 * checked pass resumes from wherever the unchecked one stopped. Each entry has an index delta and
 * two bits choosing leave or delete, create, or update. Updates read a field-path list and decode
 * its values. A list whose bits fit in a peeked window is cached per class as a FieldProgram keyed
 * by those bits, and a matching later list is replayed without reading or resolving paths. With a
 * class filter, creates of other classes are skipped, and each index remembers its class so that
 * its later updates are skipped as well.
 */
#include "tarvel/entity/entities.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "support/try.hpp"

namespace tarvel {

namespace {

// Upper bound on the field slots a new entity reserves; see create_entity.
constexpr uint64_t kMaxReservedFields = 256;

std::unexpected<Error> parse_error(std::string text) {
  return std::unexpected(Error::parse(std::move(text)));
}

// Formats a field key for error text; for example, 255 becomes "0xff".
std::string hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// The serializer of an entity's class: the binding's when it names the same class, else the
// installed serializer of that name. Never null.
Result<const SharedSerializer*> serializer_for(
    const SerializerBindings& bindings, const SerializerContainer& serializers, int32_t class_id,
    const std::shared_ptr<const std::string>& class_name) {
  // The pointer comparison comes first, so a binding holding the very same name string compares no
  // characters.
  if (const Binding* binding = bindings.find(class_id);
      binding != nullptr && binding->serializer &&
      (binding->class_name == class_name || *binding->class_name == *class_name)) {
    return &binding->serializer;
  }
  if (const auto found = serializers.by_name().find(*class_name);
      found != serializers.by_name().end() && found->second) {
    return &found->second;
  }
  return parse_error("no serializer for " + *class_name);
}

// Pointers into the class info and the serializers, so the lookup made for every update of a
// filtered-out entity copies no shared name.
struct ClassOf {
  const std::shared_ptr<const std::string>* name;  // never null
  const SharedSerializer* serializer;              // never null
};

// Fails with "unknown class_id" for a negative id, an id past by_id, or a gap. Otherwise it pairs
// the entry's shared name with the serializer chosen by serializer_for.
Result<ClassOf> class_of(const PacketEntitiesTarget& t, int64_t class_id) {
  const auto& by_id = t.class_info.by_id();
  if (class_id < 0 || static_cast<uint64_t>(class_id) >= by_id.size() ||
      !by_id[static_cast<size_t>(class_id)]) {
    return parse_error("unknown class_id " + std::to_string(class_id));
  }
  const auto& entry = t.class_info.entries()[*by_id[static_cast<size_t>(class_id)]];
  auto serializer = serializer_for(t.entities.bindings, t.serializers,
                                   static_cast<int32_t>(class_id), entry.network_name);
  VESK_TRY(serializer);
  return ClassOf{&entry.network_name, *serializer};
}

// Renders the class for update errors as Some("name"), or None when the slot is empty.
std::string quoted_class(const Entity* entity) {
  if (entity == nullptr) return "None";
  return "Some(\"" + *entity->class_name + "\")";
}

// Builds a new parse error from prefix plus the inner error's text, so nested wraps read outermost
// first.
Error wrapped(std::string prefix, const Error& inner) {
  return Error::parse(std::move(prefix) + inner.to_string());
}

// An update's error as the message reports it, without a class filter. Kept out of line: the
// loops that call it are the walk's hottest.
[[gnu::cold, gnu::noinline]] Error update_error(const PacketEntitiesTarget& t, int32_t index,
                                                const Error& inner) {
  // The class is looked up after the failure, so the message names whatever entity the slot holds
  // at that point.
  return wrapped("entity update #" + std::to_string(index) +
                     " (class: " + quoted_class(t.entities.find(index)) + "): ",
                 inner);
}

// A checked reader over `data` standing at `bit` (at most the end).
BitReader checked_reader_at(std::span<const uint8_t> data, uint64_t bit) {
  // The skip's result is ignored; this relies on bit being at most the end of data.
  BitReader reader(data);
  (void)reader.skip_bits(bit);
  return reader;
}

// Where the decoding of a message's entry starts: its number, the entity index before it and its
// first bit.
struct EntryStart {
  // The defaults (entry 0, index -1, position 0) are the start of a message, so a default
  // EntryStart makes the checked pass run from the beginning.
  int32_t entry = 0;
  int64_t index = -1;
  uint64_t position = 0;
};

Result<void> apply_message(const PacketEntitiesTarget& t, std::span<const uint8_t> entity_data,
                           int32_t updated_entries, int32_t has_pvs_vis_bits, bool unchecked_first);
Result<void> apply_entries_checked(const PacketEntitiesTarget& t,
                                   std::span<const uint8_t> entity_data, EntryStart start,
                                   int32_t updated_entries, int32_t has_pvs_vis_bits);
Result<std::optional<EntryStart>> apply_entries_unchecked(const PacketEntitiesTarget& t,
                                                          std::span<const uint8_t> entity_data,
                                                          int32_t updated_entries,
                                                          int32_t has_pvs_vis_bits);

// Whether the field a path resolved to is a variable array's length. Such a field always has
// its element serializer, so the walk reached it by using up the path rather than stopping early.
bool is_vector_length(const SerializerField& field) {
  return field.metadata.is_variable() && field.serializer != nullptr;
}

// resolve_field_path, also telling which components of the path are element indexes of the
// variable arrays it passes through (bit c for component c).
Result<const SerializerField*> resolve_path(const Serializer& serializer, const FieldPath& path,
                                            uint8_t& elements);

// The step of a path resolved to `field`.
FieldStep step_of(FieldKey key, const SerializerField* field, uint8_t elements) {
  // Captures everything the decode loop needs for one path, so a cached program can replay the
  // path without resolving it again.
  return FieldStep{key, &field->metadata.decoder, field, is_vector_length(*field), elements};
}

// has_vector_length ORs in each step's flag, so a single length step marks the whole program.
void add_step(FieldProgram& program, const FieldStep& step) {
  program.steps.push_back(step);
  program.has_vector_length |= step.vector_length;
}

}  // namespace

Result<const SerializerField*> resolve_field_path(const Serializer& serializer,
                                                  const FieldPath& path) {
  // The public form throws away the record of which components were element indexes.
  uint8_t elements = 0;
  return resolve_path(serializer, path, elements);
}

namespace {

Result<const SerializerField*> resolve_path(const Serializer& serializer, const FieldPath& path,
                                            uint8_t& elements) {
  // Every failure reports the top serializer's name and field count, even when the miss happened
  // in a nested serializer.
  const auto out_of_range = [&] {
    return parse_error("field path out of range for serializer '" + std::string(serializer.name()) +
                       "' (" + std::to_string(serializer.field_count()) + " fields)");
  };
  const SerializerField* field = serializer.find_field(path.components[0]);
  if (field == nullptr) return out_of_range();
  // The walk ends at path.last or at the first field with no nested serializer, whichever comes
  // first; any components after that are not looked at.
  for (uint64_t i = 1; i <= path.last; ++i) {
    const Serializer* nested = field->serializer.get();
    if (nested == nullptr) break;
    if (field->metadata.is_variable()) {
      // Every element of a variable array follows the nested serializer's first field.
      if (nested->field_count() == 0) return out_of_range();
      field = nested->field(0).get();
      // Component i is an element index, so bit i is set. For example, a variable array at
      // component 0 whose element is at component 1 gives elements = 0b10.
      elements = static_cast<uint8_t>(elements | (1u << i));
    } else {
      field = nested->find_field(path.components[i]);
      if (field == nullptr) return out_of_range();
    }
  }
  return field;
}

}  // namespace

Result<void> Entity::apply_update(BitReader& reader, const Serializer& serializer,
                                  ClassPrograms* programs, FieldDecodeContext& context,
                                  std::vector<FieldPath>& paths) {
  // i is used only to number the step in the error message.
  const auto decode_field = [&](size_t i, const FieldStep& step) -> Result<void> {
    // A field the entity holds is decoded in place; a new one is inserted once decoded.
    Result<void> decoded;
    if (FieldValue* held = fields.find(step.key)) {
      decoded = step.decoder->decode_into(context, reader, *held);
    } else {
      FieldValue value;
      decoded = step.decoder->decode_into(context, reader, value);
      // A value that failed to decode is dropped, so the entity gains no new field from it.
      if (decoded) insert_field(step, std::move(value));
    }
    if (!decoded) [[unlikely]] {
      return parse_error("field #" + std::to_string(i) + " key=" + hex(step.key) +
                         " (type: " + std::string(step.field->var_type) +
                         ", decoder: " + step.decoder->debug_string() +
                         ", pos: " + std::to_string(reader.position()) + ", remaining: " +
                         std::to_string(reader.remaining()) + "): " + decoded.error().to_string());
    }
    return {};
  };
  const auto decode_step = [&](size_t i, const FieldStep& step) -> Result<void> {
    if (!step.vector_length) [[likely]]
      return decode_field(i, step);
    // A shrinking vector is told by its length before and after.
    const uint64_t previous_length = get_u64(step.key).value_or(0);
    VESK_TRY(decode_field(i, step));
    drop_elements_past_length(step.key, previous_length);
    return {};
  };

  // window holds up to kMaxBits of the coming bits without consuming them. With programs null,
  // available stays 0.
  uint64_t window = 0;
  uint64_t available = 0;
  if (programs != nullptr) {
    available = std::min<uint64_t>(reader.remaining(), FieldProgram::kMaxBits);
    if (available != 0) window = reader.peek_bits(static_cast<uint32_t>(available));
    // A replayed program consumes the list's bits at once and decodes its steps, skipping both
    // path reading and resolving.
    if (const FieldProgram* program = take_program(*programs, window, available, context.limits)) {
      reader.consume(program->length);
      const std::vector<FieldStep>& steps = program->steps;
      for (size_t i = 0; i < steps.size(); ++i) {
        VESK_TRY(decode_step(i, steps[i]));
      }
      return {};
    }
  }

  // With no program, the path list is read from the reader and its length in bits is measured.
  const uint64_t start = reader.position();
  VESK_TRY(read_field_paths_with_limits(reader, paths, context.limits));
  const uint64_t length = reader.position() - start;
  // Resolved and decoded in turn, so the first failure is the one reported; the list becomes a
  // program once all its fields are known.
  const bool keep = programs != nullptr && length <= available;
  FieldProgram program;
  if (keep) program.steps.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    uint8_t elements = 0;
    VESK_TRY_ASSIGN(const SerializerField* field, resolve_path(serializer, paths[i], elements));
    const FieldStep step = step_of(field_key_of(paths[i]), field, elements);
    if (keep) add_step(program, step);
    VESK_TRY(decode_step(i, step));
  }
  // An empty list (length 0) is never stored.
  if (keep && length != 0) {
    program.length = static_cast<uint32_t>(length);
    // The key is the low length bits of the window; for example, length 5 masks with 0b11111.
    program.bits = window & ((uint64_t{1} << length) - 1);
    // Only when the cache accepts the program does the entity's recent_ remember the stored copy,
    // so a later take_program can offer it.
    if (const FieldProgram* added = programs->add(std::move(program))) {
      recent_.remember(added, *programs);
    }
  }
  return {};
}

// Offers only what recent_ returns for this window. A program with more steps than the path limit
// is refused, so the slow path reads the list and reports the limit itself.
const FieldProgram* Entity::take_program(const ClassPrograms& programs, uint64_t window,
                                         uint64_t available, const DecodeLimits& limits) {
  const FieldProgram* program = recent_.take(programs, window, available);
  // The decoding of the list reports one over the path limit.
  if (program == nullptr || program->steps.size() > limits.entity_field_paths) return nullptr;
  return program;
}

// elements != 0 means the path went through a variable array. The key is then registered with
// vector_elements_, so drop_elements_past_length can trim it later.
void Entity::insert_field(const FieldStep& step, FieldValue&& value) {
  fields.insert_or_assign(step.key, std::move(value));
  if (step.elements != 0) vector_elements_.add(step.key, step.elements, step.vector_length);
}

// For example, a length going from 5 to 3 drops the elements from index 3 on. A length that grows
// or stays the same drops nothing.
void Entity::drop_elements_past_length(FieldKey key, uint64_t previous_length) {
  const uint64_t length = get_u64(key).value_or(0);
  // Element indexes are kept as their low byte: from 256 on, every byte may be a live
  // element's.
  if (length >= previous_length || length >= 256) return;
  vector_elements_.drop(fields, key, static_cast<uint32_t>(length));
}

// Returns Declined when no program applies, before the reader moves; Applied after replaying a
// program; and Failed when a value runs past the data. used is set only once a program is taken.
Entity::Unchecked Entity::apply_update_unchecked(UncheckedBitReader& reader,
                                                 const ClassPrograms* programs,
                                                 FieldDecodeContext& context,
                                                 const FieldProgram*& used) {
  if (programs == nullptr) return Unchecked::Declined;
  const uint64_t remaining = reader.remaining();
  const uint64_t available = std::min<uint64_t>(remaining, FieldProgram::kMaxBits);
  const uint64_t window = available != 0 ? reader.peek_bits(static_cast<uint32_t>(available)) : 0;
  // take_program, here without a call.
  const FieldProgram* program = recent_.take(*programs, window, available);
  // The decoding of the list reports one over the path limit; lists storing a vector length
  // count as over every limit.
  if (program == nullptr || program->unchecked_paths > context.limits.entity_field_paths)
      [[unlikely]]
    return Unchecked::Declined;
  used = program;
  reader.consume(program->length);
  // The list fits in `available`, so it took at most `remaining` bits.
  if (program->max_bits <= remaining - program->length) [[likely]] {
    // Every value lies within the data, so none can fail.
    for (const FieldStep& step : program->steps) {
      if (FieldValue* held = fields.find(step.key)) {
        step.decoder->decode_within(context, reader, *held);
      } else {
        FieldValue value;
        step.decoder->decode_within(context, reader, value);
        insert_field(step, std::move(value));
      }
    }
    return Unchecked::Applied;
  }
  // A value read past the end is not stored (the decoder checks the reader before storing), so
  // the entity ends as the checked decoding leaves it at its first failure.
  for (const FieldStep& step : program->steps) {
    DecodeStatus decoded;
    if (FieldValue* held = fields.find(step.key)) {
      decoded = step.decoder->decode_into(context, reader, *held);
    } else {
      FieldValue value;
      decoded = step.decoder->decode_into(context, reader, value);
      if (decoded && !reader.failed()) insert_field(step, std::move(value));
    }
    if (!decoded) [[unlikely]] {
      reader.fail();
      return Unchecked::Failed;
    }
  }
  // A read past the end can leave decoded true, so the reader's own flag decides the result.
  return reader.failed() ? Unchecked::Failed : Unchecked::Applied;
}

// Same shape as apply_update, but values are skipped and no entity stores them. The cache is
// searched directly with find, since no entity's recent programs exist.
Result<void> Entity::skip_update(BitReader& reader, const Serializer& serializer,
                                 ClassPrograms* programs, std::vector<FieldPath>& paths,
                                 const DecodeLimits& limits) {
  // Filtered-out classes are most of a demo's updates, so their lists are kept as programs too.
  uint64_t window = 0;
  uint64_t available = 0;
  if (programs != nullptr) {
    available = std::min<uint64_t>(reader.remaining(), FieldProgram::kMaxBits);
    if (available != 0) window = reader.peek_bits(static_cast<uint32_t>(available));
    const FieldProgram* program = programs->find(window, available);
    // The decoding of the list reports one over the path limit.
    if (program != nullptr && program->steps.size() <= limits.entity_field_paths) {
      reader.consume(program->length);
      // Each step's skip can fail on short data; the first failure ends the skip.
      for (const FieldStep& step : program->steps) VESK_TRY(step.decoder->skip(reader));
      return {};
    }
  }

  const uint64_t start = reader.position();
  if (auto ok = read_field_paths_with_limits(reader, paths, limits); !ok) return ok;
  const uint64_t length = reader.position() - start;
  const bool keep = programs != nullptr && length <= available;
  FieldProgram program;
  if (keep) program.steps.reserve(paths.size());
  for (const FieldPath& path : paths) {
    uint8_t elements = 0;
    VESK_TRY_ASSIGN(const SerializerField* field, resolve_path(serializer, path, elements));
    if (keep) add_step(program, step_of(field_key_of(path), field, elements));
    VESK_TRY(field->metadata.decoder.skip(reader));
  }
  if (keep && length != 0) {
    program.length = static_cast<uint32_t>(length);
    program.bits = window & ((uint64_t{1} << length) - 1);
    // add's result is not needed, because no entity remembers a skipped list.
    programs->add(std::move(program));
  }
  return {};
}

// Returns null for an id outside [0, kMaxClasses) or an empty serializer. A slot built for another
// serializer object is reset in place, so its ClassPrograms pointer stays the same.
ClassPrograms* ProgramCache::make_for_class(int32_t class_id, const SharedSerializer& serializer) {
  if (class_id < 0 || class_id >= kMaxClasses || !serializer) return nullptr;
  const auto i = static_cast<size_t>(class_id);
  if (i >= by_class_.size()) by_class_.resize(i + 1);
  std::unique_ptr<ClassPrograms>& slot = by_class_[i];
  if (!slot) {
    slot = std::make_unique<ClassPrograms>(serializer);
  } else if (slot->serializer() != serializer.get()) {
    slot->reset(serializer);
  }
  return slot.get();
}

namespace {

// Stamps start at 1 and come from one counter shared by every container, so each call returns a
// value no other call returned.
uint64_t next_occupancy_stamp() {
  static std::atomic<uint64_t> stamps{0};
  return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// Replacing a live entity records its deletion before the creation and leaves live unchanged,
// while filling an empty slot raises live. Every put takes a new occupancy stamp.
void EntityContainer::put_entity(int32_t index, Entity entity) {
  occupancy = next_occupancy_stamp();
  const size_t i = static_cast<size_t>(index);
  if (i >= slots.size()) slots.resize(i + 1);
  auto& slot = slots[i];
  if (slot) {
    changes.push_back({slot->id, slot->class_id, EntityChangeKind::Deleted});
  } else {
    ++live;
  }
  changes.push_back({entity.id, entity.class_id, EntityChangeKind::Created});
  slot = std::move(entity);
  // touched and touched_by grow together, one entry per applied create or update, and
  // may_have_written indexes both by the same n.
  touched.push_back(index);
  touched_by.emplace_back();
}

Result<void> EntityContainer::handle_update(int32_t index, BitReader& reader,
                                            const SerializerContainer& serializers,
                                            FieldDecodeContext& context,
                                            std::vector<FieldPath>& paths) {
  if (index < 0 || static_cast<size_t>(index) >= slots.size() ||
      !slots[static_cast<size_t>(index)]) {
    return parse_error("tried to update non-existent entity #" + std::to_string(index));
  }
  Entity& entity = *slots[static_cast<size_t>(index)];
  // The usual case, a binding holding the entity's own name, is taken without building a result.
  const SharedSerializer* serializer;
  if (const Binding* binding = bindings.find(entity.class_id);
      binding != nullptr && binding->serializer && binding->class_name == entity.class_name) {
    serializer = &binding->serializer;
  } else {
    auto found = serializer_for(bindings, serializers, entity.class_id, entity.class_name);
    VESK_TRY(found);
    serializer = *found;
  }
  // An entity that was inactive is reported as Entered after this update, an active one as
  // Updated. If the update fails, the entity is left active.
  const bool was_active = entity.active;
  entity.active = true;
  if (auto ok = entity.apply_update(
          reader, **serializer, programs.for_class(entity.class_id, *serializer), context, paths);
      !ok)
    return ok;
  // Only a successful update is recorded. A value-initialized TouchedBy has no program, so
  // may_have_written answers true for it.
  touched.push_back(index);
  touched_by.emplace_back();
  changes.push_back({entity.id, entity.class_id,
                     was_active ? EntityChangeKind::Updated : EntityChangeKind::Entered});
  return {};
}

// Returns false for a missing entity, a binding that is not for the entity's own name string, or a
// failure. With pass.error unset, the caller reruns the entry from its start in the checked pass.
bool EntityContainer::handle_update_unchecked(int32_t index, UncheckedBitReader& reader,
                                              UncheckedPass& pass) {
  if (index < 0 || static_cast<size_t>(index) >= slots.size() ||
      !slots[static_cast<size_t>(index)]) {
    return false;
  }
  Entity& entity = *slots[static_cast<size_t>(index)];
  // Other bindings are left to the checked decoding, which finds the serializer by name.
  const Binding* binding = bindings.find(entity.class_id);
  // Names are compared by pointer only here; any other case is left to handle_update's lookup by
  // name.
  if (binding == nullptr || !binding->serializer || binding->class_name != entity.class_name) {
    return false;
  }
  ClassPrograms* class_programs = programs.for_class(entity.class_id, binding->serializer);
  const bool was_active = entity.active;
  entity.active = true;
  const FieldProgram* used = nullptr;
  switch (entity.apply_update_unchecked(reader, class_programs, pass.context, used)) {
    case Entity::Unchecked::Applied:
      break;
    case Entity::Unchecked::Declined:
      // The checked decoding does not say which program it used, so none is recorded.
      used = nullptr;
      if (!update_declined(entity, *binding->serializer, class_programs, reader, pass)) [[unlikely]]
        return false;
      break;
    case Entity::Unchecked::Failed:
      // active is restored, so the checked rerun of this entry sees the same was_active.
      entity.active = was_active;
      return false;
  }
  touched.push_back(index);
  // The cache's generation is stored with the program, so may_have_written can tell whether the
  // pointer still refers to the class's current cache.
  touched_by.push_back({used, used != nullptr ? class_programs->generation() : 0});
  changes.push_back({entity.id, entity.class_id,
                     was_active ? EntityChangeKind::Updated : EntityChangeKind::Entered});
  return true;
}

bool EntityContainer::update_declined(Entity& entity, const Serializer& serializer,
                                      ClassPrograms* class_programs, UncheckedBitReader& reader,
                                      UncheckedPass& pass) {
  // Decoded by the checked path, from where the fast pass is, and only once: its failure is the
  // update's (handle_update leaves the entity active too).
  BitReader checked = checked_reader_at(pass.data, reader.position());
  if (auto ok = entity.apply_update(checked, serializer, class_programs, pass.context, pass.paths);
      !ok) [[unlikely]] {
    // A set pass.error tells the caller this failure is final and is not to be rerun.
    pass.error = std::move(ok.error());
    return false;
  }
  // The unchecked reader continues from where the checked one ended.
  reader.seek(checked.position());
  return true;
}

bool EntityContainer::skip_update_unchecked(int32_t index, int32_t class_id,
                                            UncheckedBitReader& reader,
                                            std::span<const uint8_t> data,
                                            std::vector<FieldPath>& paths,
                                            const DecodeLimits& limits) {
  // The binding is the serializer the checked skip finds for the class: bindings are refreshed
  // for every message.
  const Binding* binding = bindings.find(class_id);
  if (binding == nullptr || !binding->serializer) return false;
  ClassPrograms* class_programs = programs.for_class(class_id, binding->serializer);
  if (class_programs == nullptr) return false;
  const uint64_t available = std::min<uint64_t>(reader.remaining(), FieldProgram::kMaxBits);
  const uint64_t window = available != 0 ? reader.peek_bits(static_cast<uint32_t>(available)) : 0;
  // Indexing is in range: the caller found a class in skipped[index], and set_skipped sizes
  // skipped_programs together with skipped.
  const FieldProgram* program =
      skipped_programs[static_cast<size_t>(index)].take(*class_programs, window, available);
  if (program == nullptr || program->steps.size() > limits.entity_field_paths) {
    // A new list (or one over the path limit, which the checked skip reports).
    BitReader checked = checked_reader_at(data, reader.position());
    if (!Entity::skip_update(checked, *binding->serializer, class_programs, paths, limits)) {
      return false;
    }
    reader.seek(checked.position());
    return true;
  }
  reader.consume(program->length);
  // Each skip step passes a run of bits, then a varint, a decoder's own skip, or nothing.
  for (const SkipStep& step : program->skips) {
    reader.skip_bits(step.bits);
    if (step.varint) {
      reader.skip_uvarint64();
    } else if (step.decoder != nullptr) {
      step.decoder->skip(reader);
    }
  }
  // A read past the end shows up only here, in the reader's flag.
  return !reader.failed();
}

// Answers whether the n-th touched entry may have written any of keys. An unknown entry, no
// recorded program, a gone entity or a changed generation all give true.
bool EntityContainer::may_have_written(size_t n, const FieldKeySet& keys) const {
  if (n >= touched.size() || n >= touched_by.size()) return true;
  const TouchedBy& by = touched_by[n];
  if (by.program == nullptr) return true;
  const Entity* entity = find(touched[n]);
  if (entity == nullptr) return true;
  // Generations are unique, so an equal one means the program is still held, by this class.
  const ClassPrograms* held = programs.find(entity->class_id);
  if (held == nullptr || held->generation() != by.generation) return true;
  // No shared summary bit means no step key can be in keys, so the per-step check is skipped.
  if ((by.program->key_summary & keys.summary()) == 0) return false;
  return std::ranges::any_of(by.program->steps,
                             [&](const FieldStep& step) { return keys.contains(step.key); });
}

// remove deletes the slot. Otherwise an active entity becomes inactive with a Left change, and an
// inactive or empty slot records nothing.
void EntityContainer::handle_leave(int32_t index, bool remove) {
  if (remove) {
    delete_entity(index);
    return;
  }
  if (index < 0 || static_cast<size_t>(index) >= slots.size()) return;
  auto& slot = slots[static_cast<size_t>(index)];
  if (!slot || !slot->active) return;
  slot->active = false;
  changes.push_back({slot->id, slot->class_id, EntityChangeKind::Left});
}

// An index out of range or an empty slot is ignored, so deleting twice records a single Deleted.
void EntityContainer::delete_entity(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= slots.size()) return;
  auto& slot = slots[static_cast<size_t>(index)];
  if (!slot) return;
  changes.push_back({slot->id, slot->class_id, EntityChangeKind::Deleted});
  slot.reset();
  --live;
  occupancy = next_occupancy_stamp();
}

// skipped and skipped_programs grow together, new slots as -1 (no class), so any index set here
// can be used in both.
void EntityContainer::set_skipped(int32_t index, int32_t class_id) {
  const size_t i = static_cast<size_t>(index);
  if (i >= skipped.size()) {
    skipped.resize(i + 1, -1);
    skipped_programs.resize(i + 1);
  }
  skipped[i] = class_id;
}

namespace {

// Marks the index as no longer skipped; an index past the table needs nothing.
void clear_skipped(EntityContainer& entities, int32_t index) {
  if (static_cast<size_t>(index) < entities.skipped.size()) {
    entities.skipped[static_cast<size_t>(index)] = -1;
  }
}

// One create: class, serial, then the baseline and the create's own data.
Result<void> create_entity(const PacketEntitiesTarget& t, BitReader& reader, int32_t index) {
  // The id's width comes from the class table; for example, 3 bits when the largest id is 5.
  auto class_id = reader.read_bits(t.class_info.class_id_bits());
  VESK_TRY(class_id);
  auto serial = reader.read_bits(17);
  VESK_TRY(serial);
  // This varint's value is unused; it is read only to move past it.
  VESK_TRY(reader.read_uvarint32());
  auto cls = class_of(t, static_cast<int64_t>(*class_id));
  VESK_TRY(cls);
  const auto id32 = static_cast<int32_t>(*class_id);

  // A filtered-out class is skipped in full, any entity already at the index is deleted, and the
  // index remembers the class so that its updates can be skipped too.
  if (t.class_filter != nullptr && !t.class_filter->contains(std::string_view(**cls->name))) {
    if (auto ok = Entity::skip_update(reader, **cls->serializer,
                                      t.entities.programs.for_class(id32, *cls->serializer),
                                      t.field_paths, t.limits);
        !ok) {
      return ok;
    }
    t.entities.delete_entity(index);
    t.entities.set_skipped(index, id32);
    return {};
  }

  Entity entity;
  entity.class_name = *cls->name;
  entity.id = EntityId{index, static_cast<uint32_t>(*serial)};
  entity.class_id = id32;
  entity.active = true;
  // Sized for the class up front; the cap keeps a file-made serializer with a huge field list
  // from reserving that much for every entity before any field arrives.
  entity.fields.reserve(static_cast<size_t>(
      std::min<uint64_t>((*cls->serializer)->field_count(), kMaxReservedFields)));
  ClassPrograms* programs = t.entities.programs.for_class(id32, *cls->serializer);
  // Errors get a baseline or create-delta prefix only when there is no class filter.
  const bool wrap = t.class_filter == nullptr;
  const auto describe = [&](const char* what) {
    return std::string(what) + " for " + **cls->name + " (class_id " + std::to_string(id32) + "): ";
  };
  // The instance baseline, when present, is decoded first from its own reader, and the create's
  // data is applied on top of it.
  if (const auto baseline = t.string_tables.instance_baseline(id32)) {
    BitReader baseline_reader(*baseline);
    if (auto ok = entity.apply_update(baseline_reader, **cls->serializer, programs, t.field_context,
                                      t.field_paths);
        !ok) {
      if (!wrap) return ok;
      return std::unexpected(wrapped(describe("baseline"), ok.error()));
    }
  }
  if (auto ok =
          entity.apply_update(reader, **cls->serializer, programs, t.field_context, t.field_paths);
      !ok) {
    if (!wrap) return ok;
    return std::unexpected(wrapped(describe("create delta"), ok.error()));
  }
  // Creating a kept entity clears any skipped class left at this index by an earlier filtered
  // create.
  if (t.class_filter != nullptr) clear_skipped(t.entities, index);
  t.entities.put_entity(index, std::move(entity));
  return {};
}

}  // namespace

Result<void> apply_packet_entities(const PacketEntitiesTarget& t,
                                   std::span<const uint8_t> entity_data, int32_t updated_entries,
                                   int32_t has_pvs_vis_bits) {
  // Runs the unchecked pass first and falls back to the checked pass where it stops.
  return apply_message(t, entity_data, updated_entries, has_pvs_vis_bits, true);
}

Result<void> apply_packet_entities_checked(const PacketEntitiesTarget& t,
                                           std::span<const uint8_t> entity_data,
                                           int32_t updated_entries, int32_t has_pvs_vis_bits) {
  // Uses only the checked pass.
  return apply_message(t, entity_data, updated_entries, has_pvs_vis_bits, false);
}

namespace {

Result<void> apply_message(const PacketEntitiesTarget& t, std::span<const uint8_t> entity_data,
                           int32_t updated_entries, int32_t has_pvs_vis_bits,
                           bool unchecked_first) {
  if (updated_entries < 0) {
    return parse_error("negative packet-entity update count " + std::to_string(updated_entries));
  }
  if (auto ok = check_limit(static_cast<uint64_t>(updated_entries), t.limits.packet_entity_updates,
                            "packet entity updates");
      !ok) {
    return ok;
  }
  // Bindings are refreshed even for an empty message, before any entry is read.
  t.entities.bindings.refresh(t.class_info, t.serializers);
  if (updated_entries == 0) return {};

  EntryStart start;
  if (unchecked_first) {
    VESK_TRY_ASSIGN(const std::optional<EntryStart> failed,
                    apply_entries_unchecked(t, entity_data, updated_entries, has_pvs_vis_bits));
    // No EntryStart means the unchecked pass applied every entry; otherwise the checked pass
    // redoes the entry it stopped at.
    if (!failed) return {};
    start = *failed;
  }
  return apply_entries_checked(t, entity_data, start, updated_entries, has_pvs_vis_bits);
}

Result<void> apply_entries_checked(const PacketEntitiesTarget& t,
                                   std::span<const uint8_t> entity_data, EntryStart start,
                                   int32_t updated_entries, int32_t has_pvs_vis_bits) {
  BitReader reader = checked_reader_at(entity_data, start.position);
  int64_t index = start.index;
  for (int32_t n = start.entry; n < updated_entries; ++n) {
    auto delta = reader.read_ubitvar();
    VESK_TRY(delta);
    // Each index is the previous one plus delta plus one, starting from -1; for example, deltas 0,
    // 0, 3 give indexes 0, 1, 5.
    index += static_cast<int64_t>(*delta) + 1;
    if (index >= kMaxEntities)
      return parse_error("entity index " + std::to_string(index) + " out of range");
    const auto i = static_cast<int32_t>(index);
    if (reader.remaining() < 2) {
      return std::unexpected(Error::unexpected_eof(2, reader.remaining()));
    }
    // Bit 0 set means leave, with bit 1 also deleting. Otherwise bit 1 set means create, and both
    // bits clear means update.
    const uint64_t bits = *reader.read_bits(2);
    const bool b0 = (bits & 1) != 0;
    const bool b1 = (bits & 2) != 0;

    if (b0) {
      // With a filter and no entity at the index, a delete only clears the skipped mark, and a
      // plain leave changes nothing.
      if (t.class_filter == nullptr || t.entities.find(i) != nullptr) {
        t.entities.handle_leave(i, b1);
      } else if (b1) {
        clear_skipped(t.entities, i);
      }
      continue;
    }
    if (b1) {
      if (auto ok = create_entity(t, reader, i); !ok) {
        if (t.class_filter != nullptr) return ok;
        return std::unexpected(wrapped("entity create #" + std::to_string(i) + ": ", ok.error()));
      }
      continue;
    }
    // With PVS bits, two more bits follow an update, and bit 0 set means the entry carries no
    // update data.
    if (has_pvs_vis_bits != 0) {
      if (reader.remaining() < 2) {
        return std::unexpected(Error::unexpected_eof(2, reader.remaining()));
      }
      if ((*reader.read_bits(2) & 1) != 0) continue;
    }
    if (t.class_filter == nullptr) {
      if (auto ok =
              t.entities.handle_update(i, reader, t.serializers, t.field_context, t.field_paths);
          !ok) {
        return std::unexpected(update_error(t, i, ok.error()));
      }
      continue;
    }
    // With a filter, errors are returned unwrapped. An empty slot is accepted only when a filtered
    // create left its class there, and its update is then skipped.
    if (t.entities.find(i) != nullptr) {
      if (auto ok =
              t.entities.handle_update(i, reader, t.serializers, t.field_context, t.field_paths);
          !ok) {
        return ok;
      }
      continue;
    }
    const int32_t skipped_class =
        static_cast<size_t>(i) < t.entities.skipped.size() ? t.entities.skipped[i] : -1;
    if (skipped_class < 0) {
      return parse_error("tried to update non-existent entity #" + std::to_string(i));
    }
    auto cls = class_of(t, skipped_class);
    VESK_TRY(cls);
    if (auto ok =
            Entity::skip_update(reader, **cls->serializer,
                                t.entities.programs.for_class(skipped_class, *cls->serializer),
                                t.field_paths, t.limits);
        !ok) {
      return ok;
    }
  }
  return {};
}

Result<std::optional<EntryStart>> apply_entries_unchecked(const PacketEntitiesTarget& t,
                                                          std::span<const uint8_t> entity_data,
                                                          int32_t updated_entries,
                                                          int32_t has_pvs_vis_bits) {
  UncheckedBitReader reader(entity_data);
  EntityContainer::UncheckedPass pass{entity_data, t.field_context, t.field_paths, std::nullopt};
  int64_t index = -1;
  for (int32_t n = 0; n < updated_entries; ++n) {
    // here is the state before this entry, which lets the checked pass redo the entry from its
    // start.
    const EntryStart here{n, index, reader.position()};
    // Unchecked reads set the reader's failed flag instead of returning errors, so index and bits
    // are trusted only after the check below.
    index += static_cast<int64_t>(*reader.read_ubitvar()) + 1;
    const uint64_t bits = *reader.read_bits(2);
    if (index >= kMaxEntities || reader.failed()) [[unlikely]]
      return here;
    const auto i = static_cast<int32_t>(index);
    if ((bits & 1) != 0) {
      if (t.class_filter == nullptr || t.entities.find(i) != nullptr) {
        t.entities.handle_leave(i, (bits & 2) != 0);
      } else if ((bits & 2) != 0) {
        clear_skipped(t.entities, i);
      }
      continue;
    }
    if ((bits & 2) != 0) {
      // Creates are few: the checked path reads them, from where the fast pass is.
      BitReader checked = checked_reader_at(entity_data, reader.position());
      // A failed create is rerun by the checked pass, which reports its error.
      if (!create_entity(t, checked, i)) return here;
      reader.seek(checked.position());
      continue;
    }
    if (has_pvs_vis_bits != 0) {
      const bool skip = (*reader.read_bits(2) & 1) != 0;
      if (reader.failed()) [[unlikely]]
        return here;
      if (skip) continue;
    }
    // Without a filter, every update goes through the entity path, and a missing entity makes it
    // return false, so the checked pass reports the error.
    if (t.class_filter == nullptr || t.entities.find(i) != nullptr) [[likely]] {
      if (!t.entities.handle_update_unchecked(i, reader, pass)) [[unlikely]] {
        // The checked decoding's error as it reports it: wrapped without a class filter only.
        if (pass.error) {
          if (t.class_filter != nullptr) return std::unexpected(std::move(*pass.error));
          return std::unexpected(update_error(t, i, *pass.error));
        }
        return here;
      }
      continue;
    }
    // An entity the filter reads past; any other update of an empty slot is an error, which the
    // checked decoding reports.
    const int32_t skipped_class =
        static_cast<size_t>(i) < t.entities.skipped.size() ? t.entities.skipped[i] : -1;
    // The checked pass reruns this entry and reports any error, including an index with no skipped
    // class.
    if (skipped_class < 0 || !t.entities.skip_update_unchecked(
                                 i, skipped_class, reader, entity_data, t.field_paths, t.limits))
        [[unlikely]] {
      return here;
    }
  }
  // nullopt means every entry was applied.
  return std::nullopt;
}

}  // namespace

}  // namespace tarvel
