// The post-match metadata: the carrier user message (id 316), the metadata
// wrapper decoded from the carrier's `match_details` bytes (a decode of its
// own, starting again at the full depth budget), the match info and its
// records (objectives, player paths, the damage matrix, pauses, mid-bosses,
// teams and the rest).
//
// Every singular field is an std::optional, every repeated field a vector;
// all bytes and text are owned. CExtraMsgBlock::contents is kept as decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/match_player_stats.hpp"
#include "proto/match_players.hpp"
#include "proto/message.hpp"

namespace vesk::proto {

// Field number 3 has no entry, so it maps to no member. The list expands both here and in
// match_metadata.cpp, so every change shows in both the struct and its description.
#define VESK_FIELDS_Objective(F)                              \
  F(std::optional<std::uint32_t>, legacy_objective_id, 1)     \
  F(std::optional<std::uint32_t>, destroyed_time_s, 2)        \
  F(std::optional<std::uint32_t>, creep_damage, 4)            \
  F(std::optional<std::uint32_t>, creep_damage_mitigated, 5)  \
  F(std::optional<std::uint32_t>, player_damage, 6)           \
  F(std::optional<std::uint32_t>, player_damage_mitigated, 7) \
  F(std::optional<std::uint32_t>, first_damage_time_s, 8)     \
  F(std::optional<std::uint32_t>, team_objective_id, 9)       \
  F(std::optional<std::int32_t>, team, 10)                    \
  F(std::optional<std::uint32_t>, player_spirit_damage, 11)
// Derives from Message of itself, as every message below does.
struct Objective : Message<Objective> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_Objective);
};

namespace c_msg_match_player_paths_data {
// Field number 8 is skipped. The five vectors are separate members, so nothing in this struct ties
// their lengths together; code pairing x_pos[i] with y_pos[i] has to compare sizes first.
#define VESK_FIELDS_CMsgMatchPlayerPathsDataPath(F) \
  F(std::optional<std::int32_t>, player_slot, 1)    \
  F(std::optional<float>, x_min, 2)                 \
  F(std::optional<float>, y_min, 3)                 \
  F(std::optional<float>, x_max, 4)                 \
  F(std::optional<float>, y_max, 5)                 \
  F(std::vector<std::uint32_t>, x_pos, 6)           \
  F(std::vector<std::uint32_t>, y_pos, 7)           \
  F(std::vector<std::uint32_t>, health, 9)          \
  F(std::vector<std::int32_t>, combat_type, 10)     \
  F(std::vector<std::int32_t>, move_type, 11)
struct Path : Message<Path> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchPlayerPathsDataPath);
};
}  // namespace c_msg_match_player_paths_data

// Holds its Path records by value, named from vesk::proto because this list also expands in
// match_metadata.cpp at that scope.
#define VESK_FIELDS_CMsgMatchPlayerPathsData(F)    \
  F(std::optional<std::uint32_t>, version, 1)      \
  F(std::optional<float>, interval_s, 2)           \
  F(std::optional<std::uint32_t>, x_resolution, 3) \
  F(std::optional<std::uint32_t>, y_resolution, 4) \
  F(std::vector<c_msg_match_player_paths_data::Path>, paths, 5)
struct CMsgMatchPlayerPathsData : Message<CMsgMatchPlayerPathsData> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchPlayerPathsData);
};

// Declared at vesk::proto scope, so the list of DamageSource can name it unqualified from both
// expansion sites; damage is a repeated unsigned value.
#define VESK_FIELDS_DamageToPlayer(F)                   \
  F(std::optional<std::int32_t>, target_player_slot, 1) \
  F(std::vector<std::uint32_t>, damage, 2)
struct DamageToPlayer : Message<DamageToPlayer> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_DamageToPlayer);
};

namespace c_msg_match_player_damage_matrix {
// Only numbers 2 and 4 are listed, so numbers 1 and 3 map to no member.
#define VESK_FIELDS_CMsgMatchPlayerDamageMatrixDamageSource(F) \
  F(std::vector<DamageToPlayer>, damage_to_players, 2)         \
  F(std::optional<std::int32_t>, source_details_index, 4)
struct DamageSource : Message<DamageSource> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchPlayerDamageMatrixDamageSource);
};
}  // namespace c_msg_match_player_damage_matrix

namespace c_msg_match_player_damage_matrix {
// Nests DamageSource, which nests DamageToPlayer in turn, giving three message levels below
// CMsgMatchPlayerDamageMatrix.
#define VESK_FIELDS_CMsgMatchPlayerDamageMatrixDamageDealer(F) \
  F(std::optional<std::int32_t>, dealer_player_slot, 1)        \
  F(std::vector<c_msg_match_player_damage_matrix::DamageSource>, damage_sources, 2)
struct DamageDealer : Message<DamageDealer> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchPlayerDamageMatrixDamageDealer);
};
}  // namespace c_msg_match_player_damage_matrix

