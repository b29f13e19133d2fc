#include "proto/match_metadata.hpp"

#include <array>

#include "proto/message_codec.hpp"

namespace vesk::proto {

namespace {

using detail::field;
using detail::FieldEntry;

constexpr auto kObjectiveFields = std::to_array<FieldEntry>({
    field<&Objective::legacy_objective_id>(1, "legacy_objective_id"),
    field<&Objective::destroyed_time_s>(2, "destroyed_time_s"),
    field<&Objective::creep_damage>(4, "creep_damage"),
    field<&Objective::creep_damage_mitigated>(5, "creep_damage_mitigated"),
    field<&Objective::player_damage>(6, "player_damage"),
    field<&Objective::player_damage_mitigated>(7, "player_damage_mitigated"),
    field<&Objective::first_damage_time_s>(8, "first_damage_time_s"),
    field<&Objective::team_objective_id>(9, "team_objective_id"),
    field<&Objective::team>(10, "team"),
    field<&Objective::player_spirit_damage>(11, "player_spirit_damage"),
});

constexpr auto kCMsgMatchPlayerPathsDataPathFields = std::to_array<FieldEntry>({
    field<&c_msg_match_player_paths_data::Path::player_slot>(1, "player_slot"),
    field<&c_msg_match_player_paths_data::Path::x_min>(2, "x_min"),
    field<&c_msg_match_player_paths_data::Path::y_min>(3, "y_min"),
    field<&c_msg_match_player_paths_data::Path::x_max>(4, "x_max"),
    field<&c_msg_match_player_paths_data::Path::y_max>(5, "y_max"),
    field<&c_msg_match_player_paths_data::Path::x_pos>(6, "x_pos"),
    field<&c_msg_match_player_paths_data::Path::y_pos>(7, "y_pos"),
    field<&c_msg_match_player_paths_data::Path::health>(9, "health"),
    field<&c_msg_match_player_paths_data::Path::combat_type>(10, "combat_type"),
    field<&c_msg_match_player_paths_data::Path::move_type>(11, "move_type"),
});

constexpr auto kCMsgMatchPlayerPathsDataFields = std::to_array<FieldEntry>({
    field<&CMsgMatchPlayerPathsData::version>(1, "version"),
    field<&CMsgMatchPlayerPathsData::interval_s>(2, "interval_s"),
    field<&CMsgMatchPlayerPathsData::x_resolution>(3, "x_resolution"),
    field<&CMsgMatchPlayerPathsData::y_resolution>(4, "y_resolution"),
    field<&CMsgMatchPlayerPathsData::paths>(5, "paths"),
});

constexpr auto kDamageToPlayerFields = std::to_array<FieldEntry>({
    field<&DamageToPlayer::target_player_slot>(1, "target_player_slot"),
    field<&DamageToPlayer::damage>(2, "damage"),
});

constexpr auto kCMsgMatchPlayerDamageMatrixDamageSourceFields = std::to_array<FieldEntry>({
    field<&c_msg_match_player_damage_matrix::DamageSource::damage_to_players>(2,
                                                                              "damage_to_players"),
    field<&c_msg_match_player_damage_matrix::DamageSource::source_details_index>(
        4, "source_details_index"),
});

constexpr auto kCMsgMatchPlayerDamageMatrixDamageDealerFields = std::to_array<FieldEntry>({
    field<&c_msg_match_player_damage_matrix::DamageDealer::dealer_player_slot>(
        1, "dealer_player_slot"),
    field<&c_msg_match_player_damage_matrix::DamageDealer::damage_sources>(2, "damage_sources"),
});

constexpr auto kSourceDetailsFields = std::to_array<FieldEntry>({
    field<&SourceDetails::stat_type>(1, "stat_type"),
    field<&SourceDetails::source_name>(2, "source_name"),
});

constexpr auto kCMsgMatchPlayerDamageMatrixFields = std::to_array<FieldEntry>({
    field<&CMsgMatchPlayerDamageMatrix::damage_dealers>(1, "damage_dealers"),
    field<&CMsgMatchPlayerDamageMatrix::sample_time_s>(2, "sample_time_s"),
    field<&CMsgMatchPlayerDamageMatrix::source_details>(3, "source_details"),
});

constexpr auto kPauseFields = std::to_array<FieldEntry>({
    field<&Pause::game_time_s>(1, "game_time_s"),
    field<&Pause::pause_duration_s>(2, "pause_duration_s"),
    field<&Pause::player_slot>(3, "player_slot"),
});

constexpr auto kCMsgMatchMetaDataContentsCustomUserStatInfoFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::CustomUserStatInfo::name>(1, "name"),
    field<&c_msg_match_meta_data_contents::CustomUserStatInfo::id>(2, "id"),
});

