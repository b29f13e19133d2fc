// The game's user messages that the system decodes, each from the payload of
// a user-message envelope (CsvcMsgUserMessage) with the id named in its
// comment in CitadelUserMessageIds. Every singular field is an std::optional,
// every repeated field a vector; all text is owned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/message.hpp"
#include "proto/modifier_table_entry.hpp"

namespace vesk::proto {

struct CCitadelUserMessageDamage : Message<CCitadelUserMessageDamage> {
  std::optional<std::int32_t> damage;
  std::optional<std::int32_t> pre_damage_deprecated;
  std::optional<std::int32_t> type;
  std::optional<std::int32_t> citadel_type;
  std::optional<CMsgVector> origin;
  std::optional<std::int32_t> entindex_victim;
  std::optional<std::int32_t> entindex_inflictor;
  std::optional<std::int32_t> entindex_attacker;
  std::optional<std::int32_t> entindex_ability;
  std::optional<std::int32_t> damage_absorbed_deprecated;
  std::optional<std::int32_t> victim_health_max;
  std::optional<std::int32_t> victim_health_new;
  std::optional<std::uint64_t> flags;
  std::optional<std::uint32_t> ability_id;
  std::optional<std::uint32_t> attacker_class;
  std::optional<std::uint32_t> victim_class;
  std::optional<std::int32_t> victim_shield_max;
  std::optional<std::int32_t> victim_shield_new;
  std::optional<std::int32_t> hits;
  std::optional<std::int32_t> health_lost;
  std::optional<std::int32_t> hitgroup_id;
  std::optional<std::int32_t> entindex_attacking_object;
  std::optional<CMsgVector> damage_direction;
  std::optional<bool> is_secondary_stat;
  std::optional<float> effectiveness;
  std::optional<float> crit_damage;
  std::optional<float> pre_damage;
  std::optional<float> damage_absorbed;
  std::optional<std::int32_t> server_tick;
  std::optional<std::uint32_t> attacker_subclass;
};

struct CCitadelUserMsgAbilitiesChanged : Message<CCitadelUserMsgAbilitiesChanged> {
  std::optional<std::int32_t> purchaser_player_slot;
  std::optional<std::uint32_t> ability_id;
  std::optional<std::int32_t> change;
};

struct CCitadelUserMsgChatMsg : Message<CCitadelUserMsgChatMsg> {
  std::optional<std::int32_t> player_slot;
  std::optional<std::string> text;
  std::optional<bool> all_chat;
  std::optional<std::int32_t> lane_color;
};

struct CCitadelUserMsgHeroKilled : Message<CCitadelUserMsgHeroKilled> {
  std::optional<std::int32_t> entindex_victim;
  std::optional<std::int32_t> entindex_inflictor;
  std::optional<std::int32_t> entindex_attacker;
  std::vector<std::int32_t> entindex_assisters;
  std::optional<std::int32_t> entindex_scorer;
  std::optional<std::int32_t> respawn_reason;
  std::optional<std::int32_t> victim_team_number;
  std::optional<std::int32_t> killfeed_gold;
  std::optional<std::uint32_t> killer_ability_id;
};

struct CCitadelUserMessageGameOver : Message<CCitadelUserMessageGameOver> {
  std::optional<std::int32_t> winning_team;
  std::optional<bool> just_a_test;
};

struct CCitadelUserMsgFlexSlotUnlocked : Message<CCitadelUserMsgFlexSlotUnlocked> {
  std::optional<std::int32_t> team_number;
  std::optional<std::int32_t> flexslot_unlocked;
};

struct CCitadelUserMessageImportantAbilityUsed : Message<CCitadelUserMessageImportantAbilityUsed> {
  std::optional<std::int32_t> player;
  std::optional<std::int32_t> caster;
  std::optional<std::string> ability_name;
};

struct CCitadelUserMsgBannedHeroes : Message<CCitadelUserMsgBannedHeroes> {
  std::vector<std::uint32_t> banned_hero_ids;
};

struct CCitadelUserMsgBossKilled : Message<CCitadelUserMsgBossKilled> {
  std::optional<std::int32_t> objective_team;
  std::optional<std::int32_t> objective_mask_change;
  std::optional<std::int32_t> entity_killed;
  std::optional<std::int32_t> entity_killed_class;
  std::optional<std::int32_t> entity_killer;
  std::optional<float> gametime;
  std::optional<std::int32_t> bosses_remaining;
  std::optional<CMsgVector> entity_position;
  std::optional<std::int32_t> killfeed_gold;
  std::optional<std::uint32_t> killer_ability_id;
};

struct CCitadelUserMsgRejuvStatus : Message<CCitadelUserMsgRejuvStatus> {
  std::optional<std::uint64_t> killing_team;
  std::optional<std::uint64_t> player_pawn;
  std::optional<std::int32_t> user_team;
  std::optional<std::int32_t> event_type;
};

struct CCitadelUserMsgStreetBrawlScoring : Message<CCitadelUserMsgStreetBrawlScoring> {
  std::optional<std::int32_t> scoring_team;
  std::optional<std::uint64_t> just_a_test;
  std::optional<std::int32_t> sapphire_score;
  std::optional<std::int32_t> amber_score;
};

template <>
const detail::MessageInfo& Message<CCitadelUserMessageDamage>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMsgAbilitiesChanged>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMsgChatMsg>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMsgHeroKilled>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMessageGameOver>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMsgFlexSlotUnlocked>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMessageImportantAbilityUsed>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMsgBannedHeroes>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMsgBossKilled>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMsgRejuvStatus>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMsgStreetBrawlScoring>::info();

}  // namespace vesk::proto
