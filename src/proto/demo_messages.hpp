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

// Each F(type, name, number) entry is one field: its member type, member name and protobuf field
// number. The list expands here into the members of CDemoFileHeader and again in
// demo_messages.cpp, so an edit to an entry reaches both. The macro must stay defined in this
// header for that file to see it.
#define VESK_FIELDS_CDemoFileHeader(F)                   \
  F(std::optional<std::string>, demo_file_stamp, 1)      \
  F(std::optional<std::int32_t>, patch_version, 2)       \
  F(std::optional<std::string>, server_name, 3)          \
  F(std::optional<std::string>, client_name, 4)          \
  F(std::optional<std::string>, map_name, 5)             \
  F(std::optional<std::string>, game_directory, 6)       \
  F(std::optional<std::int32_t>, fullpackets_version, 7) \
  F(std::optional<bool>, allow_clientside_entities, 8)   \
  F(std::optional<bool>, allow_clientside_particles, 9)  \
  F(std::optional<std::string>, addons, 10)              \
  F(std::optional<std::string>, demo_version_name, 11)   \
  F(std::optional<std::string>, demo_version_guid, 12)   \
  F(std::optional<std::int32_t>, build_num, 13)          \
  F(std::optional<std::string>, game, 14)                \
  F(std::optional<std::int32_t>, server_start_tick, 15)
// Derives from Message of itself, so the base is specialized per message type; every message below
// does the same.
struct CDemoFileHeader : Message<CDemoFileHeader> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoFileHeader);
};

namespace c_game_info::c_dota_game_info {
// The entry type of the repeated player_info in CDotaGameInfo. The namespace
// c_game_info::c_dota_game_info groups the types used inside CDotaGameInfo and is reopened for
// each one.
#define VESK_FIELDS_CGameInfoCDotaGameInfoCPlayerInfo(F) \
  F(std::optional<std::string>, hero_name, 1)            \
  F(std::optional<std::string>, player_name, 2)          \
  F(std::optional<bool>, is_fake_client, 3)              \
  F(std::optional<std::uint64_t>, steamid, 4)            \
  F(std::optional<std::int32_t>, game_team, 5)
struct CPlayerInfo : Message<CPlayerInfo> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CGameInfoCDotaGameInfoCPlayerInfo);
};
}  // namespace c_game_info::c_dota_game_info

namespace c_game_info::c_dota_game_info {
// One entry of the repeated picks_bans in CDotaGameInfo; team and hero_id are unsigned here,
// unlike game_team in CPlayerInfo.
#define VESK_FIELDS_CGameInfoCDotaGameInfoCHeroSelectEvent(F) \
  F(std::optional<bool>, is_pick, 1)                          \
  F(std::optional<std::uint32_t>, team, 2)                    \
  F(std::optional<std::uint32_t>, hero_id, 3)
struct CHeroSelectEvent : Message<CHeroSelectEvent> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CGameInfoCDotaGameInfoCHeroSelectEvent);
};
}  // namespace c_game_info::c_dota_game_info

namespace c_game_info {
// Nested types are written fully qualified from vesk::proto because this list also expands in
// demo_messages.cpp at vesk::proto scope, where a name such as c_dota_game_info::CPlayerInfo alone
// would not resolve.
#define VESK_FIELDS_CGameInfoCDotaGameInfo(F)                                    \
  F(std::optional<std::uint64_t>, match_id, 1)                                   \
  F(std::optional<std::int32_t>, game_mode, 2)                                   \
  F(std::optional<std::int32_t>, game_winner, 3)                                 \
  F(std::vector<c_game_info::c_dota_game_info::CPlayerInfo>, player_info, 4)     \
  F(std::optional<std::uint32_t>, leagueid, 5)                                   \
  F(std::vector<c_game_info::c_dota_game_info::CHeroSelectEvent>, picks_bans, 6) \
  F(std::optional<std::uint32_t>, radiant_team_id, 7)                            \
  F(std::optional<std::uint32_t>, dire_team_id, 8)                               \
  F(std::optional<std::string>, radiant_team_tag, 9)                             \
  F(std::optional<std::string>, dire_team_tag, 10)                               \
  F(std::optional<std::uint32_t>, end_time, 11)
struct CDotaGameInfo : Message<CDotaGameInfo> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CGameInfoCDotaGameInfo);
};
}  // namespace c_game_info

