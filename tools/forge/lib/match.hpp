// forge::Match: a deterministic synthetic Deadlock match written with ReplayWriter.
//
// From a length in ticks and a seed it plays a small match: the game-rules proxy (match
// id, game mode, game state, pauses and the match clock), 12 player controllers at
// indexes 1 to 12 (slot s at s + 1) with their pawns moving, fighting, dying and
// respawning, ability and item entities, trooper waves per lane that march and die,
// lane guardians, neutral camps that respawn, a mid boss, breakable props, Sinner's
// Sacrifice machines that are hit, reset and replaced, the "ActiveModifiers" table with entries
// added, updated and removed, and the user messages of such a match (damage, kills, abilities,
// purchases, chat, flex slots, bosses, rejuvenator, banned heroes, game over, post-match details);
// the street-brawl variant (game mode 4) also scores rounds. Everything random comes from
// MatchRandom: one options value gives the same bytes every time.
//
// The result holds the file, the writer's ground truth (entity values as decoded,
// string-table entries, every message with its payload) and the match facts (players,
// pauses, game over, the post-match record, the scripted chat, item changes, flex-slot
// unlocks, mid-boss events and rounds) a test compares with what a reader finds.
// Behaviours live in match_*.cpp by what they simulate (see match_sim.hpp); classes and
// fields come from the table in match_schema.cpp, so later readers' needs are one more
// row and one more behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "match_messages.hpp"
#include "snapshot_truth.hpp"
#include "truth.hpp"

