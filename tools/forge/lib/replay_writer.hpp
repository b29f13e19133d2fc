// ReplayWriter: writes a complete Source 2 demo from an entity model and per-tick
// changes, with its ground truth.
//
// Set-up, before `begin`: serializers (schema()), network classes (ids in the order
// added), instance baselines per class, string tables ("instancebaseline" and
// "ActiveModifiers" always exist; their settings can be replaced) with initial
// entries, and game-event descriptors. `begin` writes the file header and the signon
// at tick -1 (server info and the game-event list, send tables, class info, the
// string-table creates) and the sync tick.
//
// Then for each tick, ascending, `at_tick` opens it and the calls that follow change
// entities (create, set, leave, remove, unchanged), string-table entries, and queue
// user messages (raw under their own id by default, or in the network envelope) and
// game events. Every tick from the first to the last gets one packet: a tick
// message, the string-table updates, the packet entities holding only what changed
// against what a reader holds (values equal to it are not sent), then the messages in
// call order. On keyframe ticks (multiples of the interval) a full packet follows with a
// snapshot of every table and a packet re-creating every entity from its baseline, so
// that a reader starting there has them all: dormant ones leave view again in a second
// packet-entities message. `finish` writes the stop command and the file info the header points to.
//
// Vectors (variable arrays) behave as in the engine. An element exists only below its
// vector's length: setting one at or beyond it is an error. A vector that gets shorter
// destroys the elements beyond its new length (the update sends the new length only). An
// element that comes back after that starts from its defaults: setting one of its missing
// members to its default (zero, false, empty) changes nothing, and the update sends every
// member that is not at its default; a member a reader still holds from the destroyed
// element (the vector shrank and regrew within one tick, so the reader never saw it
// shorter) gets its default sent explicitly. An element appended for the first time
// writes every member it is given. Keyframes and baselines therefore list only elements
// within each vector's length.
//
// Errors (an unknown class or field, a value the field's encoding cannot carry, ticks
// out of order) leave the writer unusable for the rest of the replay.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo_writer.hpp"
#include "entity_writer.hpp"
#include "error.hpp"
#include "messages.hpp"
#include "schema.hpp"
#include "string_table_writer.hpp"
#include "truth.hpp"

namespace forge {

struct ReplayOptions {
  float tick_interval = 1.0f / 64.0f;
  int32_t keyframe_interval = 0;  // ticks between full packets; 0: none
  bool compress = true;           // Snappy bodies for the signon, packets and full packets
  bool visibility_bits = false;   // updates carry the two visibility bits
  bool record_changes = true;     // keep entity changes in the truth (its bulk on long replays)
  FileHeaderSpec header;
  std::optional<uint64_t> match_id;
  std::optional<int32_t> game_mode;
};

// One field set by name or by path.
struct NamedValue {
  std::string name;
  Value value;
};

class ReplayWriter {
 public:
  explicit ReplayWriter(ReplayOptions options = {}, const Profile& profile = citadel_profile());

  Schema& schema() { return schema_; }
  const Schema& schema() const { return schema_; }
  const ReplayOptions& options() const { return options_; }

  // A class's serializer is the one of the same name: class info carries no serializer
  // name, so readers look the serializer up by the class's network name. The two-name
  // form fails when the names differ.
  Result<int32_t> add_class(const std::string& network_name);
  Result<int32_t> add_class(const std::string& network_name, const std::string& serializer);
  Result<void> set_baseline(const std::string& class_name, std::span<const NamedValue> values);
  // Adds a table, or replaces the settings of one not yet holding entries.
  Result<void> define_table(const StringTableSpec& defn);
  void add_event_descriptor(EventDescriptorSpec descriptor);

  Result<void> begin();

  // Opens `tick` (above every earlier one, 0 or more).
  Result<void> at_tick(int32_t tick);

  Result<void> create(int32_t index, const std::string& class_name, uint32_t serial,
                      std::span<const NamedValue> values = {});
  Result<void> set(int32_t index, std::string_view field, const Value& value);
  Result<void> set_path(int32_t index, const FieldPath& path, const Value& value);
  // The value a reader holds for the field at `path` of the entity at `index` once the
  // current tick is applied, or none.
  std::optional<Value> decoded(int32_t index, const FieldPath& path) const;
  Result<void> leave(int32_t index);
  Result<void> remove(int32_t index);
  // An update entry without data (needs visibility bits).
  Result<void> unchanged(int32_t index);

  // Before `begin` entries go into the table's create message; afterwards into an
  // update at the current tick. Without a value the entry keeps its value (or has none).
  Result<void> set_string(const std::string& table, const std::string& key,
                          std::optional<std::string> value);

