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
  // The ids are sparse (40 to 72, then 205 and 207). A static_cast of an arbitrary int32 frame id
  // to this enum class compiles but can yield a value that matches no enumerator, so a switch over
  // it sees such ids only in a default branch.
  ServerInfo = 40,
  CreateStringTable = 44,
  UpdateStringTable = 45,
  PacketEntities = 55,
  UserMessage = 72,
  GameEventList = 205,
  GameEvent = 207,
};

// Each row is (member type, name, wire tag). The same list is expanded by VESK_PROTO_MEMBERS in
// the struct below and by VESK_PROTO_DESCRIBE in network_messages.cpp, so editing a row here
// changes both together.
#define VESK_FIELDS_QuantizedFloatEncoderAliasT(F) \
  F(std::optional<std::string>, name, 1)           \
  F(std::optional<std::int32_t>, bit_count, 2)     \
  F(std::optional<std::int32_t>, encode_flags, 3)  \
  F(std::optional<float>, min_value, 4)            \
  F(std::optional<float>, max_value, 5)            \
  F(std::optional<bool>, validate, 6)
// Declared ahead of CsvcMsgGameSessionConfiguration, whose quantized_float_encoder_aliases vector
// holds it by value.
struct QuantizedFloatEncoderAliasT : Message<QuantizedFloatEncoderAliasT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_QuantizedFloatEncoderAliasT);
};

// data (tag 14) is a ByteView, so a decoded configuration views the body given to decode(), also
// when it arrives nested inside CsvcMsgServerInfo. Each singular row is its own optional, so
// min_client_limit may be present while max_client_limit is std::nullopt.
#define VESK_FIELDS_CsvcMsgGameSessionConfiguration(F)                             \
  F(std::optional<bool>, is_multiplayer, 1)                                        \
  F(std::optional<bool>, is_loadsavegame, 2)                                       \
  F(std::optional<bool>, is_background_map, 3)                                     \
  F(std::optional<bool>, is_headless, 4)                                           \
  F(std::optional<std::uint32_t>, min_client_limit, 5)                             \
  F(std::optional<std::uint32_t>, max_client_limit, 6)                             \
  F(std::optional<std::uint32_t>, max_clients, 7)                                  \
  F(std::optional<float>, tick_interval, 8)                                        \
  F(std::optional<std::string>, hostname, 9)                                       \
  F(std::optional<std::string>, savegamename, 10)                                  \
  F(std::optional<std::string>, s1_mapname, 11)                                    \
  F(std::optional<std::string>, gamemode, 12)                                      \
  F(std::optional<std::string>, server_ip_address, 13)                             \
  F(std::optional<ByteView>, data, 14)                                             \
  F(std::optional<bool>, is_localonly, 15)                                         \
  F(std::optional<bool>, is_transition, 16)                                        \
  F(std::optional<std::string>, previouslevel, 17)                                 \
  F(std::optional<std::string>, landmarkname, 18)                                  \
  F(std::optional<bool>, no_steam_server, 19)                                      \
  F(std::vector<QuantizedFloatEncoderAliasT>, quantized_float_encoder_aliases, 20) \
  F(std::optional<float>, max_coord, 21)
// Complete before CsvcMsgServerInfo, because that struct holds an std::optional of it and
// std::optional needs a complete type.
struct CsvcMsgGameSessionConfiguration : Message<CsvcMsgGameSessionConfiguration> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsvcMsgGameSessionConfiguration);
};

