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

// Each F entry gives a member's type, its name and its field number. The same list feeds
// VESK_PROTO_MEMBERS in the struct and VESK_PROTO_DESCRIBE in the .cpp file, so edits belong here
// alone. Field number 30 is not listed. flags is the only 64-bit field, and origin and
// damage_direction are nested CMsgVector messages.
#define VESK_FIELDS_CCitadelUserMessageDamage(F)                 \
  F(std::optional<std::int32_t>, damage, 1)                      \
  F(std::optional<std::int32_t>, pre_damage_deprecated, 2)       \
  F(std::optional<std::int32_t>, type, 3)                        \
  F(std::optional<std::int32_t>, citadel_type, 4)                \
  F(std::optional<CMsgVector>, origin, 5)                        \
  F(std::optional<std::int32_t>, entindex_victim, 6)             \
  F(std::optional<std::int32_t>, entindex_inflictor, 7)          \
  F(std::optional<std::int32_t>, entindex_attacker, 8)           \
  F(std::optional<std::int32_t>, entindex_ability, 9)            \
  F(std::optional<std::int32_t>, damage_absorbed_deprecated, 10) \
  F(std::optional<std::int32_t>, victim_health_max, 11)          \
  F(std::optional<std::int32_t>, victim_health_new, 12)          \
  F(std::optional<std::uint64_t>, flags, 13)                     \
  F(std::optional<std::uint32_t>, ability_id, 14)                \
  F(std::optional<std::uint32_t>, attacker_class, 15)            \
  F(std::optional<std::uint32_t>, victim_class, 16)              \
  F(std::optional<std::int32_t>, victim_shield_max, 17)          \
  F(std::optional<std::int32_t>, victim_shield_new, 18)          \
  F(std::optional<std::int32_t>, hits, 19)                       \
  F(std::optional<std::int32_t>, health_lost, 20)                \
  F(std::optional<std::int32_t>, hitgroup_id, 21)                \
  F(std::optional<std::int32_t>, entindex_attacking_object, 22)  \
  F(std::optional<CMsgVector>, damage_direction, 23)             \
  F(std::optional<bool>, is_secondary_stat, 24)                  \
  F(std::optional<float>, effectiveness, 25)                     \
  F(std::optional<float>, crit_damage, 26)                       \
  F(std::optional<float>, pre_damage, 27)                        \
  F(std::optional<float>, damage_absorbed, 28)                   \
  F(std::optional<std::int32_t>, server_tick, 29)                \
  F(std::optional<std::uint32_t>, attacker_subclass, 31)
// The struct derives from Message instantiated on itself, so the base's info() is the
// specialization declared for this type at the bottom of this header.
struct CCitadelUserMessageDamage : Message<CCitadelUserMessageDamage> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMessageDamage);
};

// purchaser_player_slot and change are signed, while ability_id is unsigned, as in the damage
// message.
#define VESK_FIELDS_CCitadelUserMsgAbilitiesChanged(F)     \
  F(std::optional<std::int32_t>, purchaser_player_slot, 1) \
  F(std::optional<std::uint32_t>, ability_id, 2)           \
  F(std::optional<std::int32_t>, change, 3)
struct CCitadelUserMsgAbilitiesChanged : Message<CCitadelUserMsgAbilitiesChanged> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMsgAbilitiesChanged);
};

// text is an owned std::string, so a decoded message does not depend on the input buffer outliving
// it.
#define VESK_FIELDS_CCitadelUserMsgChatMsg(F)    \
  F(std::optional<std::int32_t>, player_slot, 1) \
  F(std::optional<std::string>, text, 2)         \
  F(std::optional<bool>, all_chat, 3)            \
  F(std::optional<std::int32_t>, lane_color, 4)
struct CCitadelUserMsgChatMsg : Message<CCitadelUserMsgChatMsg> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMsgChatMsg);
};

// entindex_assisters is the only repeated field here. A kill with no assisters leaves it empty
// rather than absent.
#define VESK_FIELDS_CCitadelUserMsgHeroKilled(F)        \
  F(std::optional<std::int32_t>, entindex_victim, 1)    \
  F(std::optional<std::int32_t>, entindex_inflictor, 2) \
  F(std::optional<std::int32_t>, entindex_attacker, 3)  \
  F(std::vector<std::int32_t>, entindex_assisters, 4)   \
  F(std::optional<std::int32_t>, entindex_scorer, 5)    \
  F(std::optional<std::int32_t>, respawn_reason, 6)     \
  F(std::optional<std::int32_t>, victim_team_number, 7) \
  F(std::optional<std::int32_t>, killfeed_gold, 8)      \
  F(std::optional<std::uint32_t>, killer_ability_id, 9)
