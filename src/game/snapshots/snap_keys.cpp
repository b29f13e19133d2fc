/*
 * Defines the key and column tables of the player, world and trooper datasets, and resolves each
 * key table into field keys against a parser state's serializers. Each column rule points back
 * into its key table by position, so a key's index is shared by the two tables and by the
 * collector's pt:: and tk:: constants. resolve_table picks each entry's serializer by holder and
 * fills the matching slot, or leaves it empty when the class or field is missing. AmmoKeys instead
 * scans every registered serializer, and SnapKeys::resolve bundles all four sets for one pass.
 */
#include "game/snapshots/snap_keys.hpp"

namespace vesk::snapshots {

namespace {

using support::ColumnType;
// One-letter aliases keep the table rows short; the tables below name holders only through them.
constexpr Holder C = Holder::Controller;
constexpr Holder P = Holder::Pawn;
constexpr Holder T = Holder::Trooper;
constexpr Holder G = Holder::GameRules;
// holder_serializer returns no serializer for Walk, so a key entry held by W would always stay
// absent.
constexpr Holder W = Holder::Walk;

}  // namespace

// Positions here are the key numbers the columns use: 2..4 are the origin offsets and 5..7 the
// cells, so x reads keys 2 and 5. Entry 30, the controller's pawn handle, is read by no column;
// pt::kPawnHandle names it for the collector. The length must match PtKeys, since resolve_table
// writes slot i for entry i.
const std::array<KeyField, 52> kPlayerKeys{{
    {C, "m_steamID"},
    {P, "m_CCitadelHeroComponent.m_spawnedHero.m_nHeroID"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecY"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecZ"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellY"},
    {P, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellZ"},
    {P, "m_angClientCamera"},
    {P, "m_bInRegenerationZone"},
    {P, "m_bInItemShopZone"},
    {P, "m_flDeathTime"},
    {P, "m_flLastSpawnTime"},
    {P, "m_flRespawnTime"},
    {P, "m_iHealth"},
    {P, "m_iMaxHealth"},
    {P, "m_lifeState"},
    {P, "m_nCurrencies.m_nCurrencies"},
    {P, "m_nSpentCurrencies.m_nSpentCurrencies"},
    {P, "m_sInCombat.m_flEndTime"},
    {P, "m_sInCombat.m_flLastDamageTime"},
    {P, "m_sInCombat.m_flStartTime"},
    {P, "m_sPlayerDamageDealt.m_flEndTime"},
    {P, "m_sPlayerDamageDealt.m_flLastDamageTime"},
    {P, "m_sPlayerDamageDealt.m_flStartTime"},
    {P, "m_sPlayerDamageTaken.m_flEndTime"},
    {P, "m_sPlayerDamageTaken.m_flLastDamageTime"},
    {P, "m_sPlayerDamageTaken.m_flStartTime"},
    {P, "m_timeRevealedOnMinimapByNPC"},
    {P, "m_unHeroBuildID"},
    {C, "m_hPawn"},
    {C, "m_PlayerDataGlobal.m_iHealthMax"},
    {C, "m_PlayerDataGlobal.m_bAlive"},
    {C, "m_PlayerDataGlobal.m_bHasRebirth"},
    {C, "m_PlayerDataGlobal.m_bHasRejuvenator"},
    {C, "m_PlayerDataGlobal.m_bUltimateTrained"},
    {C, "m_PlayerDataGlobal.m_flHealthRegen"},
    {C, "m_PlayerDataGlobal.m_flUltimateCooldownEnd"},
    {C, "m_PlayerDataGlobal.m_flUltimateCooldownStart"},
    {C, "m_PlayerDataGlobal.m_iAPNetWorth"},
    {C, "m_PlayerDataGlobal.m_iGoldNetWorth"},
    {C, "m_PlayerDataGlobal.m_iDenies"},
    {C, "m_PlayerDataGlobal.m_iHeroDamage"},
    {C, "m_PlayerDataGlobal.m_iHeroHealing"},
    {C, "m_PlayerDataGlobal.m_iObjectiveDamage"},
    {C, "m_PlayerDataGlobal.m_iSelfHealing"},
    {C, "m_PlayerDataGlobal.m_iKillStreak"},
    {C, "m_PlayerDataGlobal.m_iLastHits"},
    {C, "m_PlayerDataGlobal.m_iLevel"},
    {C, "m_PlayerDataGlobal.m_iPlayerKills"},
    {C, "m_PlayerDataGlobal.m_iDeaths"},
    {C, "m_PlayerDataGlobal.m_iPlayerAssists"},
}};

// Rows follow output column order, not key order: max_health reads controller key 31 and falls
// back to pawn key 15, and ultimate_cooldown_start reads key 38 while the end reads 37. pitch, yaw
// and roll all read key 8 and differ only in the component taken. tick, ammo_fraction and barrier
// carry no holder or key.
const std::array<ColumnRule, 52> kPlayerColumns{{
    {"tick", ColumnType::Int32, Read::Tick},
    {"steam_id", ColumnType::UInt64, Read::SteamId, C, 0},
    {"ammo_fraction", ColumnType::Float32, Read::AmmoFraction},
    {"hero_id", ColumnType::Int64, Read::Integer, P, 1},
    {"x", ColumnType::Float32, Read::Position, P, 2, 5},
    {"y", ColumnType::Float32, Read::Position, P, 3, 6},
    {"z", ColumnType::Float32, Read::Position, P, 4, 7},
    {"pitch", ColumnType::Float32, Read::Angle, P, 8, 0},
    {"yaw", ColumnType::Float32, Read::Angle, P, 8, 1},
    {"roll", ColumnType::Float32, Read::Angle, P, 8, 2},
    {"in_regen_zone", ColumnType::Boolean, Read::Bool, P, 9},
    {"in_item_shop", ColumnType::Boolean, Read::Bool, P, 10},
    {"death_time", ColumnType::Float32, Read::Float, P, 11},
    {"last_spawn_time", ColumnType::Float32, Read::Float, P, 12},
    {"respawn_time", ColumnType::Float32, Read::Float, P, 13},
    {"health", ColumnType::Int64, Read::Integer, P, 14},
    {"max_health", ColumnType::Int64, Read::MaxHealth, C, 31, 15},
    {"barrier", ColumnType::Float32, Read::Barrier},
    {"lifestate", ColumnType::Int64, Read::Integer, P, 16},
    {"souls", ColumnType::Int64, Read::Integer, P, 17},
    {"spent_souls", ColumnType::Int64, Read::Integer, P, 18},
    {"in_combat_end_time", ColumnType::Float32, Read::Float, P, 19},
    {"in_combat_last_damage_time", ColumnType::Float32, Read::Float, P, 20},
    {"in_combat_start_time", ColumnType::Float32, Read::Float, P, 21},
    {"player_damage_dealt_end_time", ColumnType::Float32, Read::Float, P, 22},
    {"player_damage_dealt_last_damage_time", ColumnType::Float32, Read::Float, P, 23},
    {"player_damage_dealt_start_time", ColumnType::Float32, Read::Float, P, 24},
    {"player_damage_taken_end_time", ColumnType::Float32, Read::Float, P, 25},
    {"player_damage_taken_last_damage_time", ColumnType::Float32, Read::Float, P, 26},
    {"player_damage_taken_start_time", ColumnType::Float32, Read::Float, P, 27},
    {"time_revealed_by_npc", ColumnType::Float32, Read::Float, P, 28},
    {"build_id", ColumnType::Int64, Read::Integer, P, 29},
    {"is_alive", ColumnType::Boolean, Read::Bool, C, 32},
    {"has_rebirth", ColumnType::Boolean, Read::Bool, C, 33},
    {"has_rejuvenator", ColumnType::Boolean, Read::Bool, C, 34},
    {"has_ultimate_trained", ColumnType::Boolean, Read::Bool, C, 35},
    {"health_regen", ColumnType::Float32, Read::Float, C, 36},
    {"ultimate_cooldown_start", ColumnType::Float32, Read::Float, C, 38},
    {"ultimate_cooldown_end", ColumnType::Float32, Read::Float, C, 37},
    {"ap_net_worth", ColumnType::Int64, Read::Integer, C, 39},
    {"gold_net_worth", ColumnType::Int64, Read::Integer, C, 40},
    {"denies", ColumnType::Int64, Read::Integer, C, 41},
    {"hero_damage", ColumnType::Int64, Read::Integer, C, 42},
    {"hero_healing", ColumnType::Int64, Read::Integer, C, 43},
    {"objective_damage", ColumnType::Int64, Read::Integer, C, 44},
    {"self_healing", ColumnType::Int64, Read::Integer, C, 45},
    {"kill_streak", ColumnType::Int64, Read::Integer, C, 46},
    {"last_hits", ColumnType::Int64, Read::Integer, C, 47},
    {"level", ColumnType::Int64, Read::Integer, C, 48},
    {"kills", ColumnType::Int64, Read::Integer, C, 49},
    {"deaths", ColumnType::Int64, Read::Integer, C, 50},
    {"assists", ColumnType::Int64, Read::Integer, C, 51},
}};

const std::array<KeyField, 2> kWorldKeys{{
    {G, "m_pGameRules.m_bGamePaused"},
    {G, "m_pGameRules.m_tNextMidBossSpawnTime"},
}};

const std::array<ColumnRule, 3> kWorldColumns{{
    {"tick", ColumnType::Int32, Read::Tick},
    {"is_paused", ColumnType::Boolean, Read::Bool, G, 0},
    {"next_midboss", ColumnType::Float32, Read::Float, G, 1},
}};

// Key 4 (life state) is read by no trooper column; tk::kLifeState names it for the collector.
const std::array<KeyField, 11> kTrooperKeys{{
    {T, "m_iHealth"},
    {T, "m_iMaxHealth"},
    {T, "m_iTeamNum"},
    {T, "m_iLane"},
    {T, "m_lifeState"},
    {T, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecX"},
    {T, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecY"},
    {T, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_vecZ"},
    {T, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellX"},
    {T, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellY"},
    {T, "CBodyComponent.m_skeletonInstance.m_vecOrigin.m_cellZ"},
}};

// team_num and lane come before health although their keys are 2 and 3; x, y and z pair offset
// keys 5..7 with cell keys 8..10, and entity_id reads no key.
const std::array<ColumnRule, 10> kTrooperColumns{{
    {"tick", ColumnType::Int32, Read::Tick},
    {"trooper_type", ColumnType::String, Read::TrooperType},
    {"team_num", ColumnType::Int64, Read::Integer, T, 2},
    {"lane", ColumnType::Int64, Read::Integer, T, 3},
    {"health", ColumnType::Int64, Read::Integer, T, 0},
    {"max_health", ColumnType::Int64, Read::Integer, T, 1},
    {"x", ColumnType::Float32, Read::Position, T, 5, 8},
    {"y", ColumnType::Float32, Read::Position, T, 6, 9},
    {"z", ColumnType::Float32, Read::Position, T, 7, 10},
    {"entity_id", ColumnType::Int32, Read::EntityId, W},
}};

namespace {

// The serializer a holder's keys resolve on; troopers take the boss's when there is no
// plain trooper class.
tarvel::SharedSerializer holder_serializer(const tarvel::ParserState& state, Holder holder) {
  switch (holder) {
    case Holder::Controller:
      return state.serializers.find(kControllerClass);
    case Holder::Pawn:
      return state.serializers.find(kPawnClass);
    case Holder::GameRules:
      return state.serializers.find(kGameRulesClass);
    case Holder::Trooper:
      // The plain class wins when both are registered; the boss class is used only when the plain
      // one is missing, and either way troopers get a single key set.
      if (auto plain = state.serializers.find(kTrooperClass)) return plain;
      return state.serializers.find(kTrooperBossClass);
    // Walk has no class to resolve on; leaving the switch yields nullptr, as does any value
    // outside the listed cases.
    case Holder::Walk:
      break;
  }
  return nullptr;
}

// Keys must hold an array of at least N optional keys indexed like the table; the holder's
// serializer is looked up again for every entry, and a missing serializer or field leaves the slot
// as an empty optional.
template <class Keys, size_t N>
Keys resolve_table(const tarvel::ParserState& state, const std::array<KeyField, N>& table) {
  Keys keys;
  for (size_t i = 0; i < N; ++i) {
    if (auto serializer = holder_serializer(state, table[i].holder)) {
      keys.keys[i] = serializer->resolve_field_key(table[i].name);
    }
  }
  return keys;
}

}  // namespace

PtKeys PtKeys::resolve(const tarvel::ParserState& state) {
  return resolve_table<PtKeys>(state, kPlayerKeys);
}

TkKeys TkKeys::resolve(const tarvel::ParserState& state) {
  return resolve_table<TkKeys>(state, kTrooperKeys);
}

WorldKeys WorldKeys::resolve(const tarvel::ParserState& state) {
  return resolve_table<WorldKeys>(state, kWorldKeys);
}

// Any class carrying all three fields counts, whatever its name; the checks stop at the first
// missing field, so a class with only an owner and a slot is skipped.
AmmoKeys AmmoKeys::resolve(const tarvel::ParserState& state) {
  AmmoKeys ammo;
  for (const auto& [name, serializer] : state.serializers.by_name()) {
    const auto owner = serializer->resolve_field_key("m_hOwnerEntity");
    if (!owner) continue;
    const auto slot = serializer->resolve_field_key("m_eAbilitySlot");
    if (!slot) continue;
    const auto fraction = serializer->resolve_field_key("m_flAmmoFrac");
    if (!fraction) continue;
    // insert_or_assign keeps the last entry if the same name is met twice.
    ammo.classes.insert_or_assign(std::string(name), WeaponAmmoKeys{*owner, *slot, *fraction});
  }
  return ammo;
}

SnapKeys SnapKeys::resolve(const tarvel::ParserState& state, bool player_rows) {
  SnapKeys keys;
  // Without player rows the ammo map stays empty, which also keeps every weapon class out of
  // snapshot_class_filter; the other three sets are resolved whichever datasets are asked for.
  if (player_rows) keys.ammo = AmmoKeys::resolve(state);
  keys.players = PtKeys::resolve(state);
  keys.world = WorldKeys::resolve(state);
  keys.troopers = TkKeys::resolve(state);
  return keys;
}

}  // namespace vesk::snapshots
