/*
 * Expands the field list of each demo container message a second time, through
 * VESK_PROTO_DESCRIBE, with one call per message type declared in demo_messages.hpp;
 * message_codec.hpp supplies that macro.
 */
#include "proto/demo_messages.hpp"

#include "proto/message_codec.hpp"

namespace vesk::proto {

// The fifteen calls cover the same types, in the same order, as the info() specializations
// declared in the header, with each nested type ahead of the messages that hold it.
VESK_PROTO_DESCRIBE(CDemoFileHeader, VESK_FIELDS_CDemoFileHeader)
VESK_PROTO_DESCRIBE(c_game_info::c_dota_game_info::CPlayerInfo,
                    VESK_FIELDS_CGameInfoCDotaGameInfoCPlayerInfo)
VESK_PROTO_DESCRIBE(c_game_info::c_dota_game_info::CHeroSelectEvent,
                    VESK_FIELDS_CGameInfoCDotaGameInfoCHeroSelectEvent)
VESK_PROTO_DESCRIBE(c_game_info::CDotaGameInfo, VESK_FIELDS_CGameInfoCDotaGameInfo)
VESK_PROTO_DESCRIBE(CcsGameInfo, VESK_FIELDS_CcsGameInfo)
VESK_PROTO_DESCRIBE(CGameInfo, VESK_FIELDS_CGameInfo)
VESK_PROTO_DESCRIBE(CDemoFileInfo, VESK_FIELDS_CDemoFileInfo)
VESK_PROTO_DESCRIBE(CDemoPacket, VESK_FIELDS_CDemoPacket)
VESK_PROTO_DESCRIBE(c_demo_string_tables::ItemsT, VESK_FIELDS_CDemoStringTablesItemsT)
VESK_PROTO_DESCRIBE(c_demo_string_tables::TableT, VESK_FIELDS_CDemoStringTablesTableT)
VESK_PROTO_DESCRIBE(CDemoStringTables, VESK_FIELDS_CDemoStringTables)
VESK_PROTO_DESCRIBE(CDemoFullPacket, VESK_FIELDS_CDemoFullPacket)
VESK_PROTO_DESCRIBE(CDemoSendTables, VESK_FIELDS_CDemoSendTables)
VESK_PROTO_DESCRIBE(c_demo_class_info::ClassT, VESK_FIELDS_CDemoClassInfoClassT)
VESK_PROTO_DESCRIBE(CDemoClassInfo, VESK_FIELDS_CDemoClassInfo)

}  // namespace vesk::proto
