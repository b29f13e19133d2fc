#include "proto/user_messages.hpp"

#include <array>

#include "proto/message_codec.hpp"

namespace vesk::proto {

namespace {

using detail::field;
using detail::FieldEntry;

constexpr auto kCCitadelUserMessageDamageFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMessageDamage::damage>(1, "damage"),
    field<&CCitadelUserMessageDamage::pre_damage_deprecated>(2, "pre_damage_deprecated"),
    field<&CCitadelUserMessageDamage::type>(3, "r#type"),
    field<&CCitadelUserMessageDamage::citadel_type>(4, "citadel_type"),
    field<&CCitadelUserMessageDamage::origin>(5, "origin"),
    field<&CCitadelUserMessageDamage::entindex_victim>(6, "entindex_victim"),
    field<&CCitadelUserMessageDamage::entindex_inflictor>(7, "entindex_inflictor"),
    field<&CCitadelUserMessageDamage::entindex_attacker>(8, "entindex_attacker"),
    field<&CCitadelUserMessageDamage::entindex_ability>(9, "entindex_ability"),
    field<&CCitadelUserMessageDamage::damage_absorbed_deprecated>(10, "damage_absorbed_deprecated"),
    field<&CCitadelUserMessageDamage::victim_health_max>(11, "victim_health_max"),
    field<&CCitadelUserMessageDamage::victim_health_new>(12, "victim_health_new"),
    field<&CCitadelUserMessageDamage::flags>(13, "flags"),
    field<&CCitadelUserMessageDamage::ability_id>(14, "ability_id"),
    field<&CCitadelUserMessageDamage::attacker_class>(15, "attacker_class"),
    field<&CCitadelUserMessageDamage::victim_class>(16, "victim_class"),
    field<&CCitadelUserMessageDamage::victim_shield_max>(17, "victim_shield_max"),
    field<&CCitadelUserMessageDamage::victim_shield_new>(18, "victim_shield_new"),
    field<&CCitadelUserMessageDamage::hits>(19, "hits"),
    field<&CCitadelUserMessageDamage::health_lost>(20, "health_lost"),
    field<&CCitadelUserMessageDamage::hitgroup_id>(21, "hitgroup_id"),
    field<&CCitadelUserMessageDamage::entindex_attacking_object>(22, "entindex_attacking_object"),
    field<&CCitadelUserMessageDamage::damage_direction>(23, "damage_direction"),
    field<&CCitadelUserMessageDamage::is_secondary_stat>(24, "is_secondary_stat"),
    field<&CCitadelUserMessageDamage::effectiveness>(25, "effectiveness"),
    field<&CCitadelUserMessageDamage::crit_damage>(26, "crit_damage"),
    field<&CCitadelUserMessageDamage::pre_damage>(27, "pre_damage"),
    field<&CCitadelUserMessageDamage::damage_absorbed>(28, "damage_absorbed"),
    field<&CCitadelUserMessageDamage::server_tick>(29, "server_tick"),
    field<&CCitadelUserMessageDamage::attacker_subclass>(31, "attacker_subclass"),
});

constexpr auto kCCitadelUserMsgAbilitiesChangedFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMsgAbilitiesChanged::purchaser_player_slot>(1, "purchaser_player_slot"),
    field<&CCitadelUserMsgAbilitiesChanged::ability_id>(2, "ability_id"),
    field<&CCitadelUserMsgAbilitiesChanged::change>(3, "change"),
});

constexpr auto kCCitadelUserMsgChatMsgFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMsgChatMsg::player_slot>(1, "player_slot"),
    field<&CCitadelUserMsgChatMsg::text>(2, "text"),
    field<&CCitadelUserMsgChatMsg::all_chat>(3, "all_chat"),
    field<&CCitadelUserMsgChatMsg::lane_color>(4, "lane_color"),
});

constexpr auto kCCitadelUserMsgHeroKilledFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMsgHeroKilled::entindex_victim>(1, "entindex_victim"),
    field<&CCitadelUserMsgHeroKilled::entindex_inflictor>(2, "entindex_inflictor"),
    field<&CCitadelUserMsgHeroKilled::entindex_attacker>(3, "entindex_attacker"),
    field<&CCitadelUserMsgHeroKilled::entindex_assisters>(4, "entindex_assisters"),
    field<&CCitadelUserMsgHeroKilled::entindex_scorer>(5, "entindex_scorer"),
    field<&CCitadelUserMsgHeroKilled::respawn_reason>(6, "respawn_reason"),
    field<&CCitadelUserMsgHeroKilled::victim_team_number>(7, "victim_team_number"),
    field<&CCitadelUserMsgHeroKilled::killfeed_gold>(8, "killfeed_gold"),
    field<&CCitadelUserMsgHeroKilled::killer_ability_id>(9, "killer_ability_id"),
});

