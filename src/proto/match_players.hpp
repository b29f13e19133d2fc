// The player record of the post-match metadata and the records nested in it
// (deaths, items, pings, ability statistics, rewards, accolades, power-up
// buffs, hero data with equipped items, rank data).
//
// Every singular field is an std::optional, every repeated field a vector;
// all text is owned. Repeated floats accept packed runs and single values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/match_player_stats.hpp"
#include "proto/message.hpp"

namespace vesk::proto {

namespace c_msg_match_meta_data_contents {
// Tags 3 to 8 are not listed, so the tag index holds 13 entries. The generic decoder skips those
// tags, and any tag above 12, rather than rejecting them. When a singular scalar repeats, the last
// value read wins.
#define VESK_FIELDS_CMsgMatchMetaDataContentsDeaths(F)                       \
  F(std::optional<std::uint32_t>, game_time_s, 1)                            \
  F(std::optional<float>, time_to_kill_s, 2)                                 \
  F(std::optional<std::int32_t>, killer_player_slot, 9)                      \
  F(std::optional<c_msg_match_meta_data_contents::Position>, death_pos, 10)  \
  F(std::optional<c_msg_match_meta_data_contents::Position>, killer_pos, 11) \
  F(std::optional<std::uint32_t>, death_duration_s, 12)
// decode value-initialises the struct, so every optional stays absent until its tag appears in the
// input.
struct Deaths : Message<Deaths> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsDeaths);
};
}  // namespace c_msg_match_meta_data_contents

namespace c_msg_match_meta_data_contents {
// game_time_s is signed here while the other game times are unsigned. Either way the varint is cut
// to its low 32 bits, so a negative int32 sent as a ten-byte varint comes back as the same value.
#define VESK_FIELDS_CMsgMatchMetaDataContentsItems(F)   \
  F(std::optional<std::int32_t>, game_time_s, 1)        \
  F(std::optional<std::uint32_t>, item_id, 2)           \
  F(std::optional<std::uint32_t>, upgrade_id, 3)        \
  F(std::optional<std::uint32_t>, sold_time_s, 4)       \
  F(std::optional<std::uint32_t>, flags, 5)             \
  F(std::optional<std::uint32_t>, imbued_ability_id, 6) \
  F(std::optional<std::uint32_t>, upgrade_info, 7)
// An Items is stored by value in the player's vector. Appending one charges sizeof(Items) against
// the reader's memory budget before its body is merged, and an element whose body fails is popped
// again.
struct Items : Message<Items> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsItems);
};
}  // namespace c_msg_match_meta_data_contents

// Only the low 32 bits of each varint are kept, so a wire value of 2^32 + 5 decodes as 5.
#define VESK_FIELDS_Ping(F)                     \
  F(std::optional<std::uint32_t>, ping_type, 1) \
  F(std::optional<std::uint32_t>, ping_data, 2) \
  F(std::optional<std::uint32_t>, game_time_s, 3)
struct Ping : Message<Ping> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_Ping);
};

// ability_value uses plain encoding, not ZigZag. A value of -1 arrives as a ten-byte varint whose
// low 32 bits, 0xFFFFFFFF, cast back to -1.
#define VESK_FIELDS_AbilityStat(F)               \
  F(std::optional<std::uint32_t>, ability_id, 1) \
  F(std::optional<std::int32_t>, ability_value, 2)
struct AbilityStat : Message<AbilityStat> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_AbilityStat);
};

namespace c_msg_match_meta_data_contents {
// All three fields are unsigned varints, and a repeated tag overwrites the earlier value.
#define VESK_FIELDS_CMsgMatchMetaDataContentsBookReward(F) \
  F(std::optional<std::uint32_t>, book_id, 1)              \
  F(std::optional<std::uint32_t>, xp_amount, 2)            \
  F(std::optional<std::uint32_t>, starting_xp, 3)
struct BookReward : Message<BookReward> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsBookReward);
};
}  // namespace c_msg_match_meta_data_contents