constexpr auto kWatchedDeathReplayFields = std::to_array<FieldEntry>({
    field<&WatchedDeathReplay::game_time_s>(1, "game_time_s"),
    field<&WatchedDeathReplay::player_slot>(2, "player_slot"),
});

constexpr auto kMidBossFields = std::to_array<FieldEntry>({
    field<&MidBoss::team_killed>(1, "team_killed"),
    field<&MidBoss::team_claimed>(2, "team_claimed"),
    field<&MidBoss::destroyed_time_s>(3, "destroyed_time_s"),
});

constexpr auto kTeamsFields = std::to_array<FieldEntry>({
    field<&Teams::team>(1, "team"),
    field<&Teams::team_tracked_stats>(2, "team_tracked_stats"),
});

constexpr auto kStreetBrawlRoundFields = std::to_array<FieldEntry>({
    field<&StreetBrawlRound::round_duration_s>(1, "round_duration_s"),
    field<&StreetBrawlRound::winning_team>(2, "winning_team"),
});

constexpr auto kCExtraMsgBlockFields = std::to_array<FieldEntry>({
    field<&CExtraMsgBlock::msg_type>(1, "msg_type"),
    field<&CExtraMsgBlock::contents>(2, "contents"),
    field<&CExtraMsgBlock::msg_key>(3, "msg_key"),
    field<&CExtraMsgBlock::is_compressed>(4, "is_compressed"),
});

constexpr auto kCMsgMatchMetaDataContentsMatchInfoFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::MatchInfo::duration_s>(1, "duration_s"),
    field<&c_msg_match_meta_data_contents::MatchInfo::match_outcome>(2, "match_outcome"),
    field<&c_msg_match_meta_data_contents::MatchInfo::winning_team>(3, "winning_team"),
    field<&c_msg_match_meta_data_contents::MatchInfo::players>(4, "players"),
    field<&c_msg_match_meta_data_contents::MatchInfo::start_time>(5, "start_time"),
    field<&c_msg_match_meta_data_contents::MatchInfo::match_id>(6, "match_id"),
    field<&c_msg_match_meta_data_contents::MatchInfo::legacy_objectives_mask>(
        8, "legacy_objectives_mask"),
    field<&c_msg_match_meta_data_contents::MatchInfo::game_mode>(9, "game_mode"),
    field<&c_msg_match_meta_data_contents::MatchInfo::match_mode>(10, "match_mode"),
    field<&c_msg_match_meta_data_contents::MatchInfo::objectives>(11, "objectives"),
    field<&c_msg_match_meta_data_contents::MatchInfo::match_paths>(12, "match_paths"),
    field<&c_msg_match_meta_data_contents::MatchInfo::damage_matrix>(13, "damage_matrix"),
    field<&c_msg_match_meta_data_contents::MatchInfo::match_pauses>(14, "match_pauses"),
    field<&c_msg_match_meta_data_contents::MatchInfo::custom_user_stats>(15, "custom_user_stats"),
    field<&c_msg_match_meta_data_contents::MatchInfo::watched_death_replays>(
        16, "watched_death_replays"),
    field<&c_msg_match_meta_data_contents::MatchInfo::objectives_mask_team0>(
        17, "objectives_mask_team0"),
    field<&c_msg_match_meta_data_contents::MatchInfo::objectives_mask_team1>(
        18, "objectives_mask_team1"),
    field<&c_msg_match_meta_data_contents::MatchInfo::mid_boss>(19, "mid_boss"),
    field<&c_msg_match_meta_data_contents::MatchInfo::is_high_skill_range_parties>(
        20, "is_high_skill_range_parties"),
    field<&c_msg_match_meta_data_contents::MatchInfo::low_pri_pool>(21, "low_pri_pool"),
    field<&c_msg_match_meta_data_contents::MatchInfo::new_player_pool>(22, "new_player_pool"),
    field<&c_msg_match_meta_data_contents::MatchInfo::average_badge_team0>(23,
                                                                           "average_badge_team0"),
    field<&c_msg_match_meta_data_contents::MatchInfo::average_badge_team1>(24,
                                                                           "average_badge_team1"),
    field<&c_msg_match_meta_data_contents::MatchInfo::game_mode_version>(25, "game_mode_version"),
    field<&c_msg_match_meta_data_contents::MatchInfo::rewards_eligible>(26, "rewards_eligible"),
    field<&c_msg_match_meta_data_contents::MatchInfo::not_scored>(27, "not_scored"),
    field<&c_msg_match_meta_data_contents::MatchInfo::team_score>(28, "team_score"),
    field<&c_msg_match_meta_data_contents::MatchInfo::match_tracked_stats>(29,
                                                                           "match_tracked_stats"),
    field<&c_msg_match_meta_data_contents::MatchInfo::teams>(30, "teams"),
    field<&c_msg_match_meta_data_contents::MatchInfo::bot_difficulty>(32, "bot_difficulty"),
    field<&c_msg_match_meta_data_contents::MatchInfo::street_brawl_rounds>(33,
                                                                           "street_brawl_rounds"),
    field<&c_msg_match_meta_data_contents::MatchInfo::ranked_type>(34, "ranked_type"),
    field<&c_msg_match_meta_data_contents::MatchInfo::rank_interval>(35, "rank_interval"),
    field<&c_msg_match_meta_data_contents::MatchInfo::corrupted_penalty_seed>(
        36, "corrupted_penalty_seed"),
    field<&c_msg_match_meta_data_contents::MatchInfo::extra_messages>(37, "extra_messages"),
});

