/*
 * Converts raw signed 32-bit ids into the two user-message id types, and members of those types
 * back to their enumeration names. For each type, membership is held in a string of '0' and '1'
 * characters, indexed by the id minus the type's first id. try_from range-checks that offset
 * against the string before it tests the character. The game's names come from an array indexed by
 * the same offset, while the engine's names come from a switch over its enumerators. Nothing here
 * holds state or allocates, and every returned name views a static literal.
 */
#include "proto/user_message_ids.hpp"

#include <array>

namespace vesk::proto {

namespace {

// This is the offset origin shared by kCitadelMembers and kCitadelNames. It is 64-bit so that the
// subtraction in try_from is done in 64 bits.
constexpr std::int64_t kCitadelFirst = 300;
// This is the offset origin of kBaseMembers only, because engine names are looked up by a switch
// rather than by offset.
constexpr std::int64_t kBaseFirst = 101;

// Membership by id - first; '1' marks a member.
constexpr std::string_view kCitadelMembers =
    "10011010111111111111111111110111111011111111111111111111111011111111111111";
// The two adjacent literals concatenate into one string, with one character per id counting up
// from 101.
constexpr std::string_view kBaseMembers =
    "1001111001101111111111011001011101100000011111011110111111111111111111000000000000000000000000"
    "000001";

// Names by id - 300; the entries of non-members are never reached.
constexpr std::array<std::string_view, 74> kCitadelNames = {
    "k_EUserMsg_Damage",
    "",
    "",
    "k_EUserMsg_MapPing",
    "k_EUserMsg_TeamRewards",
    "",
    "k_EUserMsg_AbilityFailed",
    "",
    "k_EUserMsg_TriggerDamageFlash",
    "k_EUserMsg_AbilitiesChanged",
    "k_EUserMsg_RecentDamageSummary",
    "k_EUserMsg_SpectatorTeamChanged",
    "k_EUserMsg_ChatWheel",
    "k_EUserMsg_GoldHistory",
    "k_EUserMsg_ChatMsg",
    "k_EUserMsg_QuickResponse",
    "k_EUserMsg_PostMatchDetails",
    "k_EUserMsg_ChatEvent",
    "k_EUserMsg_AbilityInterrupted",
    "k_EUserMsg_HeroKilled",
    "k_EUserMsg_ReturnIdol",
    "k_EUserMsg_SetClientCameraAngles",
    "k_EUserMsg_MapLine",
    "k_EUserMsg_BulletHit",
    "k_EUserMsg_ObjectiveMask",
    "k_EUserMsg_ModifierApplied",
    "k_EUserMsg_CameraController",
    "k_EUserMsg_AuraModifierApplied",
    "",
    "k_EUserMsg_ObstructedShotFired",
    "k_EUserMsg_AbilityLateFailure",
    "k_EUserMsg_AbilityPing",
    "k_EUserMsg_PostProcessingAnim",
    "k_EUserMsg_DeathReplayData",
    "k_EUserMsg_PlayerLifetimeStatInfo",
    "",
    "k_EUserMsg_ForceShopClosed",
    "k_EUserMsg_StaminaConsumed",
    "k_EUserMsg_AbilityNotify",
    "k_EUserMsg_GetDamageStatsResponse",
    "k_EUserMsg_ParticipantStartSoundEvent",
    "k_EUserMsg_ParticipantStopSoundEvent",
    "k_EUserMsg_ParticipantStopSoundEventHash",
    "k_EUserMsg_ParticipantSetSoundEventParams",
    "k_EUserMsg_ParticipantSetLibraryStackFields",
    "k_EUserMsg_CurrencyChanged",
    "k_EUserMsg_GameOver",
    "k_EUserMsg_BossKilled",
    "k_EUserMsg_BossDamaged",
    "k_EUserMsg_MidBossSpawned",
    "k_EUserMsg_RejuvStatus",
    "k_EUserMsg_KillStreak",
    "k_EUserMsg_TeamMsg",
    "k_EUserMsg_PlayerRespawned",
    "k_EUserMsg_CallCheaterVote",
    "k_EUserMsg_MeleeHit",
    "k_EUserMsg_FlexSlotUnlocked",
    "k_EUserMsg_SeasonalKill",
    "k_EUserMsg_MusicQueue",
    "",
    "k_EUserMsg_ItemPurchaseNotification",
    "k_EUserMsg_EntityPortalled",
    "k_EUserMsg_StreetBrawlScoring",
    "k_EUserMsg_HudGameAnnouncement",
    "k_EUserMsg_ItemDraftReaction",
    "k_EUserMsg_ImportantAbilityUsed",
    "k_EUserMsg_BannedHeroes",
    "k_EUserMsg_CombatLogEntry",
    "k_EUserMsg_CombatLogBulkData",
    "k_EUserMsg_PlayerTyping",
    "k_EUserMsg_ChangeHeroStatus",
    "k_EUserMsg_LocalLobby",
    "k_EUserMsg_SoulBagPickup",
    "k_EUserMsg_HeroReleaseVote",
};

}  // namespace

// This is the only checked path from a raw id to a value of this type. Every id that is not marked
// a member, including negative ones, becomes UnknownUserMessageId.
std::expected<CitadelUserMessageIds, UnknownUserMessageId> CitadelUserMessageIds::try_from(
    std::int32_t id) {
  // The id is widened before subtracting, so even INT32_MIN minus 300 cannot overflow. For
  // example, id 299 gives offset -1 and is rejected, and id 303 gives offset 3, which is then
  // looked up.
  const std::int64_t offset = std::int64_t{id} - kCitadelFirst;
  // The comparisons short-circuit, so the string is indexed only once the offset is known to lie
  // in 0 to size - 1. The cast to size_t therefore never sees a negative value.
  if (offset < 0 || offset >= static_cast<std::int64_t>(kCitadelMembers.size()) ||
      kCitadelMembers[static_cast<std::size_t>(offset)] != '1') {
    // The raw id is returned unchanged so the caller can report or skip exactly what arrived.
    return std::unexpected(UnknownUserMessageId{id});
  }
  // The cast happens only after the membership test, so the wrapper is built only from a marked
  // id.
  return CitadelUserMessageIds(static_cast<Value>(id));
}

// The name index is id - 300. Every enumerator of Value lies in 300 to 373, so the index lies in 0
// to 73, inside the 74 entries. For example, k_EUserMsg_MapPing (303) gives index 3, which is
// "k_EUserMsg_MapPing".
std::string_view CitadelUserMessageIds::as_str_name(CitadelUserMessageIds member) {
  // An int32 id minus the int64 constant yields an int64, which is non-negative for every
  // enumerator before it is cast to size_t.
  return kCitadelNames[static_cast<std::size_t>(member.id() - kCitadelFirst)];
}

// This works like the game's try_from, but with kBaseFirst and kBaseMembers.
std::expected<EBaseUserMessages, UnknownUserMessageId> EBaseUserMessages::try_from(
    std::int32_t id) {
  // As before, the id is widened to 64 bits, so id 100 gives offset -1 and is rejected without
  // touching the string.
  const std::int64_t offset = std::int64_t{id} - kBaseFirst;
  if (offset < 0 || offset >= static_cast<std::int64_t>(kBaseMembers.size()) ||
      kBaseMembers[static_cast<std::size_t>(offset)] != '1') {
    return std::unexpected(UnknownUserMessageId{id});
  }
  return EBaseUserMessages(static_cast<Value>(id));
}

// Each enumerator maps to its own spelling. A new enumerator needs a case here and a '1' in
// kBaseMembers, at offset id - 101.
std::string_view EBaseUserMessages::as_str_name(EBaseUserMessages member) {
  switch (member) {
    case UM_AchievementEvent:
      return "UM_AchievementEvent";
    case UM_CurrentTimescale:
      return "UM_CurrentTimescale";
    case UM_DesiredTimescale:
      return "UM_DesiredTimescale";
    case UM_Fade:
      return "UM_Fade";
    case UM_GameTitle:
      return "UM_GameTitle";
    case UM_HudMsg:
      return "UM_HudMsg";
    case UM_HudText:
      return "UM_HudText";
    case UM_ColoredText:
      return "UM_ColoredText";
    case UM_RequestState:
      return "UM_RequestState";
    case UM_ResetHUD:
      return "UM_ResetHUD";
    case UM_Rumble:
      return "UM_Rumble";
    case UM_SayText:
      return "UM_SayText";
    case UM_SayText2:
      return "UM_SayText2";
    case UM_SayTextChannel:
      return "UM_SayTextChannel";
    case UM_Shake:
      return "UM_Shake";
    case UM_ShakeDir:
      return "UM_ShakeDir";
    case UM_WaterShake:
      return "UM_WaterShake";
    case UM_TextMsg:
      return "UM_TextMsg";
    case UM_ScreenTilt:
      return "UM_ScreenTilt";
    case UM_VoiceMask:
      return "UM_VoiceMask";
    case UM_SendAudio:
      return "UM_SendAudio";
    case UM_ItemPickup:
      return "UM_ItemPickup";
    case UM_AmmoDenied:
      return "UM_AmmoDenied";
    case UM_ShowMenu:
      return "UM_ShowMenu";
    case UM_CreditsMsg:
      return "UM_CreditsMsg";
    case UM_CloseCaptionPlaceholder:
      return "UM_CloseCaptionPlaceholder";
    case UM_CameraTransition:
      return "UM_CameraTransition";
    case UM_AudioParameter:
      return "UM_AudioParameter";
    case UM_ParticleManager:
      return "UM_ParticleManager";
    case UM_HudError:
      return "UM_HudError";
    case UM_CustomGameEvent:
      return "UM_CustomGameEvent";
    case UM_AnimGraphUpdate:
      return "UM_AnimGraphUpdate";
    case UM_HapticsManagerPulse:
      return "UM_HapticsManagerPulse";
    case UM_HapticsManagerEffect:
      return "UM_HapticsManagerEffect";
    case UM_UpdateCssClasses:
      return "UM_UpdateCssClasses";
    case UM_ServerFrameTime:
      return "UM_ServerFrameTime";
    case UM_LagCompensationError:
      return "UM_LagCompensationError";
    case UM_RequestDllStatus:
      return "UM_RequestDllStatus";
    case UM_RequestUtilAction:
      return "UM_RequestUtilAction";
    case UM_UtilActionResponse:
      return "UM_UtilActionResponse";
    case UM_DllStatusResponse:
      return "UM_DllStatusResponse";
    case UM_RequestInventory:
      return "UM_RequestInventory";
    case UM_InventoryResponse:
      return "UM_InventoryResponse";
    case UM_RequestDiagnostic:
      return "UM_RequestDiagnostic";
    case UM_DiagnosticResponse:
      return "UM_DiagnosticResponse";
    case UM_ExtraUserData:
      return "UM_ExtraUserData";
    case UM_NotifyResponseFound:
      return "UM_NotifyResponseFound";
    case UM_PlayResponseConditional:
      return "UM_PlayResponseConditional";
    case UM_UserSentBugBug:
      return "UM_UserSentBugBug";
    case UM_UsageReport:
      return "UM_UsageReport";
    case UM_RemoteServerCommand:
      return "UM_RemoteServerCommand";
    case UM_RemoteServerResponse:
      return "UM_RemoteServerResponse";
    case UM_MAX_BASE:
      return "UM_MAX_BASE";
  }
  // This is reached only by a value equal to no enumerator, and it returns an empty view.
  return {};
}

}  // namespace vesk::proto