// Tags are wire field numbers, not positions: this list has no 5 and no 7 to 9.
// game_session_manifest is typed Bytes rather than ByteView, so it is not one of the view fields
// listed at the top of this header.
#define VESK_FIELDS_CsvcMsgServerInfo(F)                                     \
  F(std::optional<std::int32_t>, protocol, 1)                                \
  F(std::optional<std::int32_t>, server_count, 2)                            \
  F(std::optional<bool>, is_dedicated, 3)                                    \
  F(std::optional<bool>, is_hltv, 4)                                         \
  F(std::optional<std::int32_t>, c_os, 6)                                    \
  F(std::optional<std::int32_t>, max_clients, 10)                            \
  F(std::optional<std::int32_t>, max_classes, 11)                            \
  F(std::optional<std::int32_t>, player_slot, 12)                            \
  F(std::optional<float>, tick_interval, 13)                                 \
  F(std::optional<std::string>, game_dir, 14)                                \
  F(std::optional<std::string>, map_name, 15)                                \
  F(std::optional<std::string>, sky_name, 16)                                \
  F(std::optional<std::string>, host_name, 17)                               \
  F(std::optional<std::string>, addon_name, 18)                              \
  F(std::optional<CsvcMsgGameSessionConfiguration>, game_session_config, 19) \
  F(std::optional<Bytes>, game_session_manifest, 20)
struct CsvcMsgServerInfo : Message<CsvcMsgServerInfo> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsvcMsgServerInfo);
};

// user_data_fixed_size, user_data_size and user_data_size_bits are separate optionals, so each
// must be checked on its own before use. string_data is one of the view fields and dangles once
// the body is freed.
#define VESK_FIELDS_CsvcMsgCreateStringTable(F)          \
  F(std::optional<std::string>, name, 1)                 \
  F(std::optional<std::int32_t>, num_entries, 2)         \
  F(std::optional<bool>, user_data_fixed_size, 3)        \
  F(std::optional<std::int32_t>, user_data_size, 4)      \
  F(std::optional<std::int32_t>, user_data_size_bits, 5) \
  F(std::optional<std::int32_t>, flags, 6)               \
  F(std::optional<ByteView>, string_data, 7)             \
  F(std::optional<std::int32_t>, uncompressed_size, 8)   \
  F(std::optional<bool>, data_compressed, 9)             \
  F(std::optional<bool>, using_varint_bitcounts, 10)
struct CsvcMsgCreateStringTable : Message<CsvcMsgCreateStringTable> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsvcMsgCreateStringTable);
};

// A default-constructed message has every optional empty. A table_id the input never sets
// therefore reads as std::nullopt, which differs from an explicit table id of 0.
#define VESK_FIELDS_CsvcMsgUpdateStringTable(F)          \
  F(std::optional<std::int32_t>, table_id, 1)            \
  F(std::optional<std::int32_t>, num_changed_entries, 2) \
  F(std::optional<ByteView>, string_data, 3)
struct CsvcMsgUpdateStringTable : Message<CsvcMsgUpdateStringTable> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsvcMsgUpdateStringTable);
};

namespace csvc_msg_packet_entities {
// Defined inside csvc_msg_packet_entities but, as a macro, not scoped by it. The name carries the
// enclosing message so it cannot clash with another message's list.
#define VESK_FIELDS_CsvcMsgPacketEntitiesAlternateBaselineT(F) \
  F(std::optional<std::int32_t>, entity_index, 1)              \
  F(std::optional<std::int32_t>, baseline_index, 2)
struct AlternateBaselineT : Message<AlternateBaselineT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsvcMsgPacketEntitiesAlternateBaselineT);
};
}  // namespace csvc_msg_packet_entities

// Same shape as OutofpvsEntityUpdatesT (an int32 at tag 1, a view at tag 2) but a separate type
// with its own description. The count row is header_count here and count there.
#define VESK_FIELDS_NonTransmittedEntitiesT(F)    \
  F(std::optional<std::int32_t>, header_count, 1) \
  F(std::optional<ByteView>, data, 2)
struct NonTransmittedEntitiesT : Message<NonTransmittedEntitiesT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_NonTransmittedEntitiesT);
};

#define VESK_FIELDS_OutofpvsEntityUpdatesT(F) \
  F(std::optional<std::int32_t>, count, 1)    \
  F(std::optional<ByteView>, data, 2)
