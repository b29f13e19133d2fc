#include "proto/match_players.hpp"

#include <array>

#include "proto/message_codec.hpp"

namespace vesk::proto {

namespace {

using detail::field;
using detail::FieldEntry;

constexpr auto kCMsgMatchMetaDataContentsDeathsFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::Deaths::game_time_s>(1, "game_time_s"),
    field<&c_msg_match_meta_data_contents::Deaths::time_to_kill_s>(2, "time_to_kill_s"),
    field<&c_msg_match_meta_data_contents::Deaths::killer_player_slot>(9, "killer_player_slot"),
    field<&c_msg_match_meta_data_contents::Deaths::death_pos>(10, "death_pos"),
    field<&c_msg_match_meta_data_contents::Deaths::killer_pos>(11, "killer_pos"),
    field<&c_msg_match_meta_data_contents::Deaths::death_duration_s>(12, "death_duration_s"),
});

constexpr auto kCMsgMatchMetaDataContentsItemsFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::Items::game_time_s>(1, "game_time_s"),
    field<&c_msg_match_meta_data_contents::Items::item_id>(2, "item_id"),
    field<&c_msg_match_meta_data_contents::Items::upgrade_id>(3, "upgrade_id"),
    field<&c_msg_match_meta_data_contents::Items::sold_time_s>(4, "sold_time_s"),
    field<&c_msg_match_meta_data_contents::Items::flags>(5, "flags"),
    field<&c_msg_match_meta_data_contents::Items::imbued_ability_id>(6, "imbued_ability_id"),
    field<&c_msg_match_meta_data_contents::Items::upgrade_info>(7, "upgrade_info"),
});

constexpr auto kPingFields = std::to_array<FieldEntry>({
    field<&Ping::ping_type>(1, "ping_type"),
    field<&Ping::ping_data>(2, "ping_data"),
    field<&Ping::game_time_s>(3, "game_time_s"),
});

constexpr auto kAbilityStatFields = std::to_array<FieldEntry>({
    field<&AbilityStat::ability_id>(1, "ability_id"),
    field<&AbilityStat::ability_value>(2, "ability_value"),
});

constexpr auto kCMsgMatchMetaDataContentsBookRewardFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::BookReward::book_id>(1, "book_id"),
    field<&c_msg_match_meta_data_contents::BookReward::xp_amount>(2, "xp_amount"),
    field<&c_msg_match_meta_data_contents::BookReward::starting_xp>(3, "starting_xp"),
});

constexpr auto kPlayerAccoladeFields = std::to_array<FieldEntry>({
    field<&PlayerAccolade::accolade_id>(1, "accolade_id"),
    field<&PlayerAccolade::accolade_stat_value>(2, "accolade_stat_value"),
    field<&PlayerAccolade::accolade_threshold_achieved>(3, "accolade_threshold_achieved"),
});

constexpr auto kCMsgMatchMetaDataContentsPowerUpBuffFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::PowerUpBuff::type>(1, "r#type"),
    field<&c_msg_match_meta_data_contents::PowerUpBuff::value>(2, "value"),
    field<&c_msg_match_meta_data_contents::PowerUpBuff::is_permanent>(3, "is_permanent"),
    field<&c_msg_match_meta_data_contents::PowerUpBuff::pickup_times_s>(4, "pickup_times_s"),
    field<&c_msg_match_meta_data_contents::PowerUpBuff::pickup_stat_values>(5,
                                                                            "pickup_stat_values"),
});

constexpr auto kCMsgHeroXpGrantFields = std::to_array<FieldEntry>({
    field<&CMsgHeroXpGrant::hero_id>(1, "hero_id"),
    field<&CMsgHeroXpGrant::xp_grant>(2, "xp_grant"),
    field<&CMsgHeroXpGrant::reason>(3, "reason"),
});

constexpr auto kHeroXpRewardFields = std::to_array<FieldEntry>({
    field<&HeroXpReward::xp_grant>(1, "xp_grant"),
});

constexpr auto kCMsgEquippedItemListFields = std::to_array<FieldEntry>({
    field<&CMsgEquippedItemList::items>(1, "items"),
});

constexpr auto kCMsgPlayerHeroDataFields = std::to_array<FieldEntry>({
    field<&CMsgPlayerHeroData::hero_xp>(1, "hero_xp"),
    field<&CMsgPlayerHeroData::hero_equips>(2, "hero_equips"),
});

constexpr auto kCMsgMatchPlayerRankDataFields = std::to_array<FieldEntry>({
    field<&CMsgMatchPlayerRankData::initial_display_rank>(1, "initial_display_rank"),
    field<&CMsgMatchPlayerRankData::initial_flat_progress>(2, "initial_flat_progress"),
    field<&CMsgMatchPlayerRankData::final_flat_progress>(3, "final_flat_progress"),
    field<&CMsgMatchPlayerRankData::desired_progress_change>(4, "desired_progress_change"),
    field<&CMsgMatchPlayerRankData::initial_calibration_games>(6, "initial_calibration_games"),
    field<&CMsgMatchPlayerRankData::initial_demotion_protection_games>(
        7, "initial_demotion_protection_games"),
    field<&CMsgMatchPlayerRankData::consumed_demotion_protection>(8,
                                                                  "consumed_demotion_protection"),
    field<&CMsgMatchPlayerRankData::initial_win_streak>(9, "initial_win_streak"),
});

