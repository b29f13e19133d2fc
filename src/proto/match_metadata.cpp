/*
 * Expands each post-match field list through VESK_PROTO_DESCRIBE, with one call per message
 * declared in match_metadata.hpp. It also defines the out-of-line merge_field of MatchInfo on top
 * of the generic detail::merge_field.
 */
#include "proto/match_metadata.hpp"

#include "proto/message_codec.hpp"

namespace vesk::proto {

// The eighteen calls cover the same types, in the same order, as the info() specializations in the
// header, each nested record ahead of its holder.
VESK_PROTO_DESCRIBE(Objective, VESK_FIELDS_Objective)
VESK_PROTO_DESCRIBE(c_msg_match_player_paths_data::Path, VESK_FIELDS_CMsgMatchPlayerPathsDataPath)
VESK_PROTO_DESCRIBE(CMsgMatchPlayerPathsData, VESK_FIELDS_CMsgMatchPlayerPathsData)
VESK_PROTO_DESCRIBE(DamageToPlayer, VESK_FIELDS_DamageToPlayer)
VESK_PROTO_DESCRIBE(c_msg_match_player_damage_matrix::DamageSource,
                    VESK_FIELDS_CMsgMatchPlayerDamageMatrixDamageSource)
VESK_PROTO_DESCRIBE(c_msg_match_player_damage_matrix::DamageDealer,
                    VESK_FIELDS_CMsgMatchPlayerDamageMatrixDamageDealer)
VESK_PROTO_DESCRIBE(SourceDetails, VESK_FIELDS_SourceDetails)
VESK_PROTO_DESCRIBE(CMsgMatchPlayerDamageMatrix, VESK_FIELDS_CMsgMatchPlayerDamageMatrix)
VESK_PROTO_DESCRIBE(Pause, VESK_FIELDS_Pause)
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::CustomUserStatInfo,
                    VESK_FIELDS_CMsgMatchMetaDataContentsCustomUserStatInfo)
VESK_PROTO_DESCRIBE(WatchedDeathReplay, VESK_FIELDS_WatchedDeathReplay)
VESK_PROTO_DESCRIBE(MidBoss, VESK_FIELDS_MidBoss)
VESK_PROTO_DESCRIBE(Teams, VESK_FIELDS_Teams)
VESK_PROTO_DESCRIBE(StreetBrawlRound, VESK_FIELDS_StreetBrawlRound)
VESK_PROTO_DESCRIBE(CExtraMsgBlock, VESK_FIELDS_CExtraMsgBlock)
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::MatchInfo,
                    VESK_FIELDS_CMsgMatchMetaDataContentsMatchInfo)
VESK_PROTO_DESCRIBE(CMsgMatchMetaDataContents, VESK_FIELDS_CMsgMatchMetaDataContents)
VESK_PROTO_DESCRIBE(CCitadelUserMsgPostMatchDetails, VESK_FIELDS_CCitadelUserMsgPostMatchDetails)

Status c_msg_match_meta_data_contents::MatchInfo::merge_field(std::uint32_t tag, WireType wire_type,
                                                              WireReader& reader,
                                                              std::uint32_t depth) {
  // Forwards to the generic routine with the info() of this type and this object. Tag, wire type,
  // reader and depth pass through unchanged, so this method neither checks nor spends the depth
  // budget itself. The generic routine's Status, success or failure, is returned as is.
  return detail::merge_field(info(), this, tag, wire_type, reader, depth);
}

}  // namespace vesk::proto