struct OutofpvsEntityUpdatesT : Message<OutofpvsEntityUpdatesT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_OutofpvsEntityUpdatesT);
};

// The fourth argument ZigZag on tags 17 and 22 selects the protobuf sint32 zigzag varint, where 0,
// -1, 1, -2 travel as 0, 1, 2, 3; without it, a delta of -1 sent as 1 would decode as 1. Rows need
// not follow tag order or be contiguous: 14 and 18 are absent, and dev_padding sits at 999.
#define VESK_FIELDS_CsvcMsgPacketEntities(F)                                            \
  F(std::optional<std::int32_t>, max_entries, 1)                                        \
  F(std::optional<std::int32_t>, updated_entries, 2)                                    \
  F(std::optional<bool>, legacy_is_delta, 3)                                            \
  F(std::optional<bool>, update_baseline, 4)                                            \
  F(std::optional<std::int32_t>, baseline, 5)                                           \
  F(std::optional<std::int32_t>, delta_from, 6)                                         \
  F(std::optional<ByteView>, entity_data, 7)                                            \
  F(std::optional<bool>, pending_full_frame, 8)                                         \
  F(std::optional<std::uint32_t>, active_spawngroup_handle, 9)                          \
  F(std::optional<std::uint32_t>, max_spawngroup_creationsequence, 10)                  \
  F(std::optional<std::uint32_t>, last_cmd_number_executed, 11)                         \
  F(std::optional<std::uint32_t>, server_tick, 12)                                      \
  F(std::optional<Bytes>, serialized_entities, 13)                                      \
  F(std::vector<csvc_msg_packet_entities::AlternateBaselineT>, alternate_baselines, 15) \
  F(std::optional<std::uint32_t>, has_pvs_vis_bits_deprecated, 16)                      \
  F(std::optional<std::int32_t>, last_cmd_number_recv_delta, 17, ZigZag)                \
  F(std::optional<NonTransmittedEntitiesT>, non_transmitted_entities, 19)               \
  F(std::optional<std::uint32_t>, cq_starved_command_ticks, 20)                         \
  F(std::optional<std::uint32_t>, cq_discarded_command_ticks, 21)                       \
  F(std::vector<std::int32_t>, cmd_recv_status, 22, ZigZag)                             \
  F(std::optional<OutofpvsEntityUpdatesT>, outofpvs_entity_updates, 23)                 \
  F(std::optional<Bytes>, dev_padding, 999)
// Holds three views into the body: entity_data, plus the data fields inside
// non_transmitted_entities and outofpvs_entity_updates. All three must be dropped before the body
// is. Those two nested types are declared above because std::optional members need complete types.
struct CsvcMsgPacketEntities : Message<CsvcMsgPacketEntities> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsvcMsgPacketEntities);
};

#define VESK_FIELDS_ProtoFlattenedSerializerT(F)         \
  F(std::optional<std::int32_t>, serializer_name_sym, 1) \
  F(std::optional<std::int32_t>, serializer_version, 2)  \
  F(std::vector<std::int32_t>, fields_index, 3)
// Declared ahead of CsvcMsgFlattenedSerializer, whose serializers vector holds it by value.
struct ProtoFlattenedSerializerT : Message<ProtoFlattenedSerializerT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_ProtoFlattenedSerializerT);
};

#define VESK_FIELDS_PolymorphicFieldT(F)                                   \
  F(std::optional<std::int32_t>, polymorphic_field_serializer_name_sym, 1) \
  F(std::optional<std::int32_t>, polymorphic_field_serializer_version, 2)
// Held by value in the polymorphic_types vector of ProtoFlattenedSerializerFieldT, so it is
// declared first.
struct PolymorphicFieldT : Message<PolymorphicFieldT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_PolymorphicFieldT);
};

