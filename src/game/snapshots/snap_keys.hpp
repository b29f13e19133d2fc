// SnapKeys: the field keys and column tables of the three snapshot datasets.
//
// One table per dataset drives everything about it: the key list names each dotted field once,
// with the class whose serializer resolves it (resolve), and the column list says, per column, its
// name, type and nullability (the frame schema) and how a row reads it (the collector), through
// key numbers into the key list. A column may read several keys: "x", "y" and "z" an offset and
// a cell, "max_health" the controller's value and the pawn's fallback. "tick", "ammo_fraction",
// "barrier", "trooper_type" and "entity_id" come from the walk, not from a field.
//
// Resolution never fails: a class whose serializer is not registered, or that has no field of
// that name, leaves the key absent, and reads through an absent key give the getter's default.
// AmmoKeys holds every class with all three weapon fields (owner, ability slot, ammunition
// fraction), and is left empty when player rows are not collected. The bundle is resolved once
// per pass, from the signon state, and only read afterwards, by every worker of the pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/frame/column.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk::snapshots {

inline constexpr std::string_view kPawnClass = "CCitadelPlayerPawn";
inline constexpr std::string_view kControllerClass = "CCitadelPlayerController";
inline constexpr std::string_view kGameRulesClass = "CCitadelGameRulesProxy";
inline constexpr std::string_view kTrooperClass = "CNPC_Trooper";
inline constexpr std::string_view kTrooperBossClass = "CNPC_TrooperBoss";

// The entity a key is resolved on and a row reads it from.
enum class Holder : uint8_t { Controller, Pawn, GameRules, Trooper, Walk };

struct KeyField {
  Holder holder;
  std::string_view name;
};

// How a column's value is read (the key numbers are those of the column's entry).
enum class Read : uint8_t {
  Tick,          // the tick being visited
  SteamId,       // key: a 64-bit unsigned value other than 0, else null
  AmmoFraction,  // the owner's weapon fraction, else null
  Integer,       // key: any integer kind widened, else 0
  Float,         // key: a float, else 0.0
  Bool,          // key: a boolean, else false
  Position,      // key: the offset, extra: the cell (world_position)
  Angle,         // key: a QAngle, extra: its component (0 pitch, 1 yaw, 2 roll)
  MaxHealth,     // key when above 0, else extra (both as integer)
  Barrier,       // the timeline's value of the pawn handle
  TrooperType,   // "trooper" or "trooper_boss"
  EntityId,      // the slot index
};

struct ColumnRule {
  std::string_view name;
  support::ColumnType type;
  Read read;
  Holder holder = Holder::Walk;
  uint8_t key = 0;
  uint8_t extra = 0;
};

// Key numbers the collector itself uses (positions in kPlayerKeys / kTrooperKeys).
namespace pt {
inline constexpr uint8_t kSteamId = 0;
inline constexpr uint8_t kHeroId = 1;
inline constexpr uint8_t kPawnHandle = 30;
}  // namespace pt
namespace tk {
inline constexpr uint8_t kMaxHealth = 1;
inline constexpr uint8_t kLifeState = 4;
}  // namespace tk

extern const std::array<KeyField, 52> kPlayerKeys;
extern const std::array<ColumnRule, 52> kPlayerColumns;
extern const std::array<KeyField, 2> kWorldKeys;
extern const std::array<ColumnRule, 3> kWorldColumns;
extern const std::array<KeyField, 11> kTrooperKeys;
extern const std::array<ColumnRule, 10> kTrooperColumns;

using OptionalKey = std::optional<tarvel::FieldKey>;

template <size_t N>
struct KeySet {
  std::array<OptionalKey, N> keys{};
  const OptionalKey& operator[](size_t i) const { return keys[i]; }
  std::span<const OptionalKey> all() const { return keys; }
};

struct PtKeys : KeySet<52> {
  static PtKeys resolve(const tarvel::ParserState& state);
};
struct TkKeys : KeySet<11> {
  static TkKeys resolve(const tarvel::ParserState& state);
};
struct WorldKeys : KeySet<2> {
  static WorldKeys resolve(const tarvel::ParserState& state);
};

struct WeaponAmmoKeys {
  tarvel::FieldKey owner = 0;
  tarvel::FieldKey ability_slot = 0;
  tarvel::FieldKey fraction = 0;
};

struct AmmoKeys {
  std::unordered_map<std::string, WeaponAmmoKeys, tarvel::ClassNameHash, std::equal_to<>> classes;
  static AmmoKeys resolve(const tarvel::ParserState& state);
  const WeaponAmmoKeys* find(std::string_view class_name) const {
    const auto it = classes.find(class_name);
    return it == classes.end() ? nullptr : &it->second;
  }
};

struct SnapKeys {
  PtKeys players;
  WorldKeys world;
  TkKeys troopers;
  AmmoKeys ammo;

  // AmmoKeys only with `player_rows`; then the player, game-rules and trooper keys.
  static SnapKeys resolve(const tarvel::ParserState& state, bool player_rows);
};

}  // namespace vesk::snapshots
