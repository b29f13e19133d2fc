// The filtered dataset pass: one walk over the demo whose per-tick visitor appends the rows of
// every needed event and entity dataset to PassAccumulators.
//
// The walk starts at the end of the signon of the parser's prepared playback (a demo without
// one walks nothing) and runs to the end of the data or a stop command, visiting each tick once
// all its commands are applied, with the decoded state of the classes the filter keeps. With a
// message dataset needed it runs collect_tick_events with the tick's user messages (only the
// enabled ids become events; they are dropped after each visit), otherwise collect_tick_entities
// with event production off. The first engine or adapter error ends the walk and is returned;
// the accumulators then carry no meaning.
//
// One visit, in order: the pending Sinner's Sacrifice hits of an earlier tick are flushed; on
// the first visit the key slots of the needed datasets are resolved from the state's serializers
// (once per pass, even when nothing resolves); the entity collectors run (the pawn hero map,
// then ability_upgrades, objectives, neutrals, breakables, sinners_sacrifice,
// stat_modifier_events, active_modifiers, ability_ticks, urn, street_brawl_ticks, rift;
// active_modifiers and urn read the tick's changed "ActiveModifiers" entries from one decode);
// then, for the message visitor, each event in production order goes to the one branch of its id.
// A visit never fails: a message that does not decode is dropped, except that a HeroKilled or
// Damage message keeps its decode error for completion, which fails the request with it.
//
// Pawn hero map: entity index -> the last non-zero "m_CCitadelHeroComponent.m_spawnedHero.
// m_nHeroID" of a "CCitadelPlayerPawn" there. The first visit scans every slot, later ones the
// tick's touched indices; entries are never removed (a pawn set back to 0 or deleted keeps its
// hero). Kills name heroes from the map as the pass leaves it, abilities from the map at the
// message; damage reads the two pawns in the state at the message instead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/catalog/stat_modifiers.hpp"
#include "game/datasets/entity_rows.hpp"
#include "game/datasets/message_rows.hpp"
#include "game/datasets/modifier_rows.hpp"
#include "game/datasets/needs.hpp"
#include "game/datasets/sinners_rows.hpp"
#include "game/datasets/stat_rows.hpp"
#include "game/datasets/urn_rows.hpp"
#include "game/demo/always_events.hpp"
#include "game/demo/game_event.hpp"
#include "game/demo/parser.hpp"
#include "game/error.hpp"
#include "game/players/stat_viewer_keys.hpp"
#include "proto/user_messages.hpp"
#include "support/frame/column.hpp"
#include "support/frame/column_builder.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

// What the request reads before the pass, with the interpreter lock held.
struct PassInputs {
  // Breakable subclass id -> name (breakables).
  std::unordered_map<uint32_t, std::string> breakable_names;
  // stat_modifier_events.
  std::optional<StatModifierTypes> stat_modifier_types;
  // The file header's game_directory (item_purchases).
  std::optional<std::string> game_directory;
};

// A HeroKilled message as captured: its tick and entity indices (-1 for an absent victim or
// attacker). Heroes are named after the pass.
struct KillCapture {
  int32_t tick = 0;
  int32_t victim = -1;
  int32_t attacker = -1;
  std::vector<int32_t> assisters;
};

// The 21 damage columns, one row per decoded Damage message.
class DamageColumns {
 public:
  void append(const proto::CCitadelUserMessageDamage& message, int32_t tick, int64_t victim_hero_id,
              int64_t attacker_hero_id);
  std::vector<support::Column> finish() &&;

 private:
  support::Int32Builder tick_, damage_;
  support::Float32Builder pre_damage_;
  support::Int64Builder victim_hero_id_, attacker_hero_id_;
  support::Int32Builder victim_health_new_, hitgroup_id_;
  support::Float32Builder crit_damage_;
  support::UInt32Builder attacker_class_, victim_class_;
  support::Int32Builder victim_entity_id_;
  support::UInt32Builder ability_id_;
  support::Int32Builder damage_type_, citadel_type_;
  support::UInt64Builder damage_flags_;
  support::BooleanBuilder is_melee_;
  support::StringBuilder melee_type_;
  support::Float32Builder damage_absorbed_;
  support::Int32Builder victim_shield_new_, victim_shield_max_, server_tick_;
};

struct AbilityColumns {
  support::Int32Builder tick;
  support::Int64Builder hero_id;
  support::StringBuilder ability;
};

// Field keys, resolved on the first visit.
struct PassKeys {
  bool resolved = false;
  std::optional<tarvel::FieldKey> pawn_hero;
  tarvel::FieldKeySet pawn_hero_set;  // the pawn hero key alone, or nothing
  ControllerKeys controller;
  StatRowKeys stat_rows;
  UrnKeys urn;
};

struct PassAccumulators {
  explicit PassAccumulators(PassInputs inputs) : inputs(std::move(inputs)) {}

  PassInputs inputs;
  PassKeys keys;

  std::unordered_map<int32_t, int64_t> pawn_heroes;
  bool pawn_heroes_scanned = false;

  std::vector<KillCapture> kills;
  std::optional<std::string> kill_error;  // the first HeroKilled decode error
  DamageColumns damage;
  std::optional<std::string> damage_error;  // the first Damage decode error, damage needed
  // The first Damage decode error while sinners_sacrifice is needed; it fails the request
  // before anything is stored.
  std::optional<std::string> sinners_damage_error;
  AbilityColumns abilities;
  ChatColumns chat;
  FlexSlotColumns flex_slots;
  ItemPurchaseColumns item_purchases;
  MidBossColumns mid_boss;
  RoundColumns street_brawl_rounds;
  StatModifierRows stat_modifier_events;
  // The tick's changed "ActiveModifiers" entries, for active_modifiers and urn.
  ChangedModifierEntries changed_modifiers;
  ActiveModifierRows active_modifiers;
  UrnRows urn;
  SinnersRows sinners_sacrifice;

  // objectives, neutrals, breakables, ability_upgrades, ability_ticks, street_brawl_ticks, rift.
  EntityRows entity_rows;

  // The first decodable GameOver and every decodable BannedHeroes message.
  AlwaysEventCollector always_events{GameOverPick::First};
};

// What the pass needs besides the accumulators.
struct PassSetup {
  DatasetNeeds needs;
  EventTypeSet enabled_messages;
  tarvel::ClassFilter class_filter;
  bool message_visitor = false;
};

// The pass set-up of `needs`: the game directory into `inputs` when item_purchases is needed (a
// file header that cannot be read fails), the enabled message ids, the ability classes and the
// class filter.
Result<PassSetup> prepare_pass(const Parser& parser, const DatasetNeeds& needs,
                               bool game_over_scanned, PassInputs& inputs);

void collect_tick_events(PassAccumulators& acc, const DatasetNeeds& needs,
                         const tarvel::ParserState& state, std::span<const GameEvent> events);
void collect_tick_entities(PassAccumulators& acc, const DatasetNeeds& needs,
                           const tarvel::ParserState& state);

// The walk. Runs on the calling thread; touches nothing but `parser` (read-only) and `acc`.
Result<void> run_filtered_pass(const Parser& parser, const PassSetup& setup, PassAccumulators& acc);

}  // namespace vesk
