/*
 * Gives each message type declared in network_messages.hpp its field description by invoking
 * VESK_PROTO_DESCRIBE once per type. Each call passes the same field-list macro that the header's
 * struct expands in VESK_PROTO_MEMBERS, so a type's members and its description come from one set
 * of rows. A new message type needs its struct and list in the header, a line here, and the
 * matching info() declaration at the end of the header.
 */
#include "proto/network_messages.hpp"

#include "proto/message_codec.hpp"

namespace vesk::proto {

// Nested types come before the messages that hold them, in header order. Their field-list macros
// carry the enclosing message in the name, for example VESK_FIELDS_CMsgSource1LegacyGameEventKeyT
// for c_msg_source1_legacy_game_event::KeyT. Macro names are not scoped by namespace, and the two
// KeyT types each need a distinct list.
VESK_PROTO_DESCRIBE(QuantizedFloatEncoderAliasT, VESK_FIELDS_QuantizedFloatEncoderAliasT)
VESK_PROTO_DESCRIBE(CsvcMsgGameSessionConfiguration, VESK_FIELDS_CsvcMsgGameSessionConfiguration)
VESK_PROTO_DESCRIBE(CsvcMsgServerInfo, VESK_FIELDS_CsvcMsgServerInfo)
VESK_PROTO_DESCRIBE(CsvcMsgCreateStringTable, VESK_FIELDS_CsvcMsgCreateStringTable)
VESK_PROTO_DESCRIBE(CsvcMsgUpdateStringTable, VESK_FIELDS_CsvcMsgUpdateStringTable)
VESK_PROTO_DESCRIBE(csvc_msg_packet_entities::AlternateBaselineT,
                    VESK_FIELDS_CsvcMsgPacketEntitiesAlternateBaselineT)
VESK_PROTO_DESCRIBE(NonTransmittedEntitiesT, VESK_FIELDS_NonTransmittedEntitiesT)
VESK_PROTO_DESCRIBE(OutofpvsEntityUpdatesT, VESK_FIELDS_OutofpvsEntityUpdatesT)
VESK_PROTO_DESCRIBE(CsvcMsgPacketEntities, VESK_FIELDS_CsvcMsgPacketEntities)
VESK_PROTO_DESCRIBE(ProtoFlattenedSerializerT, VESK_FIELDS_ProtoFlattenedSerializerT)
VESK_PROTO_DESCRIBE(PolymorphicFieldT, VESK_FIELDS_PolymorphicFieldT)
VESK_PROTO_DESCRIBE(ProtoEnumInfoT, VESK_FIELDS_ProtoEnumInfoT)
VESK_PROTO_DESCRIBE(ProtoFlattenedSerializerFieldT, VESK_FIELDS_ProtoFlattenedSerializerFieldT)
VESK_PROTO_DESCRIBE(ProtoCoordSizeParamsT, VESK_FIELDS_ProtoCoordSizeParamsT)
VESK_PROTO_DESCRIBE(CsvcMsgFlattenedSerializer, VESK_FIELDS_CsvcMsgFlattenedSerializer)
VESK_PROTO_DESCRIBE(CsvcMsgUserMessage, VESK_FIELDS_CsvcMsgUserMessage)
VESK_PROTO_DESCRIBE(c_msg_source1_legacy_game_event_list::descriptor_t::KeyT,
                    VESK_FIELDS_CMsgSource1LegacyGameEventListDescriptorTKeyT)
VESK_PROTO_DESCRIBE(c_msg_source1_legacy_game_event_list::DescriptorT,
                    VESK_FIELDS_CMsgSource1LegacyGameEventListDescriptorT)
VESK_PROTO_DESCRIBE(CMsgSource1LegacyGameEventList, VESK_FIELDS_CMsgSource1LegacyGameEventList)
VESK_PROTO_DESCRIBE(c_msg_source1_legacy_game_event::KeyT,
                    VESK_FIELDS_CMsgSource1LegacyGameEventKeyT)
VESK_PROTO_DESCRIBE(CMsgSource1LegacyGameEvent, VESK_FIELDS_CMsgSource1LegacyGameEvent)

}  // namespace vesk::proto
