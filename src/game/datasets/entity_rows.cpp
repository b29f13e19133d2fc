/*
 * Turns each visit's entity updates into rows for seven datasets and later hands those rows out as
 * named columns. collect_entity_rows is the per-visit entry: on its first call it fills the class
 * ids and field keys in EntityRows, then runs only the collectors of needed datasets. Each
 * collector compares an entity's current values with the last ones it kept for that entity and
 * pushes a row on a change. take_entity_columns moves a dataset's builders out as columns;
 * breakable rows are built only there, from the props still pending.
 */
#include "game/datasets/entity_rows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <tuple>

namespace vesk {

namespace {

using tarvel::Entity;
using tarvel::EntityChangeKind;
using tarvel::FieldValueKind;
using tarvel::ParserState;

// Looked up in the class table once, in resolve; after that entities are matched by id. A name the
// demo lacks leaves its id empty, so its collector matches no entity or returns at once.
constexpr std::string_view kNeutralClass = "CNPC_TrooperNeutral";
constexpr std::string_view kBreakableClass = "CCitadel_BreakableProp";
constexpr std::string_view kControllerClass = "CCitadelPlayerController";
constexpr std::string_view kRulesClass = "CCitadelGameRulesProxy";
constexpr std::string_view kSpawnerClass = "CCitadelItemKothSpawner";
// Keeps the low 14 bits of an owner handle, the index looked up in pawn_heroes: a handle of
// 0x1C005 masks to 5.
constexpr uint32_t kHandleIndexMask = 0x3FFF;
// The subclass_name written for a broken prop whose subclass id has no entry in breakable_names.
constexpr std::string_view kBreakableNotFound = "BREAKABLE_NOT_FOUND";

// patron marks the kind that also reads m_ePhase, and shrine the kind that has no m_iLane key;
// both default to false.
struct ObjectiveKind {
  std::string_view class_name;
  std::string_view type;
  bool patron = false;
  bool shrine = false;
};
// Matched against an entity's class name exactly; type is the string written to the objective_type
// column.
constexpr ObjectiveKind kObjectiveKinds[] = {
    {"CNPC_MidBoss", "mid_boss"},
    {"CNPC_Boss_Tier2", "walker"},
    {"CNPC_Boss_Tier3", "patron", true},
    {"CNPC_BarrackBoss", "barracks"},
    {"CCitadel_Destroyable_Building", "shrine", false, true},
};

// Order matters: entry i fills street_brawl_keys[i], and collect_street_brawl reads the first five
// as 32-bit integers and the last three as floats, by position.
constexpr std::string_view kStreetBrawlFields[8] = {
    "m_pGameRules.m_tStreetBrawl.m_iRound",
    "m_pGameRules.m_tStreetBrawl.m_eStreetBrawlState",
    "m_pGameRules.m_tStreetBrawl.m_iTeamAmberScore",
    "m_pGameRules.m_tStreetBrawl.m_iTeamSapphireScore",
    "m_pGameRules.m_tStreetBrawl.m_iLastBuyCountDown",
    "m_pGameRules.m_tStreetBrawl.m_flNextStateTime",
    "m_pGameRules.m_tStreetBrawl.m_flStreetBrawlStateStartTime",
    "m_pGameRules.m_tStreetBrawl.m_flStreetBrawlTotalNonCombatTime",
};

// A class with no serializer yields an empty key instead of a lookup, so one missing class leaves
// all of its keys empty.
OptKey key_of(const tarvel::Serializer* serializer, std::string_view field) {
  return serializer != nullptr ? serializer->resolve_field_key(field) : std::nullopt;
}

// The value of an integer field of any of the four integer kinds, widened; none otherwise.
std::optional<int64_t> int_field(const Entity& entity, OptKey key) {
  const tarvel::FieldValue* value = entity.field_value(key);
  // No value, or a non-integer kind, gives none; every caller then skips the entity or slot rather
  // than writing a row with a made-up value.
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    case FieldValueKind::I32:
    case FieldValueKind::I64:
    case FieldValueKind::U32:
    case FieldValueKind::U64:
      return entity.get_i64(key);
    default:
      return std::nullopt;
  }
}

// Keeps the low 32 bits of the widened value and reads them as signed: 4294967295 becomes -1, and
// 4294967296 becomes 0.
int32_t low32(const Entity& entity, OptKey key) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(entity.get_i64(key))));
}

std::optional<int32_t> class_id(const ParserState& state, std::string_view name) {
  return state.class_info.find_by_name(name);
}

// An empty id, a class missing from the demo, matches no entity.
bool has_class(const Entity& entity, std::optional<int32_t> id) {
  return id && entity.class_id == *id;
}