constexpr auto kCCitadelUserMessageGameOverFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMessageGameOver::winning_team>(1, "winning_team"),
    field<&CCitadelUserMessageGameOver::just_a_test>(2, "just_a_test"),
});

constexpr auto kCCitadelUserMsgFlexSlotUnlockedFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMsgFlexSlotUnlocked::team_number>(1, "team_number"),
    field<&CCitadelUserMsgFlexSlotUnlocked::flexslot_unlocked>(2, "flexslot_unlocked"),
});

constexpr auto kCCitadelUserMessageImportantAbilityUsedFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMessageImportantAbilityUsed::player>(1, "player"),
    field<&CCitadelUserMessageImportantAbilityUsed::caster>(2, "caster"),
    field<&CCitadelUserMessageImportantAbilityUsed::ability_name>(3, "ability_name"),
});

constexpr auto kCCitadelUserMsgBannedHeroesFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMsgBannedHeroes::banned_hero_ids>(1, "banned_hero_ids"),
});

constexpr auto kCCitadelUserMsgBossKilledFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMsgBossKilled::objective_team>(1, "objective_team"),
    field<&CCitadelUserMsgBossKilled::objective_mask_change>(2, "objective_mask_change"),
    field<&CCitadelUserMsgBossKilled::entity_killed>(3, "entity_killed"),
    field<&CCitadelUserMsgBossKilled::entity_killed_class>(4, "entity_killed_class"),
    field<&CCitadelUserMsgBossKilled::entity_killer>(5, "entity_killer"),
    field<&CCitadelUserMsgBossKilled::gametime>(6, "gametime"),
    field<&CCitadelUserMsgBossKilled::bosses_remaining>(7, "bosses_remaining"),
    field<&CCitadelUserMsgBossKilled::entity_position>(8, "entity_position"),
    field<&CCitadelUserMsgBossKilled::killfeed_gold>(9, "killfeed_gold"),
    field<&CCitadelUserMsgBossKilled::killer_ability_id>(10, "killer_ability_id"),
});

constexpr auto kCCitadelUserMsgRejuvStatusFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMsgRejuvStatus::killing_team>(1, "killing_team"),
    field<&CCitadelUserMsgRejuvStatus::player_pawn>(2, "player_pawn"),
    field<&CCitadelUserMsgRejuvStatus::user_team>(3, "user_team"),
    field<&CCitadelUserMsgRejuvStatus::event_type>(4, "event_type"),
});

constexpr auto kCCitadelUserMsgStreetBrawlScoringFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMsgStreetBrawlScoring::scoring_team>(1, "scoring_team"),
    field<&CCitadelUserMsgStreetBrawlScoring::just_a_test>(2, "just_a_test"),
    field<&CCitadelUserMsgStreetBrawlScoring::sapphire_score>(3, "sapphire_score"),
    field<&CCitadelUserMsgStreetBrawlScoring::amber_score>(4, "amber_score"),
});

}  // namespace

template <>
const detail::MessageInfo& Message<CCitadelUserMessageDamage>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMessageDamageFields>("CCitadelUserMessageDamage");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMsgAbilitiesChanged>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMsgAbilitiesChangedFields>("CCitadelUserMsgAbilitiesChanged");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMsgChatMsg>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMsgChatMsgFields>("CCitadelUserMsgChatMsg");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMsgHeroKilled>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMsgHeroKilledFields>("CCitadelUserMsgHeroKilled");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMessageGameOver>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMessageGameOverFields>("CCitadelUserMessageGameOver");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMsgFlexSlotUnlocked>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMsgFlexSlotUnlockedFields>("CCitadelUserMsgFlexSlotUnlocked");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMessageImportantAbilityUsed>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMessageImportantAbilityUsedFields>(
          "CCitadelUserMessageImportantAbilityUsed");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMsgBannedHeroes>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMsgBannedHeroesFields>("CCitadelUserMsgBannedHeroes");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMsgBossKilled>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMsgBossKilledFields>("CCitadelUserMsgBossKilled");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMsgRejuvStatus>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMsgRejuvStatusFields>("CCitadelUserMsgRejuvStatus");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMsgStreetBrawlScoring>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMsgStreetBrawlScoringFields>(
          "CCitadelUserMsgStreetBrawlScoring");
  return kInfo;
}

}  // namespace vesk::proto
