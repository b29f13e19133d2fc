/*
 * Expands the eight leaf-record field lists through VESK_PROTO_DESCRIBE and defines the
 * merge_field of CsoEconItem.
 */
#include "proto/match_player_stats.hpp"

#include "proto/message_codec.hpp"

namespace vesk::proto {

// The same eight types, in the same order, as the info() specializations in the header.
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::GoldSource,
                    VESK_FIELDS_CMsgMatchMetaDataContentsGoldSource)
VESK_PROTO_DESCRIBE(CustomUserStat, VESK_FIELDS_CustomUserStat)
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::PlayerStats,
                    VESK_FIELDS_CMsgMatchMetaDataContentsPlayerStats)
VESK_PROTO_DESCRIBE(CMsgTrackedStat, VESK_FIELDS_CMsgTrackedStat)
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::Position,
                    VESK_FIELDS_CMsgMatchMetaDataContentsPosition)
VESK_PROTO_DESCRIBE(CsoEconItemAttribute, VESK_FIELDS_CsoEconItemAttribute)
VESK_PROTO_DESCRIBE(CsoEconItemEquipped, VESK_FIELDS_CsoEconItemEquipped)
VESK_PROTO_DESCRIBE(CsoEconItem, VESK_FIELDS_CsoEconItem)

Status CsoEconItem::merge_field(std::uint32_t tag, WireType wire_type, WireReader& reader,
                                std::uint32_t depth) {
  // Forwards to detail::merge_field with the info() of this type and this object, passing depth on
  // unchanged, so this method adds no depth check of its own.
  return detail::merge_field(info(), this, tag, wire_type, reader, depth);
}

}  // namespace vesk::proto