// Runs once, on the first visit. Class ids are always looked up, but field keys only for the
// datasets needed on that visit; a dataset first needed on a later visit keeps the empty keys left
// from here.
void resolve(EntityRows& rows, const DatasetNeeds& needs, const ParserState& state) {
  rows.resolved = true;
  rows.neutral_class = class_id(state, kNeutralClass);
  rows.breakable_class = class_id(state, kBreakableClass);
  rows.controller_class = class_id(state, kControllerClass);
  rows.rules_class = class_id(state, kRulesClass);
  rows.spawner_class = class_id(state, kSpawnerClass);
  if (needs[Dataset::neutrals]) {
    const tarvel::SharedSerializer s = state.serializers.find(kNeutralClass);
    rows.neutral_keys = {key_of(s.get(), "m_iHealth"), key_of(s.get(), "m_iMaxHealth"),
                         key_of(s.get(), "m_iTeamNum"), key_of(s.get(), "m_lifeState"),
                         resolve_position_keys(s.get())};
  }
  if (needs[Dataset::breakables]) {
    const tarvel::SharedSerializer s = state.serializers.find(kBreakableClass);
    rows.breakable_keys = {key_of(s.get(), "m_nSubclassID"), key_of(s.get(), "m_iTeamNum"),
                           resolve_position_keys(s.get())};
  }
  if (needs[Dataset::ability_upgrades]) {
    const tarvel::SharedSerializer s = state.serializers.find(kControllerClass);
    rows.controller_hero = key_of(s.get(), "m_PlayerDataGlobal.m_nHeroID");
    for (int i = 0; i < kUpgradeSlots; ++i) {
      // The element number in four digits: element 7 is "0007".
      const std::string digits = std::to_string(i);
      const std::string element = "m_PlayerDataGlobal.m_vecAbilityUpgradeState." +
                                  std::string(4 - digits.size(), '0') + digits;
      rows.upgrade_keys[static_cast<size_t>(i)] = {key_of(s.get(), element + ".m_ItemID"),
                                                   key_of(s.get(), element + ".m_nUpgradeInfo")};
    }
    // Only keys that resolved go into the set, so may_have_written tests exactly the fields the
    // upgrade rows can read.
    std::vector<tarvel::FieldKey> read;
    if (rows.controller_hero) read.push_back(*rows.controller_hero);
    for (const auto& [item, info] : rows.upgrade_keys) {
      if (item) read.push_back(*item);
      if (info) read.push_back(*info);
    }
    rows.upgrade_read_keys = tarvel::FieldKeySet(std::move(read));
  }
  // One serializer lookup serves both the street-brawl and the rift keys.
  const tarvel::SharedSerializer rules = state.serializers.find(kRulesClass);
  if (needs[Dataset::street_brawl_ticks]) {
    for (size_t i = 0; i < rows.street_brawl_keys.size(); ++i) {
      rows.street_brawl_keys[i] = key_of(rules.get(), kStreetBrawlFields[i]);
    }
  }
  if (needs[Dataset::rift]) {
    rows.cash_in_started = key_of(rules.get(), "m_pGameRules.m_timeKothCashInStarted");
    rows.scoring_team = key_of(rules.get(), "m_pGameRules.m_nKothScoringTeam");
    rows.cash_in_location = key_of(rules.get(), "m_pGameRules.m_vKothCashInCurrentLocation");
  }
}

// Objectives.

const std::optional<ObjectiveClass>& objective_class(EntityRows& rows, const ParserState& state,
                                                     const Entity& entity) {
  // Memoised per class id, including the "not an objective" answer, so each class is looked up by
  // name once. The returned reference points into an unordered_map, whose element references
  // survive later insertions and rehashing.
  const auto found = rows.objective_classes.find(entity.class_id);
  if (found != rows.objective_classes.end()) return found->second;
  std::optional<ObjectiveClass> resolved;
  // An entity with no class name matches no kind.
  const std::string_view name = entity.class_name ? *entity.class_name : std::string_view();
  for (const ObjectiveKind& kind : kObjectiveKinds) {
    if (kind.class_name != name) continue;
    const tarvel::SharedSerializer s = state.serializers.find(name);
    // The lane key stays empty for the shrine kind, and the phase key for every kind but patron;
    // each field is resolved from this class's own serializer.
    resolved = ObjectiveClass{kind.type,
                              kind.shrine,
                              key_of(s.get(), "m_iHealth"),
                              key_of(s.get(), "m_iMaxHealth"),
                              key_of(s.get(), "m_iTeamNum"),
                              kind.shrine ? std::nullopt : key_of(s.get(), "m_iLane"),
                              kind.patron ? key_of(s.get(), "m_ePhase") : std::nullopt,
                              resolve_position_keys(s.get())};
  }
  // The find above missed, so this emplace always inserts.
  return rows.objective_classes.emplace(entity.class_id, std::move(resolved)).first->second;
}