  Result<void> user_message(int32_t id, std::string payload, bool wrapped = false);
  Result<void> game_event(int32_t event_id, std::vector<EventValue> keys,
                          std::string event_name = {});

  // Closes the last tick, writes the stop command and the file info; returns the file.
  Result<std::vector<uint8_t>> finish();
  const Truth& truth() const { return truth_; }

 private:
  struct Slot {
    Value input;    // as given, re-encoded for keyframes
    Value decoded;  // what the bits decode to
  };
  struct Entity {
    int32_t class_id = 0;
    uint32_t serial = 0;
    bool active = true;
    std::map<FieldPath, Slot> values;
    // For each vector that ever got shorter, the most elements it lost at once: its elements
    // below that have been destroyed and come back from their defaults.
    std::map<FieldPath, uint64_t> destroyed = {};
  };
  enum class Op : uint8_t { None, Create, Update, Leave, Delete, Unchanged };
  struct Identity {
    uint32_t serial;
    int32_t class_id;
  };
  struct Pending {
    Op op = Op::None;
    // Updates: for each path changed in this tick, what a reader holds there (none: nothing);
    // the new values are the entity's.
    std::map<FieldPath, std::optional<Slot>> changed;
    bool shrunk = false;               // a vector got shorter in this tick
    std::optional<Identity> replaced;  // a create's predecessor in the slot
  };
  struct Table {
    StringTableSpec defn;
    std::vector<StringEntry> entries;
    std::map<int32_t, StringEntry> pending;
  };
  struct Class {
    ClassSpec defn;
    const SerializerNode* serializer = nullptr;
    std::map<FieldPath, Slot> baseline;
  };
  struct Outgoing {
    uint32_t id;
    std::vector<uint8_t> payload;
  };

  Result<void> check_open() const;
  Result<void> broken(Error e);
  Result<const Class*> class_named(const std::string& name) const;
  Result<FieldWrite> prepare(const Class& cls, const FieldPath& path, const Value& value,
                             Slot& slot, PathShape* shape = nullptr) const;
  // Sets one value in `values` (an entity's or a baseline) with the vectors' semantics,
  // keeping `destroyed` (an entity's) up to date; with an entity index, the change also goes
  // into the entity's pending update.
  Result<void> assign(const Class& cls, std::map<FieldPath, Slot>& values,
                      std::map<FieldPath, uint64_t>* destroyed, const FieldPath& path,
                      const Value& value, std::optional<int32_t> index);
  Result<void> check_elements(const Class& cls, const std::map<FieldPath, Slot>& values,
                              const FieldPath& path, uint8_t elements) const;
  // Whether a reader drops its value at `path` on reading a delta that leaves the vectors'
  // lengths as in `after`, having held them as in `held` (when listed there) or `before`.
  Result<bool> dropped(const Class& cls, const FieldPath& path,
                       const std::map<FieldPath, std::optional<Slot>>* held,
                       const std::map<FieldPath, Slot>& before,
                       const std::map<FieldPath, Slot>& after) const;
  // A reader applies the baseline before a create: a baseline value the entity lacks is
  // either dropped by a shorter vector in the create or given its default explicitly.
  Result<void> settle_baseline(const Class& cls, Entity& e) const;
  Result<void> update_writes(const Class& cls, Entity& e, Pending& p,
                             std::vector<FieldWrite>& writes, std::vector<TruthField>& fields,
                             std::vector<FieldPath>& removed) const;
  TruthField truth_field(const Class& cls, const FieldPath& path, const Value& value) const;
  std::vector<TruthField> truth_fields(const Class& cls,
                                       const std::map<FieldPath, Slot>& values) const;
  Result<BitWriter> create_bits(const Class& cls, const Entity& e,
                                std::vector<TruthField>* decoded) const;
  Result<void> flush_tick();
  Result<void> write_keyframe(int32_t tick, TruthTick& record);
  void command(uint32_t kind, int32_t tick, const std::vector<uint8_t>& body, bool compress);
  std::vector<std::pair<std::string, std::vector<StringEntry>>> table_snapshot() const;

  ReplayOptions options_;
  Schema schema_;
  DemoWriter demo_;
  Truth truth_;
  std::vector<Class> classes_;
  std::vector<Table> tables_;
  std::vector<EventDescriptorSpec> descriptors_;
  std::map<int32_t, Entity> entities_;
  std::map<int32_t, Pending> pending_;
  std::vector<Outgoing> messages_;
  TruthTick current_;
  bool begun_ = false;
  bool finished_ = false;
  bool failed_ = false;
  bool tick_open_ = false;
  int32_t last_tick_ = -1;
  int32_t packets_ = 0;
};

}  // namespace forge
