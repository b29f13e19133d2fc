// The two user-message id enumerations: the game's own (CitadelUserMessageIds,
// ids 300 to 373) and the engine's (EBaseUserMessages, ids 101 to 200).
//
// A value of either type only ever holds a member. Raw ids (signed 32-bit)
// become members through try_from, which gives UnknownUserMessageId carrying
// the raw id for anything that is not a member; as_str_name gives a member's
// enumeration name as static text. Both are a range check and one table look-up.
// The types convert implicitly to their Value enumeration, so they can be
// switched on and compared with the named constants.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace vesk::proto {

// This is the error value of both try_from functions. It carries the raw id exactly as passed in,
// and the defaulted == compares it by that id.
struct UnknownUserMessageId {
  std::int32_t id;
  bool operator==(const UnknownUserMessageId&) const = default;
};

// This wraps the game's id enumeration. It converts implicitly to and from Value, and id() yields
// the plain int32 that as_str_name uses for its table offset.
class CitadelUserMessageIds {
 public:
  // The underlying type is int32, matching the raw ids. Values run from 300 to 373 with gaps at
  // 301, 302, 305, 307, 328, 335 and 359, which are the offsets whose name entries are empty.
  enum Value : std::int32_t {
    k_EUserMsg_Damage = 300,
    k_EUserMsg_MapPing = 303,
    k_EUserMsg_TeamRewards = 304,
    k_EUserMsg_AbilityFailed = 306,
    k_EUserMsg_TriggerDamageFlash = 308,
    k_EUserMsg_AbilitiesChanged = 309,
    k_EUserMsg_RecentDamageSummary = 310,
    k_EUserMsg_SpectatorTeamChanged = 311,
    k_EUserMsg_ChatWheel = 312,
    k_EUserMsg_GoldHistory = 313,
    k_EUserMsg_ChatMsg = 314,
    k_EUserMsg_QuickResponse = 315,
    k_EUserMsg_PostMatchDetails = 316,
    k_EUserMsg_ChatEvent = 317,
    k_EUserMsg_AbilityInterrupted = 318,
    k_EUserMsg_HeroKilled = 319,
    k_EUserMsg_ReturnIdol = 320,
    k_EUserMsg_SetClientCameraAngles = 321,
    k_EUserMsg_MapLine = 322,
    k_EUserMsg_BulletHit = 323,
    k_EUserMsg_ObjectiveMask = 324,
    k_EUserMsg_ModifierApplied = 325,
    k_EUserMsg_CameraController = 326,
    k_EUserMsg_AuraModifierApplied = 327,
    k_EUserMsg_ObstructedShotFired = 329,
    k_EUserMsg_AbilityLateFailure = 330,
    k_EUserMsg_AbilityPing = 331,
    k_EUserMsg_PostProcessingAnim = 332,
    k_EUserMsg_DeathReplayData = 333,
    k_EUserMsg_PlayerLifetimeStatInfo = 334,
    k_EUserMsg_ForceShopClosed = 336,
    k_EUserMsg_StaminaConsumed = 337,
    k_EUserMsg_AbilityNotify = 338,
    k_EUserMsg_GetDamageStatsResponse = 339,
    k_EUserMsg_ParticipantStartSoundEvent = 340,
    k_EUserMsg_ParticipantStopSoundEvent = 341,
    k_EUserMsg_ParticipantStopSoundEventHash = 342,
    k_EUserMsg_ParticipantSetSoundEventParams = 343,
    k_EUserMsg_ParticipantSetLibraryStackFields = 344,
    k_EUserMsg_CurrencyChanged = 345,
    k_EUserMsg_GameOver = 346,
    k_EUserMsg_BossKilled = 347,
    k_EUserMsg_BossDamaged = 348,
    k_EUserMsg_MidBossSpawned = 349,
    k_EUserMsg_RejuvStatus = 350,
    k_EUserMsg_KillStreak = 351,
    k_EUserMsg_TeamMsg = 352,
    k_EUserMsg_PlayerRespawned = 353,
    k_EUserMsg_CallCheaterVote = 354,
    k_EUserMsg_MeleeHit = 355,
    k_EUserMsg_FlexSlotUnlocked = 356,
    k_EUserMsg_SeasonalKill = 357,
    k_EUserMsg_MusicQueue = 358,
    k_EUserMsg_ItemPurchaseNotification = 360,
    k_EUserMsg_EntityPortalled = 361,
    k_EUserMsg_StreetBrawlScoring = 362,
    k_EUserMsg_HudGameAnnouncement = 363,
    k_EUserMsg_ItemDraftReaction = 364,
    k_EUserMsg_ImportantAbilityUsed = 365,
    k_EUserMsg_BannedHeroes = 366,
    k_EUserMsg_CombatLogEntry = 367,
    k_EUserMsg_CombatLogBulkData = 368,
    k_EUserMsg_PlayerTyping = 369,
    k_EUserMsg_ChangeHeroStatus = 370,
    k_EUserMsg_LocalLobby = 371,
    k_EUserMsg_SoulBagPickup = 372,
    k_EUserMsg_HeroReleaseVote = 373,
  };