void collect_objectives(EntityRows& rows, const ParserState& state) {
  for (const int32_t index : state.entities.touched) {
    const Entity* entity = state.entities.find(index);
    if (entity == nullptr) continue;
    const std::optional<ObjectiveClass>& cls = objective_class(rows, state, *entity);
    if (!cls) continue;
    // A missing or zero max health skips the entity before any state is stored, so it writes its
    // first row only once max health becomes non-zero.
    const std::optional<int64_t> max_health = int_field(*entity, cls->max_health);
    if (!max_health || *max_health == 0) continue;
    const ObjectiveState now{entity->get_i64(cls->health), *max_health,
                             entity->get_i64(cls->phase)};
    // The first sighting of an index always writes a row; later ones only when health, max health
    // or phase changed. A move or team change alone writes nothing.
    const auto [it, inserted] = rows.objective_states.try_emplace(index, now);
    if (!inserted) {
      if (it->second == now) continue;
      it->second = now;
    }
    // Position is read only for entities that write a row.
    const std::array<float, 3> at = world_position(*entity, cls->position);
    auto& c = rows.objectives;
    c.tick.push(state.tick);
    c.type.push(cls->type);
    c.team.push(entity->get_i64(cls->team));
    c.lane.push(entity->get_i64(cls->lane));
    c.health.push(now.health);
    c.max_health.push(now.max_health);
    c.phase.push(now.phase);
    c.x.push(at[0]);
    c.y.push(at[1]);
    c.z.push(at[2]);
    c.entity.push(index);
  }
}

// Neutrals.

void collect_neutrals(EntityRows& rows, const ParserState& state) {
  const auto& keys = rows.neutral_keys;
  for (const int32_t index : state.entities.touched) {
    const Entity* entity = state.entities.find(index);
    if (entity == nullptr || !has_class(*entity, rows.neutral_class)) continue;
    const std::optional<int64_t> max_health = int_field(*entity, keys.max_health);
    if (!max_health || *max_health == 0) continue;
    const std::array<float, 3> at = world_position(*entity, keys.position);
    // Alive means life state 0. Position is kept as raw float bits so the defaulted == compares
    // them exactly: a NaN coordinate equals its own bits and forces no row, while 0.0 and -0.0
    // count as different.
    const NeutralState now{entity->get_i64(keys.life_state) == 0,
                           entity->get_i64(keys.health),
                           *max_health,
                           {std::bit_cast<uint32_t>(at[0]), std::bit_cast<uint32_t>(at[1]),
                            std::bit_cast<uint32_t>(at[2])}};
    const auto [it, inserted] = rows.neutral_states.try_emplace(index, now);
    if (!inserted) {
      const bool same_life = it->second.alive == now.alive;
      // With the same life state, a dead neutral never writes and a live one only on a change. Any
      // life change is stored, but below only a live neutral writes a row: alive to dead records
      // nothing, dead to alive writes one.
      if (same_life && (!now.alive || it->second == now)) continue;
      it->second = now;
    }
    if (!now.alive) continue;
    auto& c = rows.neutrals;
    c.tick.push(state.tick);
    c.team.push(entity->get_i64(keys.team));
    c.health.push(now.health);
    c.max_health.push(now.max_health);
    c.x.push(at[0]);
    c.y.push(at[1]);
    c.z.push(at[2]);
    c.entity.push(index);
  }
}

// Breakables.

void breakable_gone(EntityRows& rows, const tarvel::EntityId& id, int32_t tick) {
  // A prop never recorded in breakable_states, one that was never touched, cannot become pending.
  const auto known = rows.breakable_states.find(id);
  if (known == rows.breakable_states.end()) return;
  const BreakableState last = known->second;
  rows.breakable_states.erase(known);
  // try_emplace keeps the first tick if the prop is already pending.
  rows.breakable_pending.try_emplace(id, tick, last);
}

void collect_breakables(EntityRows& rows, const ParserState& state) {
  if (!rows.breakable_class) return;
  const int32_t cls = *rows.breakable_class;
  // Props that came back into view stop being pending first, so the refresh below records their
  // current state on the same tick.
  for (const tarvel::EntityChange& change : state.entities.changes) {
    if (change.class_id == cls && change.kind == EntityChangeKind::Entered) {
      rows.breakable_pending.erase(change.id);
    }
  }
  const auto& keys = rows.breakable_keys;
  for (const int32_t index : state.entities.touched) {
    const Entity* entity = state.entities.find(index);
    if (entity == nullptr || entity->class_id != cls) continue;
    // A prop still pending keeps the state it had when it went away.
    if (rows.breakable_pending.contains(entity->id)) continue;
    rows.breakable_states[entity->id] = {static_cast<uint32_t>(entity->get_i64(keys.subclass)),
                                         entity->get_i64(keys.team),
                                         world_position(*entity, keys.position)};
  }
  // Departures are handled after the refresh, so the state moved to pending includes this tick's
  // values.
  for (const tarvel::EntityChange& change : state.entities.changes) {
    if (change.class_id != cls) continue;
    if (change.kind == EntityChangeKind::Left) {
      breakable_gone(rows, change.id, state.tick);
    } else if (change.kind == EntityChangeKind::Deleted) {
      // A deleted prop whose slot is now empty is treated as broken. If the slot already holds
      // another entity, the old prop's state is dropped, so it never becomes pending or writes a
      // row.
      const Entity* now = state.entities.find(change.id.index);
      if (now == nullptr) {
        breakable_gone(rows, change.id, state.tick);
      } else if (now->id != change.id) {
        rows.breakable_states.erase(change.id);
      }
    }
  }
}

