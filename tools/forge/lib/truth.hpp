// Truth: the ground-truth record of a written replay, what a reader must decode.
//
// Per tick it lists the entity changes in the order a reader meets them (with the field values
// each change decoded: a create's complete field set, baseline included; an update's changed
// fields and the values it destroys), the string-table entries written, the user messages and
// game events; keyframe ticks also list the re-creations of their full packet separately. Values
// of lossy encodings are the exact single-precision values the bits represent. `state_at`
// replays the record into the entity state after a tick. `to_json` writes the whole record
// (floats also as their bit patterns, field keys as hexadecimal text) for `vesk-forge --truth`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "field_path.hpp"
#include "match_messages.hpp"
#include "messages.hpp"
#include "string_table_writer.hpp"
#include "value.hpp"

namespace forge {

enum class ChangeKind : uint8_t { Created = 0, Updated = 1, Entered = 2, Left = 3, Deleted = 4 };
const char* change_kind_name(ChangeKind kind);

struct TruthField {
  FieldPath path;
  std::string name;
  Value value;
};

struct TruthChange {
  ChangeKind kind = ChangeKind::Created;
  int32_t index = 0;
  uint32_t serial = 0;
  int32_t class_id = 0;
  std::string class_name;
  std::vector<TruthField> fields;  // in path order
  // Updates: the values the change destroys (elements beyond a vector's new length), which a
  // reader drops before it takes the new values.
  std::vector<FieldPath> removed;
};

struct TruthStringChange {
  std::string table;
  int32_t index = 0;
  std::optional<std::string> key;  // as the reader stores it after this change
  std::optional<std::string> value;
};

struct TruthMessage {
  int32_t tick = 0;
  int32_t id = 0;        // the user-message id (also for wrapped ones)
  bool wrapped = false;  // sent inside the network user-message envelope
  std::string payload;
};

struct TruthEvent {
  int32_t tick = 0;
  int32_t event_id = 0;
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;  // key name, value text
  std::string payload;                                      // the encoded game event
};

struct TruthTick {
  int32_t tick = 0;
  bool keyframe = false;
  std::vector<TruthChange> changes;
  // The full packet's changes: Deleted and Created for every entity in index order, then
  // Left for each dormant one.
  std::vector<TruthChange> keyframe_changes;
  std::vector<TruthStringChange> strings;
};

struct TruthEntity {
  int32_t index = 0;
  uint32_t serial = 0;
  int32_t class_id = 0;
  std::string class_name;
  bool active = true;
  std::map<FieldPath, TruthField> fields;

  // The values by field key, as a reader's entity holds them.
  std::map<uint64_t, Value> by_key() const;
};

// What a match script did with heroes, in the order it wrote the messages: each kill, damage
// event and important ability use, with the heroes it meant (0 for none).
struct ScriptKill {
  int32_t tick = 0;
  int64_t victim_hero = 0;
  int64_t attacker_hero = 0;
  std::vector<int64_t> assister_heroes;
};

struct ScriptDamage {
  int32_t tick = 0;
  int64_t victim_hero = 0;
  int64_t attacker_hero = 0;
  DamageRecord written;
  // The melee hit meant ("heavy", "light" or "other"); none for other damage.
  std::optional<std::string> melee;
};

struct ScriptAbility {
  int32_t tick = 0;
  int64_t hero = 0;
  std::string ability;
};

struct MatchScript {
  std::vector<ScriptKill> kills;
  std::vector<ScriptDamage> damage;
  std::vector<ScriptAbility> abilities;
};

struct Truth {
  float tick_interval = 0;
  int32_t playback_ticks = 0;
  float playback_time = 0;
  int32_t playback_frames = 0;
  FileHeaderSpec header;
  std::vector<ClassSpec> classes;
  std::vector<TruthTick> ticks;  // the signon (tick -1) first, then every written tick
  std::vector<TruthMessage> user_messages;
  std::vector<TruthEvent> events;
  std::vector<int32_t> keyframes;
  std::map<std::string, std::vector<StringEntry>> string_tables;  // at the end
  MatchScript script;                                             // empty but for forge::Match

  // The entities after every command of `tick` (dormant ones included, inactive).
  std::map<int32_t, TruthEntity> state_at(int32_t tick) const;
  std::string to_json() const;
};

// Walks a truth forward tick by tick, for comparing a reader's state at every tick
// without replaying the record from the start each time.
class TruthCursor {
 public:
  explicit TruthCursor(const Truth& truth) : truth_(&truth) {}
  // Applies every recorded change up to and including `tick` (ticks only move forward).
  void advance_to(int32_t tick);
  const std::map<int32_t, TruthEntity>& entities() const { return entities_; }

 private:
  void apply(const TruthChange& change);
  const Truth* truth_;
  size_t next_ = 0;
  std::map<int32_t, TruthEntity> entities_;
};

}  // namespace forge