// The stat value and the achieved threshold are plain signed varints, while accolade_id is
// unsigned.
#define VESK_FIELDS_PlayerAccolade(F)                    \
  F(std::optional<std::uint32_t>, accolade_id, 1)        \
  F(std::optional<std::int32_t>, accolade_stat_value, 2) \
  F(std::optional<std::int32_t>, accolade_threshold_achieved, 3)
struct PlayerAccolade : Message<PlayerAccolade> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_PlayerAccolade);
};

namespace c_msg_match_meta_data_contents {
// The member named type shows as "r#type" in error paths. Both vectors accept packed runs, single
// values and a mix of the two. For example, a packed tag-5 run of 12 bytes appends three floats
// and charges 4 bytes for each one.
#define VESK_FIELDS_CMsgMatchMetaDataContentsPowerUpBuff(F) \
  F(std::optional<std::string>, type, 1)                    \
  F(std::optional<std::int32_t>, value, 2)                  \
  F(std::optional<bool>, is_permanent, 3)                   \
  F(std::vector<std::uint32_t>, pickup_times_s, 4)          \
  F(std::vector<float>, pickup_stat_values, 5)
// A second occurrence of type reuses the buffer of the first. Each string is charged its length
// before it is copied.
struct PowerUpBuff : Message<PowerUpBuff> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsPowerUpBuff);
};
}  // namespace c_msg_match_meta_data_contents

// reason is a plain signed varint, so a negative value travels as ten bytes and is recovered from
// its low 32 bits.
#define VESK_FIELDS_CMsgHeroXpGrant(F)        \
  F(std::optional<std::uint32_t>, hero_id, 1) \
  F(std::optional<std::int32_t>, xp_grant, 2) \
  F(std::optional<std::int32_t>, reason, 3)
struct CMsgHeroXpGrant : Message<CMsgHeroXpGrant> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgHeroXpGrant);
};

// The grant is a singular nested message, so repeats merge rather than replace. A second tag-1
// body that sets only xp_grant keeps the hero_id from the first.
#define VESK_FIELDS_HeroXpReward(F) F(std::optional<CMsgHeroXpGrant>, xp_grant, 1)
struct HeroXpReward : Message<HeroXpReward> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_HeroXpReward);
};

// Each occurrence of tag 1 appends one element to items, and sizeof(CsoEconItem) is charged before
// the append.
#define VESK_FIELDS_CMsgEquippedItemList(F) F(std::vector<CsoEconItem>, items, 1)
struct CMsgEquippedItemList : Message<CMsgEquippedItemList> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgEquippedItemList);
};

// hero_equips is singular and merges across repeats. Each nesting step costs one level of depth
// budget: from a Players decoded at 100, hero_data merges at 99 and hero_equips at 98.
#define VESK_FIELDS_CMsgPlayerHeroData(F)     \
  F(std::optional<std::uint32_t>, hero_xp, 1) \
  F(std::optional<CMsgEquippedItemList>, hero_equips, 2)
struct CMsgPlayerHeroData : Message<CMsgPlayerHeroData> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgPlayerHeroData);
};

// Tag 5 is not listed and is skipped. consumed_demotion_protection reads true for any nonzero
// varint, not only 1.
#define VESK_FIELDS_CMsgMatchPlayerRankData(F)                          \
  F(std::optional<std::uint32_t>, initial_display_rank, 1)              \
  F(std::optional<std::int32_t>, initial_flat_progress, 2)              \
  F(std::optional<std::int32_t>, final_flat_progress, 3)                \
  F(std::optional<std::int32_t>, desired_progress_change, 4)            \
  F(std::optional<std::uint32_t>, initial_calibration_games, 6)         \
  F(std::optional<std::uint32_t>, initial_demotion_protection_games, 7) \
  F(std::optional<bool>, consumed_demotion_protection, 8)               \
  F(std::optional<std::int32_t>, initial_win_streak, 9)
struct CMsgMatchPlayerRankData : Message<CMsgMatchPlayerRankData> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchPlayerRankData);
};