// Ability upgrades.

// The upgrade bits of an info value: shifted right by 17 (arithmetically for a signed 32-bit
// value, logically otherwise), cut to 32 bits.
int32_t upgrade_bits(const Entity& entity, OptKey key) {
  const tarvel::FieldValue* value = entity.field_value(key);
  // No value gives 0, the same as a slot that was never stored, so it writes nothing.
  if (value == nullptr) return 0;
  switch (value->kind()) {
    case FieldValueKind::I32:
      // Arithmetic shift for the signed kind: -131072 becomes -1, while the unsigned 0x80000000
      // becomes 16384. The 64-bit signed kind is cast to unsigned first, so it shifts logically.
      return *value->get_if<FieldValueKind::I32>() >> 17;
    case FieldValueKind::U32:
      return static_cast<int32_t>(*value->get_if<FieldValueKind::U32>() >> 17);
    case FieldValueKind::I64:
      return static_cast<int32_t>(static_cast<uint32_t>(
          static_cast<uint64_t>(*value->get_if<FieldValueKind::I64>()) >> 17));
    case FieldValueKind::U64:
      return static_cast<int32_t>(
          static_cast<uint32_t>(*value->get_if<FieldValueKind::U64>() >> 17));
    default:
      return 0;
  }
}

void collect_upgrades(EntityRows& rows, const ParserState& state) {
  if (!rows.controller_hero) return;
  const std::vector<int32_t>& touched = state.entities.touched;
  // An indexed loop, because may_have_written takes the position n within touched, not the entity
  // index.
  for (size_t n = 0; n < touched.size(); ++n) {
    const int32_t index = touched[n];
    const Entity* entity = state.entities.find(index);
    if (entity == nullptr || !has_class(*entity, rows.controller_class) || entity->fields.empty()) {
      continue;
    }
    // The rows follow these fields alone: an update that wrote none of them changes no slot.
    if (!state.entities.may_have_written(n, rows.upgrade_read_keys)) continue;
    const std::optional<int64_t> hero = int_field(*entity, rows.controller_hero);
    // A controller without a hero, or with hero 0, writes no upgrade rows and leaves its stored
    // bits untouched.
    if (!hero || *hero == 0) continue;
    for (int slot = 0; slot < kUpgradeSlots; ++slot) {
      const auto& [item_key, info_key] = rows.upgrade_keys[static_cast<size_t>(slot)];
      const std::optional<int64_t> item = int_field(*entity, item_key);
      // Item ids are compared in their low 32 bits; zero there means an empty slot.
      if (!item || static_cast<uint32_t>(*item) == 0) continue;
      const int32_t bits = upgrade_bits(*entity, info_key);
      // Three bits hold the slot, which is enough for kUpgradeSlots of 8: index 5, slot 2 gives
      // 42. The vector grows with zeros to reach it.
      const size_t at = (static_cast<size_t>(index) << 3) | static_cast<size_t>(slot);
      if (at >= rows.upgrade_bits.size()) rows.upgrade_bits.resize(at + 1, 0);
      int32_t& stored = rows.upgrade_bits[at];
      const int32_t previous = stored;
      // Every change is stored, but a row is written only when the bits grew as a signed value.
      // For example, 1 to 3 writes a row; 3 to 1 is stored silently, so a later rise back to 3
      // writes again.
      if (previous == bits) continue;
      stored = bits;
      if (previous >= bits) continue;
      rows.upgrades.tick.push(state.tick);
      rows.upgrades.hero.push(*hero);
      rows.upgrades.ability.push(static_cast<uint32_t>(*item));
      // Tier is the set-bit count minus one: bits 0b111 give tier 2, and a single set bit gives
      // tier 0.
      rows.upgrades.tier.push(std::popcount(static_cast<uint32_t>(bits)) - 1);
    }
  }
}

// Ability ticks.