  // The constructor is implicit, so a named constant can be passed wherever the wrapper is
  // expected.
  constexpr CitadelUserMessageIds(Value value) : value_(value) {}
  // The implicit conversion lets a value be used directly in a switch or compared with the
  // constants.
  constexpr operator Value() const { return value_; }
  // This returns the stored enumerator as a plain int32, the same number that try_from accepted.
  constexpr std::int32_t id() const { return value_; }

  static std::expected<CitadelUserMessageIds, UnknownUserMessageId> try_from(std::int32_t id);
  // This expects a member. Its result views static text and never needs freeing.
  static std::string_view as_str_name(CitadelUserMessageIds member);
  // This forwards to the static overload with the object itself.
  std::string_view as_str_name() const { return as_str_name(*this); }

 private:
  // This enumerator is the only state, so copies are trivial.
  Value value_;
};

// This has the same shape as CitadelUserMessageIds, but for the engine's ids; names come from a
// switch rather than an array.
class EBaseUserMessages {
 public:
  // Values run from 101 to 200 with gaps. UM_MAX_BASE is an enumerator like the others, and
  // as_str_name has a case for it.
  enum Value : std::int32_t {
    UM_AchievementEvent = 101,
    UM_CurrentTimescale = 104,
    UM_DesiredTimescale = 105,
    UM_Fade = 106,
    UM_GameTitle = 107,
    UM_HudMsg = 110,
    UM_HudText = 111,
    UM_ColoredText = 113,
    UM_RequestState = 114,
    UM_ResetHUD = 115,
    UM_Rumble = 116,
    UM_SayText = 117,
    UM_SayText2 = 118,
    UM_SayTextChannel = 119,
    UM_Shake = 120,
    UM_ShakeDir = 121,
    UM_WaterShake = 122,
    UM_TextMsg = 124,
    UM_ScreenTilt = 125,
    UM_VoiceMask = 128,
    UM_SendAudio = 130,
    UM_ItemPickup = 131,
    UM_AmmoDenied = 132,
    UM_ShowMenu = 134,
    UM_CreditsMsg = 135,
    UM_CloseCaptionPlaceholder = 142,
    UM_CameraTransition = 143,
    UM_AudioParameter = 144,
    UM_ParticleManager = 145,
    UM_HudError = 146,
    UM_CustomGameEvent = 148,
    UM_AnimGraphUpdate = 149,
    UM_HapticsManagerPulse = 150,
    UM_HapticsManagerEffect = 151,
    UM_UpdateCssClasses = 153,
    UM_ServerFrameTime = 154,
    UM_LagCompensationError = 155,
    UM_RequestDllStatus = 156,
    UM_RequestUtilAction = 157,
    UM_UtilActionResponse = 158,
    UM_DllStatusResponse = 159,
    UM_RequestInventory = 160,
    UM_InventoryResponse = 161,
    UM_RequestDiagnostic = 162,
    UM_DiagnosticResponse = 163,
    UM_ExtraUserData = 164,
    UM_NotifyResponseFound = 165,
    UM_PlayResponseConditional = 166,
    UM_UserSentBugBug = 167,
    UM_UsageReport = 168,
    UM_RemoteServerCommand = 169,
    UM_RemoteServerResponse = 170,
    UM_MAX_BASE = 200,
  };

  // The constructor is implicit, just as in CitadelUserMessageIds.
  constexpr EBaseUserMessages(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr std::int32_t id() const { return value_; }

  // Ids outside the enumeration yield UnknownUserMessageId carrying the raw id.
  static std::expected<EBaseUserMessages, UnknownUserMessageId> try_from(std::int32_t id);
  static std::string_view as_str_name(EBaseUserMessages member);
  std::string_view as_str_name() const { return as_str_name(*this); }

 private:
  // This enumerator is the only state.
  Value value_;
};

}  // namespace vesk::proto
