/*
 * Expands VESK_PROTO_DESCRIBE once for each of the eleven message types declared in
 * user_messages.hpp. Each expansion is handed the same field-list macro that produced that
 * struct's members, so members and description cannot disagree.
 */
#include "proto/user_messages.hpp"

#include "proto/message_codec.hpp"

namespace vesk::proto {

// A field added to a VESK_FIELDS_ macro reaches both the struct and this description without any
// edit here.
VESK_PROTO_DESCRIBE(CCitadelUserMessageDamage, VESK_FIELDS_CCitadelUserMessageDamage)
VESK_PROTO_DESCRIBE(CCitadelUserMsgAbilitiesChanged, VESK_FIELDS_CCitadelUserMsgAbilitiesChanged)
VESK_PROTO_DESCRIBE(CCitadelUserMsgChatMsg, VESK_FIELDS_CCitadelUserMsgChatMsg)
VESK_PROTO_DESCRIBE(CCitadelUserMsgHeroKilled, VESK_FIELDS_CCitadelUserMsgHeroKilled)
VESK_PROTO_DESCRIBE(CCitadelUserMessageGameOver, VESK_FIELDS_CCitadelUserMessageGameOver)
VESK_PROTO_DESCRIBE(CCitadelUserMsgFlexSlotUnlocked, VESK_FIELDS_CCitadelUserMsgFlexSlotUnlocked)
VESK_PROTO_DESCRIBE(CCitadelUserMessageImportantAbilityUsed,
                    VESK_FIELDS_CCitadelUserMessageImportantAbilityUsed)
VESK_PROTO_DESCRIBE(CCitadelUserMsgBannedHeroes, VESK_FIELDS_CCitadelUserMsgBannedHeroes)
VESK_PROTO_DESCRIBE(CCitadelUserMsgBossKilled, VESK_FIELDS_CCitadelUserMsgBossKilled)
VESK_PROTO_DESCRIBE(CCitadelUserMsgRejuvStatus, VESK_FIELDS_CCitadelUserMsgRejuvStatus)
VESK_PROTO_DESCRIBE(CCitadelUserMsgStreetBrawlScoring,
                    VESK_FIELDS_CCitadelUserMsgStreetBrawlScoring)

}  // namespace vesk::proto