const std::optional<AbilityKeys>& ability_keys(EntityRows& rows, const ParserState& state,
                                               const Entity& entity) {
  // Memoised per class id like objective_class. Any class name containing "Ability",
  // case-sensitive, gets keys from its own serializer; the rest are cached as none.
  const auto found = rows.ability_classes.find(entity.class_id);
  if (found != rows.ability_classes.end()) return found->second;
  std::optional<AbilityKeys> keys;
  const std::string_view name = entity.class_name ? *entity.class_name : std::string_view();
  if (name.find("Ability") != std::string_view::npos) {
    const tarvel::SharedSerializer s = state.serializers.find(name);
    keys = AbilityKeys{
        key_of(s.get(), "m_nSubclassID"),         key_of(s.get(), "m_eAbilitySlot"),
        key_of(s.get(), "m_flCooldownStart"),     key_of(s.get(), "m_flCooldownEnd"),
        key_of(s.get(), "m_iRemainingCharges"),   key_of(s.get(), "m_flChargeRechargeStart"),
        key_of(s.get(), "m_flChargeRechargeEnd"), key_of(s.get(), "m_hOwnerEntity")};
  }
  return rows.ability_classes.emplace(entity.class_id, std::move(keys)).first->second;
}

bool same_state(const AbilState& a, const AbilState& b) {
  // Floats compare as numbers: a NaN never equals, so it writes at every visit.
  return a.cooldown_start == b.cooldown_start && a.cooldown_end == b.cooldown_end &&
         a.charges == b.charges && a.recharge_start == b.recharge_start &&
         a.recharge_end == b.recharge_end;
}

void collect_ability_ticks(EntityRows& rows, const ParserState& state,
                           const std::unordered_map<int32_t, int64_t>& pawn_heroes) {
  for (const int32_t index : state.entities.touched) {
    const Entity* entity = state.entities.find(index);
    if (entity == nullptr) continue;
    const std::optional<AbilityKeys>& keys = ability_keys(rows, state, *entity);
    // An ability class lacking the cooldown-end, charges or owner key writes nothing, even if its
    // other keys resolved.
    if (!keys || !keys->cooldown_end || !keys->charges || !keys->owner || entity->fields.empty()) {
      continue;
    }
    const std::optional<int64_t> owner = int_field(*entity, keys->owner);
    if (!owner) continue;
    // The owner handle's low 32 bits are masked to an index; an owner with no pawn hero entry, or
    // hero 0, is skipped.
    const auto hero = pawn_heroes.find(static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(*owner)) & kHandleIndexMask));
    if (hero == pawn_heroes.end() || hero->second == 0) continue;
    const AbilState now{entity->get_f32(keys->cooldown_start), entity->get_f32(keys->cooldown_end),
                        low32(*entity, keys->charges), entity->get_f32(keys->recharge_start),
                        entity->get_f32(keys->recharge_end)};
    // The first sighting writes a row; afterwards only a change in the five timing and charge
    // values does. A change in ability id or slot alone writes nothing.
    const auto [it, inserted] = rows.ability_states.try_emplace(index, now);
    if (!inserted) {
      if (same_state(it->second, now)) continue;
      it->second = now;
    }
    auto& c = rows.ability_ticks;
    c.tick.push(state.tick);
    c.hero.push(hero->second);
    c.ability.push(static_cast<uint32_t>(low32(*entity, keys->subclass)));
    c.slot.push(low32(*entity, keys->slot));
    c.cooldown_start.push(now.cooldown_start);
    c.cooldown_end.push(now.cooldown_end);
    c.charges.push(now.charges);
    c.recharge_start.push(now.recharge_start);
    c.recharge_end.push(now.recharge_end);
  }
}

// The game-rules entity and the rift spawners.

bool created_one_of(const ParserState& state, int32_t cls) {
  // True when any entity of this class was created during this tick's updates.
  return std::ranges::any_of(state.entities.changes, [&](const tarvel::EntityChange& change) {
    return change.class_id == cls && change.kind == EntityChangeKind::Created;
  });
}

const Entity* game_rules(EntityRows& rows, const ParserState& state) {
  if (!rows.rules_class) return nullptr;
  const int32_t cls = *rows.rules_class;
  // The cached entity is reused only while no game-rules entity was created this tick and its slot
  // still holds the same id and class. With nothing cached after a scan, it returns none without
  // rescanning until a creation happens.
  if (rows.rules_scanned && !created_one_of(state, cls)) {
    if (!rows.rules) return nullptr;
    const Entity* held = state.entities.find(rows.rules->index);
    if (held != nullptr && held->id == *rows.rules && held->class_id == cls) return held;
  }
  // The first one in slot order.
  rows.rules_scanned = true;
  rows.rules.reset();
  const Entity* found = nullptr;
  state.entities.for_each([&](int32_t, const Entity& entity) {
    if (found == nullptr && entity.class_id == cls) found = &entity;
  });
  // If the scan finds nothing, rules stays reset, so the cache test above returns none on later
  // visits.
  if (found != nullptr) rows.rules = found->id;
  return found;
}

