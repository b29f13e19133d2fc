#include "match_schema.hpp"

#include <optional>

namespace forge {
namespace {

struct Row {
  const char* type;
  const char* name;
  const char* encoder = nullptr;
  const char* serializer = nullptr;
  int32_t bits = 0;
  float low = 0;
  float high = 0;
  int32_t flags = 0;
};

SerializerDesc serializer(std::string name, std::initializer_list<Row> rows) {
  SerializerDesc s{std::move(name), {}};
  for (const Row& r : rows) {
    FieldDesc f;
    f.var_type = r.type;
    f.var_name = r.name;
    if (r.encoder) f.encoder = r.encoder;
    if (r.serializer) f.serializer_name = r.serializer;
    if (r.bits != 0) {
      f.bit_count = r.bits;
      f.low_value = r.low;
      f.high_value = r.high;
      f.encode_flags = r.flags;
    }
    s.fields.push_back(std::move(f));
  }
  return s;
}

// Fields every NPC carries: the body with its position, health, team and lane.
std::initializer_list<Row> npc_rows() {
  static const std::initializer_list<Row> rows = {
      {"CBodyComponent", "CBodyComponent", nullptr, "CBodyComponentBaseAnimGraph"},
      {"float32", "m_flSimulationTime"},
      {"int32", "m_iHealth"},
      {"int32", "m_iMaxHealth"},
      {"uint8", "m_lifeState"},
      {"uint8", "m_iTeamNum"},
      {"int32", "m_iLane"},
      {"QAngle", "m_angRotation", "qangle_precise"},
      {"CHandle< CBaseEntity >", "m_hOwnerEntity"},
  };
  return rows;
}

}  // namespace

std::vector<SerializerDesc> match_serializers() {
  std::vector<SerializerDesc> out;
  out.push_back(serializer("CCitadelGameRules", {{"uint64", "m_unMatchID"},
                                                 {"ECitadelGameMode", "m_eGameMode"},
                                                 {"EGameState", "m_eGameState"},
                                                 {"bool", "m_bGamePaused"},
                                                 {"int32", "m_nPauseStartTick"},
                                                 {"int32", "m_nTotalPausedTicks"},
                                                 {"int32", "m_iPauseTeam"},
                                                 {"float32", "m_flMatchClockAtLastUpdate"},
                                                 {"int32", "m_nMatchClockUpdateTick"},
                                                 {"GameTime_t", "m_flGameStartTime"},
                                                 {"GameTime_t", "m_flPreGameWaitEndTime"},
                                                 {"int32", "m_iWinningTeam"}}));
  out.push_back(serializer("CCitadelGameRulesProxy",
                           {{"CCitadelGameRules*", "m_pGameRules", nullptr, "CCitadelGameRules"}}));
  out.push_back(serializer("AbilityUpgradeState_t",
                           {{"AbilityID_t", "m_ItemID"}, {"uint32", "m_nUpgradeInfo"}}));
  out.push_back(serializer("StatViewerModifierValues_t", {{"uint32", "m_SourceModifierID"},
                                                          {"EModifierValue", "m_eValType"},
                                                          {"float32", "m_flValue"}}));
  out.push_back(serializer("PlayerDataGlobal_t", {{"HeroID_t", "m_nHeroID"},
                                                  {"uint32", "m_unPackedRank"},
                                                  {"int32", "m_iLevel"},
                                                  {"int32", "m_iGoldNetWorth"},
                                                  {"int32", "m_nPlayerKills"},
                                                  {"int32", "m_nDeaths"},
                                                  {"int32", "m_nPlayerAssists"},
                                                  {"int32", "m_nLastHits"},
                                                  {"int32", "m_nDenies"},
                                                  {"bool", "m_bAlive"},
                                                  {"GameTime_t", "m_flRespawnTime"},
                                                  {"CNetworkUtlVectorBase< AbilityID_t >",
                                                   "m_vecUpgrades"},
                                                  {"CUtlVectorEmbeddedNetworkVar< "
                                                   "AbilityUpgradeState_t >",
                                                   "m_vecAbilityUpgradeState", nullptr,
                                                   "AbilityUpgradeState_t"},
                                                  {"CUtlVectorEmbeddedNetworkVar< "
                                                   "StatViewerModifierValues_t >",
                                                   "m_vecStatViewerModifierValues", nullptr,
                                                   "StatViewerModifierValues_t"}}));
  out.push_back(
      serializer("CCitadelPlayerController",
                 {{"uint64", "m_steamID", "fixed64"},
                  {"char[128]", "m_iszPlayerName"},
                  {"uint8", "m_iTeamNum"},
                  {"int32", "m_nOriginalLaneAssignment"},
                  {"PlayerDataGlobal_t", "m_PlayerDataGlobal", nullptr, "PlayerDataGlobal_t"},
                  {"uint32", "m_nTickBase"},
                  {"CHandle< CBasePlayerPawn >", "m_hPawn"},
                  {"CHandle< CCitadelPlayerPawn >", "m_hHeroPawn"},
                  {"uint16", "m_iPing"}}));
  out.push_back(serializer("CNetworkOriginCellCoordQuantizedVector",
                           {{"uint16", "m_cellX"},
                            {"uint16", "m_cellY"},
                            {"uint16", "m_cellZ"},
                            {"CNetworkedQuantizedFloat", "m_vecX", nullptr, nullptr, 15, 0, 512},
                            {"CNetworkedQuantizedFloat", "m_vecY", nullptr, nullptr, 15, 0, 512},
                            {"CNetworkedQuantizedFloat", "m_vecZ", nullptr, nullptr, 15, 0, 512}}));
  out.push_back(
      serializer("CSkeletonInstance", {{"CNetworkOriginCellCoordQuantizedVector", "m_vecOrigin",
                                        nullptr, "CNetworkOriginCellCoordQuantizedVector"},
                                       {"float32", "m_flScale"}}));
  out.push_back(
      serializer("CBodyComponentBaseAnimGraph",
                 {{"CSkeletonInstance", "m_skeletonInstance", nullptr, "CSkeletonInstance"},
                  {"uint32", "m_nNewSequenceParity"}}));
  out.push_back(serializer("CModifierProperty", {{"uint32[4]", "m_bvEnabledStateMask"},
                                                 {"uint32[4]", "m_bvEnabledPredictedStateMask"},
                                                 {"uint32[4]", "m_bvDisabledStateMask"},
                                                 {"CHandle< CBaseEntity >", "m_hOwner"}}));
  out.push_back(
      serializer("CCitadelAbilityComponent",
                 {{"CNetworkUtlVectorBase< CHandle< CBaseEntity > >", "m_vecAbilities"}}));
  out.push_back(
      serializer("CCitadelPlayerPawn",
                 {{"CBodyComponent", "CBodyComponent", nullptr, "CBodyComponentBaseAnimGraph"},
                  {"CModifierProperty*", "m_pModifierProp", nullptr, "CModifierProperty"},
                  {"CCitadelAbilityComponent*", "m_CCitadelAbilityComponent", nullptr,
                   "CCitadelAbilityComponent"},
                  {"float32", "m_flSimulationTime"},
                  {"int32", "m_iHealth"},
                  {"int32", "m_iMaxHealth"},
                  {"uint8", "m_lifeState"},
                  {"uint8", "m_iTeamNum"},
                  {"QAngle", "m_angEyeAngles", "qangle_pitch_yaw", nullptr, 32},
                  {"Vector", "m_vecVelocity", "coord"},
                  {"CNetworkedQuantizedFloat", "m_flStamina", nullptr, nullptr, 8, 0, 8, 4},
                  {"CHandle< CBasePlayerController >", "m_hController"},
                  {"HeroID_t", "m_nHeroID"},
                  {"int32", "m_iLevel"},
                  {"float32", "m_flGravityScale"}}));
  out.push_back(
      serializer("CCitadel_Ability_Generic", {{"CHandle< CBaseEntity >", "m_hOwnerEntity"},
                                              {"AbilityID_t", "m_nAbilityID"},
                                              {"CUtlStringToken", "m_nSubclassID"},
                                              {"GameTime_t", "m_flCooldownStart"},
                                              {"GameTime_t", "m_flCooldownEnd"},
                                              {"int32", "m_nUpgradeBits"},
                                              {"int32", "m_iRemainingCharges"},
                                              {"bool", "m_bToggleState"}}));
  out.push_back(serializer("CCitadel_Item_Generic", {{"CHandle< CBaseEntity >", "m_hOwnerEntity"},
                                                     {"AbilityID_t", "m_nAbilityID"},
                                                     {"CUtlStringToken", "m_nSubclassID"},
                                                     {"GameTime_t", "m_flCooldownEnd"},
                                                     {"bool", "m_bIsImbued"}}));
  out.push_back(serializer("CNPC_Trooper", npc_rows()));
  out.push_back(serializer("CNPC_TrooperBoss", npc_rows()));
  out.push_back(serializer("CNPC_TrooperNeutral", npc_rows()));
  out.push_back(serializer("CNPC_MidBoss", npc_rows()));
  out.push_back(serializer("CCitadel_Breakable_Prop", {{"CBodyComponent", "CBodyComponent", nullptr,
                                                        "CBodyComponentBaseAnimGraph"},
                                                       {"int32", "m_iHealth"},
                                                       {"uint8", "m_iTeamNum"},
                                                       {"uint32", "m_nModelIndex"}}));
  return out;
}

std::vector<MatchClassSpec> match_classes() {
  return {{match_class::kAbility, "CCitadel_Ability_Generic"},
          {match_class::kBreakable, "CCitadel_Breakable_Prop"},
          {match_class::kRules, "CCitadelGameRulesProxy"},
          {match_class::kItem, "CCitadel_Item_Generic"},
          {match_class::kController, "CCitadelPlayerController"},
          {match_class::kPawn, "CCitadelPlayerPawn"},
          {match_class::kMidBoss, "CNPC_MidBoss"},
          {match_class::kTrooper, "CNPC_Trooper"},
          {match_class::kTrooperBoss, "CNPC_TrooperBoss"},
          {match_class::kNeutral, "CNPC_TrooperNeutral"}};
}

}  // namespace forge