// This follows the same pattern as the other messages: its members come solely from the field list
// above.
struct CCitadelUserMsgHeroKilled : Message<CCitadelUserMsgHeroKilled> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMsgHeroKilled);
};

// just_a_test is a bool here, but the field of the same name in the street-brawl scoring message
// is a uint64.
#define VESK_FIELDS_CCitadelUserMessageGameOver(F) \
  F(std::optional<std::int32_t>, winning_team, 1)  \
  F(std::optional<bool>, just_a_test, 2)
struct CCitadelUserMessageGameOver : Message<CCitadelUserMessageGameOver> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMessageGameOver);
};

#define VESK_FIELDS_CCitadelUserMsgFlexSlotUnlocked(F) \
  F(std::optional<std::int32_t>, team_number, 1)       \
  F(std::optional<std::int32_t>, flexslot_unlocked, 2)
struct CCitadelUserMsgFlexSlotUnlocked : Message<CCitadelUserMsgFlexSlotUnlocked> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMsgFlexSlotUnlocked);
};

// ability_name is owned text, while the other two fields are signed 32-bit values.
#define VESK_FIELDS_CCitadelUserMessageImportantAbilityUsed(F) \
  F(std::optional<std::int32_t>, player, 1)                    \
  F(std::optional<std::int32_t>, caster, 2)                    \
  F(std::optional<std::string>, ability_name, 3)
struct CCitadelUserMessageImportantAbilityUsed : Message<CCitadelUserMessageImportantAbilityUsed> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMessageImportantAbilityUsed);
};

// The one field is repeated, so a message with no entries decodes to an empty vector.
#define VESK_FIELDS_CCitadelUserMsgBannedHeroes(F) F(std::vector<std::uint32_t>, banned_hero_ids, 1)
struct CCitadelUserMsgBannedHeroes : Message<CCitadelUserMsgBannedHeroes> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMsgBannedHeroes);
};

// gametime is the only float. entity_position is a nested CMsgVector, and killfeed_gold and
// killer_ability_id use the same types as in the hero-kill message.
#define VESK_FIELDS_CCitadelUserMsgBossKilled(F)           \
  F(std::optional<std::int32_t>, objective_team, 1)        \
  F(std::optional<std::int32_t>, objective_mask_change, 2) \
  F(std::optional<std::int32_t>, entity_killed, 3)         \
  F(std::optional<std::int32_t>, entity_killed_class, 4)   \
  F(std::optional<std::int32_t>, entity_killer, 5)         \
  F(std::optional<float>, gametime, 6)                     \
  F(std::optional<std::int32_t>, bosses_remaining, 7)      \
  F(std::optional<CMsgVector>, entity_position, 8)         \
  F(std::optional<std::int32_t>, killfeed_gold, 9)         \
  F(std::optional<std::uint32_t>, killer_ability_id, 10)
struct CCitadelUserMsgBossKilled : Message<CCitadelUserMsgBossKilled> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMsgBossKilled);
};

// killing_team and player_pawn are 64-bit unsigned, while user_team and event_type are signed
// 32-bit.
#define VESK_FIELDS_CCitadelUserMsgRejuvStatus(F)  \
  F(std::optional<std::uint64_t>, killing_team, 1) \
  F(std::optional<std::uint64_t>, player_pawn, 2)  \
  F(std::optional<std::int32_t>, user_team, 3)     \
  F(std::optional<std::int32_t>, event_type, 4)
struct CCitadelUserMsgRejuvStatus : Message<CCitadelUserMsgRejuvStatus> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMsgRejuvStatus);
};

// scoring_team and the two scores are signed 32-bit, and just_a_test is 64-bit unsigned.
#define VESK_FIELDS_CCitadelUserMsgStreetBrawlScoring(F) \
  F(std::optional<std::int32_t>, scoring_team, 1)        \
  F(std::optional<std::uint64_t>, just_a_test, 2)        \
  F(std::optional<std::int32_t>, sapphire_score, 3)      \
  F(std::optional<std::int32_t>, amber_score, 4)
struct CCitadelUserMsgStreetBrawlScoring : Message<CCitadelUserMsgStreetBrawlScoring> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMsgStreetBrawlScoring);
};

// Explicit specializations of info() are declared for every message type. By the language rules,
// any use after this declaration refers to the specialization instead of implicitly instantiating
// the primary template. They are not defined in this header.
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