// Keeps the set of live spawner indices and notes whether one appeared this tick: the first
// visit scans every slot, later ones follow the tick's creations and deletions.
void update_spawners(EntityRows& rows, const ParserState& state) {
  // Reset every visit, so it reports only this tick's appearances.
  rows.spawner_appeared = false;
  if (!rows.spawner_class) return;
  const int32_t cls = *rows.spawner_class;
  if (!rows.spawners_scanned) {
    rows.spawners_scanned = true;
    state.entities.for_each([&](int32_t index, const Entity& entity) {
      // insert().second is true only for a new index. On the first scan, every spawner already
      // present counts as having appeared.
      if (entity.class_id == cls) rows.spawner_appeared |= rows.spawners.insert(index).second;
    });
    return;
  }
  for (const tarvel::EntityChange& change : state.entities.changes) {
    if (change.class_id != cls) continue;
    // Entering and leaving the view are ignored: a spawner out of view stays in the set.
    if (change.kind != EntityChangeKind::Created && change.kind != EntityChangeKind::Deleted) {
      continue;
    }
    const Entity* now = state.entities.find(change.id.index);
    // Decided by what the slot holds now, not by the change kind. A deletion whose slot was
    // already reused by another spawner keeps the index; an empty slot, or one holding another
    // class, removes it.
    if (now != nullptr && now->class_id == cls) {
      rows.spawner_appeared |= rows.spawners.insert(change.id.index).second;
    } else {
      rows.spawners.erase(change.id.index);
    }
  }
}

void collect_street_brawl(EntityRows& rows, const ParserState& state, const Entity& rules) {
  const auto& k = rows.street_brawl_keys;
  auto& c = rows.street_brawl;
  // One row on every visit that has a game-rules entity, whether or not any value changed.
  c.tick.push(state.tick);
  c.round.push(low32(rules, k[0]));
  c.state.push(low32(rules, k[1]));
  c.amber.push(low32(rules, k[2]));
  c.sapphire.push(low32(rules, k[3]));
  c.buy_countdown.push(low32(rules, k[4]));
  c.next_state_time.push(rules.get_f32(k[5]));
  c.state_start_time.push(rules.get_f32(k[6]));
  c.non_combat_time.push(rules.get_f32(k[7]));
}

std::array<float, 3> cash_in_location(const Entity& rules, OptKey key) {
  const tarvel::FieldValue* value = rules.field_value(key);
  // A Vector3 or a float list of at least three elements gives a location; anything else gives
  // zeros, which collect_rift then ignores.
  if (value == nullptr) return {};
  if (const auto* v = value->get_if<FieldValueKind::Vector3>()) return {v->x, v->y, v->z};
  if (const auto* list = value->get_if<FieldValueKind::FloatList>(); list && list->size() > 2) {
    return {(*list)[0], (*list)[1], (*list)[2]};
  }
  return {};
}

void collect_rift(EntityRows& rows, const ParserState& state, const Entity* rules) {
  // A spawner that appears while no rift is active announces the next one.
  if (rows.spawner_appeared && !rows.rift_active) rows.pending_announce = state.tick;
  if (rules == nullptr) return;
  const tarvel::FieldValue* started_value = rules->field_value(rows.cash_in_started);
  const float* started_at =
      started_value != nullptr ? started_value->get_if<FieldValueKind::F32>() : nullptr;
  // Started only for an F32 value above zero that is finite: 0.0, a NaN or an integer kind count
  // as not started.
  const bool started = started_at != nullptr && *started_at > 0.0f && std::isfinite(*started_at);
  const int32_t team = low32(*rules, rows.scoring_team);
  if (started) {
    if (!rows.rift_active) {
      rows.rift_active = true;
      // exchange consumes the pending announce, so the next rift needs a new spawner appearance,
      // and gets none if there was none.
      rows.rift_announce = std::exchange(rows.pending_announce, std::nullopt);
      rows.rift_active_tick = state.tick;
      rows.rift_capture.reset();
      rows.rift_winner.reset();
      rows.rift_location = {};
      // Armed only if no team is scoring at the start. A capture needs a team of 1 or more after
      // an armed reading: start with team 2, then read 0, then 3, and the capture is at the 3 with
      // winner 3.
      rows.rift_armed = team < 1;
    }
    const std::array<float, 3> at = cash_in_location(*rules, rows.cash_in_location);
    const bool any = at[0] != 0.0f || at[1] != 0.0f || at[2] != 0.0f;
    // A location is kept only when it is non-zero and each coordinate is under 1e6 in magnitude;
    // NaN fails the fabs test. Otherwise the last good location stays, which is zeros if there was
    // none.
    const bool bounded = std::ranges::all_of(at, [](float v) { return std::fabs(v) < 1e6f; });
    if (any && bounded) rows.rift_location = at;
  } else if (!rows.rift_active) {
    return;
  }
  // This also runs on the ending tick, so a capture can be recorded on the tick the rift expires.
  if (team < 1) {
    rows.rift_armed = true;
  } else if (rows.rift_armed && !rows.rift_capture) {
    rows.rift_capture = state.tick;
    rows.rift_winner = team;
  }
  // A rift ends on the first tick that is not started while it is active. The row numbers count
  // from 1, and the expire tick is set only when there was no capture.
  if (started) return;
  rows.rift_active = false;
  ++rows.rift_count;
  auto& c = rows.rift;
  c.number.push(rows.rift_count);
  c.announce.push(rows.rift_announce);
  c.active.push(rows.rift_active_tick);
  c.capture.push(rows.rift_capture);
  c.expire.push(rows.rift_capture ? std::nullopt : std::optional<int32_t>(state.tick));
  c.winner.push(rows.rift_winner);
  // A rift that never reported a usable location keeps zeros here, which gives lane 0.
  c.lane.push(rift_lane(rows.rift_location[0], rows.rift_location[1]));
  c.x.push(rows.rift_location[0]);
  c.y.push(rows.rift_location[1]);
  c.z.push(rows.rift_location[2]);
}