namespace forge {

enum class MatchSize : uint8_t { Tiny, Short, Full };

inline constexpr int32_t kGameModeNormal = 1;
inline constexpr int32_t kGameModeStreetBrawl = 4;

struct MatchOptions {
  int32_t ticks = 64 * 120;  // the last tick written is ticks - 1
  uint64_t seed = 1;
  int32_t keyframe_interval = 1920;
  bool compress = true;
  // Keep the per-tick entity changes in the truth; a full match without them needs far
  // less memory (benchmarks).
  bool record_changes = true;
  // Record every tick's player_ticks, world_ticks and troopers rows (Match::snapshots).
  bool record_snapshots = false;
  // The rules' game mode: 1 is the normal match; 4 street brawl, which also plays scored rounds
  // (the rules' street-brawl state and a scoring message per round).
  int32_t game_mode = 1;
};

// tiny: a few seconds, under 100 KB; short: 2 minutes; full: 35 minutes (64 ticks/s).
MatchOptions match_options(MatchSize size, uint64_t seed = 1);
std::optional<MatchSize> match_size_named(std::string_view name);
// "6v6" or "street_brawl".
std::optional<int32_t> game_mode_named(std::string_view name);
// Options for a match of `minutes` game minutes.
MatchOptions match_options_minutes(double minutes, uint64_t seed = 1);

struct MatchPlayer {
  int32_t slot = 0;
  int32_t controller = 0;  // entity index
  int32_t pawn = 0;
  uint32_t pawn_serial = 0;
  uint64_t steam_id = 0;
  std::string name;
  uint32_t hero_id = 0;
  int32_t team = 0;
  int32_t lane = 0;
  uint32_t rank = 0;
};

struct MatchPause {
  int32_t start_tick = 0;
  int32_t ticks = 0;
  int32_t team = 0;
};

// What the script dealt (or healed) from one player to another through one source of the
// post-match damage matrix by a sample time: the amount added since the previous sample time
// and the running total.
struct MatrixInterval {
  int32_t dealer_slot = 0;
  int32_t target_slot = 0;
  std::string source;
  uint32_t sample_time_s = 0;
  uint32_t amount = 0;
  uint32_t total = 0;
};

// A map object as the script set it: an objective's or neutral's health at a tick where it
// changed (or the object appeared), or a breakable prop gone for good (tick: when it left view
// or was deleted). Positions are the scripted ones, before the wire's quantization.
struct MapObjectFact {
  int32_t tick = 0;
  std::string kind;  // objectives: "mid_boss", "walker", "patron", "barracks", "shrine"
  int32_t entity = 0;
  uint32_t serial = 0;
  int32_t team = 0;
  int32_t lane = 0;
  int32_t health = 0;
  int32_t max_health = 0;
  int32_t phase = 0;
  uint32_t subclass = 0;
  float x = 0, y = 0, z = 0;
};

// A Sinner's Sacrifice row as the script made it: the machine appearing ("spawned", kind),
// reset to full health ("reset") or losing health ("hit") at `tick`, with its values after the
// tick. A hit by a Damage message names the attacker's hero (0 for none) and the message's
// damage; health lost with no message is one hit of the amount from attacker 0.
struct MachineFact {
  MapObjectFact machine;
  int64_t attacker_hero = 0;
  int32_t damage = 0;
};

// The scripted user-message events, in the order they were sent. Player slots name the
// controllers of `MatchFacts::players`.
struct ChatLine {
  int32_t tick = 0;
  int32_t slot = 0;
  std::string text;
  bool all_chat = false;
};

// A change to a player's items or abilities: "purchased", "upgraded", "sold", "swapped",
// "leveled_up" or "failure".
struct ItemChange {
  int32_t tick = 0;
  int32_t slot = 0;
  uint32_t ability_id = 0;
  std::string change;
};

struct FlexUnlock {
  int32_t tick = 0;
  int32_t team = 0;
};

// "spawned", "killed", "picked_up", "used", "expired", or "unknown" for a rejuvenator status the
// game sends that names none of those.
struct MidBossEvent {
  int32_t tick = 0;
  int32_t team = 0;
  std::string event;
};

// One scored street-brawl round (the first is round 1).
struct RoundResult {
  int32_t tick = 0;
  int32_t winning_team = 0;
  int32_t amber_score = 0;
  int32_t sapphire_score = 0;
};

// A row of what the script did to an "ActiveModifiers" entry on a hero: "applied" when it is
// written, "changed" when its stacks or applied time are rewritten, "removed" when it ends.
// Values as the entry then holds them (duration -1.0, ability 0 and stacks 0 when it has none);
// the caster names the hero whose pawn cast it (0 for none).
struct ModifierRow {
  int32_t tick = 0;
  int64_t hero_id = 0;
  std::string event;
  uint32_t serial = 0;
  uint32_t modifier_id = 0;
  uint32_t ability_id = 0;
  float duration = -1.0f;
  int64_t caster_hero_id = 0;
  int32_t stacks = 0;
};

// A move the script made in a controller's stat-viewer vector: an element appended (value: its
// value), an element's value raised in place (value: the rise) or an element removed, the later
// ones moving down (value: minus its value). The script removes no value type's last element.
struct StatViewerValue {
  int32_t tick = 0;
  int64_t hero_id = 0;
  uint32_t value_type = 0;
  float value = 0.0f;
};

// A change the script made to a controller's dynamic ability values: "added" (appended at
// `index`), "changed" (the element at `index` took `value`) or "removed" (the element at `index`
// left the list; those after it moved down by one). The other members describe the element.
struct DynamicValueFact {
  int32_t tick = 0;
  int64_t hero_id = 0;
  std::string event;
  uint32_t index = 0;
  uint32_t source_ability_id = 0;
  uint32_t value_type = 0;
  float value = 0.0f;
  std::vector<uint32_t> imbued_abilities;
};

// A scripted urn event: "picked_up", "dropped" or "returned" by a hero (team 0), at the hero's
// pawn, or a team's delivery point switched on ("delivery_active") or off
// ("delivery_inactive"; hero 0), at the point. Positions as the wire carries them.
struct UrnEvent {
  int32_t tick = 0;
  std::string event;
  int64_t hero_id = 0;
  int64_t team_num = 0;
  float x = 0, y = 0, z = 0;
};

// A rift as the script ran it: the tick its spawner appeared (-1: none), the tick its cash-in
// began, and the tick a team captured it or the tick it expired (-1 for the other), in the lane
// the script placed it (0: none).
struct RiftFact {
  int32_t announce = -1;
  int32_t active = 0;
  int32_t capture = -1;
  int32_t expire = -1;
  int32_t winner = -1;
  int32_t lane = 0;
  float x = 0, y = 0, z = 0;
};

// An ability's cooldown as the script set it (at creation and at each use), or a tier bought for
// it (0 for the first).
struct AbilityFact {
  int32_t tick = 0;
  int64_t hero = 0;
  uint32_t ability_id = 0;
  float cooldown_start = 0, cooldown_end = 0;
  int32_t charges = 0;
  int32_t tier = 0;
};

// An element the script appended to a controller's imbuements: the item and the abilities it
// went into, as written (repeats kept).
struct ImbuementFact {
  int32_t tick = 0;
  int32_t slot = 0;
  uint32_t hero_id = 0;
  uint32_t item_id = 0;
  std::vector<uint32_t> ability_ids;
};

struct MatchFacts {
  uint64_t match_id = 0;
  int32_t game_mode = 0;
  int32_t game_start_tick = 0;
  int32_t game_over_tick = 0;
  uint32_t winning_team = 0;
  std::vector<MatchPlayer> players;
  std::vector<uint32_t> banned_hero_ids;
  std::vector<MatchPause> pauses;
  MatchInfoRecord post_match;
  // Every interval of the damage matrix with something dealt, by sample time, dealer, source
  // and target.
  std::vector<MatrixInterval> matrix_intervals;
  // Map objects, in script order.
  std::vector<MapObjectFact> objectives;
  std::vector<MapObjectFact> neutrals;
  std::vector<MapObjectFact> broken_props;
  std::vector<MachineFact> sinners_sacrifice;
  std::vector<RiftFact> rifts;
  std::vector<AbilityFact> ability_cooldowns;
  std::vector<AbilityFact> ability_upgrades;
  std::vector<ChatLine> chat;
  std::vector<ItemChange> item_changes;
  std::vector<FlexUnlock> flex_unlocks;
  std::vector<MidBossEvent> mid_boss_events;
  std::vector<RoundResult> rounds;
  std::vector<ModifierRow> modifier_rows;
  std::vector<StatViewerValue> stat_viewer_values;
  std::vector<ImbuementFact> imbuements;
  std::vector<UrnEvent> urn_events;
  std::vector<DynamicValueFact> dynamic_values;
  // Totals, for load figures.
  uint64_t entities_created = 0;
  uint64_t field_changes = 0;
  uint64_t modifier_entries = 0;
  uint32_t peak_live_entities = 0;
};

struct Match {
  std::vector<uint8_t> demo;
  Truth truth;
  MatchFacts facts;
  SnapshotTruth snapshots;  // with MatchOptions::record_snapshots

  static Result<Match> write(const MatchOptions& options);
};

// The facts as JSON, for `vesk-forge match --facts`: the game mode, the players, banned heroes,
// game over and pauses, the scripted chat lines, item changes, flex-slot unlocks, mid-boss events
// and street-brawl rounds, the imbuements, the post-match record's players (with their stat
// samples), objectives, the Sinner's Sacrifice rows, and every interval of its damage matrix as
// the script dealt it.
std::string facts_json(const MatchFacts& facts);

}  // namespace forge
