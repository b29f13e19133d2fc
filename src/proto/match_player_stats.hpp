// The leaf records of the post-match metadata: a player's statistics samples
// with their gold sources and custom counters, tracked statistics, map
// positions and econ items (with attributes, equipped states and an owned,
// recursive interior item).
//
// Every singular field is an std::optional (an interior item a Box), every
// repeated field a vector; all bytes and text are owned. The interior-item
// chain is bounded by the depth budget, which also bounds the decoder's
// recursion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/message.hpp"

namespace vesk::proto {

namespace c_msg_match_meta_data_contents {
// Each F(type, name, number) entry is one field. The list expands here and again in
// match_player_stats.cpp, so edits reach both. source is signed, while the counters are unsigned.
#define VESK_FIELDS_CMsgMatchMetaDataContentsGoldSource(F) \
  F(std::optional<std::int32_t>, source, 1)                \
  F(std::optional<std::uint32_t>, kills, 2)                \
  F(std::optional<std::uint32_t>, damage, 3)               \
  F(std::optional<std::uint32_t>, gold, 4)                 \
  F(std::optional<std::uint32_t>, gold_orbs, 5)
// Derives from Message of itself, as every message below does.
struct GoldSource : Message<GoldSource> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsGoldSource);
};
}  // namespace c_msg_match_meta_data_contents

// Only numbers 2 and 3 are listed, so number 1 maps to no member.
#define VESK_FIELDS_CustomUserStat(F)       \
  F(std::optional<std::uint32_t>, value, 2) \
  F(std::optional<std::uint32_t>, id, 3)
struct CustomUserStat : Message<CustomUserStat> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CustomUserStat);
};

namespace c_msg_match_meta_data_contents {
// Numbers 1 through 51 are all used, with the two repeated records at 40 and 41 and every scalar
// an unsigned std::optional. GoldSource is named with its namespace because this list also expands
// in match_player_stats.cpp at vesk::proto scope.
#define VESK_FIELDS_CMsgMatchMetaDataContentsPlayerStats(F)                    \
  F(std::optional<std::uint32_t>, time_stamp_s, 1)                             \
  F(std::optional<std::uint32_t>, net_worth, 2)                                \
  F(std::optional<std::uint32_t>, gold_player, 3)                              \
  F(std::optional<std::uint32_t>, gold_player_orbs, 4)                         \
  F(std::optional<std::uint32_t>, gold_lane_creep_orbs, 5)                     \
  F(std::optional<std::uint32_t>, gold_neutral_creep_orbs, 6)                  \
  F(std::optional<std::uint32_t>, gold_boss, 7)                                \
  F(std::optional<std::uint32_t>, gold_boss_orb, 8)                            \
  F(std::optional<std::uint32_t>, gold_treasure, 9)                            \
  F(std::optional<std::uint32_t>, gold_denied, 10)                             \
  F(std::optional<std::uint32_t>, gold_death_loss, 11)                         \
  F(std::optional<std::uint32_t>, gold_lane_creep, 12)                         \
  F(std::optional<std::uint32_t>, gold_neutral_creep, 13)                      \
  F(std::optional<std::uint32_t>, kills, 14)                                   \
  F(std::optional<std::uint32_t>, deaths, 15)                                  \
  F(std::optional<std::uint32_t>, assists, 16)                                 \
  F(std::optional<std::uint32_t>, creep_kills, 17)                             \
  F(std::optional<std::uint32_t>, neutral_kills, 18)                           \
  F(std::optional<std::uint32_t>, possible_creeps, 19)                         \
  F(std::optional<std::uint32_t>, creep_damage, 20)                            \
  F(std::optional<std::uint32_t>, player_damage, 21)                           \
  F(std::optional<std::uint32_t>, neutral_damage, 22)                          \
  F(std::optional<std::uint32_t>, boss_damage, 23)                             \
  F(std::optional<std::uint32_t>, denies, 24)                                  \
  F(std::optional<std::uint32_t>, player_healing, 25)                          \
  F(std::optional<std::uint32_t>, ability_points, 26)                          \
  F(std::optional<std::uint32_t>, self_healing, 27)                            \
  F(std::optional<std::uint32_t>, player_damage_taken, 28)                     \
  F(std::optional<std::uint32_t>, max_health, 29)                              \
  F(std::optional<std::uint32_t>, weapon_power, 30)                            \
  F(std::optional<std::uint32_t>, tech_power, 31)                              \
  F(std::optional<std::uint32_t>, shots_hit, 32)                               \
  F(std::optional<std::uint32_t>, shots_missed, 33)                            \
  F(std::optional<std::uint32_t>, damage_absorbed, 34)                         \
  F(std::optional<std::uint32_t>, absorption_provided, 35)                     \
  F(std::optional<std::uint32_t>, hero_bullets_hit, 36)                        \
  F(std::optional<std::uint32_t>, hero_bullets_hit_crit, 37)                   \
  F(std::optional<std::uint32_t>, heal_prevented, 38)                          \
  F(std::optional<std::uint32_t>, heal_lost, 39)                               \
  F(std::vector<c_msg_match_meta_data_contents::GoldSource>, gold_sources, 40) \
  F(std::vector<CustomUserStat>, custom_user_stats, 41)                        \
  F(std::optional<std::uint32_t>, damage_mitigated, 42)                        \
  F(std::optional<std::uint32_t>, level, 43)                                   \
  F(std::optional<std::uint32_t>, player_barriering, 44)                       \
  F(std::optional<std::uint32_t>, teammate_healing, 45)                        \
  F(std::optional<std::uint32_t>, teammate_barriering, 46)                     \
  F(std::optional<std::uint32_t>, self_damage, 47)                             \
  F(std::optional<std::uint32_t>, bullet_kills, 48)                            \
  F(std::optional<std::uint32_t>, melee_kills, 49)                             \
  F(std::optional<std::uint32_t>, ability_kills, 50)                           \
  F(std::optional<std::uint32_t>, headshot_kills, 51)
// Each sample holds its gold sources and custom stats by value in vectors, so both record types
// are defined above.
struct PlayerStats : Message<PlayerStats> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsPlayerStats);
};
}  // namespace c_msg_match_meta_data_contents

