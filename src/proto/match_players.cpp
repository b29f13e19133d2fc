/*
 * Defines the field table behind info() for each message of the post-match player record, and
 * Players::merge_field, which runs the generic one-field decoder over the Players table. Each
 * table is built at compile time from its type's field list.
 */
#include "proto/match_players.hpp"

#include "proto/message_codec.hpp"

namespace vesk::proto {

// Each use expands to a Message<T>::info() specialization whose static constexpr table keeps the
// rows in list order. The error-path name is the text after the last colon, so this first one
// shows as Deaths.
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::Deaths,
                    VESK_FIELDS_CMsgMatchMetaDataContentsDeaths)
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::Items,
                    VESK_FIELDS_CMsgMatchMetaDataContentsItems)
VESK_PROTO_DESCRIBE(Ping, VESK_FIELDS_Ping)
VESK_PROTO_DESCRIBE(AbilityStat, VESK_FIELDS_AbilityStat)
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::BookReward,
                    VESK_FIELDS_CMsgMatchMetaDataContentsBookReward)
VESK_PROTO_DESCRIBE(PlayerAccolade, VESK_FIELDS_PlayerAccolade)
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::PowerUpBuff,
                    VESK_FIELDS_CMsgMatchMetaDataContentsPowerUpBuff)
VESK_PROTO_DESCRIBE(CMsgHeroXpGrant, VESK_FIELDS_CMsgHeroXpGrant)
VESK_PROTO_DESCRIBE(HeroXpReward, VESK_FIELDS_HeroXpReward)
VESK_PROTO_DESCRIBE(CMsgEquippedItemList, VESK_FIELDS_CMsgEquippedItemList)
VESK_PROTO_DESCRIBE(CMsgPlayerHeroData, VESK_FIELDS_CMsgPlayerHeroData)
VESK_PROTO_DESCRIBE(CMsgMatchPlayerRankData, VESK_FIELDS_CMsgMatchPlayerRankData)
VESK_PROTO_DESCRIBE(c_msg_match_meta_data_contents::Players,
                    VESK_FIELDS_CMsgMatchMetaDataContentsPlayers)

Status c_msg_match_meta_data_contents::Players::merge_field(std::uint32_t tag, WireType wire_type,
                                                            WireReader& reader,
                                                            std::uint32_t depth) {
  // An unknown tag is skipped by the reader. A known field that fails returns its error with
  // ("Players", field name) appended to the path.
  return detail::merge_field(info(), this, tag, wire_type, reader, depth);
}

}  // namespace vesk::proto
