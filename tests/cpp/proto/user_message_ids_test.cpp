// The user-message id enumerations: every member both ways, every other id
// in and around the ranges failing with the id it was given.
#include "proto/user_message_ids.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string_view>

namespace vesk::proto {
namespace {

// Runs every id from -5 to 400 through Ids::try_from. An id that is a key of members must give a
// member whose id() matches and whose name, from both the member's as_str_name and the static
// Ids::as_str_name, equals the mapped text. Any other id must fail, and the error must carry that
// same id. For example, 302 lies between two Citadel members, so Citadel must reject it with
// error().id == 302.
template <class Ids>
void check_enumeration(const std::map<std::int32_t, std::string_view>& members) {
  // The window reaches below zero and above both enumerations' ranges, so the gaps inside each
  // range and the ids past each end are all probed.
  for (std::int64_t id = -5; id <= 400; ++id) {
    const auto raw = static_cast<std::int32_t>(id);
    const auto member = Ids::try_from(raw);
    const auto expected = members.find(raw);
    // ASSERT_FALSE returns from the helper if try_from unexpectedly succeeded, so error() below is
    // only read on a failed result.
    if (expected == members.end()) {
      ASSERT_FALSE(member) << id;
      EXPECT_EQ(member.error().id, raw);
    } else {
      // Guards the dereferences below: a missing member stops this helper instead of reading a
      // value that isn't there.
      ASSERT_TRUE(member) << id;
      EXPECT_EQ(member->id(), raw);
      EXPECT_EQ(member->as_str_name(), expected->second);
      // The static lookup is checked apart from the member function, so the two name paths can't
      // drift apart unnoticed.
      EXPECT_EQ(Ids::as_str_name(*member), expected->second);
    }
  }
  // The int32 extremes lie far outside the swept window; they must fail too and report themselves
  // unchanged as the error id.
  for (std::int32_t id : {INT_MIN, INT_MIN + 1, INT_MAX}) {
    const auto member = Ids::try_from(id);
    ASSERT_FALSE(member);
    EXPECT_EQ(member.error().id, id);
  }
}

// The Base members, 101 to 200, fall inside the sweep, so this test also proves that none of them
// is accepted as a Citadel id.
TEST(UserMessageIds, Citadel) {
  const std::map<std::int32_t, std::string_view> members = {
      {300, "k_EUserMsg_Damage"},
      {303, "k_EUserMsg_MapPing"},
      {304, "k_EUserMsg_TeamRewards"},
      {306, "k_EUserMsg_AbilityFailed"},
      {308, "k_EUserMsg_TriggerDamageFlash"},
      {309, "k_EUserMsg_AbilitiesChanged"},
      {310, "k_EUserMsg_RecentDamageSummary"},
      {311, "k_EUserMsg_SpectatorTeamChanged"},
      {312, "k_EUserMsg_ChatWheel"},
      {313, "k_EUserMsg_GoldHistory"},
      {314, "k_EUserMsg_ChatMsg"},
      {315, "k_EUserMsg_QuickResponse"},
      {316, "k_EUserMsg_PostMatchDetails"},
      {317, "k_EUserMsg_ChatEvent"},
      {318, "k_EUserMsg_AbilityInterrupted"},
      {319, "k_EUserMsg_HeroKilled"},
      {320, "k_EUserMsg_ReturnIdol"},
      {321, "k_EUserMsg_SetClientCameraAngles"},
      {322, "k_EUserMsg_MapLine"},
      {323, "k_EUserMsg_BulletHit"},
      {324, "k_EUserMsg_ObjectiveMask"},
      {325, "k_EUserMsg_ModifierApplied"},
      {326, "k_EUserMsg_CameraController"},
      {327, "k_EUserMsg_AuraModifierApplied"},
      {329, "k_EUserMsg_ObstructedShotFired"},
      {330, "k_EUserMsg_AbilityLateFailure"},
      {331, "k_EUserMsg_AbilityPing"},
      {332, "k_EUserMsg_PostProcessingAnim"},
      {333, "k_EUserMsg_DeathReplayData"},
      {334, "k_EUserMsg_PlayerLifetimeStatInfo"},
      {336, "k_EUserMsg_ForceShopClosed"},
      {337, "k_EUserMsg_StaminaConsumed"},
      {338, "k_EUserMsg_AbilityNotify"},
      {339, "k_EUserMsg_GetDamageStatsResponse"},
      {340, "k_EUserMsg_ParticipantStartSoundEvent"},
      {341, "k_EUserMsg_ParticipantStopSoundEvent"},
      {342, "k_EUserMsg_ParticipantStopSoundEventHash"},
      {343, "k_EUserMsg_ParticipantSetSoundEventParams"},
      {344, "k_EUserMsg_ParticipantSetLibraryStackFields"},
      {345, "k_EUserMsg_CurrencyChanged"},
      {346, "k_EUserMsg_GameOver"},
      {347, "k_EUserMsg_BossKilled"},
      {348, "k_EUserMsg_BossDamaged"},
      {349, "k_EUserMsg_MidBossSpawned"},
      {350, "k_EUserMsg_RejuvStatus"},
      {351, "k_EUserMsg_KillStreak"},
      {352, "k_EUserMsg_TeamMsg"},
      {353, "k_EUserMsg_PlayerRespawned"},
      {354, "k_EUserMsg_CallCheaterVote"},
      {355, "k_EUserMsg_MeleeHit"},
      {356, "k_EUserMsg_FlexSlotUnlocked"},
      {357, "k_EUserMsg_SeasonalKill"},
      {358, "k_EUserMsg_MusicQueue"},
      {360, "k_EUserMsg_ItemPurchaseNotification"},
      {361, "k_EUserMsg_EntityPortalled"},
      {362, "k_EUserMsg_StreetBrawlScoring"},
      {363, "k_EUserMsg_HudGameAnnouncement"},
      {364, "k_EUserMsg_ItemDraftReaction"},
      {365, "k_EUserMsg_ImportantAbilityUsed"},
      {366, "k_EUserMsg_BannedHeroes"},
      {367, "k_EUserMsg_CombatLogEntry"},
      {368, "k_EUserMsg_CombatLogBulkData"},
      {369, "k_EUserMsg_PlayerTyping"},
      {370, "k_EUserMsg_ChangeHeroStatus"},
      {371, "k_EUserMsg_LocalLobby"},
      {372, "k_EUserMsg_SoulBagPickup"},
      {373, "k_EUserMsg_HeroReleaseVote"},
  };
  // std::map keeps only one entry per key, so a duplicated id in the list above would shrink the
  // map; the count of 67 catches that.
  ASSERT_EQ(members.size(), 67u);
  check_enumeration<CitadelUserMessageIds>(members);
  // Checks that a successful try_from holds the named enumerator itself, not just some value whose
  // id is 319.
  EXPECT_EQ(CitadelUserMessageIds::try_from(319).value(),
            CitadelUserMessageIds::k_EUserMsg_HeroKilled);
}

// The sweep here also covers 300 to 373, so every Citadel id must be rejected by this enumeration.
TEST(UserMessageIds, Base) {
  const std::map<std::int32_t, std::string_view> members = {
      {101, "UM_AchievementEvent"},
      {104, "UM_CurrentTimescale"},
      {105, "UM_DesiredTimescale"},
      {106, "UM_Fade"},
      {107, "UM_GameTitle"},
      {110, "UM_HudMsg"},
      {111, "UM_HudText"},
      {113, "UM_ColoredText"},
      {114, "UM_RequestState"},
      {115, "UM_ResetHUD"},
      {116, "UM_Rumble"},
      {117, "UM_SayText"},
      {118, "UM_SayText2"},
      {119, "UM_SayTextChannel"},
      {120, "UM_Shake"},
      {121, "UM_ShakeDir"},
      {122, "UM_WaterShake"},
      {124, "UM_TextMsg"},
      {125, "UM_ScreenTilt"},
      {128, "UM_VoiceMask"},
      {130, "UM_SendAudio"},
      {131, "UM_ItemPickup"},
      {132, "UM_AmmoDenied"},
      {134, "UM_ShowMenu"},
      {135, "UM_CreditsMsg"},
      {142, "UM_CloseCaptionPlaceholder"},
      {143, "UM_CameraTransition"},
      {144, "UM_AudioParameter"},
      {145, "UM_ParticleManager"},
      {146, "UM_HudError"},
      {148, "UM_CustomGameEvent"},
      {149, "UM_AnimGraphUpdate"},
      {150, "UM_HapticsManagerPulse"},
      {151, "UM_HapticsManagerEffect"},
      {153, "UM_UpdateCssClasses"},
      {154, "UM_ServerFrameTime"},
      {155, "UM_LagCompensationError"},
      {156, "UM_RequestDllStatus"},
      {157, "UM_RequestUtilAction"},
      {158, "UM_UtilActionResponse"},
      {159, "UM_DllStatusResponse"},
      {160, "UM_RequestInventory"},
      {161, "UM_InventoryResponse"},
      {162, "UM_RequestDiagnostic"},
      {163, "UM_DiagnosticResponse"},
      {164, "UM_ExtraUserData"},
      {165, "UM_NotifyResponseFound"},
      {166, "UM_PlayResponseConditional"},
      {167, "UM_UserSentBugBug"},
      {168, "UM_UsageReport"},
      {169, "UM_RemoteServerCommand"},
      {170, "UM_RemoteServerResponse"},
      {200, "UM_MAX_BASE"},
  };
  // Same duplicate guard as the Citadel test, for 53 distinct ids.
  ASSERT_EQ(members.size(), 53u);
  check_enumeration<EBaseUserMessages>(members);
}

}  // namespace
}  // namespace vesk::proto