namespace c_msg_match_meta_data_contents {
// The table has 31 entries. Its highest tag is 48, so the tag index has 49 bytes, within
// tag_index's limit of fewer than 255 fields. The unlisted tags 7, 16, 24 and 34 to 47 are
// skipped. stats_type_stat, like the other float vectors, takes packed or single 32-bit values.
#define VESK_FIELDS_CMsgMatchMetaDataContentsPlayers(F)                           \
  F(std::optional<std::uint32_t>, account_id, 1)                                  \
  F(std::optional<std::int32_t>, player_slot, 2)                                  \
  F(std::vector<c_msg_match_meta_data_contents::Deaths>, death_details, 3)        \
  F(std::vector<c_msg_match_meta_data_contents::Items>, items, 4)                 \
  F(std::vector<c_msg_match_meta_data_contents::PlayerStats>, stats, 5)           \
  F(std::optional<std::int32_t>, team, 6)                                         \
  F(std::optional<std::uint32_t>, kills, 8)                                       \
  F(std::optional<std::uint32_t>, deaths, 9)                                      \
  F(std::optional<std::uint32_t>, assists, 10)                                    \
  F(std::optional<std::uint32_t>, net_worth, 11)                                  \
  F(std::optional<std::uint32_t>, hero_id, 12)                                    \
  F(std::optional<std::uint32_t>, last_hits, 13)                                  \
  F(std::optional<std::uint32_t>, denies, 14)                                     \
  F(std::optional<std::uint32_t>, ability_points, 15)                             \
  F(std::optional<std::int32_t>, assigned_lane, 17)                               \
  F(std::optional<std::uint32_t>, level, 18)                                      \
  F(std::vector<Ping>, pings, 19)                                                 \
  F(std::vector<AbilityStat>, ability_stats, 20)                                  \
  F(std::vector<float>, stats_type_stat, 21)                                      \
  F(std::vector<c_msg_match_meta_data_contents::BookReward>, book_rewards, 22)    \
  F(std::optional<std::uint32_t>, abandon_match_time_s, 23)                       \
  F(std::optional<CMsgPlayerHeroData>, hero_data, 25)                             \
  F(std::optional<bool>, rewards_eligible, 26)                                    \
  F(std::vector<PlayerAccolade>, accolades, 27)                                   \
  F(std::optional<std::uint32_t>, mvp_rank, 28)                                   \
  F(std::optional<bool>, earned_holiday_award_2025, 29)                           \
  F(std::vector<c_msg_match_meta_data_contents::PowerUpBuff>, power_up_buffs, 30) \
  F(std::vector<HeroXpReward>, hero_xp_rewards, 31)                               \
  F(std::optional<CMsgMatchPlayerRankData>, player_rank_data, 32)                 \
  F(std::optional<std::int32_t>, player_match_outcome, 33)                        \
  F(std::vector<CMsgTrackedStat>, player_tracked_stats, 48)
// Only Players adds merge_field, which applies its own table to one field whose key the caller has
// already read. A caller that walks the keys itself can therefore feed Players one field at a
// time.
struct Players : Message<Players> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsPlayers);

  // Decodes one field occurrence whose key has been read, at budget `depth`.
  Status merge_field(std::uint32_t tag, WireType wire_type, WireReader& reader,
                     std::uint32_t depth);
};
}  // namespace c_msg_match_meta_data_contents

// Each info() specialization is declared before any use. Code in other files that decodes these
// types then links to the one table defined in match_players.cpp instead of implicitly
// instantiating the primary template, which has no definition.
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Deaths>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Items>::info();
template <>
const detail::MessageInfo& Message<Ping>::info();
template <>
const detail::MessageInfo& Message<AbilityStat>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::BookReward>::info();
template <>
const detail::MessageInfo& Message<PlayerAccolade>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::PowerUpBuff>::info();
template <>
const detail::MessageInfo& Message<CMsgHeroXpGrant>::info();
template <>
const detail::MessageInfo& Message<HeroXpReward>::info();
template <>
const detail::MessageInfo& Message<CMsgEquippedItemList>::info();
template <>
const detail::MessageInfo& Message<CMsgPlayerHeroData>::info();
template <>
const detail::MessageInfo& Message<CMsgMatchPlayerRankData>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Players>::info();

}  // namespace vesk::proto