#define VESK_FIELDS_ProtoEnumInfoT(F) F(std::optional<bool>, is_signed_enum, 1)
// Complete before ProtoFlattenedSerializerFieldT, whose var_enum_info is an std::optional of this
// type.
struct ProtoEnumInfoT : Message<ProtoEnumInfoT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_ProtoEnumInfoT);
};

// Thirteen rows, tags 1 to 13 in order. low_value and high_value are independent optionals, so one
// bound may be present without the other, and bit_count may likewise be std::nullopt.
#define VESK_FIELDS_ProtoFlattenedSerializerFieldT(F)          \
  F(std::optional<std::int32_t>, var_type_sym, 1)              \
  F(std::optional<std::int32_t>, var_name_sym, 2)              \
  F(std::optional<std::int32_t>, bit_count, 3)                 \
  F(std::optional<float>, low_value, 4)                        \
  F(std::optional<float>, high_value, 5)                       \
  F(std::optional<std::int32_t>, encode_flags, 6)              \
  F(std::optional<std::int32_t>, field_serializer_name_sym, 7) \
  F(std::optional<std::int32_t>, field_serializer_version, 8)  \
  F(std::optional<std::int32_t>, send_node_sym, 9)             \
  F(std::optional<std::int32_t>, var_encoder_sym, 10)          \
  F(std::vector<PolymorphicFieldT>, polymorphic_types, 11)     \
  F(std::optional<std::int32_t>, var_serializer_sym, 12)       \
  F(std::optional<ProtoEnumInfoT>, var_enum_info, 13)
struct ProtoFlattenedSerializerFieldT : Message<ProtoFlattenedSerializerFieldT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_ProtoFlattenedSerializerFieldT);
};

// The _mp rows (tags 3 and 4) are fields separate from coord_integer_bits and
// coord_fractional_bits (tags 1 and 2). Having one pair present tells nothing about the other.
#define VESK_FIELDS_ProtoCoordSizeParamsT(F)                  \
  F(std::optional<std::int32_t>, coord_integer_bits, 1)       \
  F(std::optional<std::int32_t>, coord_fractional_bits, 2)    \
  F(std::optional<std::int32_t>, coord_integer_bits_mp, 3)    \
  F(std::optional<std::int32_t>, coord_fractional_bits_mp, 4) \
  F(std::optional<std::int32_t>, normal_fractional_bits, 5)   \
  F(std::optional<std::int32_t>, angle_bits, 6)
struct ProtoCoordSizeParamsT : Message<ProtoCoordSizeParamsT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_ProtoCoordSizeParamsT);
};

// symbols is a vector of owning std::string, so its text stays valid after the body is freed,
// unlike the ByteView payloads elsewhere in this header. coord_size_params needs
// ProtoCoordSizeParamsT to be complete, which is why that type sits above.
#define VESK_FIELDS_CsvcMsgFlattenedSerializer(F)           \
  F(std::vector<ProtoFlattenedSerializerT>, serializers, 1) \
  F(std::vector<std::string>, symbols, 2)                   \
  F(std::vector<ProtoFlattenedSerializerFieldT>, fields, 3) \
  F(std::optional<ProtoCoordSizeParamsT>, coord_size_params, 4)
struct CsvcMsgFlattenedSerializer : Message<CsvcMsgFlattenedSerializer> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsvcMsgFlattenedSerializer);
};

// msg_data is a ByteView into the body, so it must be used or copied out before that body is
// released.
#define VESK_FIELDS_CsvcMsgUserMessage(F)     \
  F(std::optional<std::int32_t>, msg_type, 1) \
  F(std::optional<ByteView>, msg_data, 2)     \
  F(std::optional<std::int32_t>, passthrough, 3)
struct CsvcMsgUserMessage : Message<CsvcMsgUserMessage> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CsvcMsgUserMessage);
};