constexpr auto kCMsgMatchMetaDataContentsPlayersFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::Players::account_id>(1, "account_id"),
    field<&c_msg_match_meta_data_contents::Players::player_slot>(2, "player_slot"),
    field<&c_msg_match_meta_data_contents::Players::death_details>(3, "death_details"),
    field<&c_msg_match_meta_data_contents::Players::items>(4, "items"),
    field<&c_msg_match_meta_data_contents::Players::stats>(5, "stats"),
    field<&c_msg_match_meta_data_contents::Players::team>(6, "team"),
    field<&c_msg_match_meta_data_contents::Players::kills>(8, "kills"),
    field<&c_msg_match_meta_data_contents::Players::deaths>(9, "deaths"),
    field<&c_msg_match_meta_data_contents::Players::assists>(10, "assists"),
    field<&c_msg_match_meta_data_contents::Players::net_worth>(11, "net_worth"),
    field<&c_msg_match_meta_data_contents::Players::hero_id>(12, "hero_id"),
    field<&c_msg_match_meta_data_contents::Players::last_hits>(13, "last_hits"),
    field<&c_msg_match_meta_data_contents::Players::denies>(14, "denies"),
    field<&c_msg_match_meta_data_contents::Players::ability_points>(15, "ability_points"),
    field<&c_msg_match_meta_data_contents::Players::assigned_lane>(17, "assigned_lane"),
    field<&c_msg_match_meta_data_contents::Players::level>(18, "level"),
    field<&c_msg_match_meta_data_contents::Players::pings>(19, "pings"),
    field<&c_msg_match_meta_data_contents::Players::ability_stats>(20, "ability_stats"),
    field<&c_msg_match_meta_data_contents::Players::stats_type_stat>(21, "stats_type_stat"),
    field<&c_msg_match_meta_data_contents::Players::book_rewards>(22, "book_rewards"),
    field<&c_msg_match_meta_data_contents::Players::abandon_match_time_s>(23,
                                                                          "abandon_match_time_s"),
    field<&c_msg_match_meta_data_contents::Players::hero_data>(25, "hero_data"),
    field<&c_msg_match_meta_data_contents::Players::rewards_eligible>(26, "rewards_eligible"),
    field<&c_msg_match_meta_data_contents::Players::accolades>(27, "accolades"),
    field<&c_msg_match_meta_data_contents::Players::mvp_rank>(28, "mvp_rank"),
    field<&c_msg_match_meta_data_contents::Players::earned_holiday_award_2025>(
        29, "earned_holiday_award_2025"),
    field<&c_msg_match_meta_data_contents::Players::power_up_buffs>(30, "power_up_buffs"),
    field<&c_msg_match_meta_data_contents::Players::hero_xp_rewards>(31, "hero_xp_rewards"),
    field<&c_msg_match_meta_data_contents::Players::player_rank_data>(32, "player_rank_data"),
    field<&c_msg_match_meta_data_contents::Players::player_match_outcome>(33,
                                                                          "player_match_outcome"),
    field<&c_msg_match_meta_data_contents::Players::player_tracked_stats>(48,
                                                                          "player_tracked_stats"),
});

}  // namespace

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Deaths>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsDeathsFields>("Deaths");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Items>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsItemsFields>("Items");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<Ping>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kPingFields>("Ping");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<AbilityStat>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kAbilityStatFields>("AbilityStat");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::BookReward>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsBookRewardFields>("BookReward");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<PlayerAccolade>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kPlayerAccoladeFields>("PlayerAccolade");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::PowerUpBuff>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsPowerUpBuffFields>("PowerUpBuff");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgHeroXpGrant>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgHeroXpGrantFields>("CMsgHeroXpGrant");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<HeroXpReward>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kHeroXpRewardFields>("HeroXpReward");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgEquippedItemList>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgEquippedItemListFields>("CMsgEquippedItemList");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgPlayerHeroData>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgPlayerHeroDataFields>("CMsgPlayerHeroData");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgMatchPlayerRankData>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchPlayerRankDataFields>("CMsgMatchPlayerRankData");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Players>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsPlayersFields>("Players");
  return kInfo;
}

Status c_msg_match_meta_data_contents::Players::merge_field(std::uint32_t tag, WireType wire_type,
                                                            WireReader& reader,
                                                            std::uint32_t depth) {
  return detail::merge_field(info(), this, tag, wire_type, reader, depth);
}

}  // namespace vesk::proto
