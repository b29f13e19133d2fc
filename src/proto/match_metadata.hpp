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

struct Objective : Message<Objective> {
  std::optional<std::uint32_t> legacy_objective_id;
  std::optional<std::uint32_t> destroyed_time_s;
  std::optional<std::uint32_t> creep_damage;
  std::optional<std::uint32_t> creep_damage_mitigated;
  std::optional<std::uint32_t> player_damage;
  std::optional<std::uint32_t> player_damage_mitigated;
  std::optional<std::uint32_t> first_damage_time_s;
  std::optional<std::uint32_t> team_objective_id;
  std::optional<std::int32_t> team;
  std::optional<std::uint32_t> player_spirit_damage;
};

namespace c_msg_match_player_paths_data {
struct Path : Message<Path> {
  std::optional<std::int32_t> player_slot;
  std::optional<float> x_min;
  std::optional<float> y_min;
  std::optional<float> x_max;
  std::optional<float> y_max;
  std::vector<std::uint32_t> x_pos;
  std::vector<std::uint32_t> y_pos;
  std::vector<std::uint32_t> health;
  std::vector<std::int32_t> combat_type;
  std::vector<std::int32_t> move_type;
};
}  // namespace c_msg_match_player_paths_data

struct CMsgMatchPlayerPathsData : Message<CMsgMatchPlayerPathsData> {
  std::optional<std::uint32_t> version;
  std::optional<float> interval_s;
  std::optional<std::uint32_t> x_resolution;
  std::optional<std::uint32_t> y_resolution;
  std::vector<c_msg_match_player_paths_data::Path> paths;
};

struct DamageToPlayer : Message<DamageToPlayer> {
  std::optional<std::int32_t> target_player_slot;
  std::vector<std::uint32_t> damage;
};

namespace c_msg_match_player_damage_matrix {
struct DamageSource : Message<DamageSource> {
  std::vector<DamageToPlayer> damage_to_players;
  std::optional<std::int32_t> source_details_index;
};
}  // namespace c_msg_match_player_damage_matrix

namespace c_msg_match_player_damage_matrix {
struct DamageDealer : Message<DamageDealer> {
  std::optional<std::int32_t> dealer_player_slot;
  std::vector<c_msg_match_player_damage_matrix::DamageSource> damage_sources;
};
}  // namespace c_msg_match_player_damage_matrix

struct SourceDetails : Message<SourceDetails> {
  std::vector<std::int32_t> stat_type;
  std::vector<std::string> source_name;
};

struct CMsgMatchPlayerDamageMatrix : Message<CMsgMatchPlayerDamageMatrix> {
  std::vector<c_msg_match_player_damage_matrix::DamageDealer> damage_dealers;
  std::vector<std::uint32_t> sample_time_s;
  std::optional<SourceDetails> source_details;
};

struct Pause : Message<Pause> {
  std::optional<std::uint32_t> game_time_s;
  std::optional<std::uint32_t> pause_duration_s;
  std::optional<std::int32_t> player_slot;
};

namespace c_msg_match_meta_data_contents {
struct CustomUserStatInfo : Message<CustomUserStatInfo> {
  std::optional<std::string> name;
  std::optional<std::uint32_t> id;
};
}  // namespace c_msg_match_meta_data_contents

struct WatchedDeathReplay : Message<WatchedDeathReplay> {
  std::optional<std::uint32_t> game_time_s;
  std::optional<std::int32_t> player_slot;
};

struct MidBoss : Message<MidBoss> {
  std::optional<std::int32_t> team_killed;
  std::optional<std::int32_t> team_claimed;
  std::optional<std::uint32_t> destroyed_time_s;
};

struct Teams : Message<Teams> {
  std::optional<std::int32_t> team;
  std::vector<CMsgTrackedStat> team_tracked_stats;
};

struct StreetBrawlRound : Message<StreetBrawlRound> {
  std::optional<std::uint32_t> round_duration_s;
  std::optional<std::int32_t> winning_team;
};

struct CExtraMsgBlock : Message<CExtraMsgBlock> {
  std::optional<std::uint32_t> msg_type;
  std::optional<Bytes> contents;
  std::optional<std::uint64_t> msg_key;
  std::optional<bool> is_compressed;
};

namespace c_msg_match_meta_data_contents {
struct MatchInfo : Message<MatchInfo> {
  std::optional<std::uint32_t> duration_s;
  std::optional<std::int32_t> match_outcome;
  std::optional<std::int32_t> winning_team;
  std::vector<c_msg_match_meta_data_contents::Players> players;
  std::optional<std::uint32_t> start_time;
  std::optional<std::uint64_t> match_id;
  std::optional<std::uint32_t> legacy_objectives_mask;
  std::optional<std::int32_t> game_mode;
  std::optional<std::int32_t> match_mode;
  std::vector<Objective> objectives;
  std::optional<CMsgMatchPlayerPathsData> match_paths;
  std::optional<CMsgMatchPlayerDamageMatrix> damage_matrix;
  std::vector<Pause> match_pauses;
  std::vector<c_msg_match_meta_data_contents::CustomUserStatInfo> custom_user_stats;
  std::vector<WatchedDeathReplay> watched_death_replays;
  std::optional<std::uint64_t> objectives_mask_team0;
  std::optional<std::uint64_t> objectives_mask_team1;
  std::vector<MidBoss> mid_boss;
  std::optional<bool> is_high_skill_range_parties;
  std::optional<bool> low_pri_pool;
  std::optional<bool> new_player_pool;
  std::optional<std::uint32_t> average_badge_team0;
  std::optional<std::uint32_t> average_badge_team1;
  std::optional<std::uint32_t> game_mode_version;
  std::optional<bool> rewards_eligible;
  std::optional<bool> not_scored;
  std::vector<std::uint32_t> team_score;
  std::vector<CMsgTrackedStat> match_tracked_stats;
  std::vector<Teams> teams;
  std::optional<std::int32_t> bot_difficulty;
  std::vector<StreetBrawlRound> street_brawl_rounds;
  std::optional<std::int32_t> ranked_type;
  std::optional<std::int32_t> rank_interval;
  std::optional<std::uint32_t> corrupted_penalty_seed;
  std::vector<CExtraMsgBlock> extra_messages;

  // Decodes one field occurrence whose key has been read, at budget `depth`.
  Status merge_field(std::uint32_t tag, WireType wire_type, WireReader& reader,
                     std::uint32_t depth);
};
}  // namespace c_msg_match_meta_data_contents

struct CMsgMatchMetaDataContents : Message<CMsgMatchMetaDataContents> {
  std::optional<c_msg_match_meta_data_contents::MatchInfo> match_info;
};

struct CCitadelUserMsgPostMatchDetails : Message<CCitadelUserMsgPostMatchDetails> {
  std::optional<Bytes> match_details;
};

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
