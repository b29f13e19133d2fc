/*
 * Describes the serializers of the match's networked classes as tables of rows and maps each match
 * class id to its serializer name. A row gives a field's type and name plus an optional encoder,
 * nested serializer, quantization and send node. embedded tags a block of rows with the send node
 * of a flattened struct, operator+ joins blocks in written order, and serializer turns the result
 * into a SerializerDesc whose field order is the row order. Nested serializers such as the game
 * rules, body component, modifier property and vector element structs are reached through pointer
 * or vector fields that name them.
 */
#include "match_schema.hpp"

#include <optional>
#include <vector>

namespace forge {
namespace {

// One field of a serializer table; an unset pointer or a zero bit count leaves the matching
// FieldDesc member at its default.
struct Row {
  const char* type;
  const char* name;
  const char* encoder = nullptr;
  // Names the serializer a pointer or embedded-vector field refers to, such as m_pGameRules
  // pointing to CCitadelGameRules.
  const char* serializer = nullptr;
  // A nonzero bit count marks a quantized field; only then are low, high and flags copied, so a
  // range given without bits is dropped.
  int32_t bits = 0;
  float low = 0;
  float high = 0;
  int32_t flags = 0;
  // Set by embedded; none of the tables below writes it directly.
  const char* send_node = nullptr;
};

using Rows = std::vector<Row>;

// The members of an embedded struct, flattened into the parent's serializer under the send
// node that names the struct, as the game's send tables flatten them.
Rows embedded(const char* send_node, Rows rows) {
  // Overwrites any send node the rows already had, so nesting embedded calls keeps only the outer
  // name; deeper paths are spelled out as dotted send nodes such as
  // "m_skeletonInstance.m_vecOrigin".
  for (Row& r : rows) r.send_node = send_node;
  return rows;
}

// Takes the left block by value and appends the right one, so a chain of + keeps the blocks in
// written order.
Rows operator+(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Copies each row into a FieldDesc in order; positions matter, since the same fields sit at
// different positions in different classes.
SerializerDesc serializer(std::string name, const Rows& rows) {
  SerializerDesc s{std::move(name), {}};
  for (const Row& r : rows) {
    FieldDesc f;
    f.var_type = r.type;
    f.var_name = r.name;
    if (r.encoder) f.encoder = r.encoder;
    if (r.serializer) f.serializer_name = r.serializer;
    if (r.send_node) f.send_node = r.send_node;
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

// The body component's pointer field; its serializer holds the position as cell and
// offset under the send node "m_skeletonInstance.m_vecOrigin".
const Row kBody = {"CBodyComponent", "CBodyComponent", nullptr, "CBodyComponentBaseAnimGraph"};

// Fields every NPC carries: the body with its position, health, team and lane.
Rows npc_rows() {
  // Shared unchanged by five NPC classes below, which therefore get identical field layouts.
  return {kBody,
          {"float32", "m_flSimulationTime"},
          {"int32", "m_iHealth"},
          {"int32", "m_iMaxHealth"},
          {"uint8", "m_lifeState"},
          {"uint8", "m_iTeamNum"},
          {"int32", "m_iLane"},
          {"QAngle", "m_angRotation", "qangle_precise"},
          {"CHandle< CBaseEntity >", "m_hOwnerEntity"}};
}

// A struct's start, end and last-damage times (in combat, damage dealt, damage taken).
Rows damage_window(const char* send_node) {
  // The pawn uses this three times, so the three windows' fields are told apart only by their send
  // nodes.
  return embedded(send_node, {{"GameTime_t", "m_flStartTime"},
                              {"GameTime_t", "m_flEndTime"},
                              {"GameTime_t", "m_flLastDamageTime"}});
}

// Vector type shared by the controller's m_vecUpgrades and the imbued-ability vectors of two
// element structs.
const char* const kAbilityIds = "CNetworkUtlVectorBase< AbilityID_t >";

}  // namespace

// Returns the serializers in a fixed order, each built in place from its rows.
std::vector<SerializerDesc> match_serializers() {
  std::vector<SerializerDesc> out;
  // Game rules fields, then the street brawl block under m_tStreetBrawl, then three koth fields.
  // Reached through the proxy's m_pGameRules pointer they form the paths create_rules and
  // step_rules write, such as "m_pGameRules.m_tStreetBrawl.m_iRound".
  out.push_back(serializer(
      "CCitadelGameRules",
      Rows{{"uint64", "m_unMatchID"},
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
           {"int32", "m_iWinningTeam"},
           {"GameTime_t", "m_tNextMidBossSpawnTime"}} +
          embedded("m_tStreetBrawl", {{"int32", "m_iRound"},
                                      {"EStreetBrawlState", "m_eStreetBrawlState"},
                                      {"int32", "m_iTeamAmberScore"},
                                      {"int32", "m_iTeamSapphireScore"},
                                      {"int32", "m_iLastBuyCountDown"},
                                      {"GameTime_t", "m_flNextStateTime"},
                                      {"GameTime_t", "m_flStreetBrawlStateStartTime"},
                                      {"float32", "m_flStreetBrawlTotalNonCombatTime"}}) +
          Rows{{"GameTime_t", "m_timeKothCashInStarted"},
               {"int32", "m_nKothScoringTeam"},
               {"Vector", "m_vKothCashInCurrentLocation"}}));
  // The proxy's one field is the pointer; match_classes maps the rules class to this proxy, not to
  // CCitadelGameRules itself.
  out.push_back(serializer("CCitadelGameRulesProxy",
                           {{"CCitadelGameRules*", "m_pGameRules", nullptr, "CCitadelGameRules"}}));

  // The element structs of the controller's vectors.
  out.push_back(serializer("AbilityUpgradeState_t",
                           {{"AbilityID_t", "m_ItemID"}, {"uint32", "m_nUpgradeInfo"}}));
  // Element structs for the controller's embedded vectors, which name them in their serializer
  // field.
  out.push_back(serializer("StatViewerModifierValues_t", {{"uint32", "m_SourceModifierID"},
                                                          {"EModifierValue", "m_eValType"},
                                                          {"float32", "m_flValue"}}));
  // Each dynamic value carries its own ability-id vector besides its source, value type and value.
  out.push_back(serializer("DynamicAbilityValues_t", {{"AbilityID_t", "m_SourceAbilityID"},
                                                      {"EModifierValue", "m_eValType"},
                                                      {"float32", "m_flValue"},
                                                      {kAbilityIds, "m_vecImbuedAbilities"}}));
  // Pairs a source item with the abilities imbued from it.
  out.push_back(serializer("ImbuementInfo_t", {{"AbilityID_t", "m_SourceItemID"},
                                               {kAbilityIds, "m_vecImbuedAbilities"}}));
  // The steam id uses the fixed64 encoder; name, team and lane follow, then the m_PlayerDataGlobal
  // block with hero, rank, level, net worth, score and state fields and four embedded vectors
  // whose element serializers are declared above, and finally the tick base, pawn handles and
  // ping.
  out.push_back(serializer(
      "CCitadelPlayerController",
      Rows{{"uint64", "m_steamID", "fixed64"},
           {"char[128]", "m_iszPlayerName"},
           {"uint8", "m_iTeamNum"},
           {"int32", "m_nOriginalLaneAssignment"}} +
          embedded("m_PlayerDataGlobal",
                   {{"HeroID_t", "m_nHeroID"},
                    {"uint32", "m_unPackedRank"},
                    {"int32", "m_iLevel"},
                    {"int32", "m_iGoldNetWorth"},
                    {"int32", "m_iAPNetWorth"},
                    {"int32", "m_iPlayerKills"},
                    {"int32", "m_iDeaths"},
                    {"int32", "m_iPlayerAssists"},
                    {"int32", "m_iLastHits"},
                    {"int32", "m_iDenies"},
                    {"int32", "m_iKillStreak"},
                    {"int32", "m_iHeroDamage"},
                    {"int32", "m_iHeroHealing"},
                    {"int32", "m_iSelfHealing"},
                    {"int32", "m_iObjectiveDamage"},
                    {"int32", "m_iHealthMax"},
                    {"float32", "m_flHealthRegen"},
                    {"bool", "m_bAlive"},
                    {"bool", "m_bHasRebirth"},
                    {"bool", "m_bHasRejuvenator"},
                    {"bool", "m_bUltimateTrained"},
                    {"GameTime_t", "m_flUltimateCooldownStart"},
                    {"GameTime_t", "m_flUltimateCooldownEnd"},
                    {"GameTime_t", "m_flRespawnTime"},
                    {kAbilityIds, "m_vecUpgrades"},
                    {"CUtlVectorEmbeddedNetworkVar< AbilityUpgradeState_t >",
                     "m_vecAbilityUpgradeState", nullptr, "AbilityUpgradeState_t"},
                    {"CUtlVectorEmbeddedNetworkVar< StatViewerModifierValues_t >",
                     "m_vecStatViewerModifierValues", nullptr, "StatViewerModifierValues_t"},
                    {"CUtlVectorEmbeddedNetworkVar< DynamicAbilityValues_t >",
                     "m_vecDynamicAbilityValues", nullptr, "DynamicAbilityValues_t"},
                    {"CUtlVectorEmbeddedNetworkVar< ImbuementInfo_t >", "m_vecImbuements", nullptr,
                     "ImbuementInfo_t"}}) +
          Rows{{"uint32", "m_nTickBase"},
               {"CHandle< CBasePlayerPawn >", "m_hPawn"},
               {"CHandle< CCitadelPlayerPawn >", "m_hHeroPawn"},
               {"uint16", "m_iPing"}}));

  // Position as a cell per axis plus an offset inside the cell, each offset 15 bits quantized over
  // [0, 512); the scale sits under m_skeletonInstance and the sequence parity outside any struct.
  out.push_back(
      serializer("CBodyComponentBaseAnimGraph",
                 embedded("m_skeletonInstance.m_vecOrigin",
                          {{"uint16", "m_cellX"},
                           {"uint16", "m_cellY"},
                           {"uint16", "m_cellZ"},
                           {"CNetworkedQuantizedFloat", "m_vecX", nullptr, nullptr, 15, 0, 512},
                           {"CNetworkedQuantizedFloat", "m_vecY", nullptr, nullptr, 15, 0, 512},
                           {"CNetworkedQuantizedFloat", "m_vecZ", nullptr, nullptr, 15, 0, 512}}) +
                     embedded("m_skeletonInstance", {{"float32", "m_flScale"}}) +
                     Rows{{"uint32", "m_nNewSequenceParity"}}));
  // Target of the pawn's m_pModifierProp pointer: three state masks of four uint32 words each and
  // an owner handle.
  out.push_back(serializer("CModifierProperty", {{"uint32[4]", "m_bvEnabledStateMask"},
                                                 {"uint32[4]", "m_bvEnabledPredictedStateMask"},
                                                 {"uint32[4]", "m_bvDisabledStateMask"},
                                                 {"CHandle< CBaseEntity >", "m_hOwner"}}));
  // Body and modifier pointer first, then the ability handles under the ability component and the
  // hero id under the spawned-hero struct, then health, angles, velocity, stamina, level, timing
  // and currency fields and the three damage windows. m_angEyeAngles sets 32 bits with no range,
  // and m_flStamina is quantized to 8 bits over [0, 8] with flags 4.
  out.push_back(serializer(
      "CCitadelPlayerPawn",
      Rows{kBody, {"CModifierProperty*", "m_pModifierProp", nullptr, "CModifierProperty"}} +
          embedded("m_CCitadelAbilityComponent",
                   {{"CNetworkUtlVectorBase< CHandle< CBaseEntity > >", "m_vecAbilities"}}) +
          embedded("m_CCitadelHeroComponent.m_spawnedHero", {{"HeroID_t", "m_nHeroID"}}) +
          Rows{{"float32", "m_flSimulationTime"},
               {"int32", "m_iHealth"},
               {"int32", "m_iMaxHealth"},
               {"uint8", "m_lifeState"},
               {"uint8", "m_iTeamNum"},
               {"QAngle", "m_angEyeAngles", "qangle_pitch_yaw", nullptr, 32},
               {"QAngle", "m_angClientCamera", "qangle_precise"},
               {"Vector", "m_vecVelocity", "coord"},
               {"CNetworkedQuantizedFloat", "m_flStamina", nullptr, nullptr, 8, 0, 8, 4},
               {"CHandle< CBasePlayerController >", "m_hController"},
               {"int32", "m_iLevel"},
               {"float32", "m_flGravityScale"},
               {"bool", "m_bInRegenerationZone"},
               {"bool", "m_bInItemShopZone"},
               {"GameTime_t", "m_flDeathTime"},
               {"GameTime_t", "m_flLastSpawnTime"},
               {"GameTime_t", "m_flRespawnTime"},
               // Element 0 of a fixed array carries the array's name: "m_nCurrencies.m_nCurrencies"
               // is the first currency, the souls.
               {"int32[4]", "m_nCurrencies"},
               {"int32[4]", "m_nSpentCurrencies"}} +
          damage_window("m_sInCombat") + damage_window("m_sPlayerDamageDealt") +
          damage_window("m_sPlayerDamageTaken") +
          Rows{{"GameTime_t", "m_timeRevealedOnMinimapByNPC"}, {"uint32", "m_unHeroBuildID"}}));
  // Ability entities: owner, ability id, subclass, cooldown window, upgrade bits, charges and
  // toggle state.
  out.push_back(
      serializer("CCitadel_Ability_Generic", {{"CHandle< CBaseEntity >", "m_hOwnerEntity"},
                                              {"AbilityID_t", "m_nAbilityID"},
                                              {"CUtlStringToken", "m_nSubclassID"},
                                              {"GameTime_t", "m_flCooldownStart"},
                                              {"GameTime_t", "m_flCooldownEnd"},
                                              {"int32", "m_nUpgradeBits"},
                                              {"int32", "m_iRemainingCharges"},
                                              {"bool", "m_bToggleState"}}));
  // Items keep only a cooldown end and an imbued flag beyond owner, id and subclass.
  out.push_back(serializer("CCitadel_Item_Generic", {{"CHandle< CBaseEntity >", "m_hOwnerEntity"},
                                                     {"AbilityID_t", "m_nAbilityID"},
                                                     {"CUtlStringToken", "m_nSubclassID"},
                                                     {"GameTime_t", "m_flCooldownEnd"},
                                                     {"bool", "m_bIsImbued"}}));
  out.push_back(serializer("CNPC_Trooper", npc_rows()));
  out.push_back(serializer("CNPC_TrooperBoss", npc_rows()));
  out.push_back(serializer("CNPC_TrooperNeutral", npc_rows()));
  out.push_back(serializer("CNPC_MidBoss", npc_rows()));
  out.push_back(serializer("CNPC_Neutral_SinnersSacrifice", npc_rows()));
  // The hideout lists its own order and has no lane field.
  out.push_back(
      serializer("CNPC_Neutral_SinnersSacrifice_Hideout", {kBody,
                                                           {"uint8", "m_iTeamNum"},
                                                           {"uint8", "m_lifeState"},
                                                           {"int32", "m_iMaxHealth"},
                                                           {"int32", "m_iHealth"},
                                                           {"float32", "m_flSimulationTime"}}));
  // Breakable props carry a model index and subclass beside body, health and team, but no max
  // health.
  out.push_back(serializer("CCitadel_BreakableProp", {kBody,
                                                      {"int32", "m_iHealth"},
                                                      {"uint8", "m_iTeamNum"},
                                                      {"uint32", "m_nModelIndex"},
                                                      {"uint32", "m_nSubclassID"}}));

  // Map objectives. Each boss class declares its lane and health fields itself, so their
  // positions differ from class to class.
  out.push_back(serializer("CNPC_Boss_Tier2", {kBody,
                                               {"int32", "m_iLane"},
                                               {"uint8", "m_iTeamNum"},
                                               {"uint8", "m_lifeState"},
                                               {"int32", "m_iMaxHealth"},
                                               {"int32", "m_iHealth"},
                                               {"float32", "m_flSimulationTime"}}));
  // Tier-3 puts its lane last, after a phase field, while tier-2 puts it first after the body.
  out.push_back(serializer("CNPC_Boss_Tier3", {kBody,
                                               {"float32", "m_flSimulationTime"},
                                               {"int32", "m_iHealth"},
                                               {"int32", "m_iMaxHealth"},
                                               {"uint8", "m_lifeState"},
                                               {"uint8", "m_iTeamNum"},
                                               {"EBossPhase", "m_ePhase"},
                                               {"int32", "m_iLane"}}));
  // The barracks boss has no life state or simulation time.
  out.push_back(serializer("CNPC_BarrackBoss", {kBody,
                                                {"uint8", "m_iTeamNum"},
                                                {"int32", "m_iHealth"},
                                                {"int32", "m_iLane"},
                                                {"int32", "m_iMaxHealth"}}));
  // Shrine buildings carry only the body, the health pair and team.
  out.push_back(serializer(
      "CCitadel_Destroyable_Building",
      {kBody, {"int32", "m_iMaxHealth"}, {"int32", "m_iHealth"}, {"uint8", "m_iTeamNum"}}));
  // The rift spawner carries only the body and team.
  out.push_back(serializer("CCitadelItemKothSpawner", {kBody, {"uint8", "m_iTeamNum"}}));
  // A weapon: its owner, the ability slot it sits in (an enum, written zigzag-coded as the game
  // writes enums) and the loaded fraction of its magazine.
  out.push_back(serializer("CCitadel_Weapon_Generic", {{"CHandle< CBaseEntity >", "m_hOwnerEntity"},
                                                       {"EAbilitySlots_t", "m_eAbilitySlot"},
                                                       {"float32", "m_flAmmoFrac"}}));
  return out;
}

// Pairs each match class id with a serializer name that match_serializers returns; all 18 names
// appear there, while the game rules, body, modifier and vector element serializers have no entry
// and are reached only through fields of the listed classes.
std::vector<MatchClassSpec> match_classes() {
  return {{match_class::kAbility, "CCitadel_Ability_Generic"},
          {match_class::kBreakable, "CCitadel_BreakableProp"},
          {match_class::kShrine, "CCitadel_Destroyable_Building"},
          {match_class::kRules, "CCitadelGameRulesProxy"},
          {match_class::kRiftSpawner, "CCitadelItemKothSpawner"},
          {match_class::kItem, "CCitadel_Item_Generic"},
          {match_class::kController, "CCitadelPlayerController"},
          {match_class::kPawn, "CCitadelPlayerPawn"},
          {match_class::kBarracks, "CNPC_BarrackBoss"},
          {match_class::kWalker, "CNPC_Boss_Tier2"},
          {match_class::kPatron, "CNPC_Boss_Tier3"},
          {match_class::kMidBoss, "CNPC_MidBoss"},
          {match_class::kSinners, "CNPC_Neutral_SinnersSacrifice"},
          {match_class::kSinnersHideout, "CNPC_Neutral_SinnersSacrifice_Hideout"},
          {match_class::kTrooper, "CNPC_Trooper"},
          {match_class::kTrooperBoss, "CNPC_TrooperBoss"},
          {match_class::kNeutral, "CNPC_TrooperNeutral"},
          {match_class::kWeapon, "CCitadel_Weapon_Generic"}};
}

}  // namespace forge