namespace c_msg_source1_legacy_game_event_list::descriptor_t {
// One of two structs named KeyT; the other is in c_msg_source1_legacy_game_event. Each list macro
// needs its own long name because #define has no namespace.
#define VESK_FIELDS_CMsgSource1LegacyGameEventListDescriptorTKeyT(F) \
  F(std::optional<std::int32_t>, type, 1)                            \
  F(std::optional<std::string>, name, 2)
// From vesk::proto scope a bare KeyT names neither struct, so rows and declarations refer to it
// through both enclosing namespaces.
struct KeyT : Message<KeyT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgSource1LegacyGameEventListDescriptorTKeyT);
};
}  // namespace c_msg_source1_legacy_game_event_list::descriptor_t

namespace c_msg_source1_legacy_game_event_list {
// The keys row spells the type from c_msg_source1_legacy_game_event_list down. This lets it
// resolve both inside this namespace and when network_messages.cpp expands the list at vesk::proto
// scope.
#define VESK_FIELDS_CMsgSource1LegacyGameEventListDescriptorT(F) \
  F(std::optional<std::int32_t>, eventid, 1)                     \
  F(std::optional<std::string>, name, 2)                         \
  F(std::vector<c_msg_source1_legacy_game_event_list::descriptor_t::KeyT>, keys, 3)
struct DescriptorT : Message<DescriptorT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgSource1LegacyGameEventListDescriptorT);
};
}  // namespace c_msg_source1_legacy_game_event_list

// descriptors is a repeated row of DescriptorT, and each DescriptorT nests its own repeated keys,
// so one event list carries a two-level tree.
#define VESK_FIELDS_CMsgSource1LegacyGameEventList(F) \
  F(std::vector<c_msg_source1_legacy_game_event_list::DescriptorT>, descriptors, 1)
struct CMsgSource1LegacyGameEventList : Message<CMsgSource1LegacyGameEventList> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgSource1LegacyGameEventList);
};

namespace c_msg_source1_legacy_game_event {
// Eight rows, each an independent optional. Nothing in this struct ties type to which val_ field
// is set, so any combination of them can be present at once.
#define VESK_FIELDS_CMsgSource1LegacyGameEventKeyT(F) \
  F(std::optional<std::int32_t>, type, 1)             \
  F(std::optional<std::string>, val_string, 2)        \
  F(std::optional<float>, val_float, 3)               \
  F(std::optional<std::int32_t>, val_long, 4)         \
  F(std::optional<std::int32_t>, val_short, 5)        \
  F(std::optional<std::int32_t>, val_byte, 6)         \
  F(std::optional<bool>, val_bool, 7)                 \
  F(std::optional<std::uint64_t>, val_uint64, 8)
struct KeyT : Message<KeyT> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgSource1LegacyGameEventKeyT);
};
}  // namespace c_msg_source1_legacy_game_event

// server_tick here is an optional int32, while CsvcMsgPacketEntities declares its server_tick as
// an optional uint32. Code that compares or stores the two together mixes signed and unsigned
// types.
#define VESK_FIELDS_CMsgSource1LegacyGameEvent(F)                \
  F(std::optional<std::string>, event_name, 1)                   \
  F(std::optional<std::int32_t>, eventid, 2)                     \
  F(std::vector<c_msg_source1_legacy_game_event::KeyT>, keys, 3) \
  F(std::optional<std::int32_t>, server_tick, 4)                 \
  F(std::optional<std::int32_t>, passthrough, 5)
struct CMsgSource1LegacyGameEvent : Message<CMsgSource1LegacyGameEvent> {
  VESK_PROTO_MEMBERS(VESK_FIELDS_CMsgSource1LegacyGameEvent);
};

// Explicit specializations of info(), one per struct above (21 in all), matching the 21
// VESK_PROTO_DESCRIBE lines in network_messages.cpp. C++ requires an explicit specialization to be
// declared before any use that would implicitly instantiate the primary template, so each includer
// sees these before calling info().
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
// Qualified through both namespaces, because two KeyT specializations are declared here and a bare
// KeyT does not resolve at vesk::proto scope.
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