// stat_type and source_name are two separate repeated fields, and the struct does not tie their
// lengths.
#define VESK_FIELDS_SourceDetails(F)         \
  F(std::vector<std::int32_t>, stat_type, 1) \
  F(std::vector<std::string>, source_name, 2)
struct SourceDetails : Message<SourceDetails> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_SourceDetails);
};

// SourceDetails is held by value in std::optional, so it must be complete here and stays defined
// above; sample_time_s is a repeated unsigned value at number 2.
#define VESK_FIELDS_CMsgMatchPlayerDamageMatrix(F)                                  \
  F(std::vector<c_msg_match_player_damage_matrix::DamageDealer>, damage_dealers, 1) \
  F(std::vector<std::uint32_t>, sample_time_s, 2)                                   \
  F(std::optional<SourceDetails>, source_details, 3)
struct CMsgMatchPlayerDamageMatrix : Message<CMsgMatchPlayerDamageMatrix> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchPlayerDamageMatrix);
};

// A pause record; player_slot is signed, like the other slot fields in this file.
#define VESK_FIELDS_Pause(F)                           \
  F(std::optional<std::uint32_t>, game_time_s, 1)      \
  F(std::optional<std::uint32_t>, pause_duration_s, 2) \
  F(std::optional<std::int32_t>, player_slot, 3)
struct Pause : Message<Pause> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_Pause);
};

namespace c_msg_match_meta_data_contents {
// Shares the c_msg_match_meta_data_contents namespace with MatchInfo and with types from the
// included headers, such as Players, GoldSource and PlayerStats.
#define VESK_FIELDS_CMsgMatchMetaDataContentsCustomUserStatInfo(F) \
  F(std::optional<std::string>, name, 1)                           \
  F(std::optional<std::uint32_t>, id, 2)
struct CustomUserStatInfo : Message<CustomUserStatInfo> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsCustomUserStatInfo);
};
}  // namespace c_msg_match_meta_data_contents

// Numbered differently from Pause: player_slot is number 2 here but number 3 there.
#define VESK_FIELDS_WatchedDeathReplay(F)         \
  F(std::optional<std::uint32_t>, game_time_s, 1) \
  F(std::optional<std::int32_t>, player_slot, 2)
struct WatchedDeathReplay : Message<WatchedDeathReplay> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_WatchedDeathReplay);
};

// team_killed and team_claimed are separate values, so one record may name two different teams.
#define VESK_FIELDS_MidBoss(F)                    \
  F(std::optional<std::int32_t>, team_killed, 1)  \
  F(std::optional<std::int32_t>, team_claimed, 2) \
  F(std::optional<std::uint32_t>, destroyed_time_s, 3)
struct MidBoss : Message<MidBoss> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_MidBoss);
};

// Uses CMsgTrackedStat from match_player_stats.hpp, which is why that header is included;
// MatchInfo reuses the same type for match_tracked_stats.
#define VESK_FIELDS_Teams(F)              \
  F(std::optional<std::int32_t>, team, 1) \
  F(std::vector<CMsgTrackedStat>, team_tracked_stats, 2)
struct Teams : Message<Teams> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_Teams);
};

// A round record for the repeated street_brawl_rounds of MatchInfo.
#define VESK_FIELDS_StreetBrawlRound(F)                \
  F(std::optional<std::uint32_t>, round_duration_s, 1) \
  F(std::optional<std::int32_t>, winning_team, 2)
struct StreetBrawlRound : Message<StreetBrawlRound> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_StreetBrawlRound);
};

// contents is owned Bytes, so it outlives the input. is_compressed is only a recorded flag here,
// and msg_type and msg_key are plain numbers.
#define VESK_FIELDS_CExtraMsgBlock(F)          \
  F(std::optional<std::uint32_t>, msg_type, 1) \
  F(std::optional<Bytes>, contents, 2)         \
  F(std::optional<std::uint64_t>, msg_key, 3)  \
  F(std::optional<bool>, is_compressed, 4)
struct CExtraMsgBlock : Message<CExtraMsgBlock> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CExtraMsgBlock);
};

