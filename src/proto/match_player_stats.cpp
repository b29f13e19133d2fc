#include "proto/match_player_stats.hpp"

#include <array>

#include "proto/message_codec.hpp"

namespace vesk::proto {

namespace {

using detail::field;
using detail::FieldEntry;

constexpr auto kCMsgMatchMetaDataContentsGoldSourceFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::GoldSource::source>(1, "source"),
    field<&c_msg_match_meta_data_contents::GoldSource::kills>(2, "kills"),
    field<&c_msg_match_meta_data_contents::GoldSource::damage>(3, "damage"),
    field<&c_msg_match_meta_data_contents::GoldSource::gold>(4, "gold"),
    field<&c_msg_match_meta_data_contents::GoldSource::gold_orbs>(5, "gold_orbs"),
});

constexpr auto kCustomUserStatFields = std::to_array<FieldEntry>({
    field<&CustomUserStat::value>(2, "value"),
    field<&CustomUserStat::id>(3, "id"),
});

constexpr auto kCMsgMatchMetaDataContentsPlayerStatsFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::PlayerStats::time_stamp_s>(1, "time_stamp_s"),
    field<&c_msg_match_meta_data_contents::PlayerStats::net_worth>(2, "net_worth"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_player>(3, "gold_player"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_player_orbs>(4, "gold_player_orbs"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_lane_creep_orbs>(
        5, "gold_lane_creep_orbs"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_neutral_creep_orbs>(
        6, "gold_neutral_creep_orbs"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_boss>(7, "gold_boss"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_boss_orb>(8, "gold_boss_orb"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_treasure>(9, "gold_treasure"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_denied>(10, "gold_denied"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_death_loss>(11, "gold_death_loss"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_lane_creep>(12, "gold_lane_creep"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_neutral_creep>(13,
                                                                            "gold_neutral_creep"),
    field<&c_msg_match_meta_data_contents::PlayerStats::kills>(14, "kills"),
    field<&c_msg_match_meta_data_contents::PlayerStats::deaths>(15, "deaths"),
    field<&c_msg_match_meta_data_contents::PlayerStats::assists>(16, "assists"),
    field<&c_msg_match_meta_data_contents::PlayerStats::creep_kills>(17, "creep_kills"),
    field<&c_msg_match_meta_data_contents::PlayerStats::neutral_kills>(18, "neutral_kills"),
    field<&c_msg_match_meta_data_contents::PlayerStats::possible_creeps>(19, "possible_creeps"),
    field<&c_msg_match_meta_data_contents::PlayerStats::creep_damage>(20, "creep_damage"),
    field<&c_msg_match_meta_data_contents::PlayerStats::player_damage>(21, "player_damage"),
    field<&c_msg_match_meta_data_contents::PlayerStats::neutral_damage>(22, "neutral_damage"),
    field<&c_msg_match_meta_data_contents::PlayerStats::boss_damage>(23, "boss_damage"),
    field<&c_msg_match_meta_data_contents::PlayerStats::denies>(24, "denies"),
    field<&c_msg_match_meta_data_contents::PlayerStats::player_healing>(25, "player_healing"),
    field<&c_msg_match_meta_data_contents::PlayerStats::ability_points>(26, "ability_points"),
    field<&c_msg_match_meta_data_contents::PlayerStats::self_healing>(27, "self_healing"),
    field<&c_msg_match_meta_data_contents::PlayerStats::player_damage_taken>(28,
                                                                             "player_damage_taken"),
    field<&c_msg_match_meta_data_contents::PlayerStats::max_health>(29, "max_health"),
    field<&c_msg_match_meta_data_contents::PlayerStats::weapon_power>(30, "weapon_power"),
    field<&c_msg_match_meta_data_contents::PlayerStats::tech_power>(31, "tech_power"),
    field<&c_msg_match_meta_data_contents::PlayerStats::shots_hit>(32, "shots_hit"),
    field<&c_msg_match_meta_data_contents::PlayerStats::shots_missed>(33, "shots_missed"),
    field<&c_msg_match_meta_data_contents::PlayerStats::damage_absorbed>(34, "damage_absorbed"),
    field<&c_msg_match_meta_data_contents::PlayerStats::absorption_provided>(35,
                                                                             "absorption_provided"),
    field<&c_msg_match_meta_data_contents::PlayerStats::hero_bullets_hit>(36, "hero_bullets_hit"),
    field<&c_msg_match_meta_data_contents::PlayerStats::hero_bullets_hit_crit>(
        37, "hero_bullets_hit_crit"),
    field<&c_msg_match_meta_data_contents::PlayerStats::heal_prevented>(38, "heal_prevented"),
    field<&c_msg_match_meta_data_contents::PlayerStats::heal_lost>(39, "heal_lost"),
    field<&c_msg_match_meta_data_contents::PlayerStats::gold_sources>(40, "gold_sources"),
    field<&c_msg_match_meta_data_contents::PlayerStats::custom_user_stats>(41, "custom_user_stats"),
    field<&c_msg_match_meta_data_contents::PlayerStats::damage_mitigated>(42, "damage_mitigated"),
    field<&c_msg_match_meta_data_contents::PlayerStats::level>(43, "level"),
    field<&c_msg_match_meta_data_contents::PlayerStats::player_barriering>(44, "player_barriering"),
    field<&c_msg_match_meta_data_contents::PlayerStats::teammate_healing>(45, "teammate_healing"),
    field<&c_msg_match_meta_data_contents::PlayerStats::teammate_barriering>(46,
                                                                             "teammate_barriering"),
    field<&c_msg_match_meta_data_contents::PlayerStats::self_damage>(47, "self_damage"),
    field<&c_msg_match_meta_data_contents::PlayerStats::bullet_kills>(48, "bullet_kills"),
    field<&c_msg_match_meta_data_contents::PlayerStats::melee_kills>(49, "melee_kills"),
    field<&c_msg_match_meta_data_contents::PlayerStats::ability_kills>(50, "ability_kills"),
    field<&c_msg_match_meta_data_contents::PlayerStats::headshot_kills>(51, "headshot_kills"),
});

constexpr auto kCMsgTrackedStatFields = std::to_array<FieldEntry>({
    field<&CMsgTrackedStat::tracked_stat_id>(1, "tracked_stat_id"),
    field<&CMsgTrackedStat::tracked_stat_value>(2, "tracked_stat_value"),
});

constexpr auto kCMsgMatchMetaDataContentsPositionFields = std::to_array<FieldEntry>({
    field<&c_msg_match_meta_data_contents::Position::x>(1, "x"),
    field<&c_msg_match_meta_data_contents::Position::y>(2, "y"),
    field<&c_msg_match_meta_data_contents::Position::z>(3, "z"),
});

constexpr auto kCsoEconItemAttributeFields = std::to_array<FieldEntry>({
    field<&CsoEconItemAttribute::def_index>(1, "def_index"),
    field<&CsoEconItemAttribute::value>(2, "value"),
    field<&CsoEconItemAttribute::value_bytes>(3, "value_bytes"),
});

constexpr auto kCsoEconItemEquippedFields = std::to_array<FieldEntry>({
    field<&CsoEconItemEquipped::new_class>(1, "new_class"),
    field<&CsoEconItemEquipped::new_slot>(2, "new_slot"),
});

constexpr auto kCsoEconItemFields = std::to_array<FieldEntry>({
    field<&CsoEconItem::id>(1, "id"),
    field<&CsoEconItem::account_id>(2, "account_id"),
    field<&CsoEconItem::inventory>(3, "inventory"),
    field<&CsoEconItem::def_index>(4, "def_index"),
    field<&CsoEconItem::quantity>(5, "quantity"),
    field<&CsoEconItem::level>(6, "level"),
    field<&CsoEconItem::quality>(7, "quality"),
    field<&CsoEconItem::flags>(8, "flags"),
    field<&CsoEconItem::origin>(9, "origin"),
    field<&CsoEconItem::attribute>(12, "attribute"),
    field<&CsoEconItem::interior_item>(13, "interior_item"),
    field<&CsoEconItem::style>(15, "style"),
    field<&CsoEconItem::original_id>(16, "original_id"),
    field<&CsoEconItem::equipped_state>(18, "equipped_state"),
});

}  // namespace

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::GoldSource>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsGoldSourceFields>("GoldSource");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CustomUserStat>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCustomUserStatFields>("CustomUserStat");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::PlayerStats>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsPlayerStatsFields>("PlayerStats");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgTrackedStat>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgTrackedStatFields>("CMsgTrackedStat");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_match_meta_data_contents::Position>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgMatchMetaDataContentsPositionFields>("Position");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsoEconItemAttribute>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsoEconItemAttributeFields>("CsoEconItemAttribute");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsoEconItemEquipped>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsoEconItemEquippedFields>("CsoEconItemEquipped");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsoEconItem>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kCsoEconItemFields>("CsoEconItem");
  return kInfo;
}

Status CsoEconItem::merge_field(std::uint32_t tag, WireType wire_type, WireReader& reader,
                                std::uint32_t depth) {
  return detail::merge_field(info(), this, tag, wire_type, reader, depth);
}

}  // namespace vesk::proto
