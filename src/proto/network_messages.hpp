// The network messages framed inside a packet (server info, string tables,
// packet entities, the user-message envelope, game events and their
// descriptors) and the flattened serializer of a send-tables command.
//
// Every singular field is an std::optional, every repeated field a vector.
// The large per-tick payloads (`string_data`, `entity_data`, `msg_data` and
// the `data` fields) are views into the body passed to decode(): the decoded
// message must not outlive that body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/message.hpp"

namespace vesk::proto {

// Frame ids of the packet messages decoded here.
enum class NetMessageId : std::int32_t {
  ServerInfo = 40,
  CreateStringTable = 44,
  UpdateStringTable = 45,
  PacketEntities = 55,
  UserMessage = 72,
  GameEventList = 205,
  GameEvent = 207,
};

struct QuantizedFloatEncoderAliasT : Message<QuantizedFloatEncoderAliasT> {
  std::optional<std::string> name;
  std::optional<std::int32_t> bit_count;
  std::optional<std::int32_t> encode_flags;
  std::optional<float> min_value;
  std::optional<float> max_value;
  std::optional<bool> validate;
};

struct CsvcMsgGameSessionConfiguration : Message<CsvcMsgGameSessionConfiguration> {
  std::optional<bool> is_multiplayer;
  std::optional<bool> is_loadsavegame;
  std::optional<bool> is_background_map;
  std::optional<bool> is_headless;
  std::optional<std::uint32_t> min_client_limit;
  std::optional<std::uint32_t> max_client_limit;
  std::optional<std::uint32_t> max_clients;
  std::optional<float> tick_interval;
  std::optional<std::string> hostname;
  std::optional<std::string> savegamename;
  std::optional<std::string> s1_mapname;
  std::optional<std::string> gamemode;
  std::optional<std::string> server_ip_address;
  std::optional<ByteView> data;
  std::optional<bool> is_localonly;
  std::optional<bool> is_transition;
  std::optional<std::string> previouslevel;
  std::optional<std::string> landmarkname;
  std::optional<bool> no_steam_server;
  std::vector<QuantizedFloatEncoderAliasT> quantized_float_encoder_aliases;
  std::optional<float> max_coord;
};

struct CsvcMsgServerInfo : Message<CsvcMsgServerInfo> {
  std::optional<std::int32_t> protocol;
  std::optional<std::int32_t> server_count;
  std::optional<bool> is_dedicated;
  std::optional<bool> is_hltv;
  std::optional<std::int32_t> c_os;
  std::optional<std::int32_t> max_clients;
  std::optional<std::int32_t> max_classes;
  std::optional<std::int32_t> player_slot;
  std::optional<float> tick_interval;
  std::optional<std::string> game_dir;
  std::optional<std::string> map_name;
  std::optional<std::string> sky_name;
  std::optional<std::string> host_name;
  std::optional<std::string> addon_name;
  std::optional<CsvcMsgGameSessionConfiguration> game_session_config;
  std::optional<Bytes> game_session_manifest;
};

struct CsvcMsgCreateStringTable : Message<CsvcMsgCreateStringTable> {
  std::optional<std::string> name;
  std::optional<std::int32_t> num_entries;
  std::optional<bool> user_data_fixed_size;
  std::optional<std::int32_t> user_data_size;
  std::optional<std::int32_t> user_data_size_bits;
  std::optional<std::int32_t> flags;
  std::optional<ByteView> string_data;
  std::optional<std::int32_t> uncompressed_size;
  std::optional<bool> data_compressed;
  std::optional<bool> using_varint_bitcounts;
};

struct CsvcMsgUpdateStringTable : Message<CsvcMsgUpdateStringTable> {
  std::optional<std::int32_t> table_id;
  std::optional<std::int32_t> num_changed_entries;
  std::optional<ByteView> string_data;
};

namespace csvc_msg_packet_entities {
struct AlternateBaselineT : Message<AlternateBaselineT> {
  std::optional<std::int32_t> entity_index;
  std::optional<std::int32_t> baseline_index;
};
}  // namespace csvc_msg_packet_entities

struct NonTransmittedEntitiesT : Message<NonTransmittedEntitiesT> {
  std::optional<std::int32_t> header_count;
  std::optional<ByteView> data;
};

struct OutofpvsEntityUpdatesT : Message<OutofpvsEntityUpdatesT> {
  std::optional<std::int32_t> count;
  std::optional<ByteView> data;
};

struct CsvcMsgPacketEntities : Message<CsvcMsgPacketEntities> {
  std::optional<std::int32_t> max_entries;
  std::optional<std::int32_t> updated_entries;
  std::optional<bool> legacy_is_delta;
  std::optional<bool> update_baseline;
  std::optional<std::int32_t> baseline;
  std::optional<std::int32_t> delta_from;
  std::optional<ByteView> entity_data;
  std::optional<bool> pending_full_frame;
  std::optional<std::uint32_t> active_spawngroup_handle;
  std::optional<std::uint32_t> max_spawngroup_creationsequence;
  std::optional<std::uint32_t> last_cmd_number_executed;
  std::optional<std::uint32_t> server_tick;
  std::optional<Bytes> serialized_entities;
  std::vector<csvc_msg_packet_entities::AlternateBaselineT> alternate_baselines;
  std::optional<std::uint32_t> has_pvs_vis_bits_deprecated;
  std::optional<std::int32_t> last_cmd_number_recv_delta;
  std::optional<NonTransmittedEntitiesT> non_transmitted_entities;
  std::optional<std::uint32_t> cq_starved_command_ticks;
  std::optional<std::uint32_t> cq_discarded_command_ticks;
  std::vector<std::int32_t> cmd_recv_status;
  std::optional<OutofpvsEntityUpdatesT> outofpvs_entity_updates;
  std::optional<Bytes> dev_padding;
};

struct ProtoFlattenedSerializerT : Message<ProtoFlattenedSerializerT> {
  std::optional<std::int32_t> serializer_name_sym;
  std::optional<std::int32_t> serializer_version;
  std::vector<std::int32_t> fields_index;
};

struct PolymorphicFieldT : Message<PolymorphicFieldT> {
  std::optional<std::int32_t> polymorphic_field_serializer_name_sym;
  std::optional<std::int32_t> polymorphic_field_serializer_version;
};

struct ProtoEnumInfoT : Message<ProtoEnumInfoT> {
  std::optional<bool> is_signed_enum;
};

struct ProtoFlattenedSerializerFieldT : Message<ProtoFlattenedSerializerFieldT> {
  std::optional<std::int32_t> var_type_sym;
  std::optional<std::int32_t> var_name_sym;
  std::optional<std::int32_t> bit_count;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<std::int32_t> encode_flags;
  std::optional<std::int32_t> field_serializer_name_sym;
  std::optional<std::int32_t> field_serializer_version;
  std::optional<std::int32_t> send_node_sym;
  std::optional<std::int32_t> var_encoder_sym;
  std::vector<PolymorphicFieldT> polymorphic_types;
  std::optional<std::int32_t> var_serializer_sym;
  std::optional<ProtoEnumInfoT> var_enum_info;
};

struct ProtoCoordSizeParamsT : Message<ProtoCoordSizeParamsT> {
  std::optional<std::int32_t> coord_integer_bits;
  std::optional<std::int32_t> coord_fractional_bits;
  std::optional<std::int32_t> coord_integer_bits_mp;
  std::optional<std::int32_t> coord_fractional_bits_mp;
  std::optional<std::int32_t> normal_fractional_bits;
  std::optional<std::int32_t> angle_bits;
};

struct CsvcMsgFlattenedSerializer : Message<CsvcMsgFlattenedSerializer> {
  std::vector<ProtoFlattenedSerializerT> serializers;
  std::vector<std::string> symbols;
  std::vector<ProtoFlattenedSerializerFieldT> fields;
  std::optional<ProtoCoordSizeParamsT> coord_size_params;
};

struct CsvcMsgUserMessage : Message<CsvcMsgUserMessage> {
  std::optional<std::int32_t> msg_type;
  std::optional<ByteView> msg_data;
  std::optional<std::int32_t> passthrough;
};

namespace c_msg_source1_legacy_game_event_list::descriptor_t {
struct KeyT : Message<KeyT> {
  std::optional<std::int32_t> type;
  std::optional<std::string> name;
};
}  // namespace c_msg_source1_legacy_game_event_list::descriptor_t

namespace c_msg_source1_legacy_game_event_list {
struct DescriptorT : Message<DescriptorT> {
  std::optional<std::int32_t> eventid;
  std::optional<std::string> name;
  std::vector<c_msg_source1_legacy_game_event_list::descriptor_t::KeyT> keys;
};
}  // namespace c_msg_source1_legacy_game_event_list

struct CMsgSource1LegacyGameEventList : Message<CMsgSource1LegacyGameEventList> {
  std::vector<c_msg_source1_legacy_game_event_list::DescriptorT> descriptors;
};

namespace c_msg_source1_legacy_game_event {
struct KeyT : Message<KeyT> {
  std::optional<std::int32_t> type;
  std::optional<std::string> val_string;
  std::optional<float> val_float;
  std::optional<std::int32_t> val_long;
  std::optional<std::int32_t> val_short;
  std::optional<std::int32_t> val_byte;
  std::optional<bool> val_bool;
  std::optional<std::uint64_t> val_uint64;
};
}  // namespace c_msg_source1_legacy_game_event

struct CMsgSource1LegacyGameEvent : Message<CMsgSource1LegacyGameEvent> {
  std::optional<std::string> event_name;
  std::optional<std::int32_t> eventid;
  std::vector<c_msg_source1_legacy_game_event::KeyT> keys;
  std::optional<std::int32_t> server_tick;
  std::optional<std::int32_t> passthrough;
};

template <>
const detail::MessageInfo& Message<QuantizedFloatEncoderAliasT>::info();
template <>
const detail::MessageInfo& Message<CsvcMsgGameSessionConfiguration>::info();
template <>
const detail::MessageInfo& Message<CsvcMsgServerInfo>::info();
template <>
const detail::MessageInfo& Message<CsvcMsgCreateStringTable>::info();
template <>
const detail::MessageInfo& Message<CsvcMsgUpdateStringTable>::info();
template <>
const detail::MessageInfo& Message<csvc_msg_packet_entities::AlternateBaselineT>::info();
template <>
const detail::MessageInfo& Message<NonTransmittedEntitiesT>::info();
template <>
const detail::MessageInfo& Message<OutofpvsEntityUpdatesT>::info();
template <>
const detail::MessageInfo& Message<CsvcMsgPacketEntities>::info();
template <>
const detail::MessageInfo& Message<ProtoFlattenedSerializerT>::info();
template <>
const detail::MessageInfo& Message<PolymorphicFieldT>::info();
template <>
const detail::MessageInfo& Message<ProtoEnumInfoT>::info();
template <>
const detail::MessageInfo& Message<ProtoFlattenedSerializerFieldT>::info();
template <>
const detail::MessageInfo& Message<ProtoCoordSizeParamsT>::info();
template <>
const detail::MessageInfo& Message<CsvcMsgFlattenedSerializer>::info();
template <>
const detail::MessageInfo& Message<CsvcMsgUserMessage>::info();
template <>
const detail::MessageInfo&
Message<c_msg_source1_legacy_game_event_list::descriptor_t::KeyT>::info();
template <>
const detail::MessageInfo& Message<c_msg_source1_legacy_game_event_list::DescriptorT>::info();
template <>
const detail::MessageInfo& Message<CMsgSource1LegacyGameEventList>::info();
template <>
const detail::MessageInfo& Message<c_msg_source1_legacy_game_event::KeyT>::info();
template <>
const detail::MessageInfo& Message<CMsgSource1LegacyGameEvent>::info();

}  // namespace vesk::proto
