/*
 * Builds a replay file and, alongside it, `truth_`, a record of what a reader should decode from
 * that file. Classes, baselines, string tables and event descriptors are set up before `begin`,
 * which writes the header and signon commands. After that, each `at_tick` opens a tick. Entity
 * calls, string updates, user messages and game events only stage work in `pending_`, in the
 * tables' pending entries and in `messages_`. `flush_tick`, run by the next `at_tick` or by
 * `finish`, turns the staged work into one packet, an occasional keyframe and a truth tick. Entity
 * state maps each field path to a Slot that holds the given value and the value a reader decodes.
 */
#include "replay_writer.hpp"

#include <algorithm>
#include <bit>

#include "support/try.hpp"

namespace forge {
namespace {

// `create` rejects any index above this as out of range.
constexpr int32_t kMaxEntityIndex = 16383;
// Serials must be below 2^17 = 131072.
constexpr uint32_t kSerialLimit = 1u << 17;
// This is passed as the maximum entry count of every PacketEntities message.
constexpr int32_t kMaxEntries = 16384;

std::vector<uint8_t> text_bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// The path of the first `n` components of `path`.
FieldPath prefix(const FieldPath& path, unsigned n) {
  // n must be at least 1, because out.last is n - 1; prefix(path, 2) of (3, 1, 4) is (3, 1).
  FieldPath out;
  for (unsigned k = 0; k < n; ++k) out.components[k] = path.components[k];
  out.last = static_cast<uint8_t>(n - 1);
  return out;
}

bool has_prefix(const FieldPath& path, const FieldPath& head) {
  // Only strictly longer paths count, so the vector's own length path is never matched.
  if (path.last <= head.last) return false;
  for (unsigned k = 0; k <= head.last; ++k)
    if (path.components[k] != head.components[k]) return false;
  return true;
}

// A vector's length as `values` hold it; a missing length is 0.
template <class Values>
uint64_t length_of(const Values& values, const FieldPath& vector) {
  const auto it = values.find(vector);
  if (it == values.end()) return 0;
  // Maps of optional slots hold nullopt for a path that had no value, and that counts as length 0.
  if constexpr (requires { it->second.has_value(); })
    return it->second ? it->second->decoded.as_u64() : 0;
  else
    return it->second.decoded.as_u64();
}

// Removes from `values` the elements at or beyond `length` of the vector whose length is at
// `vector`; with `held`, each removed value goes there unless that path is listed already.
template <class Slot>
void drop_elements(std::map<FieldPath, Slot>& values, const FieldPath& vector, uint64_t length,
                   std::map<FieldPath, std::optional<Slot>>* held) {
  // Element indexes are one path component each.
  if (length > 255 || vector.last >= 6) return;
  // The walk starts at the first path not below element `length`, e.g. (5, 2) for the vector at
  // (5) shrunk to 2, and erases until the paths leave the vector.
  auto it = values.lower_bound(vector.child(static_cast<unsigned>(length)));
  while (it != values.end() && has_prefix(it->first, vector)) {
    if (held) {
      // try_emplace keeps the first value held for a path, so the value from the start of the tick
      // survives later changes.
      auto [h, fresh] = held->try_emplace(it->first);
      if (fresh) h->second = std::move(it->second);
    }
    it = values.erase(it);
  }
}

// Whether `path` lies in an element that was destroyed before (by `destroyed`, the most
// elements each vector lost at once).
bool regrown(const std::map<FieldPath, uint64_t>& destroyed, const FieldPath& path,
             uint8_t elements) {
  // Bit k of `elements` marks component k as an element index. The element counts as regrown when
  // its vector once lost an element at that index, e.g. destroyed[(2)] = 5 with path (2, 3, 0) and
  // bit 1 set.
  for (unsigned k = 1; k <= path.last; ++k) {
    if (((elements >> k) & 1u) == 0) continue;
    const auto it = destroyed.find(prefix(path, k));
    if (it != destroyed.end() && path.components[k] < it->second) return true;
  }
  return false;
}

// What a member of a regrown element holds before anything is sent for it.
bool is_default(const Value& v) {
  if (v.is_integer()) return v.integer == 0;
  if (v.kind == ValueKind::Bytes) return v.bytes.empty();
  // Floats are compared by bit pattern, so -0.0 is not a default; a value with no floats counts as
  // default.
  return std::ranges::all_of(v.floats, [](float f) { return std::bit_cast<uint32_t>(f) == 0; });
}

Value default_like(const Value& v) {
  // The result has the same kind and float count, with every float zero and every other member
  // left as constructed.
  Value out;
  out.kind = v.kind;
  out.floats.assign(v.floats.size(), 0.0f);
  return out;
}

}  // namespace

ReplayWriter::ReplayWriter(ReplayOptions options, const Profile& profile)
    : options_(std::move(options)), schema_(profile) {
  truth_.tick_interval = options_.tick_interval;
  truth_.header = options_.header;
  StringTableSpec baselines;
  baselines.name = "instancebaseline";
  StringTableSpec modifiers;
  modifiers.name = "ActiveModifiers";
  modifiers.flags = 1;
  modifiers.using_varint_bitcounts = true;
  // A table's position becomes its id in later updates, and begin relies on the baselines table
  // being first.
  tables_.push_back({baselines, {}, {}});
  tables_.push_back({modifiers, {}, {}});
}

Result<void> ReplayWriter::broken(Error e) {
  // Only this path sets failed_, so errors returned without going through it leave the writer
  // usable.
  failed_ = true;
  return std::unexpected(std::move(e));
}

Result<void> ReplayWriter::check_open() const {
  if (failed_) return fail("the replay already failed");
  if (finished_) return fail("the replay is finished");
  // Entity and message calls need begin and an open tick.
  if (!begun_ || !tick_open_) return fail("no tick is open (call begin and at_tick first)");
  return {};
}

Result<int32_t> ReplayWriter::add_class(const std::string& network_name,
                                        const std::string& serializer) {
  // Only a serializer named like the class is accepted.
  if (serializer != network_name)
    return fail("class " + network_name + " cannot use serializer " + serializer +
                ": readers find a class's serializer by the class's network name");
  return add_class(network_name);
}

Result<int32_t> ReplayWriter::add_class(const std::string& network_name) {
  if (begun_) return fail("classes must be added before begin");
  const SerializerNode* node = schema_.find(network_name);
  if (!node) return fail("no serializer " + network_name + " for class " + network_name);
  for (const Class& c : classes_)
    if (c.defn.network_name == network_name) return fail("class " + network_name + " added twice");
  // Class ids are positions in classes_, which is what lets later code index classes_ by class id.
  int32_t id = static_cast<int32_t>(classes_.size());
  classes_.push_back({ClassSpec{id, network_name, network_name}, node, {}});
  return id;
}

Result<const ReplayWriter::Class*> ReplayWriter::class_named(const std::string& name) const {
  for (const Class& c : classes_)
    if (c.defn.network_name == name) return &c;
  return fail("no class " + name);
}

Result<FieldWrite> ReplayWriter::prepare(const Class& cls, const FieldPath& path,
                                         const Value& value, Slot& slot, PathShape* shape) const {
  // encoding_of also fills `shape`, which tells which components are element indexes and whether
  // the path holds a vector length.
  auto encoding = schema_.encoding_of(*cls.serializer, path, shape);
  if (!encoding) return std::unexpected(encoding.error());
  // The decoded value is what a reader gets back, e.g. after quantization, and the slot keeps it
  // next to the input.
  auto decoded = represent_value(**encoding, value, options_.tick_interval);
  if (!decoded) {
    auto target = schema_.resolve(*cls.serializer, path);
    return fail(cls.defn.network_name + "." + (target ? target->name : path.text()) + ": " +
                decoded.error().message);
  }
  slot = Slot{value, *decoded};
  return FieldWrite{path, value};
}

Result<void> ReplayWriter::set_baseline(const std::string& class_name,
                                        std::span<const NamedValue> values) {
  if (begun_) return fail("baselines must be set before begin");
  auto cls = class_named(class_name);
  if (!cls) return std::unexpected(cls.error());
  Class& c = classes_[static_cast<size_t>((*cls)->defn.class_id)];
  // The work is done on a copy, so a failing call leaves the class's baseline as it was;
  // successive calls add to it.
  std::map<FieldPath, Slot> baseline = c.baseline;
  for (const NamedValue& nv : values) {
    VESK_TRY_ASSIGN(const FieldPath path, schema_.path_of(*c.serializer, nv.name));
    VESK_TRY(assign(c, baseline, nullptr, path, nv.value, std::nullopt));
  }
  // A baseline that sets a pointer's members also sets the pointer present, as real ones do.
  for (const auto& [path, slot] : baseline)
    for (uint8_t last = 0; last < path.last; ++last) {
      FieldPath outer = path;
      outer.last = last;
      // Components past `last` are cleared so that `outer` holds only the ancestor's own
      // components.
      for (unsigned k = last + 1u; k < 7; ++k) outer.components[k] = 0;
      VESK_TRY_ASSIGN(const bool pointer, schema_.is_pointer(*c.serializer, outer));
      auto presence = baseline.find(outer);
      if (pointer && (presence == baseline.end() || presence->second.input != Value::boolean(true)))
        return fail("the baseline of " + class_name +
                    " sets members of a pointer it leaves absent");
    }
  c.baseline = std::move(baseline);
  return {};
}

Result<void> ReplayWriter::define_table(const StringTableSpec& defn) {
  if (begun_) return fail("tables must be defined before begin");
  // Redefining a table, including the two built-in ones, only replaces its spec while no entries
  // wait. A new name is appended, and its position becomes its id.
  for (Table& t : tables_)
    if (t.defn.name == defn.name) {
      if (!t.pending.empty()) return fail("table " + defn.name + " already holds entries");
      t.defn = defn;
      return {};
    }
  tables_.push_back({defn, {}, {}});
  return {};
}

void ReplayWriter::add_event_descriptor(EventDescriptorSpec descriptor) {
  descriptors_.push_back(std::move(descriptor));
}

void ReplayWriter::command(uint32_t kind, int32_t tick, const std::vector<uint8_t>& body,
                           bool compress) {
  // Compression applies only when both the call and the options ask for it.
  demo_.command(kind, tick, body, compress && options_.compress);
}

Result<void> ReplayWriter::check_elements(const Class& cls, const std::map<FieldPath, Slot>& values,
                                          const FieldPath& path, uint8_t elements) const {
  // Each element index must be below its vector's current length. An unset length counts as 0, so
  // a vector's length must be assigned before its elements.
  for (unsigned k = 1; k <= path.last; ++k) {
    if (((elements >> k) & 1u) == 0) continue;
    const uint64_t length = length_of(values, prefix(path, k));
    if (path.components[k] < length) continue;
    auto target = schema_.resolve(*cls.serializer, path);
    return fail(cls.defn.network_name + "." + (target ? target->name : path.text()) + ": element " +
                std::to_string(path.components[k]) + " is beyond its vector's length " +
                std::to_string(length));
  }
  return {};
}

Result<void> ReplayWriter::assign(const Class& cls, std::map<FieldPath, Slot>& values,
                                  std::map<FieldPath, uint64_t>* destroyed, const FieldPath& path,
                                  const Value& value, std::optional<int32_t> index) {
  // Baselines, creation and updates all share this path, and the value is prepared first so that
  // an invalid value changes nothing.
  Slot slot;
  PathShape shape;
  VESK_TRY(prepare(cls, path, value, slot, &shape));
  if (shape.elements != 0) VESK_TRY(check_elements(cls, values, path, shape.elements));
  auto old = values.find(path);
  if (old == values.end()) {
    // A member of an element that came back starts from its default, which is not sent.
    if (destroyed && shape.elements != 0 && is_default(value) &&
        regrown(*destroyed, path, shape.elements))
      return {};
  } else if (old->second.decoded == slot.decoded) {
    // An assignment that leaves the decoded value unchanged records nothing, so nothing is sent
    // for it.
    return {};
  }
  std::map<FieldPath, std::optional<Slot>>* held = nullptr;
  Pending* p = nullptr;
  // With an index, the entity is live in the open tick; without one (baselines or a fresh create),
  // no change tracking is kept.
  if (index) {
    p = &pending_[*index];
    if (p->op == Op::Leave || p->op == Op::Delete)
      return fail("entity #" + std::to_string(*index) + " changed after leaving in the same tick");
    // A created entity is sent whole, so only other entities turn into updates and keep their
    // pre-tick values in `changed`.
    if (p->op != Op::Create) {
      p->op = Op::Update;
      held = &p->changed;
    }
  }
  const uint64_t old_length =
      shape.vector_length && old != values.end() ? old->second.decoded.as_u64() : 0;
  const uint64_t new_length = shape.vector_length ? slot.decoded.as_u64() : 0;
  if (held) {
    // The first change of a path in the tick holds its old slot, or nullopt when the path had no
    // value.
    auto [h, fresh] = held->try_emplace(path);
    if (fresh && old != values.end()) h->second = std::move(old->second);
  }
  if (old != values.end())
    old->second = std::move(slot);
  else
    values.emplace(path, std::move(slot));
  // When a length goes from 5 to 2, elements 2 to 4 are erased, 5 is recorded as the most
  // destroyed at that path, and the pending update is marked shrunk so its writes get checked
  // against the lost elements.
  if (shape.vector_length && new_length < old_length) {
    drop_elements(values, path, new_length, held);
    if (destroyed) {
      uint64_t& most = (*destroyed)[path];
      most = std::max(most, old_length);
    }
    if (p) p->shrunk = true;
  }
  return {};
}

Result<bool> ReplayWriter::dropped(const Class& cls, const FieldPath& path,
                                   const std::map<FieldPath, std::optional<Slot>>* held,
                                   const std::map<FieldPath, Slot>& before,
                                   const std::map<FieldPath, Slot>& after) const {
  PathShape shape;
  // Only `shape` is needed here; the encoding itself is discarded.
  VESK_TRY(schema_.encoding_of(*cls.serializer, path, &shape));
  for (unsigned k = 1; k <= path.last; ++k) {
    if (((shape.elements >> k) & 1u) == 0) continue;
    const FieldPath vector = prefix(path, k);
    const uint64_t now = length_of(after, vector);
    // A vector whose length changed this tick is measured against its held length, and otherwise
    // against `before`. If it was 4 and is now 2, component 3 is dropped and component 1 is not.
    const uint64_t was =
        held && held->contains(vector) ? length_of(*held, vector) : length_of(before, vector);
    if (now < was && path.components[k] >= now) return true;
  }
  return false;
}

Result<void> ReplayWriter::settle_baseline(const Class& cls, Entity& e) const {
  // A baseline path the entity lacks, outside every element its vectors no longer reach, gets the
  // zero of its kind. That makes create_bits send it as a difference from the baseline; otherwise
  // a reader starting from the baseline would keep the baseline's value.
  for (const auto& [path, base] : cls.baseline) {
    if (e.values.contains(path)) continue;
    VESK_TRY_ASSIGN(const bool gone, dropped(cls, path, nullptr, cls.baseline, e.values));
    if (gone) continue;
    Slot zero;
    VESK_TRY(prepare(cls, path, default_like(base.input), zero));
    e.values.emplace(path, std::move(zero));
  }
  return {};
}

Result<void> ReplayWriter::update_writes(const Class& cls, Entity& e, Pending& p,
                                         std::vector<FieldWrite>& writes,
                                         std::vector<TruthField>& fields,
                                         std::vector<FieldPath>& removed) const {
  for (const auto& [path, held] : p.changed) {
    auto now = e.values.find(path);
    bool gone = false;
    // Only a shrink can put a path into a dropped element, so the check is skipped otherwise.
    if (p.shrunk) {
      VESK_TRY_ASSIGN(gone, dropped(cls, path, &p.changed, e.values, e.values));
    }
    if (now != e.values.end()) {
      // A path that ended the tick at its pre-tick decoded value is not sent.
      if (held && !gone && held->decoded == now->second.decoded) continue;
    } else {
      // No value before and none now means the path came and went within the tick.
      if (!held) continue;
      if (gone) {
        // Members of dropped elements are not written, because the length change removes them; the
        // truth lists them as removed.
        removed.push_back(path);
        continue;
      }
      // The vector shrank and regrew within the tick: the reader still holds the destroyed
      // element's value, which the new element's default replaces.
      Slot zero;
      VESK_TRY(prepare(cls, path, default_like(held->input), zero));
      now = e.values.emplace(path, std::move(zero)).first;
    }
    // The input value is written, while the truth records the decoded one.
    writes.push_back({path, now->second.input});
    fields.push_back(truth_field(cls, path, now->second.decoded));
  }
  return {};
}

TruthField ReplayWriter::truth_field(const Class& cls, const FieldPath& path,
                                     const Value& value) const {
  auto target = schema_.resolve(*cls.serializer, path);
  // The field name comes from the schema when the path resolves, and from the path's text
  // otherwise.
  return {path, target ? target->name : path.text(), value};
}

std::vector<TruthField> ReplayWriter::truth_fields(const Class& cls,
                                                   const std::map<FieldPath, Slot>& values) const {
  std::vector<TruthField> out;
  out.reserve(values.size());
  for (const auto& [path, slot] : values) out.push_back(truth_field(cls, path, slot.decoded));
  return out;
}

Result<BitWriter> ReplayWriter::create_bits(const Class& cls, const Entity& e,
                                            std::vector<TruthField>* decoded) const {
  std::vector<FieldWrite> delta;
  // Only values whose decoded form differs from the class baseline are encoded, while the truth
  // lists every value the entity holds.
  for (const auto& [path, slot] : e.values) {
    auto base = cls.baseline.find(path);
    if (base != cls.baseline.end() && base->second.decoded == slot.decoded) continue;
    delta.push_back({path, slot.input});
  }
  BitWriter bits;
  auto written = encode_fields(schema_, *cls.serializer, delta, options_.tick_interval, bits);
  if (!written) return std::unexpected(written.error());
  if (decoded) *decoded = truth_fields(cls, e.values);
  return bits;
}

Result<void> ReplayWriter::begin() {
  if (begun_ || failed_) return fail("begin called twice");
  // Signon commands carry tick -1, and this one is never compressed.
  command(dem::FileHeader, -1, file_header_message(options_.header), false);

  PacketWriter first;
  first.message(net::ServerInfo,
                server_info_message(options_.tick_interval, static_cast<int32_t>(classes_.size()),
                                    options_.header.map_name));
  first.message(net::GameEventList, game_event_list_message(descriptors_));
  command(dem::SignonPacket, -1, packet_message(first.take()), true);

  // The signon order is: header, server info and event list, send tables, class info, string
  // tables, then SyncTick.
  command(dem::SendTables, -1, send_tables_message(schema_.flattened_serializer()), true);
  std::vector<ClassSpec> specs;
  for (const Class& c : classes_) specs.push_back(c.defn);
  command(dem::ClassInfo, -1, class_info_message(specs), true);
  truth_.classes = specs;

  // Baselines: one entry per class, keyed by the decimal class id.
  Table& baselines = tables_[0];
  for (const Class& c : classes_) {
    if (c.baseline.empty()) continue;
    std::vector<FieldWrite> fields;
    for (const auto& [path, slot] : c.baseline) fields.push_back({path, slot.input});
    BitWriter bits;
    auto written = encode_fields(schema_, *c.serializer, fields, options_.tick_interval, bits);
    if (!written) return broken(written.error());
    std::vector<uint8_t> bytes = bits.take();
    // Entries are numbered in class order among classes that have baselines, and each is keyed by
    // its class id, e.g. "3".
    int32_t index = static_cast<int32_t>(baselines.pending.size());
    baselines.pending[index] = StringEntry{index, std::to_string(c.defn.class_id),
                                           std::string(bytes.begin(), bytes.end())};
  }

  TruthTick signon;
  signon.tick = -1;
  PacketWriter tables;
  for (Table& t : tables_) {
    std::vector<StringEntry> entries;
    for (auto& [index, e] : t.pending) entries.push_back(e);
    auto encoded = encode_string_entries(t.defn, entries);
    if (!encoded) return broken(encoded.error());
    // Every table, empty ones included, gets a CreateStringTable holding everything set before
    // begin.
    tables.message(
        net::CreateStringTable,
        create_string_table_message(t.defn, static_cast<int32_t>(entries.size()), encoded->data));
    // The entries as encoded become the table's stored state at their indexes and also the
    // signon's truth strings.
    for (StringEntry& e : encoded->stored) {
      signon.strings.push_back({t.defn.name, e.index, e.key, e.value});
      if (static_cast<size_t>(e.index) >= t.entries.size())
        t.entries.resize(static_cast<size_t>(e.index) + 1);
      t.entries[static_cast<size_t>(e.index)] = std::move(e);
    }
    t.pending.clear();
  }
  command(dem::SignonPacket, -1, packet_message(tables.take()), true);
  command(dem::SyncTick, -1, {}, false);
  truth_.ticks.push_back(std::move(signon));
  // From here on, setup calls are refused and at_tick is allowed.
  begun_ = true;
  return {};
}

Result<void> ReplayWriter::at_tick(int32_t tick) {
  if (failed_ || finished_ || !begun_) return fail("at_tick needs a begun, open replay");
  // The first tick can be any non-negative number; each later one must be strictly larger.
  if (tick < 0 || (tick_open_ && tick <= current_.tick)) return fail("ticks must ascend from 0");
  if (tick_open_) {
    int32_t from = current_.tick;
    if (auto r = flush_tick(); !r) return r;
    // Gaps are filled with empty ticks: with tick 3 open, at_tick(6) flushes 3, writes 4 and 5
    // empty, and opens 6.
    for (int32_t t = from + 1; t < tick; ++t) {
      current_ = TruthTick{};
      current_.tick = t;
      if (auto r = flush_tick(); !r) return r;
    }
  }
  current_ = TruthTick{};
  current_.tick = tick;
  tick_open_ = true;
  return {};
}

Result<void> ReplayWriter::create(int32_t index, const std::string& class_name, uint32_t serial,
                                  std::span<const NamedValue> values) {
  if (auto r = check_open(); !r) return r;
  if (index < 0 || index > kMaxEntityIndex) return broken({"entity index out of range"});
  if (serial >= kSerialLimit) return broken({"serial wider than 17 bits"});
  auto cls = class_named(class_name);
  if (!cls) return broken(cls.error());
  const Class& c = **cls;
  // The entity starts as a copy of the class baseline and is active.
  Entity e{c.defn.class_id, serial, true, c.baseline};
  for (const NamedValue& nv : values) {
    auto path = schema_.path_of(*c.serializer, nv.name);
    if (!path) return broken(path.error());
    // No index is passed here, so these values are not tracked as changes; the whole entity is
    // sent at flush.
    if (auto r = assign(c, e.values, &e.destroyed, *path, nv.value, std::nullopt); !r)
      return broken(r.error());
  }
  Pending& p = pending_[index];
  std::optional<Identity> replaced = p.replaced;
  // Replacing an entity that existed before this tick remembers its identity so that the flush
  // reports its deletion. A second create in the same tick keeps the first one's record.
  if (p.op != Op::Create) {
    auto old = entities_.find(index);
    if (old != entities_.end()) replaced = Identity{old->second.serial, old->second.class_id};
  }
  entities_[index] = std::move(e);
  // The pending entry is reset, which drops any changes staged for the old entity.
  p = Pending{Op::Create, {}, false, replaced};
  return {};
}

Result<void> ReplayWriter::set(int32_t index, std::string_view field, const Value& value) {
  if (auto r = check_open(); !r) return r;
  auto it = entities_.find(index);
  if (it == entities_.end()) return broken({"no entity #" + std::to_string(index)});
  const Class& c = classes_[static_cast<size_t>(it->second.class_id)];
  // The field name is resolved to a path, and the change goes through set_path.
  auto path = schema_.path_of(*c.serializer, field);
  if (!path) return broken(path.error());
  return set_path(index, *path, value);
}

std::optional<Value> ReplayWriter::decoded(int32_t index, const FieldPath& path) const {
  const auto it = entities_.find(index);
  if (it == entities_.end()) return std::nullopt;
  // An entity's values start from its class baseline.
  const auto value = it->second.values.find(path);
  // An unknown index or path gives nullopt.
  if (value == it->second.values.end()) return std::nullopt;
  return value->second.decoded;
}

Result<void> ReplayWriter::set_path(int32_t index, const FieldPath& path, const Value& value) {
  if (auto r = check_open(); !r) return r;
  auto it = entities_.find(index);
  if (it == entities_.end()) return broken({"no entity #" + std::to_string(index)});
  Entity& e = it->second;
  const Class& c = classes_[static_cast<size_t>(e.class_id)];
  // Passing the index makes the change count as an update in the open tick.
  if (auto r = assign(c, e.values, &e.destroyed, path, value, index); !r) return broken(r.error());
  return {};
}

Result<void> ReplayWriter::leave(int32_t index) {
  if (auto r = check_open(); !r) return r;
  auto it = entities_.find(index);
  if (it == entities_.end() || !it->second.active)
    return broken({"entity #" + std::to_string(index) + " is not in view"});
  Pending& p = pending_[index];
  // A leave must be the entity's only change in the tick, though it does replace an earlier
  // unchanged mark.
  if (p.op != Op::None && p.op != Op::Unchanged)
    return broken({"entity #" + std::to_string(index) + " already changes in this tick"});
  p.op = Op::Leave;
  return {};
}

Result<void> ReplayWriter::remove(int32_t index) {
  if (auto r = check_open(); !r) return r;
  if (!entities_.contains(index)) return broken({"no entity #" + std::to_string(index)});
  Pending& p = pending_[index];
  if (p.op == Op::Create && !p.replaced) {
    // Created and removed within the tick: nothing reaches the file.
    entities_.erase(index);
    pending_.erase(index);
    return {};
  }
  if (p.op == Op::Create) {
    // The entity created this tick never reaches the file; its predecessor is deleted.
    Entity& e = entities_[index];
    e.serial = p.replaced->serial;
    e.class_id = p.replaced->class_id;
  }
  // Delete clears the staged changes so that no update is written for the entity.
  p.op = Op::Delete;
  p.changed.clear();
  return {};
}

Result<void> ReplayWriter::unchanged(int32_t index) {
  if (auto r = check_open(); !r) return r;
  // Entries without data need visibility bits to be enabled in the options.
  if (!options_.visibility_bits) return broken({"entries without data need visibility bits"});
  if (!entities_.contains(index)) return broken({"no entity #" + std::to_string(index)});
  Pending& p = pending_[index];
  // Only entities with nothing else staged are marked, so this never overrides another change.
  if (p.op == Op::None) p.op = Op::Unchanged;
  return {};
}

Result<void> ReplayWriter::set_string(const std::string& table, const std::string& key,
                                      std::optional<std::string> value) {
  if (failed_ || finished_) return fail("the replay is closed");
  // Before begin, entries queue for the CreateStringTable; after it, they need an open tick.
  if (begun_ && !tick_open_) return fail("no tick is open");
  if (table == "instancebaseline") return broken({"baselines are set with set_baseline"});
  Table* t = nullptr;
  for (Table& candidate : tables_)
    if (candidate.defn.name == table) t = &candidate;
  if (!t) return broken({"no string table " + table});
  std::optional<int32_t> index;
  // The key is looked up in the stored entries and then in the pending ones, so a pending match
  // wins.
  for (const StringEntry& e : t->entries)
    if (e.key && *e.key == key) index = e.index;
  for (const auto& [i, e] : t->pending)
    if (e.key && *e.key == key) index = i;
  if (!index) {
    int32_t next = static_cast<int32_t>(t->entries.size());
    // A new key takes the next index past both stored and pending entries: 3 stored entries plus
    // pending index 4 give 5.
    if (!t->pending.empty()) next = std::max(next, t->pending.rbegin()->first + 1);
    t->pending[next] = StringEntry{next, key, std::move(value)};
    return {};
  }
  auto it = t->pending.find(*index);
  if (it != t->pending.end()) {
    // A pending entry keeps its value when the new value is nullopt.
    if (value) it->second.value = std::move(value);
    return {};
  }
  // A key that is already stored is queued by index alone, with no key, carrying the new value.
  t->pending[*index] = StringEntry{*index, std::nullopt, std::move(value)};
  return {};
}

Result<void> ReplayWriter::user_message(int32_t id, std::string payload, bool wrapped) {
  if (auto r = check_open(); !r) return r;
  if (id < 0) return broken({"negative user-message id"});
  std::vector<uint8_t> bytes = text_bytes(payload);
  // Wrapped payloads travel in an envelope under the UserMessage id; otherwise the id itself is
  // the message id.
  if (wrapped)
    messages_.push_back({net::UserMessage, user_message_envelope(id, bytes)});
  else
    messages_.push_back({static_cast<uint32_t>(id), bytes});
  truth_.user_messages.push_back({current_.tick, id, wrapped, std::move(payload)});
  return {};
}

Result<void> ReplayWriter::game_event(int32_t event_id, std::vector<EventValue> keys,
                                      std::string event_name) {
  if (auto r = check_open(); !r) return r;
  std::vector<uint8_t> bytes = game_event_message(event_id, event_name, keys);
  TruthEvent ev{current_.tick, event_id, {}, {}, std::string(bytes.begin(), bytes.end())};
  const EventDescriptorSpec* desc = nullptr;
  for (const EventDescriptorSpec& d : descriptors_)
    if (d.event_id == event_id) desc = &d;  // a later descriptor replaces an earlier one
  if (desc) {
    ev.name = desc->name;
    // Descriptor keys and sent values are paired by position, and the extras on the longer side
    // are left out of the truth.
    for (size_t i = 0; i < desc->keys.size() && i < keys.size(); ++i)
      ev.fields.emplace_back(desc->keys[i].first, event_value_text(keys[i]));
  } else {
    // Without a descriptor, the truth uses the given name, or "event_<id>" if none was given.
    ev.name = event_name.empty() ? "event_" + std::to_string(event_id) : event_name;
  }
  messages_.push_back({net::GameEvent, std::move(bytes)});
  truth_.events.push_back(std::move(ev));
  return {};
}

Result<void> ReplayWriter::flush_tick() {
  const int32_t tick = current_.tick;
  PacketWriter packet;
  // The packet order is: Tick, string table updates, entity changes, then the tick's buffered
  // messages.
  packet.message(net::Tick, net_tick_message(static_cast<uint32_t>(tick)));

  // A table's position is its id in the update message.
  for (size_t id = 0; id < tables_.size(); ++id) {
    Table& t = tables_[id];
    if (t.pending.empty()) continue;
    std::vector<StringEntry> entries;
    for (auto& [index, e] : t.pending) entries.push_back(e);
    auto encoded = encode_string_entries(t.defn, entries);
    if (!encoded) return broken(encoded.error());
    packet.message(
        net::UpdateStringTable,
        update_string_table_message(static_cast<int32_t>(id), static_cast<int32_t>(entries.size()),
                                    encoded->data));
    for (StringEntry& e : encoded->stored) {
      if (static_cast<size_t>(e.index) >= t.entries.size()) {
        t.entries.resize(static_cast<size_t>(e.index) + 1);
        // Growing the stored list renumbers every slot by position, so new gap slots carry their
        // own index.
        for (size_t i = 0; i < t.entries.size(); ++i) t.entries[i].index = static_cast<int32_t>(i);
      }
      StringEntry& slot = t.entries[static_cast<size_t>(e.index)];
      // Only the parts that were sent overwrite the stored entry, and the truth records the merged
      // entry.
      if (e.key) slot.key = e.key;
      if (e.value) slot.value = e.value;
      current_.strings.push_back({t.defn.name, e.index, slot.key, slot.value});
    }
    t.pending.clear();
  }

  // The largest class id sets the bit width used for class ids; with no classes, it is 0.
  uint32_t largest = classes_.empty() ? 0 : static_cast<uint32_t>(classes_.size() - 1);
  PacketEntitiesWriter entities(class_id_bits(largest), options_.visibility_bits);
  for (auto& [index, p] : pending_) {
    auto it = entities_.find(index);
    switch (p.op) {
      case Op::None:
        // An index with nothing staged writes nothing.
        break;
      case Op::Create: {
        Entity& e = it->second;
        const Class& c = classes_[static_cast<size_t>(e.class_id)];
        if (auto r = settle_baseline(c, e); !r) return broken(r.error());
        std::vector<TruthField> fields;
        auto bits = create_bits(c, e, &fields);
        if (!bits) return broken(bits.error());
        if (auto r = entities.create(index, static_cast<uint32_t>(e.class_id), e.serial, *bits); !r)
          return broken(r.error());
        // A replaced entity is reported as deleted before its successor's creation.
        if (p.replaced) {
          const Class& old = classes_[static_cast<size_t>(p.replaced->class_id)];
          current_.changes.push_back({ChangeKind::Deleted,
                                      index,
                                      p.replaced->serial,
                                      p.replaced->class_id,
                                      old.defn.network_name,
                                      {},
                                      {}});
        }
        current_.changes.push_back({ChangeKind::Created,
                                    index,
                                    e.serial,
                                    e.class_id,
                                    c.defn.network_name,
                                    std::move(fields),
                                    {}});
        e.active = true;
        break;
      }
      case Op::Update: {
        Entity& e = it->second;
        const Class& c = classes_[static_cast<size_t>(e.class_id)];
        std::vector<FieldWrite> writes;
        std::vector<TruthField> fields;
        std::vector<FieldPath> removed;
        if (auto r = update_writes(c, e, p, writes, fields, removed); !r) return broken(r.error());
        BitWriter bits;
        auto written = encode_fields(schema_, *c.serializer, writes, options_.tick_interval, bits);
        if (!written) return broken(written.error());
        if (auto r = entities.update(index, bits); !r) return broken(r.error());
        // An update to an entity that had left view brings it back, so it is reported as entering.
        current_.changes.push_back({e.active ? ChangeKind::Updated : ChangeKind::Entered, index,
                                    e.serial, e.class_id, c.defn.network_name, std::move(fields),
                                    std::move(removed)});
        e.active = true;
        break;
      }
      case Op::Leave: {
        Entity& e = it->second;
        if (auto r = entities.leave(index); !r) return broken(r.error());
        current_.changes.push_back({ChangeKind::Left,
                                    index,
                                    e.serial,
                                    e.class_id,
                                    classes_[static_cast<size_t>(e.class_id)].defn.network_name,
                                    {},
                                    {}});
        e.active = false;
        break;
      }
      case Op::Delete: {
        Entity& e = it->second;
        if (auto r = entities.remove(index); !r) return broken(r.error());
        current_.changes.push_back({ChangeKind::Deleted,
                                    index,
                                    e.serial,
                                    e.class_id,
                                    classes_[static_cast<size_t>(e.class_id)].defn.network_name,
                                    {},
                                    {}});
        // The entity is forgotten once its deletion is written; when a same-tick create replaced
        // it, remove has already set its serial and class back to the predecessor's.
        entities_.erase(it);
        break;
      }
      case Op::Unchanged:
        if (auto r = entities.unchanged(index); !r) return broken(r.error());
        break;
    }
  }
  // No PacketEntities message is written when the tick changed no entity.
  if (entities.entries() > 0) {
    packet.message(net::PacketEntities,
                   packet_entities_message(kMaxEntries, entities.entries(),
                                           options_.visibility_bits, tick, entities.take()));
  }
  for (const Outgoing& m : messages_) packet.message(m.id, m.payload);
  command(dem::Packet, tick, packet_message(packet.take()), true);
  ++packets_;

  // Keyframes follow the tick's packet at each tick divisible by the interval, tick 0 included; an
  // interval of 0 or less writes none.
  if (options_.keyframe_interval > 0 && tick % options_.keyframe_interval == 0)
    if (auto r = write_keyframe(tick, current_); !r) return r;

  if (!options_.record_changes) {
    current_.changes = std::vector<TruthChange>();  // releases the buffers too
    current_.keyframe_changes = std::vector<TruthChange>();
  }
  truth_.ticks.push_back(std::move(current_));
  current_ = TruthTick{};
  // Clearing the staged work makes the next tick start empty.
  pending_.clear();
  messages_.clear();
  // finish uses this value as the file's end tick.
  last_tick_ = tick;
  return {};
}

std::vector<std::pair<std::string, std::vector<StringEntry>>> ReplayWriter::table_snapshot() const {
  std::vector<std::pair<std::string, std::vector<StringEntry>>> out;
  for (const Table& t : tables_) out.emplace_back(t.defn.name, t.entries);
  return out;
}

Result<void> ReplayWriter::write_keyframe(int32_t tick, TruthTick& record) {
  PacketWriter packet;
  packet.message(net::Tick, net_tick_message(static_cast<uint32_t>(tick)));
  uint32_t largest = classes_.empty() ? 0 : static_cast<uint32_t>(classes_.size() - 1);
  // A reader may start here with no entities at all, so every entity is re-created, the
  // dormant ones too; those then leave view again in a second message, since one message
  // addresses each index once.
  PacketEntitiesWriter entities(class_id_bits(largest), options_.visibility_bits);
  PacketEntitiesWriter dormant(class_id_bits(largest), options_.visibility_bits);
  std::vector<TruthChange> left;
  for (auto& [index, e] : entities_) {
    const Class& c = classes_[static_cast<size_t>(e.class_id)];
    if (auto r = settle_baseline(c, e); !r) return broken(r.error());
    std::vector<TruthField> fields;
    auto bits = create_bits(c, e, &fields);
    if (!bits) return broken(bits.error());
    if (auto r = entities.create(index, static_cast<uint32_t>(e.class_id), e.serial, *bits); !r)
      return broken(r.error());
    // In the truth, each entity is deleted and created again, and the dormant ones leave only
    // after every creation.
    record.keyframe_changes.push_back(
        {ChangeKind::Deleted, index, e.serial, e.class_id, c.defn.network_name, {}, {}});
    record.keyframe_changes.push_back({ChangeKind::Created,
                                       index,
                                       e.serial,
                                       e.class_id,
                                       c.defn.network_name,
                                       std::move(fields),
                                       {}});
    if (e.active) continue;
    if (auto r = dormant.leave(index); !r) return broken(r.error());
    left.push_back({ChangeKind::Left, index, e.serial, e.class_id, c.defn.network_name, {}, {}});
  }
  // The creations go first and the leaves second, both inside one packet.
  for (PacketEntitiesWriter* message : {&entities, &dormant})
    if (message->entries() > 0)
      packet.message(net::PacketEntities,
                     packet_entities_message(kMaxEntries, message->entries(),
                                             options_.visibility_bits, tick, message->take()));
  for (TruthChange& change : left) record.keyframe_changes.push_back(std::move(change));
  auto snapshot = table_snapshot();
  // The full packet carries the string tables as they stand now, together with the entity packet.
  command(dem::FullPacket, tick, full_packet_message(snapshot, packet.take()), true);
  record.keyframe = true;
  truth_.keyframes.push_back(tick);
  return {};
}

Result<std::vector<uint8_t>> ReplayWriter::finish() {
  if (failed_ || finished_ || !begun_) return fail("finish needs a begun, unfinished replay");
  // A tick that is still open is flushed before the file ends.
  if (tick_open_)
    if (auto r = flush_tick(); !r) return std::unexpected(r.error());
  tick_open_ = false;
  // A negative last tick gives end tick 0.
  int32_t end_tick = last_tick_ < 0 ? 0 : last_tick_;
  command(dem::Stop, end_tick, {}, false);
  FileInfoSpec info;
  info.playback_ticks = end_tick;
  // Playback time is ticks times the interval: 300 ticks at 0.015 give 4.5.
  info.playback_time = static_cast<float>(end_tick) * options_.tick_interval;
  // The frame count is the number of tick packets written; keyframes are not counted.
  info.playback_frames = packets_;
  info.match_id = options_.match_id;
  info.game_mode = options_.game_mode;
  demo_.file_info(end_tick, file_info_message(info), false);
  truth_.playback_ticks = info.playback_ticks;
  truth_.playback_time = info.playback_time;
  truth_.playback_frames = info.playback_frames;
  for (const Table& t : tables_) truth_.string_tables[t.defn.name] = t.entries;
  finished_ = true;
  // This hands over the file's bytes, and every later call is refused.
  return demo_.take();
}

}  // namespace forge