namespace c_msg_match_meta_data_contents {
// The largest list here, with no entries for numbers 7 and 31. Nested types are written with their
// full namespace because the list also expands in match_metadata.cpp at vesk::proto scope. Every
// record type named here, including Players from match_players.hpp, must be declared before this
// point. The types held in std::optional, match_paths and damage_matrix, must also be complete.
#define VESK_FIELDS_CMsgMatchMetaDataContentsMatchInfo(F)                                   \
  F(std::optional<std::uint32_t>, duration_s, 1)                                            \
  F(std::optional<std::int32_t>, match_outcome, 2)                                          \
  F(std::optional<std::int32_t>, winning_team, 3)                                           \
  F(std::vector<c_msg_match_meta_data_contents::Players>, players, 4)                       \
  F(std::optional<std::uint32_t>, start_time, 5)                                            \
  F(std::optional<std::uint64_t>, match_id, 6)                                              \
  F(std::optional<std::uint32_t>, legacy_objectives_mask, 8)                                \
  F(std::optional<std::int32_t>, game_mode, 9)                                              \
  F(std::optional<std::int32_t>, match_mode, 10)                                            \
  F(std::vector<Objective>, objectives, 11)                                                 \
  F(std::optional<CMsgMatchPlayerPathsData>, match_paths, 12)                               \
  F(std::optional<CMsgMatchPlayerDamageMatrix>, damage_matrix, 13)                          \
  F(std::vector<Pause>, match_pauses, 14)                                                   \
  F(std::vector<c_msg_match_meta_data_contents::CustomUserStatInfo>, custom_user_stats, 15) \
  F(std::vector<WatchedDeathReplay>, watched_death_replays, 16)                             \
  F(std::optional<std::uint64_t>, objectives_mask_team0, 17)                                \
  F(std::optional<std::uint64_t>, objectives_mask_team1, 18)                                \
  F(std::vector<MidBoss>, mid_boss, 19)                                                     \
  F(std::optional<bool>, is_high_skill_range_parties, 20)                                   \
  F(std::optional<bool>, low_pri_pool, 21)                                                  \
  F(std::optional<bool>, new_player_pool, 22)                                               \
  F(std::optional<std::uint32_t>, average_badge_team0, 23)                                  \
  F(std::optional<std::uint32_t>, average_badge_team1, 24)                                  \
  F(std::optional<std::uint32_t>, game_mode_version, 25)                                    \
  F(std::optional<bool>, rewards_eligible, 26)                                              \
  F(std::optional<bool>, not_scored, 27)                                                    \
  F(std::vector<std::uint32_t>, team_score, 28)                                             \
  F(std::vector<CMsgTrackedStat>, match_tracked_stats, 29)                                  \
  F(std::vector<Teams>, teams, 30)                                                          \
  F(std::optional<std::int32_t>, bot_difficulty, 32)                                        \
  F(std::vector<StreetBrawlRound>, street_brawl_rounds, 33)                                 \
  F(std::optional<std::int32_t>, ranked_type, 34)                                           \
  F(std::optional<std::int32_t>, rank_interval, 35)                                         \
  F(std::optional<std::uint32_t>, corrupted_penalty_seed, 36)                               \
  F(std::vector<CExtraMsgBlock>, extra_messages, 37)
struct MatchInfo : Message<MatchInfo> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContentsMatchInfo);

  // Decodes one field occurrence whose key has been read, at budget `depth`.
  Status merge_field(std::uint32_t tag, WireType wire_type, WireReader& reader,
                     std::uint32_t depth);
};
}  // namespace c_msg_match_meta_data_contents

// The wrapper holds one MatchInfo at number 2, and number 1 has no entry.
#define VESK_FIELDS_CMsgMatchMetaDataContents(F) \
  F(std::optional<c_msg_match_meta_data_contents::MatchInfo>, match_info, 2)
struct CMsgMatchMetaDataContents : Message<CMsgMatchMetaDataContents> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgMatchMetaDataContents);
};

// Held as owned Bytes rather than as CMsgMatchMetaDataContents, so decoding the carrier never
// parses the inner message, and the bytes remain valid after the carrier's input is released.
#define VESK_FIELDS_CCitadelUserMsgPostMatchDetails(F) F(std::optional<Bytes>, match_details, 1)
struct CCitadelUserMsgPostMatchDetails : Message<CCitadelUserMsgPostMatchDetails> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CCitadelUserMsgPostMatchDetails);
};

// Specialization declarations for every includer, matching the eighteen VESK_PROTO_DESCRIBE calls
// in match_metadata.cpp by type and order. A message added above needs an entry here too, or a use
// of its info() would instantiate the primary template.
template <>
const detail::MessageInfo& Message<Objective>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_player_paths_data::Path>::info();
template <>
const detail::MessageInfo& Message<CMsgMatchPlayerPathsData>::info();
template <>
const detail::MessageInfo& Message<DamageToPlayer>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_player_damage_matrix::DamageSource>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_player_damage_matrix::DamageDealer>::info();
template <>
const detail::MessageInfo& Message<SourceDetails>::info();
template <>
const detail::MessageInfo& Message<CMsgMatchPlayerDamageMatrix>::info();
template <>
const detail::MessageInfo& Message<Pause>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::CustomUserStatInfo>::info();
template <>
const detail::MessageInfo& Message<WatchedDeathReplay>::info();
template <>
const detail::MessageInfo& Message<MidBoss>::info();
template <>
const detail::MessageInfo& Message<Teams>::info();
template <>
const detail::MessageInfo& Message<StreetBrawlRound>::info();
template <>
const detail::MessageInfo& Message<CExtraMsgBlock>::info();
template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::MatchInfo>::info();
template <>
const detail::MessageInfo& Message<CMsgMatchMetaDataContents>::info();
template <>
const detail::MessageInfo& Message<CCitadelUserMsgPostMatchDetails>::info();

}  // namespace vesk::proto
