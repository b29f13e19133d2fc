// The demo container messages: the bodies of the demo commands.
//
// Every singular field is an std::optional (absent until decoded), every
// repeated field a vector. `CDemoPacket::data`, `ItemsT::data` and
// `CDemoSendTables::data` are views into the body passed to decode(): the
// decoded message must not outlive that body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/message.hpp"

namespace vesk::proto {

// Demo command kinds acted upon; the compression flag is removed first.
enum class DemoCommandKind : std::uint32_t {
  Stop = 0,
  FileHeader = 1,
  FileInfo = 2,
  SyncTick = 3,
  SendTables = 4,
  ClassInfo = 5,
  Packet = 7,
  SignonPacket = 8,
  FullPacket = 13,
};
inline constexpr std::uint32_t kDemoCompressedFlag = 64;

struct CDemoFileHeader : Message<CDemoFileHeader> {
  std::optional<std::string> demo_file_stamp;
  std::optional<std::int32_t> patch_version;
  std::optional<std::string> server_name;
  std::optional<std::string> client_name;
  std::optional<std::string> map_name;
  std::optional<std::string> game_directory;
  std::optional<std::int32_t> fullpackets_version;
  std::optional<bool> allow_clientside_entities;
  std::optional<bool> allow_clientside_particles;
  std::optional<std::string> addons;
  std::optional<std::string> demo_version_name;
  std::optional<std::string> demo_version_guid;
  std::optional<std::int32_t> build_num;
  std::optional<std::string> game;
  std::optional<std::int32_t> server_start_tick;
};

namespace c_game_info::c_dota_game_info {
struct CPlayerInfo : Message<CPlayerInfo> {
  std::optional<std::string> hero_name;
  std::optional<std::string> player_name;
  std::optional<bool> is_fake_client;
  std::optional<std::uint64_t> steamid;
  std::optional<std::int32_t> game_team;
};
}  // namespace c_game_info::c_dota_game_info

namespace c_game_info::c_dota_game_info {
struct CHeroSelectEvent : Message<CHeroSelectEvent> {
  std::optional<bool> is_pick;
  std::optional<std::uint32_t> team;
  std::optional<std::uint32_t> hero_id;
};
}  // namespace c_game_info::c_dota_game_info

namespace c_game_info {
struct CDotaGameInfo : Message<CDotaGameInfo> {
  std::optional<std::uint64_t> match_id;
  std::optional<std::int32_t> game_mode;
  std::optional<std::int32_t> game_winner;
  std::vector<c_game_info::c_dota_game_info::CPlayerInfo> player_info;
  std::optional<std::uint32_t> leagueid;
  std::vector<c_game_info::c_dota_game_info::CHeroSelectEvent> picks_bans;
  std::optional<std::uint32_t> radiant_team_id;
  std::optional<std::uint32_t> dire_team_id;
  std::optional<std::string> radiant_team_tag;
  std::optional<std::string> dire_team_tag;
  std::optional<std::uint32_t> end_time;
};
}  // namespace c_game_info

struct CcsGameInfo : Message<CcsGameInfo> {
  std::vector<std::int32_t> round_start_ticks;
};

struct CGameInfo : Message<CGameInfo> {
  std::optional<c_game_info::CDotaGameInfo> dota;
  std::optional<CcsGameInfo> cs;
};

struct CDemoFileInfo : Message<CDemoFileInfo> {
  std::optional<float> playback_time;
  std::optional<std::int32_t> playback_ticks;
  std::optional<std::int32_t> playback_frames;
  std::optional<CGameInfo> game_info;
};

struct CDemoPacket : Message<CDemoPacket> {
  std::optional<ByteView> data;
};

namespace c_demo_string_tables {
struct ItemsT : Message<ItemsT> {
  std::optional<std::string> str;
  std::optional<ByteView> data;
};
}  // namespace c_demo_string_tables

namespace c_demo_string_tables {
struct TableT : Message<TableT> {
  std::optional<std::string> table_name;
  std::vector<c_demo_string_tables::ItemsT> items;
  std::vector<c_demo_string_tables::ItemsT> items_clientside;
  std::optional<std::int32_t> table_flags;
};
}  // namespace c_demo_string_tables

struct CDemoStringTables : Message<CDemoStringTables> {
  std::vector<c_demo_string_tables::TableT> tables;
};

struct CDemoFullPacket : Message<CDemoFullPacket> {
  std::optional<CDemoStringTables> string_table;
  std::optional<CDemoPacket> packet;
};

struct CDemoSendTables : Message<CDemoSendTables> {
  std::optional<ByteView> data;
};

namespace c_demo_class_info {
struct ClassT : Message<ClassT> {
  std::optional<std::int32_t> class_id;
  std::optional<std::string> network_name;
  std::optional<std::string> table_name;
};
}  // namespace c_demo_class_info

struct CDemoClassInfo : Message<CDemoClassInfo> {
  std::vector<c_demo_class_info::ClassT> classes;
};

template <>
const detail::MessageInfo& Message<CDemoFileHeader>::info();
template <>
const detail::MessageInfo& Message<c_game_info::c_dota_game_info::CPlayerInfo>::info();
template <>
const detail::MessageInfo& Message<c_game_info::c_dota_game_info::CHeroSelectEvent>::info();
template <>
const detail::MessageInfo& Message<c_game_info::CDotaGameInfo>::info();
template <>
const detail::MessageInfo& Message<CcsGameInfo>::info();
template <>
const detail::MessageInfo& Message<CGameInfo>::info();
template <>
const detail::MessageInfo& Message<CDemoFileInfo>::info();
template <>
const detail::MessageInfo& Message<CDemoPacket>::info();
template <>
const detail::MessageInfo& Message<c_demo_string_tables::ItemsT>::info();
template <>
const detail::MessageInfo& Message<c_demo_string_tables::TableT>::info();
template <>
const detail::MessageInfo& Message<CDemoStringTables>::info();
template <>
const detail::MessageInfo& Message<CDemoFullPacket>::info();
template <>
const detail::MessageInfo& Message<CDemoSendTables>::info();
template <>
const detail::MessageInfo& Message<c_demo_class_info::ClassT>::info();
template <>
const detail::MessageInfo& Message<CDemoClassInfo>::info();

}  // namespace vesk::proto