std::vector<support::Column> breakable_columns(
    EntityRows& rows, const std::unordered_map<uint32_t, std::string>& names) {
  using Pending = std::pair<const tarvel::EntityId, std::pair<int32_t, BreakableState>>;
  // Pointers let the pending entries be sorted without copying them. The sort key is (tick, index,
  // serial), so props broken on the same tick come out in slot order.
  std::vector<const Pending*> pending;
  pending.reserve(rows.breakable_pending.size());
  for (const Pending& entry : rows.breakable_pending) pending.push_back(&entry);
  std::ranges::sort(pending, [](const Pending* a, const Pending* b) {
    return std::tuple(a->second.first, a->first.index, a->first.serial) <
           std::tuple(b->second.first, b->first.index, b->first.serial);
  });
  support::Int32Builder tick, entity;
  support::StringBuilder event, name;
  support::UInt32Builder serial, subclass;
  support::Int64Builder team;
  support::Float32Builder x, y, z;
  for (const Pending* p : pending) {
    const BreakableState& s = p->second.second;
    tick.push(p->second.first);
    // Every prop still pending at the end is reported as broken.
    event.push("broken");
    entity.push(p->first.index);
    serial.push(p->first.serial);
    subclass.push(s.subclass_id);
    const auto named = names.find(s.subclass_id);
    name.push(named != names.end() ? std::string_view(named->second) : kBreakableNotFound);
    team.push(s.team);
    x.push(s.position[0]);
    y.push(s.position[1]);
    z.push(s.position[2]);
  }
  std::vector<support::Column> out;
  out.push_back(std::move(tick).finish("tick"));
  out.push_back(std::move(event).finish("event"));
  out.push_back(std::move(entity).finish("entity_id"));
  out.push_back(std::move(serial).finish("entity_serial"));
  out.push_back(std::move(subclass).finish("subclass_id"));
  out.push_back(std::move(name).finish("subclass_name"));
  out.push_back(std::move(team).finish("team_num"));
  out.push_back(std::move(x).finish("x"));
  out.push_back(std::move(y).finish("y"));
  out.push_back(std::move(z).finish("z"));
  return out;
}

}  // namespace

int64_t rift_lane(float x, float y) {
  // Lane 1 is centred at x -7560 and lane 6 at x 7612, with y near 0 for both. For example,
  // (-7000, 500) is 560 and 500 away, so it gives lane 1, while (0, 0) gives 0.
  if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  struct Lane {
    int64_t lane;
    float x;
  };
  for (const Lane& lane : {Lane{1, -7560.0f}, Lane{6, 7612.0f}}) {
    if (std::fabs(x - lane.x) <= 1024.0f && std::fabs(y) <= 1024.0f) return lane.lane;
  }
  return 0;
}

void collect_entity_rows(EntityRows& rows, const DatasetNeeds& needs, const ParserState& state,
                         const std::unordered_map<int32_t, int64_t>& pawn_heroes) {
  // The needs of the first call alone decide which keys resolve.
  if (!rows.resolved) resolve(rows, needs, state);
  if (needs[Dataset::ability_upgrades]) collect_upgrades(rows, state);
  if (needs[Dataset::objectives]) collect_objectives(rows, state);
  if (needs[Dataset::neutrals]) collect_neutrals(rows, state);
  if (needs[Dataset::breakables]) collect_breakables(rows, state);
  if (needs[Dataset::ability_ticks]) collect_ability_ticks(rows, state, pawn_heroes);
  // Runs before collect_rift, which reads spawner_appeared from this update.
  if (needs[Dataset::rift]) update_spawners(rows, state);
  // The game-rules lookup, which may scan every slot, runs only when one of its two users is
  // needed.
  if (!needs[Dataset::street_brawl_ticks] && !needs[Dataset::rift]) return;
  const Entity* rules = game_rules(rows, state);
  if (needs[Dataset::street_brawl_ticks] && rules != nullptr) {
    collect_street_brawl(rows, state, *rules);
  }
  // Runs even without a game-rules entity, so spawner appearances are still turned into a pending
  // announce.
  if (needs[Dataset::rift]) collect_rift(rows, state, rules);
}

