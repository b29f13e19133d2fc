/*
 * Turns a Truth record into JSON and replays its entity changes into per-tick state. The JSON
 * helpers each write one nested object or value into a shared JsonWriter, and `to_json` calls them
 * in a fixed key order. Floats are written both as numbers and as IEEE bit patterns, and byte
 * strings as lowercase hex. TruthCursor owns the replayed entity map and a position in `ticks`.
 * Because that position only moves forward, a cursor serves one increasing sequence of ticks,
 * while `state_at` builds a new cursor for each call.
 */
#include "truth.hpp"

#include <bit>
#include <cstdio>

#include "support/json/json_writer.hpp"

namespace forge {
namespace {

using vesk::support::JsonWriter;

// Each byte becomes two lowercase hex digits, high nibble first; for example, byte 0xA7 gives
// "a7".
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Readable text beside the hex form only where it is UTF-8 (lead and continuation
// bytes; overlong forms are not screened).
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces: 110xxxxx gives 1, 1110xxxx
    // gives 2, and 11110xxx gives 3. A stray continuation byte or a byte from 0xF8 up falls to 4
    // and is rejected.
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (n == 4) return false;
    // A sequence cut off by the end of the string fails here. Example: C3 A9 passes, with n 1 and
    // A9 >> 6 == 2, but a lone trailing C3 fails.
    for (size_t k = 1; k <= n; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

std::string key_text(uint64_t key) {
  // The longest output, "0x" plus 16 digits plus the NUL, needs 19 bytes.
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(key));
  return buf;
}

void write_value(JsonWriter& w, const Value& v) {
  w.begin_object();
  w.key("kind");
  w.string(value_kind_name(v.kind));
  // Every kind writes "kind" first. Integer kinds then write "value", Bytes writes "hex" and
  // sometimes "text", and the float kinds write "value" and "bits".
  switch (v.kind) {
    case ValueKind::Bool:
      w.key("value");
      w.boolean(v.integer != 0);
      break;
    case ValueKind::I32:
    case ValueKind::I64:
      w.key("value");
      w.signed_int(v.integer);
      break;
    case ValueKind::U32:
    case ValueKind::U64:
      w.key("value");
      // as_u64 reinterprets the stored int64, so a U64 above INT64_MAX prints as its unsigned
      // value.
      w.unsigned_int(v.as_u64());
      break;
    case ValueKind::Bytes:
      w.key("hex");
      w.string(hex(v.bytes));
      // "text" is left out for bytes that are not UTF-8, so readers must treat the key as
      // optional.
      if (valid_utf8(v.bytes)) {
        w.key("text");
        w.string(v.bytes);
      }
      break;
    // The default branch covers F32 and the float-list kinds.
    default:
      w.key("value");
      if (v.kind == ValueKind::F32) {
        // F32 is a single number, 0.0 when `floats` is empty, whose "bits" array is then empty
        // too.
        w.floating(v.floats.empty() ? 0.0 : v.floats[0]);
      } else {
        w.begin_array();
        for (float f : v.floats) w.floating(f);
        w.end_array();
      }
      w.key("bits");
      w.begin_array();
      // The bit patterns let a comparison tell apart values that print alike, such as 0.0 and
      // -0.0.
      for (float f : v.floats) w.unsigned_int(std::bit_cast<uint32_t>(f));
      w.end_array();
      break;
  }
  w.end_object();
}

void write_optional_int(JsonWriter& w, std::optional<int32_t> v) {
  // Absent values are written as JSON null, so the key is always present.
  v ? w.signed_int(*v) : w.null();
}

void write_damage(JsonWriter& w, const DamageRecord& d) {
  w.begin_object();
  w.key("damage");
  w.unsigned_int(d.damage);
  w.key("type");
  w.unsigned_int(d.type);
  w.key("citadel_type");
  w.unsigned_int(d.citadel_type);
  w.key("victim");
  w.signed_int(d.victim);
  w.key("attacker");
  w.signed_int(d.attacker);
  w.key("victim_health_new");
  w.signed_int(d.victim_health_new);
  w.key("flags");
  w.unsigned_int(d.flags);
  w.key("ability_id");
  w.unsigned_int(d.ability_id);
  w.key("attacker_class");
  w.unsigned_int(d.attacker_class);
  w.key("victim_class");
  w.unsigned_int(d.victim_class);
  w.key("pre_damage");
  w.floating(d.pre_damage);
  w.key("crit_damage");
  w.floating(d.crit_damage);
  w.key("server_tick");
  w.signed_int(d.server_tick);
  w.key("hitgroup_id");
  write_optional_int(w, d.hitgroup_id);
  w.key("victim_shield_max");
  write_optional_int(w, d.victim_shield_max);
  w.key("victim_shield_new");
  write_optional_int(w, d.victim_shield_new);
  w.key("damage_absorbed");
  w.optional_floating(d.damage_absorbed);
  w.end_object();
}

void write_script(JsonWriter& w, const MatchScript& script) {
  // Writes its own "script" key, so it must be called inside an open object.
  w.key("script");
  w.begin_object();
  w.key("kills");
  w.begin_array();
  for (const ScriptKill& k : script.kills) {
    w.begin_object();
    w.key("tick");
    w.signed_int(k.tick);
    w.key("victim_hero");
    w.signed_int(k.victim_hero);
    w.key("attacker_hero");
    w.signed_int(k.attacker_hero);
    w.key("assister_heroes");
    w.begin_array();
    for (int64_t hero : k.assister_heroes) w.signed_int(hero);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("damage");
  w.begin_array();
  for (const ScriptDamage& d : script.damage) {
    w.begin_object();
    w.key("tick");
    w.signed_int(d.tick);
    w.key("victim_hero");
    w.signed_int(d.victim_hero);
    w.key("attacker_hero");
    w.signed_int(d.attacker_hero);
    w.key("written");
    write_damage(w, d.written);
    w.key("melee");
    // Only melee damage carries a string; other damage writes null.
    d.melee ? w.string(*d.melee) : w.null();
    w.end_object();
  }
  w.end_array();
  w.key("abilities");
  w.begin_array();
  for (const ScriptAbility& a : script.abilities) {
    w.begin_object();
    w.key("tick");
    w.signed_int(a.tick);
    w.key("hero");
    w.signed_int(a.hero);
    w.key("ability");
    w.string(a.ability);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write_change(JsonWriter& w, const TruthChange& c) {
  w.begin_object();
  w.key("kind");
  w.string(change_kind_name(c.kind));
  w.key("index");
  w.signed_int(c.index);
  w.key("serial");
  w.unsigned_int(c.serial);
  w.key("class_id");
  w.signed_int(c.class_id);
  w.key("class");
  w.string(c.class_name);
  w.key("fields");
  w.begin_array();
  for (const TruthField& f : c.fields) {
    w.begin_object();
    w.key("key");
    w.string(key_text(f.path.key()));
    w.key("path");
    w.begin_array();
    // `last` is the index of the final component, so the loop is inclusive.
    for (unsigned i = 0; i <= f.path.last; ++i) w.unsigned_int(f.path.components[i]);
    w.end_array();
    w.key("name");
    w.string(f.name);
    w.key("value");
    write_value(w, f.value);
    w.end_object();
  }
  w.end_array();
  w.key("removed");
  w.begin_array();
  // Removed paths appear only as their keys, in the same hex text as the fields' "key".
  for (const FieldPath& path : c.removed) w.string(key_text(path.key()));
  w.end_array();
  w.end_object();
}

void write_optional_text(JsonWriter& w, const std::optional<std::string>& s, bool as_hex) {
  // Keys are written as text and values as hex, as the two call sites choose.
  if (!s)
    w.null();
  else
    w.string(as_hex ? hex(*s) : *s);
}

}  // namespace

const char* change_kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Created:
      return "Created";
    case ChangeKind::Updated:
      return "Updated";
    case ChangeKind::Entered:
      return "Entered";
    case ChangeKind::Left:
      return "Left";
    case ChangeKind::Deleted:
      return "Deleted";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::map<uint64_t, Value> TruthEntity::by_key() const {
  std::map<uint64_t, Value> out;
  // If two paths gave the same key, emplace would keep the first one.
  for (const auto& [path, field] : fields) out.emplace(path.key(), field.value);
  return out;
}

void TruthCursor::apply(const TruthChange& c) {
  switch (c.kind) {
    case ChangeKind::Created: {
      // A create replaces any entity already at the index wholesale, active, holding only the
      // create's fields.
      TruthEntity e{c.index, c.serial, c.class_id, c.class_name, true, {}};
      for (const TruthField& f : c.fields) e.fields[f.path] = f;
      entities_[c.index] = std::move(e);
      break;
    }
    case ChangeKind::Updated:
    case ChangeKind::Entered: {
      auto it = entities_.find(c.index);
      // Changes to an unknown index are ignored.
      if (it == entities_.end()) break;
      it->second.active = true;
      // Removals run before the new values, so a path both removed and set keeps the new value.
      for (const FieldPath& path : c.removed) it->second.fields.erase(path);
      for (const TruthField& f : c.fields) it->second.fields[f.path] = f;
      break;
    }
    case ChangeKind::Left: {
      auto it = entities_.find(c.index);
      // Leaving keeps the fields and only marks the entity inactive.
      if (it != entities_.end()) it->second.active = false;
      break;
    }
    case ChangeKind::Deleted:
      entities_.erase(c.index);
      break;
  }
}

void TruthCursor::advance_to(int32_t tick) {
  // `next_` persists across calls, so asking for an earlier tick than before applies nothing.
  while (next_ < truth_->ticks.size() && truth_->ticks[next_].tick <= tick) {
    const TruthTick& t = truth_->ticks[next_++];
    for (const TruthChange& c : t.changes) apply(c);
    // Keyframe changes apply after the tick's own changes, so the full packet's deletes and
    // re-creates set the final state.
    for (const TruthChange& c : t.keyframe_changes) apply(c);
  }
}

std::map<int32_t, TruthEntity> Truth::state_at(int32_t tick) const {
  // A fresh cursor replays from the first tick, signon included, and the map is returned by copy.
  TruthCursor cursor(*this);
  cursor.advance_to(tick);
  return cursor.entities();
}

std::string Truth::to_json() const {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("tick_interval");
  w.floating(tick_interval);
  w.key("playback_ticks");
  w.signed_int(playback_ticks);
  w.key("playback_time");
  w.floating(playback_time);
  w.key("playback_frames");
  w.signed_int(playback_frames);
  w.key("map_name");
  w.string(header.map_name);
  w.key("build_num");
  w.signed_int(header.build_num);
  w.key("classes");
  w.begin_array();
  for (const ClassSpec& c : classes) {
    w.begin_object();
    w.key("class_id");
    w.signed_int(c.class_id);
    w.key("name");
    w.string(c.network_name);
    w.end_object();
  }
  w.end_array();
  w.key("keyframes");
  w.begin_array();
  for (int32_t k : keyframes) w.signed_int(k);
  w.end_array();
  w.key("ticks");
  w.begin_array();
  for (const TruthTick& t : ticks) {
    w.begin_object();
    w.key("tick");
    w.signed_int(t.tick);
    w.key("keyframe");
    w.boolean(t.keyframe);
    w.key("changes");
    w.begin_array();
    for (const TruthChange& c : t.changes) write_change(w, c);
    w.end_array();
    w.key("keyframe_changes");
    w.begin_array();
    for (const TruthChange& c : t.keyframe_changes) write_change(w, c);
    w.end_array();
    w.key("strings");
    w.begin_array();
    for (const TruthStringChange& s : t.strings) {
      w.begin_object();
      w.key("table");
      w.string(s.table);
      w.key("index");
      w.signed_int(s.index);
      w.key("key");
      write_optional_text(w, s.key, false);
      w.key("value_hex");
      write_optional_text(w, s.value, true);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("user_messages");
  w.begin_array();
  for (const TruthMessage& m : user_messages) {
    w.begin_object();
    w.key("tick");
    w.signed_int(m.tick);
    w.key("id");
    w.signed_int(m.id);
    w.key("wrapped");
    w.boolean(m.wrapped);
    w.key("payload_hex");
    w.string(hex(m.payload));
    w.end_object();
  }
  w.end_array();
  w.key("events");
  w.begin_array();
  for (const TruthEvent& e : events) {
    w.begin_object();
    w.key("tick");
    w.signed_int(e.tick);
    w.key("event_id");
    w.signed_int(e.event_id);
    w.key("name");
    w.string(e.name);
    w.key("fields");
    w.begin_array();
    for (const auto& [k, v] : e.fields) {
      w.begin_array();
      w.string(k);
      w.string(v);
      w.end_array();
    }
    w.end_array();
    w.key("payload_hex");
    w.string(hex(e.payload));
    w.end_object();
  }
  w.end_array();
  write_script(w, script);
  w.key("string_tables");
  w.begin_object();
  // std::map orders the tables by name.
  for (const auto& [name, entries] : string_tables) {
    w.key(name);
    w.begin_array();
    for (const StringEntry& e : entries) {
      w.begin_object();
      w.key("index");
      w.signed_int(e.index);
      w.key("key");
      write_optional_text(w, e.key, false);
      w.key("value_hex");
      write_optional_text(w, e.value, true);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace forge
