// The entity datasets of the filtered pass that follow map objects and ability state:
// objectives, neutrals, breakables, ability_upgrades, ability_ticks, street_brawl_ticks and rift.
//
// Each visit runs the collectors of the needed datasets on the tick's touched indices and entity
// changes (rows only where something changed), except two scans the rules need: the rift
// spawners and the game-rules entity. Both are kept cheap: the spawner set is scanned once and
// then kept up to date from the change list (a spawner counts as new when its index was not in
// the set at the previous visit), and the game-rules slot is cached and checked by
// class id and serial, found again only when it no longer holds the entity or a game-rules
// entity was created.
//
// Field keys are resolved from each class's own serializer: the objective and ability classes
// lazily, the first time an entity of the class is met (boss classes lay out their fields
// differently, so one class's keys would read another's wrong fields), the others on the first
// visit. Classes are compared by class id.
//
// Breakables make no rows during the pass: a prop that leaves the view or is deleted is pending
// until it comes back; what is still pending at the end is broken, one row each, sorted by
// (tick, index, serial).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "game/datasets/needs.hpp"
#include "game/players/position.hpp"
#include "support/frame/column.hpp"
#include "support/frame/column_builder.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/field_key.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

using OptKey = std::optional<tarvel::FieldKey>;

struct ObjectiveClass {
  std::string_view type;
  bool shrine = false;
  OptKey health, max_health, team, lane, phase;
  PositionKeys position;
};

struct ObjectiveState {
  int64_t health = 0, max_health = 0, phase = 0;
  friend bool operator==(const ObjectiveState&, const ObjectiveState&) = default;
};

struct NeutralState {
  bool alive = false;
  int64_t health = 0, max_health = 0;
  std::array<uint32_t, 3> position_bits{};
  friend bool operator==(const NeutralState&, const NeutralState&) = default;
};

struct BreakableState {
  uint32_t subclass_id = 0;
  int64_t team = 0;
  std::array<float, 3> position{};
};

struct AbilityKeys {
  OptKey subclass, slot, cooldown_start, cooldown_end, charges, recharge_start, recharge_end, owner;
};

struct AbilState {
  float cooldown_start = 0, cooldown_end = 0;
  int32_t charges = 0;
  float recharge_start = 0, recharge_end = 0;
};

inline constexpr int kUpgradeSlots = 8;

struct EntityRows {
  // Class ids and keys resolved on the first visit.
  bool resolved = false;
  std::optional<int32_t> neutral_class, breakable_class, controller_class, rules_class,
      spawner_class;
  struct {
    OptKey health, max_health, team, life_state;
    PositionKeys position;
  } neutral_keys;
  struct {
    OptKey subclass, team;
    PositionKeys position;
  } breakable_keys;
  OptKey controller_hero;
  std::array<std::pair<OptKey, OptKey>, kUpgradeSlots> upgrade_keys{};  // item id, upgrade info
  // The controller fields the upgrade rows read (hero and the slots' keys), sorted.
  tarvel::FieldKeySet upgrade_read_keys;
  std::array<OptKey, 8> street_brawl_keys{};
  OptKey cash_in_started, scoring_team, cash_in_location;

  // Per class id: its objective kind and keys, or none for other classes.
  std::unordered_map<int32_t, std::optional<ObjectiveClass>> objective_classes;
  std::unordered_map<int32_t, ObjectiveState> objective_states;
  std::unordered_map<int32_t, NeutralState> neutral_states;
  std::unordered_map<tarvel::EntityId, BreakableState, tarvel::EntityIdHash> breakable_states;
  std::unordered_map<tarvel::EntityId, std::pair<int32_t, BreakableState>, tarvel::EntityIdHash>
      breakable_pending;
  // Per class id: the keys of an ability class, or none for a class without "Ability" in its
  // name.
  std::unordered_map<int32_t, std::optional<AbilityKeys>> ability_classes;
  std::unordered_map<int32_t, AbilState> ability_states;
  std::vector<int32_t> upgrade_bits;  // by controller index << 3 | slot; 0 until stored

  // The game-rules entity: its slot while it holds it.
  std::optional<tarvel::EntityId> rules;
  bool rules_scanned = false;
  // Rifts.
  std::unordered_set<int32_t> spawners;
  bool spawners_scanned = false;
  bool spawner_appeared = false;  // this tick
  std::optional<int32_t> pending_announce;
  bool rift_active = false, rift_armed = false;
  std::optional<int32_t> rift_announce, rift_capture, rift_winner;
  int32_t rift_active_tick = 0;
  std::array<float, 3> rift_location{};
  int32_t rift_count = 0;

  struct {
    support::Int32Builder tick;
    support::StringBuilder type;
    support::Int64Builder team, lane, health, max_health, phase;
    support::Float32Builder x, y, z;
    support::Int32Builder entity;
  } objectives;
  struct {
    support::Int32Builder tick;
    support::Int64Builder team, health, max_health;
    support::Float32Builder x, y, z;
    support::Int32Builder entity;
  } neutrals;
  struct {
    support::Int32Builder tick;
    support::Int64Builder hero;
    support::UInt32Builder ability;
    support::Int32Builder tier;
  } upgrades;
  struct {
    support::Int32Builder tick;
    support::Int64Builder hero;
    support::UInt32Builder ability;
    support::Int32Builder slot;
    support::Float32Builder cooldown_start, cooldown_end;
    support::Int32Builder charges;
    support::Float32Builder recharge_start, recharge_end;
  } ability_ticks;
  struct {
    support::Int32Builder tick, round, state, amber, sapphire, buy_countdown;
    support::Float32Builder next_state_time, state_start_time, non_combat_time;
  } street_brawl;
  struct {
    support::Int32Builder number, announce, active, capture, expire, winner;
    support::Int64Builder lane;
    support::Float32Builder x, y, z;
  } rift;
};

// One visit's collectors of the needed entity datasets. `pawn_heroes` is the visitor's pawn hero
// map, already refreshed for this tick.
void collect_entity_rows(EntityRows& rows, const DatasetNeeds& needs,
                         const tarvel::ParserState& state,
                         const std::unordered_map<int32_t, int64_t>& pawn_heroes);

// The columns of one of the seven datasets (none for any other), taking its rows out of `rows`.
// Breakables turn the pending props into rows here, named from `breakable_names`.
std::optional<std::vector<support::Column>> take_entity_columns(
    Dataset dataset, EntityRows& rows,
    const std::unordered_map<uint32_t, std::string>& breakable_names);

// The lane of a rift location: 1 or 6 within 1024 units (bounds included) of the lane's centre
// on both axes, else 0 (also for a coordinate that is not finite).
int64_t rift_lane(float x, float y);

}  // namespace vesk