constexpr auto kCMsgMatchMetaDataContentsFields = std::to_array<FieldEntry>({
    field<&CMsgMatchMetaDataContents::match_info>(2, "match_info"),
});

constexpr auto kCCitadelUserMsgPostMatchDetailsFields = std::to_array<FieldEntry>({
    field<&CCitadelUserMsgPostMatchDetails::match_details>(1, "match_details"),
});

}  // namespace

template <>
const detail::MessageInfo& Message<Objective>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kObjectiveFields>("Objective");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_player_paths_data::Path>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchPlayerPathsDataPathFields>("Path");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgMatchPlayerPathsData>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchPlayerPathsDataFields>("CMsgMatchPlayerPathsData");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<DamageToPlayer>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kDamageToPlayerFields>("DamageToPlayer");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_player_damage_matrix::DamageSource>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchPlayerDamageMatrixDamageSourceFields>("DamageSource");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_player_damage_matrix::DamageDealer>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchPlayerDamageMatrixDamageDealerFields>("DamageDealer");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<SourceDetails>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kSourceDetailsFields>("SourceDetails");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgMatchPlayerDamageMatrix>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchPlayerDamageMatrixFields>("CMsgMatchPlayerDamageMatrix");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<Pause>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kPauseFields>("Pause");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::CustomUserStatInfo>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsCustomUserStatInfoFields>("CustomUserStatInfo");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<WatchedDeathReplay>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kWatchedDeathReplayFields>("WatchedDeathReplay");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<MidBoss>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kMidBossFields>("MidBoss");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<Teams>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kTeamsFields>("Teams");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<StreetBrawlRound>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kStreetBrawlRoundFields>("StreetBrawlRound");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CExtraMsgBlock>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCExtraMsgBlockFields>("CExtraMsgBlock");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::MatchInfo>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsMatchInfoFields>("MatchInfo");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgMatchMetaDataContents>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsFields>("CMsgMatchMetaDataContents");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CCitadelUserMsgPostMatchDetails>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCCitadelUserMsgPostMatchDetailsFields>("CCitadelUserMsgPostMatchDetails");
  return kInfo;
}

Status c_msg_match_meta_data_contents::MatchInfo::merge_field(std::uint32_t tag, WireType wire_type,
                                                              WireReader& reader,
                                                              std::uint32_t depth) {
  return detail::merge_field(info(), this, tag, wire_type, reader, depth);
}

}  // namespace vesk::proto
