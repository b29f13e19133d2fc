/*
 * Serializes a MatchFacts record into one JSON object, written through a JsonWriter into a string
 * that facts_json returns. facts_json writes the top-level keys in a fixed order: match header,
 * banned heroes, pauses, players, scripted events, the post-match record, matrix intervals and,
 * last, the scripted objects. The helpers in the anonymous namespace only write keys and values
 * into an object that is already open, so each write_* function must be called between a
 * begin_object and its end_object. Changing the order of calls in facts_json changes the key order
 * of the output.
 */
#include <string>

#include "match.hpp"
#include "support/json/json_writer.hpp"

namespace forge {

namespace {

using vesk::support::JsonWriter;

// Writes the key and then its value as an unsigned number; uint32_t members widen to uint64_t here
// without loss.
void field(JsonWriter& w, std::string_view name, uint64_t value) {
  w.key(name);
  w.unsigned_int(value);
}

void signed_field(JsonWriter& w, std::string_view name, int64_t value) {
  w.key(name);
  w.signed_int(value);
}

// An empty optional writes the key with JSON null, so every objective object has the same keys
// whether or not the time is known.
void optional_field(JsonWriter& w, std::string_view name, const std::optional<uint32_t>& value) {
  w.key(name);
  if (value) {
    w.unsigned_int(*value);
  } else {
    w.null();
  }
}

// One stats sample becomes one object: the sixteen counters in table order, then a gold_sources
// array. The record's gold_player, gold_boss, gold_lane_creep and gold_neutral_creep members are
// not in the table, so they do not appear here.
void write_stats(JsonWriter& w, const StatsSampleRecord& s) {
  w.begin_object();
  // The table fixes the JSON key order, and every sample gets exactly these keys.
  const std::pair<const char*, uint32_t> counters[] = {
      {"time_stamp_s", s.time_stamp_s},
      {"net_worth", s.net_worth},
      {"kills", s.kills},
      {"deaths", s.deaths},
      {"assists", s.assists},
      {"denies", s.denies},
      {"level", s.level},
      {"creep_kills", s.creep_kills},
      {"neutral_kills", s.neutral_kills},
      {"player_damage", s.player_damage},
      {"creep_damage", s.creep_damage},
      {"neutral_damage", s.neutral_damage},
      {"boss_damage", s.boss_damage},
      {"player_damage_taken", s.player_damage_taken},
      {"player_healing", s.player_healing},
      {"self_healing", s.self_healing}};
  for (const auto& [name, value] : counters) field(w, name, value);
  w.key("gold_sources");
  w.begin_array();
  // An empty gold_sources list still writes the key with [].
  for (const auto& g : s.gold_sources) {
    w.begin_object();
    field(w, "source", g.source);
    field(w, "kills", g.kills);
    field(w, "damage", g.damage);
    field(w, "gold", g.gold);
    field(w, "gold_orbs", g.gold_orbs);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void text_field(JsonWriter& w, std::string_view name, std::string_view value) {
  w.key(name);
  w.string(value);
}

// `name`: an array with one object per element, its members written by `members`.
template <class T, class Members>
void object_array(JsonWriter& w, std::string_view name, const std::vector<T>& elements,
                  Members members) {
  // The key goes into the caller's open object. An empty vector writes name: [], and each
  // element's object is closed here after members returns.
  w.key(name);
  w.begin_array();
  for (const T& element : elements) {
    w.begin_object();
    members(element);
    w.end_object();
  }
  w.end_array();
}

void position_fields(JsonWriter& w, float x, float y, float z) {
  // Writes x, y, z in that order into the caller's open object. No nested object is opened, so
  // positions sit flat beside the other members.
  for (const auto& [axis, v] : {std::pair{"x", x}, std::pair{"y", y}, std::pair{"z", z}}) {
    w.key(axis);
    w.floating(v);
  }
}

// Map objects, rifts and abilities as the script set them.
void write_scripted_objects(JsonWriter& w, const MatchFacts& facts) {
  // The lambda writes members only, because object_array opens and closes each object around it.
  // MachineFact reuses it, so a machine's map-object members come first and attacker_hero and
  // damage follow in the same flat object.
  const auto map_object = [&](const MapObjectFact& o) {
    signed_field(w, "tick", o.tick);
    text_field(w, "kind", o.kind);
    signed_field(w, "entity", o.entity);
    field(w, "serial", o.serial);
    signed_field(w, "team", o.team);
    signed_field(w, "lane", o.lane);
    signed_field(w, "health", o.health);
    signed_field(w, "max_health", o.max_health);
    signed_field(w, "phase", o.phase);
    field(w, "subclass", o.subclass);
    position_fields(w, o.x, o.y, o.z);
  };
  object_array(w, "objectives", facts.objectives, map_object);
  object_array(w, "neutrals", facts.neutrals, map_object);
  object_array(w, "broken_props", facts.broken_props, map_object);
  object_array(w, "sinners_sacrifice", facts.sinners_sacrifice, [&](const MachineFact& m) {
    map_object(m.machine);
    signed_field(w, "attacker_hero", m.attacker_hero);
    signed_field(w, "damage", m.damage);
  });
  // Cooldowns and upgrades share one shape, so both arrays carry the same keys, including charges
  // and tier.
  const auto ability = [&](const AbilityFact& a) {
    signed_field(w, "tick", a.tick);
    signed_field(w, "hero", a.hero);
    field(w, "ability_id", a.ability_id);
    w.key("cooldown_start");
    w.floating(a.cooldown_start);
    w.key("cooldown_end");
    w.floating(a.cooldown_end);
    signed_field(w, "charges", a.charges);
    signed_field(w, "tier", a.tier);
  };
  object_array(w, "ability_cooldowns", facts.ability_cooldowns, ability);
  object_array(w, "ability_upgrades", facts.ability_upgrades, ability);
  object_array(w, "dynamic_values", facts.dynamic_values, [&](const DynamicValueFact& d) {
    signed_field(w, "tick", d.tick);
    signed_field(w, "hero_id", d.hero_id);
    text_field(w, "event", d.event);
    field(w, "index", d.index);
    field(w, "source_ability_id", d.source_ability_id);
    field(w, "value_type", d.value_type);
    w.key("value");
    w.floating(d.value);
    w.key("imbued_abilities");
    w.begin_array();
    // imbued_abilities is a plain array of numbers, not objects; an empty list gives [].
    for (uint32_t a : d.imbued_abilities) w.unsigned_int(a);
    w.end_array();
  });
  object_array(w, "rifts", facts.rifts, [&](const RiftFact& r) {
    signed_field(w, "announce", r.announce);
    signed_field(w, "active", r.active);
    signed_field(w, "capture", r.capture);
    signed_field(w, "expire", r.expire);
    signed_field(w, "winner", r.winner);
    signed_field(w, "lane", r.lane);
    position_fields(w, r.x, r.y, r.z);
  });
}

// Each array is written even when empty, so a consumer finds all six keys in every output.
void write_scripted_events(JsonWriter& w, const MatchFacts& facts) {
  object_array(w, "chat", facts.chat, [&](const ChatLine& c) {
    signed_field(w, "tick", c.tick);
    signed_field(w, "slot", c.slot);
    text_field(w, "text", c.text);
    w.key("all_chat");
    w.boolean(c.all_chat);
  });
  object_array(w, "item_changes", facts.item_changes, [&](const ItemChange& c) {
    signed_field(w, "tick", c.tick);
    signed_field(w, "slot", c.slot);
    field(w, "ability_id", c.ability_id);
    text_field(w, "change", c.change);
  });
  object_array(w, "flex_unlocks", facts.flex_unlocks, [&](const FlexUnlock& f) {
    signed_field(w, "tick", f.tick);
    signed_field(w, "team", f.team);
  });
  object_array(w, "mid_boss_events", facts.mid_boss_events, [&](const MidBossEvent& e) {
    signed_field(w, "tick", e.tick);
    signed_field(w, "team", e.team);
    text_field(w, "event", e.event);
  });
  object_array(w, "imbuements", facts.imbuements, [&](const ImbuementFact& f) {
    signed_field(w, "tick", f.tick);
    signed_field(w, "slot", f.slot);
    field(w, "hero_id", f.hero_id);
    field(w, "item_id", f.item_id);
    w.key("ability_ids");
    w.begin_array();
    for (uint32_t id : f.ability_ids) w.unsigned_int(id);
    w.end_array();
  });
  object_array(w, "rounds", facts.rounds, [&](const RoundResult& r) {
    signed_field(w, "tick", r.tick);
    signed_field(w, "winning_team", r.winning_team);
    signed_field(w, "amber_score", r.amber_score);
    signed_field(w, "sapphire_score", r.sapphire_score);
  });
}

}  // namespace

// All output goes into out. The writer is constructed on it and appends as each call is made, so
// out is complete only after the final end_object.
std::string facts_json(const MatchFacts& facts) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  signed_field(w, "game_mode", facts.game_mode);
  signed_field(w, "game_start_tick", facts.game_start_tick);
  signed_field(w, "game_over_tick", facts.game_over_tick);
  // winning_team is written as unsigned, unlike the signed tick fields beside it.
  field(w, "winning_team", facts.winning_team);
  w.key("banned_hero_ids");
  w.begin_array();
  for (uint32_t id : facts.banned_hero_ids) w.unsigned_int(id);
  w.end_array();
  // Each pause becomes an object with start_tick and a length in ticks.
  object_array(w, "pauses", facts.pauses, [&](const MatchPause& p) {
    signed_field(w, "start_tick", p.start_tick);
    signed_field(w, "ticks", p.ticks);
  });
  // The top-level players come from the match facts, not from post_match, which writes its own
  // players array below with different keys.
  w.key("players");
  w.begin_array();
  for (const MatchPlayer& p : facts.players) {
    w.begin_object();
    signed_field(w, "slot", p.slot);
    w.key("name");
    w.string(p.name);
    field(w, "steam_id", p.steam_id);
    field(w, "hero_id", p.hero_id);
    signed_field(w, "team", p.team);
    signed_field(w, "lane", p.lane);
    field(w, "rank", p.rank);
    w.end_object();
  }
  w.end_array();
  write_scripted_events(w, facts);

  // post_match is a nested object with its own players and objectives arrays, taken from the
  // post-match record rather than from the scripted facts.
  const MatchInfoRecord& m = facts.post_match;
  w.key("post_match");
  w.begin_object();
  w.key("players");
  w.begin_array();
  for (const PlayerRecord& p : m.players) {
    w.begin_object();
    field(w, "account_id", p.account_id);
    // The record's player_slot is written under the key slot, and assigned_lane under lane.
    field(w, "slot", p.player_slot);
    field(w, "hero_id", p.hero_id);
    field(w, "last_hits", p.last_hits);
    field(w, "lane", p.assigned_lane);
    w.key("stats");
    w.begin_array();
    // Each player's samples form an array of objects, written by write_stats in the order the
    // record holds them.
    for (const StatsSampleRecord& s : p.stats) write_stats(w, s);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("objectives");
  w.begin_array();
  for (const auto& o : m.objectives) {
    w.begin_object();
    field(w, "team_objective_id", o.team_objective_id);
    field(w, "team", o.team);
    optional_field(w, "destroyed_time_s", o.destroyed_time_s);
    optional_field(w, "first_damage_time_s", o.first_damage_time_s);
    field(w, "player_damage", o.player_damage);
    field(w, "player_spirit_damage", o.player_spirit_damage);
    w.end_object();
  }
  w.end_array();
  w.end_object();

  // Each interval's source is written as a string; the other members are numbers.
  w.key("matrix_intervals");
  w.begin_array();
  for (const MatrixInterval& i : facts.matrix_intervals) {
    w.begin_object();
    signed_field(w, "dealer_slot", i.dealer_slot);
    signed_field(w, "target_slot", i.target_slot);
    w.key("source");
    w.string(i.source);
    field(w, "sample_time_s", i.sample_time_s);
    field(w, "amount", i.amount);
    field(w, "total", i.total);
    w.end_object();
  }
  w.end_array();
  // The scripted objects come last, so their keys follow matrix_intervals before the root object
  // is closed.
  write_scripted_objects(w, facts);
  w.end_object();
  return out;
}

}  // namespace forge