// A single repeated integer field; an empty vector cannot tell an absent field from one with no
// values.
#define VESK_FIELDS_CcsGameInfo(F) F(std::vector<std::int32_t>, round_start_ticks, 1)
struct CcsGameInfo : Message<CcsGameInfo> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CcsGameInfo);
};

// Only field numbers 4 and 5 are listed, and other numbers map to no member here. Both fields hold
// a nested message by value inside std::optional, which needs the inner type complete, so
// CDotaGameInfo and CcsGameInfo must stay defined above.
#define VESK_FIELDS_CGameInfo(F)                        \
  F(std::optional<c_game_info::CDotaGameInfo>, dota, 4) \
  F(std::optional<CcsGameInfo>, cs, 5)
struct CGameInfo : Message<CGameInfo> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CGameInfo);
};

// CGameInfo at number 4 is held by value, so it too must be defined before this struct.
#define VESK_FIELDS_CDemoFileInfo(F)                 \
  F(std::optional<float>, playback_time, 1)          \
  F(std::optional<std::int32_t>, playback_ticks, 2)  \
  F(std::optional<std::int32_t>, playback_frames, 3) \
  F(std::optional<CGameInfo>, game_info, 4)
struct CDemoFileInfo : Message<CDemoFileInfo> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoFileInfo);
};

// The only field is number 3, a ByteView into the decoded body rather than an owned copy.
#define VESK_FIELDS_CDemoPacket(F) F(std::optional<ByteView>, data, 3)
struct CDemoPacket : Message<CDemoPacket> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoPacket);
};

namespace c_demo_string_tables {
// A string-table entry: str is owned text, while data, like CDemoPacket::data, views the body.
#define VESK_FIELDS_CDemoStringTablesItemsT(F) \
  F(std::optional<std::string>, str, 1)        \
  F(std::optional<ByteView>, data, 2)
struct ItemsT : Message<ItemsT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoStringTablesItemsT);
};
}  // namespace c_demo_string_tables

namespace c_demo_string_tables {
// items and items_clientside share the ItemsT type at numbers 2 and 3, so the data views of both
// lists point into the same body.
#define VESK_FIELDS_CDemoStringTablesTableT(F)                      \
  F(std::optional<std::string>, table_name, 1)                      \
  F(std::vector<c_demo_string_tables::ItemsT>, items, 2)            \
  F(std::vector<c_demo_string_tables::ItemsT>, items_clientside, 3) \
  F(std::optional<std::int32_t>, table_flags, 4)
struct TableT : Message<TableT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoStringTablesTableT);
};
}  // namespace c_demo_string_tables

#define VESK_FIELDS_CDemoStringTables(F) F(std::vector<c_demo_string_tables::TableT>, tables, 1)
struct CDemoStringTables : Message<CDemoStringTables> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoStringTables);
};

// Wraps a string-table set and a packet, and every ByteView inside either one views the body given
// to the decode, so that body must outlive the whole tree.
#define VESK_FIELDS_CDemoFullPacket(F)                 \
  F(std::optional<CDemoStringTables>, string_table, 1) \
  F(std::optional<CDemoPacket>, packet, 2)
struct CDemoFullPacket : Message<CDemoFullPacket> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoFullPacket);
};

// Its data is field number 1, unlike number 3 in CDemoPacket; only the number tells the two apart
// on the wire.
#define VESK_FIELDS_CDemoSendTables(F) F(std::optional<ByteView>, data, 1)
struct CDemoSendTables : Message<CDemoSendTables> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoSendTables);
};

namespace c_demo_class_info {
// One class entry of CDemoClassInfo; all three fields are optional, so an entry may arrive without
// its class_id.
#define VESK_FIELDS_CDemoClassInfoClassT(F)      \
  F(std::optional<std::int32_t>, class_id, 1)    \
  F(std::optional<std::string>, network_name, 2) \
  F(std::optional<std::string>, table_name, 3)
struct ClassT : Message<ClassT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoClassInfoClassT);
};
}  // namespace c_demo_class_info

#define VESK_FIELDS_CDemoClassInfo(F) F(std::vector<c_demo_class_info::ClassT>, classes, 1)
struct CDemoClassInfo : Message<CDemoClassInfo> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CDemoClassInfo);
};

// Explicit specialization declarations that every includer sees, so a use of info() for these
// types does not instantiate the primary template. A message added above needs an entry here as
// well.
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