// Shared by Teams and MatchInfo in match_metadata.hpp; both fields are signed.
#define VESK_FIELDS_CMsgTrackedStat(F)               \
  F(std::optional<std::int32_t>, tracked_stat_id, 1) \
  F(std::optional<std::int32_t>, tracked_stat_value, 2)
struct CMsgTrackedStat : Message<CMsgTrackedStat> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgTrackedStat);
};

namespace c_msg_match_meta_data_contents {
// Three float coordinates, each optional on its own, so a position may lack any axis.
#define VESK_FIELDS_CMsgMatchMetaDataContentsPosition(F) \
  F(std::optional<float>, x, 1)                          \
  F(std::optional<float>, y, 2)                          \
  F(std::optional<float>, z, 3)
struct Position : Message<Position> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsPosition);
};
}  // namespace c_msg_match_meta_data_contents

// value and value_bytes are separate fields at numbers 2 and 3, so the struct allows both, either
// or neither to be set; value_bytes is owned Bytes.
#define VESK_FIELDS_CsoEconItemAttribute(F)     \
  F(std::optional<std::uint32_t>, def_index, 1) \
  F(std::optional<std::uint32_t>, value, 2)     \
  F(std::optional<Bytes>, value_bytes, 3)
struct CsoEconItemAttribute : Message<CsoEconItemAttribute> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsoEconItemAttribute);
};

// The entry type of the repeated equipped_state in CsoEconItem; both fields are unsigned.
#define VESK_FIELDS_CsoEconItemEquipped(F)      \
  F(std::optional<std::uint32_t>, new_class, 1) \
  F(std::optional<std::uint32_t>, new_slot, 2)
struct CsoEconItemEquipped : Message<CsoEconItemEquipped> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsoEconItemEquipped);
};

// Numbers 10, 11, 14 and 17 have no entry. interior_item is a Box rather than an std::optional,
// because an std::optional<CsoEconItem> member would need CsoEconItem complete inside its own
// definition, which C++ rejects. The Box lets the type name itself. attribute and equipped_state
// are vectors of the types defined above.
#define VESK_FIELDS_CsoEconItem(F)                    \
  F(std::optional<std::uint64_t>, id, 1)              \
  F(std::optional<std::uint32_t>, account_id, 2)      \
  F(std::optional<std::uint32_t>, inventory, 3)       \
  F(std::optional<std::uint32_t>, def_index, 4)       \
  F(std::optional<std::uint32_t>, quantity, 5)        \
  F(std::optional<std::uint32_t>, level, 6)           \
  F(std::optional<std::uint32_t>, quality, 7)         \
  F(std::optional<std::uint32_t>, flags, 8)           \
  F(std::optional<std::uint32_t>, origin, 9)          \
  F(std::vector<CsoEconItemAttribute>, attribute, 12) \
  F(Box<CsoEconItem>, interior_item, 13)              \
  F(std::optional<std::uint32_t>, style, 15)          \
  F(std::optional<std::uint64_t>, original_id, 16)    \
  F(std::vector<CsoEconItemEquipped>, equipped_state, 18)
// One of the two message types in these headers that declare their own merge_field;
// match_player_stats.cpp defines it as a forward to detail::merge_field.
struct CsoEconItem : Message<CsoEconItem> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsoEconItem);

  // Decodes one field occurrence whose key has been read, at budget `depth`.
  Status merge_field(std::uint32_t tag, WireType wire_type, WireReader& reader,
                     std::uint32_t depth);
};

// Specialization declarations for the eight types, matching the VESK_PROTO_DESCRIBE calls in
// match_player_stats.cpp. Every includer sees them, so using info() on these types does not
// instantiate the primary template.
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::GoldSource>::info();
template <>
const detail::MessageInfo& Message<CustomUserStat>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::PlayerStats>::info();
template <>
const detail::MessageInfo& Message<CMsgTrackedStat>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Position>::info();
template <>
const detail::MessageInfo& Message<CsoEconItemAttribute>::info();
template <>
const detail::MessageInfo& Message<CsoEconItemEquipped>::info();
template <>
const detail::MessageInfo& Message<CsoEconItem>::info();

}  // namespace vesk::proto
