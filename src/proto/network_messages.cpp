#include "proto/network_messages.hpp"

#include <array>

#include "proto/message_codec.hpp"

namespace vesk::proto {

namespace {

using detail::field;
using detail::FieldEntry;

constexpr auto kQuantizedFloatEncoderAliasTFields = std::to_array<FieldEntry>({
    field<&QuantizedFloatEncoderAliasT::name>(1, "name"),
    field<&QuantizedFloatEncoderAliasT::bit_count>(2, "bit_count"),
    field<&QuantizedFloatEncoderAliasT::encode_flags>(3, "encode_flags"),
    field<&QuantizedFloatEncoderAliasT::min_value>(4, "min_value"),
    field<&QuantizedFloatEncoderAliasT::max_value>(5, "max_value"),
    field<&QuantizedFloatEncoderAliasT::validate>(6, "validate"),
});

constexpr auto kCsvcMsgGameSessionConfigurationFields = std::to_array<FieldEntry>({
    field<&CsvcMsgGameSessionConfiguration::is_multiplayer>(1, "is_multiplayer"),
    field<&CsvcMsgGameSessionConfiguration::is_loadsavegame>(2, "is_loadsavegame"),
    field<&CsvcMsgGameSessionConfiguration::is_background_map>(3, "is_background_map"),
    field<&CsvcMsgGameSessionConfiguration::is_headless>(4, "is_headless"),
    field<&CsvcMsgGameSessionConfiguration::min_client_limit>(5, "min_client_limit"),
    field<&CsvcMsgGameSessionConfiguration::max_client_limit>(6, "max_client_limit"),
    field<&CsvcMsgGameSessionConfiguration::max_clients>(7, "max_clients"),
    field<&CsvcMsgGameSessionConfiguration::tick_interval>(8, "tick_interval"),
    field<&CsvcMsgGameSessionConfiguration::hostname>(9, "hostname"),
    field<&CsvcMsgGameSessionConfiguration::savegamename>(10, "savegamename"),
    field<&CsvcMsgGameSessionConfiguration::s1_mapname>(11, "s1_mapname"),
    field<&CsvcMsgGameSessionConfiguration::gamemode>(12, "gamemode"),
    field<&CsvcMsgGameSessionConfiguration::server_ip_address>(13, "server_ip_address"),
    field<&CsvcMsgGameSessionConfiguration::data>(14, "data"),
    field<&CsvcMsgGameSessionConfiguration::is_localonly>(15, "is_localonly"),
    field<&CsvcMsgGameSessionConfiguration::is_transition>(16, "is_transition"),
    field<&CsvcMsgGameSessionConfiguration::previouslevel>(17, "previouslevel"),
    field<&CsvcMsgGameSessionConfiguration::landmarkname>(18, "landmarkname"),
    field<&CsvcMsgGameSessionConfiguration::no_steam_server>(19, "no_steam_server"),
    field<&CsvcMsgGameSessionConfiguration::quantized_float_encoder_aliases>(
        20, "quantized_float_encoder_aliases"),
    field<&CsvcMsgGameSessionConfiguration::max_coord>(21, "max_coord"),
});

constexpr auto kCsvcMsgServerInfoFields = std::to_array<FieldEntry>({
    field<&CsvcMsgServerInfo::protocol>(1, "protocol"),
    field<&CsvcMsgServerInfo::server_count>(2, "server_count"),
    field<&CsvcMsgServerInfo::is_dedicated>(3, "is_dedicated"),
    field<&CsvcMsgServerInfo::is_hltv>(4, "is_hltv"),
    field<&CsvcMsgServerInfo::c_os>(6, "c_os"),
    field<&CsvcMsgServerInfo::max_clients>(10, "max_clients"),
    field<&CsvcMsgServerInfo::max_classes>(11, "max_classes"),
    field<&CsvcMsgServerInfo::player_slot>(12, "player_slot"),
    field<&CsvcMsgServerInfo::tick_interval>(13, "tick_interval"),
    field<&CsvcMsgServerInfo::game_dir>(14, "game_dir"),
    field<&CsvcMsgServerInfo::map_name>(15, "map_name"),
    field<&CsvcMsgServerInfo::sky_name>(16, "sky_name"),
    field<&CsvcMsgServerInfo::host_name>(17, "host_name"),
    field<&CsvcMsgServerInfo::addon_name>(18, "addon_name"),
    field<&CsvcMsgServerInfo::game_session_config>(19, "game_session_config"),
    field<&CsvcMsgServerInfo::game_session_manifest>(20, "game_session_manifest"),
});

constexpr auto kCsvcMsgCreateStringTableFields = std::to_array<FieldEntry>({
    field<&CsvcMsgCreateStringTable::name>(1, "name"),
    field<&CsvcMsgCreateStringTable::num_entries>(2, "num_entries"),
    field<&CsvcMsgCreateStringTable::user_data_fixed_size>(3, "user_data_fixed_size"),
    field<&CsvcMsgCreateStringTable::user_data_size>(4, "user_data_size"),
    field<&CsvcMsgCreateStringTable::user_data_size_bits>(5, "user_data_size_bits"),
    field<&CsvcMsgCreateStringTable::flags>(6, "flags"),
    field<&CsvcMsgCreateStringTable::string_data>(7, "string_data"),
    field<&CsvcMsgCreateStringTable::uncompressed_size>(8, "uncompressed_size"),
    field<&CsvcMsgCreateStringTable::data_compressed>(9, "data_compressed"),
    field<&CsvcMsgCreateStringTable::using_varint_bitcounts>(10, "using_varint_bitcounts"),
});

constexpr auto kCsvcMsgUpdateStringTableFields = std::to_array<FieldEntry>({
    field<&CsvcMsgUpdateStringTable::table_id>(1, "table_id"),
    field<&CsvcMsgUpdateStringTable::num_changed_entries>(2, "num_changed_entries"),
    field<&CsvcMsgUpdateStringTable::string_data>(3, "string_data"),
});

constexpr auto kCsvcMsgPacketEntitiesAlternateBaselineTFields = std::to_array<FieldEntry>({
    field<&csvc_msg_packet_entities::AlternateBaselineT::entity_index>(1, "entity_index"),
    field<&csvc_msg_packet_entities::AlternateBaselineT::baseline_index>(2, "baseline_index"),
});

constexpr auto kNonTransmittedEntitiesTFields = std::to_array<FieldEntry>({
    field<&NonTransmittedEntitiesT::header_count>(1, "header_count"),
    field<&NonTransmittedEntitiesT::data>(2, "data"),
});

constexpr auto kOutofpvsEntityUpdatesTFields = std::to_array<FieldEntry>({
    field<&OutofpvsEntityUpdatesT::count>(1, "count"),
    field<&OutofpvsEntityUpdatesT::data>(2, "data"),
});

constexpr auto kCsvcMsgPacketEntitiesFields = std::to_array<FieldEntry>({
    field<&CsvcMsgPacketEntities::max_entries>(1, "max_entries"),
    field<&CsvcMsgPacketEntities::updated_entries>(2, "updated_entries"),
    field<&CsvcMsgPacketEntities::legacy_is_delta>(3, "legacy_is_delta"),
    field<&CsvcMsgPacketEntities::update_baseline>(4, "update_baseline"),
    field<&CsvcMsgPacketEntities::baseline>(5, "baseline"),
    field<&CsvcMsgPacketEntities::delta_from>(6, "delta_from"),
    field<&CsvcMsgPacketEntities::entity_data>(7, "entity_data"),
    field<&CsvcMsgPacketEntities::pending_full_frame>(8, "pending_full_frame"),
    field<&CsvcMsgPacketEntities::active_spawngroup_handle>(9, "active_spawngroup_handle"),
    field<&CsvcMsgPacketEntities::max_spawngroup_creationsequence>(
        10, "max_spawngroup_creationsequence"),
    field<&CsvcMsgPacketEntities::last_cmd_number_executed>(11, "last_cmd_number_executed"),
    field<&CsvcMsgPacketEntities::server_tick>(12, "server_tick"),
    field<&CsvcMsgPacketEntities::serialized_entities>(13, "serialized_entities"),
    field<&CsvcMsgPacketEntities::alternate_baselines>(15, "alternate_baselines"),
    field<&CsvcMsgPacketEntities::has_pvs_vis_bits_deprecated>(16, "has_pvs_vis_bits_deprecated"),
    field<&CsvcMsgPacketEntities::last_cmd_number_recv_delta, detail::Encoding::ZigZag>(
        17, "last_cmd_number_recv_delta"),
    field<&CsvcMsgPacketEntities::non_transmitted_entities>(19, "non_transmitted_entities"),
    field<&CsvcMsgPacketEntities::cq_starved_command_ticks>(20, "cq_starved_command_ticks"),
    field<&CsvcMsgPacketEntities::cq_discarded_command_ticks>(21, "cq_discarded_command_ticks"),
    field<&CsvcMsgPacketEntities::cmd_recv_status, detail::Encoding::ZigZag>(22, "cmd_recv_status"),
    field<&CsvcMsgPacketEntities::outofpvs_entity_updates>(23, "outofpvs_entity_updates"),
    field<&CsvcMsgPacketEntities::dev_padding>(999, "dev_padding"),
});

constexpr auto kProtoFlattenedSerializerTFields = std::to_array<FieldEntry>({
    field<&ProtoFlattenedSerializerT::serializer_name_sym>(1, "serializer_name_sym"),
    field<&ProtoFlattenedSerializerT::serializer_version>(2, "serializer_version"),
    field<&ProtoFlattenedSerializerT::fields_index>(3, "fields_index"),
});

constexpr auto kPolymorphicFieldTFields = std::to_array<FieldEntry>({
    field<&PolymorphicFieldT::polymorphic_field_serializer_name_sym>(
        1, "polymorphic_field_serializer_name_sym"),
    field<&PolymorphicFieldT::polymorphic_field_serializer_version>(
        2, "polymorphic_field_serializer_version"),
});

constexpr auto kProtoEnumInfoTFields = std::to_array<FieldEntry>({
    field<&ProtoEnumInfoT::is_signed_enum>(1, "is_signed_enum"),
});

constexpr auto kProtoFlattenedSerializerFieldTFields = std::to_array<FieldEntry>({
    field<&ProtoFlattenedSerializerFieldT::var_type_sym>(1, "var_type_sym"),
    field<&ProtoFlattenedSerializerFieldT::var_name_sym>(2, "var_name_sym"),
    field<&ProtoFlattenedSerializerFieldT::bit_count>(3, "bit_count"),
    field<&ProtoFlattenedSerializerFieldT::low_value>(4, "low_value"),
    field<&ProtoFlattenedSerializerFieldT::high_value>(5, "high_value"),
    field<&ProtoFlattenedSerializerFieldT::encode_flags>(6, "encode_flags"),
    field<&ProtoFlattenedSerializerFieldT::field_serializer_name_sym>(7,
                                                                      "field_serializer_name_sym"),
    field<&ProtoFlattenedSerializerFieldT::field_serializer_version>(8, "field_serializer_version"),
    field<&ProtoFlattenedSerializerFieldT::send_node_sym>(9, "send_node_sym"),
    field<&ProtoFlattenedSerializerFieldT::var_encoder_sym>(10, "var_encoder_sym"),
    field<&ProtoFlattenedSerializerFieldT::polymorphic_types>(11, "polymorphic_types"),
    field<&ProtoFlattenedSerializerFieldT::var_serializer_sym>(12, "var_serializer_sym"),
    field<&ProtoFlattenedSerializerFieldT::var_enum_info>(13, "var_enum_info"),
});

constexpr auto kProtoCoordSizeParamsTFields = std::to_array<FieldEntry>({
    field<&ProtoCoordSizeParamsT::coord_integer_bits>(1, "coord_integer_bits"),
    field<&ProtoCoordSizeParamsT::coord_fractional_bits>(2, "coord_fractional_bits"),
    field<&ProtoCoordSizeParamsT::coord_integer_bits_mp>(3, "coord_integer_bits_mp"),
    field<&ProtoCoordSizeParamsT::coord_fractional_bits_mp>(4, "coord_fractional_bits_mp"),
    field<&ProtoCoordSizeParamsT::normal_fractional_bits>(5, "normal_fractional_bits"),
    field<&ProtoCoordSizeParamsT::angle_bits>(6, "angle_bits"),
});

constexpr auto kCsvcMsgFlattenedSerializerFields = std::to_array<FieldEntry>({
    field<&CsvcMsgFlattenedSerializer::serializers>(1, "serializers"),
    field<&CsvcMsgFlattenedSerializer::symbols>(2, "symbols"),
    field<&CsvcMsgFlattenedSerializer::fields>(3, "fields"),
    field<&CsvcMsgFlattenedSerializer::coord_size_params>(4, "coord_size_params"),
});

constexpr auto kCsvcMsgUserMessageFields = std::to_array<FieldEntry>({
    field<&CsvcMsgUserMessage::msg_type>(1, "msg_type"),
    field<&CsvcMsgUserMessage::msg_data>(2, "msg_data"),
    field<&CsvcMsgUserMessage::passthrough>(3, "passthrough"),
});

constexpr auto kCMsgSource1LegacyGameEventListDescriptorTKeyTFields = std::to_array<FieldEntry>({
    field<&c_msg_source1_legacy_game_event_list::descriptor_t::KeyT::type>(1, "r#type"),
    field<&c_msg_source1_legacy_game_event_list::descriptor_t::KeyT::name>(2, "name"),
});

constexpr auto kCMsgSource1LegacyGameEventListDescriptorTFields = std::to_array<FieldEntry>({
    field<&c_msg_source1_legacy_game_event_list::DescriptorT::eventid>(1, "eventid"),
    field<&c_msg_source1_legacy_game_event_list::DescriptorT::name>(2, "name"),
    field<&c_msg_source1_legacy_game_event_list::DescriptorT::keys>(3, "keys"),
});

constexpr auto kCMsgSource1LegacyGameEventListFields = std::to_array<FieldEntry>({
    field<&CMsgSource1LegacyGameEventList::descriptors>(1, "descriptors"),
});

constexpr auto kCMsgSource1LegacyGameEventKeyTFields = std::to_array<FieldEntry>({
    field<&c_msg_source1_legacy_game_event::KeyT::type>(1, "r#type"),
    field<&c_msg_source1_legacy_game_event::KeyT::val_string>(2, "val_string"),
    field<&c_msg_source1_legacy_game_event::KeyT::val_float>(3, "val_float"),
    field<&c_msg_source1_legacy_game_event::KeyT::val_long>(4, "val_long"),
    field<&c_msg_source1_legacy_game_event::KeyT::val_short>(5, "val_short"),
    field<&c_msg_source1_legacy_game_event::KeyT::val_byte>(6, "val_byte"),
    field<&c_msg_source1_legacy_game_event::KeyT::val_bool>(7, "val_bool"),
    field<&c_msg_source1_legacy_game_event::KeyT::val_uint64>(8, "val_uint64"),
});

constexpr auto kCMsgSource1LegacyGameEventFields = std::to_array<FieldEntry>({
    field<&CMsgSource1LegacyGameEvent::event_name>(1, "event_name"),
    field<&CMsgSource1LegacyGameEvent::eventid>(2, "eventid"),
    field<&CMsgSource1LegacyGameEvent::keys>(3, "keys"),
    field<&CMsgSource1LegacyGameEvent::server_tick>(4, "server_tick"),
    field<&CMsgSource1LegacyGameEvent::passthrough>(5, "passthrough"),
});

}  // namespace

template <>
const detail::MessageInfo& Message<QuantizedFloatEncoderAliasT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kQuantizedFloatEncoderAliasTFields>("QuantizedFloatEncoderAliasT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsvcMsgGameSessionConfiguration>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsvcMsgGameSessionConfigurationFields>("CsvcMsgGameSessionConfiguration");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsvcMsgServerInfo>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsvcMsgServerInfoFields>("CsvcMsgServerInfo");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsvcMsgCreateStringTable>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsvcMsgCreateStringTableFields>("CsvcMsgCreateStringTable");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsvcMsgUpdateStringTable>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsvcMsgUpdateStringTableFields>("CsvcMsgUpdateStringTable");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<csvc_msg_packet_entities::AlternateBaselineT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsvcMsgPacketEntitiesAlternateBaselineTFields>("AlternateBaselineT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<NonTransmittedEntitiesT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kNonTransmittedEntitiesTFields>("NonTransmittedEntitiesT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<OutofpvsEntityUpdatesT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kOutofpvsEntityUpdatesTFields>("OutofpvsEntityUpdatesT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsvcMsgPacketEntities>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsvcMsgPacketEntitiesFields>("CsvcMsgPacketEntities");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<ProtoFlattenedSerializerT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kProtoFlattenedSerializerTFields>("ProtoFlattenedSerializerT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<PolymorphicFieldT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kPolymorphicFieldTFields>("PolymorphicFieldT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<ProtoEnumInfoT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kProtoEnumInfoTFields>("ProtoEnumInfoT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<ProtoFlattenedSerializerFieldT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kProtoFlattenedSerializerFieldTFields>("ProtoFlattenedSerializerFieldT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<ProtoCoordSizeParamsT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kProtoCoordSizeParamsTFields>("ProtoCoordSizeParamsT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsvcMsgFlattenedSerializer>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsvcMsgFlattenedSerializerFields>("CsvcMsgFlattenedSerializer");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CsvcMsgUserMessage>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCsvcMsgUserMessageFields>("CsvcMsgUserMessage");
  return kInfo;
}

template <>
const detail::MessageInfo&
Message<c_msg_source1_legacy_game_event_list::descriptor_t::KeyT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgSource1LegacyGameEventListDescriptorTKeyTFields>("KeyT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_source1_legacy_game_event_list::DescriptorT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgSource1LegacyGameEventListDescriptorTFields>("DescriptorT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgSource1LegacyGameEventList>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgSource1LegacyGameEventListFields>("CMsgSource1LegacyGameEventList");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<c_msg_source1_legacy_game_event::KeyT>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgSource1LegacyGameEventKeyTFields>("KeyT");
  return kInfo;
}

template <>
const detail::MessageInfo& Message<CMsgSource1LegacyGameEvent>::info() {
  static constexpr detail::MessageInfo kInfo =
      detail::describe<kCMsgSource1LegacyGameEventFields>("CMsgSource1LegacyGameEvent");
  return kInfo;
}

}  // namespace vesk::proto