std::optional<std::vector<support::Column>> take_entity_columns(
    Dataset dataset, EntityRows& rows,
    const std::unordered_map<uint32_t, std::string>& breakable_names) {
  // Each dataset's column names and order here are its schema, and every builder is finished by
  // move into its column.
  std::vector<support::Column> out;
  switch (dataset) {
    case Dataset::objectives: {
      auto& c = rows.objectives;
      out.push_back(std::move(c.tick).finish("tick"));
      out.push_back(std::move(c.type).finish("objective_type"));
      out.push_back(std::move(c.team).finish("team_num"));
      out.push_back(std::move(c.lane).finish("lane"));
      out.push_back(std::move(c.health).finish("health"));
      out.push_back(std::move(c.max_health).finish("max_health"));
      out.push_back(std::move(c.phase).finish("phase"));
      out.push_back(std::move(c.x).finish("x"));
      out.push_back(std::move(c.y).finish("y"));
      out.push_back(std::move(c.z).finish("z"));
      out.push_back(std::move(c.entity).finish("entity_id"));
      return out;
    }
    case Dataset::neutrals: {
      auto& c = rows.neutrals;
      out.push_back(std::move(c.tick).finish("tick"));
      out.push_back(std::move(c.team).finish("team_num"));
      out.push_back(std::move(c.health).finish("health"));
      out.push_back(std::move(c.max_health).finish("max_health"));
      out.push_back(std::move(c.x).finish("x"));
      out.push_back(std::move(c.y).finish("y"));
      out.push_back(std::move(c.z).finish("z"));
      out.push_back(std::move(c.entity).finish("entity_id"));
      return out;
    }
    case Dataset::breakables:
      // Breakable rows come only from the props still pending, built at this point.
      return breakable_columns(rows, breakable_names);
    case Dataset::ability_upgrades: {
      auto& c = rows.upgrades;
      out.push_back(std::move(c.tick).finish("tick"));
      out.push_back(std::move(c.hero).finish("hero_id"));
      out.push_back(std::move(c.ability).finish("ability_id"));
      out.push_back(std::move(c.tier).finish("tier"));
      return out;
    }
    case Dataset::ability_ticks: {
      auto& c = rows.ability_ticks;
      out.push_back(std::move(c.tick).finish("tick"));
      out.push_back(std::move(c.hero).finish("hero_id"));
      out.push_back(std::move(c.ability).finish("ability_id"));
      out.push_back(std::move(c.slot).finish("slot"));
      out.push_back(std::move(c.cooldown_start).finish("cooldown_start"));
      out.push_back(std::move(c.cooldown_end).finish("cooldown_end"));
      out.push_back(std::move(c.charges).finish("remaining_charges"));
      out.push_back(std::move(c.recharge_start).finish("charge_recharge_start"));
      out.push_back(std::move(c.recharge_end).finish("charge_recharge_end"));
      return out;
    }
    case Dataset::street_brawl_ticks: {
      auto& c = rows.street_brawl;
      out.push_back(std::move(c.tick).finish("tick"));
      out.push_back(std::move(c.round).finish("round"));
      out.push_back(std::move(c.state).finish("state"));
      out.push_back(std::move(c.amber).finish("amber_score"));
      out.push_back(std::move(c.sapphire).finish("sapphire_score"));
      out.push_back(std::move(c.buy_countdown).finish("buy_countdown"));
      out.push_back(std::move(c.next_state_time).finish("next_state_time"));
      out.push_back(std::move(c.state_start_time).finish("state_start_time"));
      out.push_back(std::move(c.non_combat_time).finish("non_combat_time"));
      return out;
    }
    case Dataset::rift: {
      auto& c = rows.rift;
      out.push_back(std::move(c.number).finish("rift_num"));
      out.push_back(std::move(c.announce).finish("announce_tick"));
      out.push_back(std::move(c.active).finish("active_tick"));
      out.push_back(std::move(c.capture).finish("capture_tick"));
      out.push_back(std::move(c.expire).finish("expire_tick"));
      out.push_back(std::move(c.winner).finish("winning_team"));
      out.push_back(std::move(c.lane).finish("lane"));
      out.push_back(std::move(c.x).finish("x"));
      out.push_back(std::move(c.y).finish("y"));
      out.push_back(std::move(c.z).finish("z"));
      return out;
    }
    default:
      // Datasets built elsewhere get none, telling the caller they are not entity datasets.
      return std::nullopt;
  }
}

}  // namespace vesk
