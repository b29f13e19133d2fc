// The serializers and network classes of the synthetic match, as a table.
//
// Each serializer lists its fields with the type names, encoders and quantization that
// the game's own send tables use for such fields (handles, uint64 ids, quantized
// position offsets under cell coordinates, coord vectors, pitch/yaw angles, fixed
// arrays of 32-bit mask words, variable arrays of handles and of ids, vectors of structs
// with their element serializer, pointers to nested components). As in real send tables,
// only pointers (the body component, `*` types) and vectors name a nested serializer; the
// members of embedded structs ("m_PlayerDataGlobal", the origin under
// "m_skeletonInstance.m_vecOrigin", "m_CCitadelAbilityComponent", ...) are flattened
// into their parent, each with its send node. Nested serializers come before the
// serializers that use them. A new class or field is one more row here; the match's
// behaviours then set it by name.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "schema.hpp"

namespace forge {

namespace match_class {
inline constexpr const char* kRules = "CCitadelGameRulesProxy";
inline constexpr const char* kController = "CCitadelPlayerController";
inline constexpr const char* kPawn = "CCitadelPlayerPawn";
inline constexpr const char* kAbility = "CCitadel_Ability_Generic";
inline constexpr const char* kItem = "CCitadel_Item_Generic";
inline constexpr const char* kTrooper = "CNPC_Trooper";
inline constexpr const char* kTrooperBoss = "CNPC_TrooperBoss";
inline constexpr const char* kNeutral = "CNPC_TrooperNeutral";
inline constexpr const char* kMidBoss = "CNPC_MidBoss";
// Sinner's Sacrifice machines; the hideout class lays its fields out in its own order.
inline constexpr const char* kSinners = "CNPC_Neutral_SinnersSacrifice";
inline constexpr const char* kSinnersHideout = "CNPC_Neutral_SinnersSacrifice_Hideout";
inline constexpr const char* kBreakable = "CCitadel_BreakableProp";
// Map objectives: each boss class declares its own fields, in its own order.
inline constexpr const char* kWalker = "CNPC_Boss_Tier2";
inline constexpr const char* kPatron = "CNPC_Boss_Tier3";
inline constexpr const char* kBarracks = "CNPC_BarrackBoss";
inline constexpr const char* kShrine = "CCitadel_Destroyable_Building";
inline constexpr const char* kRiftSpawner = "CCitadelItemKothSpawner";
inline constexpr const char* kWeapon = "CCitadel_Weapon_Generic";
}  // namespace match_class

struct MatchClassSpec {
  std::string network_name;
  std::string serializer;
};

// Every serializer, nested ones first.
std::vector<SerializerDesc> match_serializers();
// The network classes in class-id order.
std::vector<MatchClassSpec> match_classes();

}  // namespace forge
