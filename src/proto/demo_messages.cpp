#include "proto/demo_messages.hpp"

#include <array>

#include "proto/message_codec.hpp"

namespace vesk::proto {

namespace {

using detail::field;
using detail::FieldEntry;

constexpr auto kCDemoFileHeaderFields = std::to_array<FieldEntry>({
    field<&CDemoFileHeader::demo_file_stamp>(1, "demo_file_stamp"),
    field<&CDemoFileHeader::patch_version>(2, "patch_version"),
    field<&CDemoFileHeader::server_name>(3, "server_name"),
    field<&CDemoFileHeader::client_name>(4, "client_name"),
    field<&CDemoFileHeader::map_name>(5, "map_name"),
    field<&CDemoFileHeader::game_directory>(6, "game_directory"),
    field<&CDemoFileHeader::fullpackets_version>(7, "fullpackets_version"),
    field<&CDemoFileHeader::allow_clientside_entities>(8, "allow_clientside_entities"),
    field<&CDemoFileHeader::allow_clientside_particles>(9, "allow_clientside_particles"),
    field<&CDemoFileHeader::addons>(10, "addons"),
    field<&CDemoFileHeader::demo_version_name>(11, "demo_version_name"),
    field<&CDemoFileHeader::demo_version_guid>(12, "demo_version_guid"),
    field<&CDemoFileHeader::build_num>(13, "build_num"),
    field<&CDemoFileHeader::game>(14, "game"),
    field<&CDemoFileHeader::server_start_tick>(15, "server_start_tick"),
});

constexpr auto kCGameInfoCDotaGameInfoCPlayerInfoFields = std::to_array<FieldEntry>({
    field<&c_game_info::c_dota_game_info::CPlayerInfo::hero_name>(1, "hero_name"),
    field<&c_game_info::c_dota_game_info::CPlayerInfo::player_name>(2, "player_name"),
    field<&c_game_info::c_dota_game_info::CPlayerInfo::is_fake_client>(3, "is_fake_client"),
    field<&c_game_info::c_dota_game_info::CPlayerInfo::steamid>(4, "steamid"),
    field<&c_game_info::c_dota_game_info::CPlayerInfo::game_team>(5, "game_team"),
});

constexpr auto kCGameInfoCDotaGameInfoCHeroSelectEventFields = std::to_array<FieldEntry>({
    field<&c_game_info::c_dota_game_info::CHeroSelectEvent::is_pick>(1, "is_pick"),
    field<&c_game_info::c_dota_game_info::CHeroSelectEvent::team>(2, "team"),
    field<&c_game_info::c_dota_game_info::CHeroSelectEvent::hero_id>(3, "hero_id"),
});

constexpr auto kCGameInfoCDotaGameInfoFields = std::to_array<FieldEntry>({
    field<&c_game_info::CDotaGameInfo::match_id>(1, "match_id"),
    field<&c_game_info::CDotaGameInfo::game_mode>(2, "game_mode"),
    field<&c_game_info::CDotaGameInfo::game_winner>(3, "game_winner"),
    field<&c_game_info::CDotaGameInfo::player_info>(4, "player_info"),
    field<&c_game_info::CDotaGameInfo::leagueid>(5, "leagueid"),
    field<&c_game_info::CDotaGameInfo::picks_bans>(6, "picks_bans"),
    field<&c_game_info::CDotaGameInfo::radiant_team_id>(7, "radiant_team_id"),
    field<&c_game_info::CDotaGameInfo::dire_team_id>(8, "dire_team_id"),
    field<&c_game_info::CDotaGameInfo::radiant_team_tag>(9, "radiant_team_tag"),
    field<&c_game_info::CDotaGameInfo::dire_team_tag>(10, "dire_team_tag"),
    field<&c_game_info::CDotaGameInfo::end_time>(11, "end_time"),
});

constexpr auto kCcsGameInfoFields = std::to_array<FieldEntry>({
    field<&CcsGameInfo::round_start_ticks>(1, "round_start_ticks"),
});

constexpr auto kCGameInfoFields = std::to_array<FieldEntry>({
    field<&CGameInfo::dota>(4, "dota"),
    field<&CGameInfo::cs>(5, "cs"),
});

constexpr auto kCDemoFileInfoFields = std::to_array<FieldEntry>({
    field<&CDemoFileInfo::playback_time>(1, "playback_time"),
    field<&CDemoFileInfo::playback_ticks>(2, "playback_ticks"),
    field<&CDemoFileInfo::playback_frames>(3, "playback_frames"),
    field<&CDemoFileInfo::game_info>(4, "game_info"),
});

constexpr auto kCDemoPacketFields = std::to_array<FieldEntry>({
    field<&CDemoPacket::data>(3, "data"),
});

constexpr auto kCDemoStringTablesItemsTFields = std::to_array<FieldEntry>({
    field<&c_demo_string_tables::ItemsT::str>(1, "str"),
    field<&c_demo_string_tables::ItemsT::data>(2, "data"),
});

constexpr auto kCDemoStringTablesTableTFields = std::to_array<FieldEntry>({
    field<&c_demo_string_tables::TableT::table_name>(1, "table_name"),
    field<&c_demo_string_tables::TableT::items>(2, "items"),
    field<&c_demo_string_tables::TableT::items_clientside>(3, "items_clientside"),
    field<&c_demo_string_tables::TableT::table_flags>(4, "table_flags"),
});

constexpr auto kCDemoStringTablesFields = std::to_array<FieldEntry>({
    field<&CDemoStringTables::tables>(1, "tables"),
});

constexpr auto kCDemoFullPacketFields = std::to_array<FieldEntry>({
    field<&CDemoFullPacket::string_table>(1, "string_table"),
    field<&CDemoFullPacket::packet>(2, "packet"),
});

constexpr auto kCDemoSendTablesFields = std::to_array<FieldEntry>({
    field<&CDemoSendTables::data>(1, "data"),
});

constexpr auto kCDemoClassInfoClassTFields = std::to_array<FieldEntry>({
    field<&c_demo_class_info::ClassT::class_id>(1, "class_id"),
    field<&c_demo_class_info::ClassT::network_name>(2, "network_name"),
    field<&c_demo_class_info::ClassT::table_name>(3, "table_name"),
});

constexpr auto kCDemoClassInfoFields = std::to_array<FieldEntry>({
    field<&CDemoClassInfo::classes>(1, "classes"),
});

}  // namespace

template <>
const detail::MessageInfo& Message<CDemoFileHeader>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCDemoFileHeaderFields>("CDemoFileHeader");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_game_info::c_dota_game_info::CPlayerInfo>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCGameInfoCDotaGameInfoCPlayerInfoFields>("CPlayerInfo");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_game_info::c_dota_game_info::CHeroSelectEvent>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCGameInfoCDotaGameInfoCHeroSelectEventFields>("CHeroSelectEvent");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_game_info::CDotaGameInfo>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCGameInfoCDotaGameInfoFields>("CDotaGameInfo");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CcsGameInfo>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kCcsGameInfoFields>("CcsGameInfo");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CGameInfo>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kCGameInfoFields>("CGameInfo");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CDemoFileInfo>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCDemoFileInfoFields>("CDemoFileInfo");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CDemoPacket>::info() {
  static constexpr detail::MessageInfo kInfo = detail::describe<kCDemoPacketFields>("CDemoPacket");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_demo_string_tables::ItemsT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCDemoStringTablesItemsTFields>("ItemsT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_demo_string_tables::TableT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCDemoStringTablesTableTFields>("TableT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CDemoStringTables>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCDemoStringTablesFields>("CDemoStringTables");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CDemoFullPacket>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCDemoFullPacketFields>("CDemoFullPacket");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CDemoSendTables>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCDemoSendTablesFields>("CDemoSendTables");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_demo_class_info::ClassT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCDemoClassInfoClassTFields>("ClassT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CDemoClassInfo>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCDemoClassInfoFields>("CDemoClassInfo");
  return kInfo;
}

}  // namespace vesk::proto
