// Decodes arbitrary bytes as one of the top-level protocol messages; the
// first input byte picks the message. Failures must come back as values and
// their display must be buildable; modifier entries are also merged, copied
// and compared. The match metadata, the largest and only recursive type,
// gets a larger share of the inputs.
#include <cstddef>
#include <cstdint>
#include <span>

#include "proto/demo_messages.hpp"
#include "proto/match_metadata.hpp"
#include "proto/modifier_table_entry.hpp"
#include "proto/network_messages.hpp"
#include "proto/user_message_ids.hpp"
#include "proto/user_messages.hpp"

namespace {

using namespace vesk::proto;

template <class T>
void decode_as(std::span<const std::uint8_t> body) {
  auto decoded = T::decode(body);
  if (!decoded) {
    volatile std::size_t length = decoded.error().to_string().size();
    (void)length;
  }
}

void modifier_entry(std::span<const std::uint8_t> body) {
  auto entry = CModifierTableEntry::decode(body);
  if (!entry) return;
  auto copy = entry->clone();
  volatile bool equal = copy == *entry;
  (void)equal;
  // Merge the body a second time into the copy: repeated vectors and strings combine.
  (void)copy.merge(body);
}

void post_match(std::span<const std::uint8_t> body) {
  auto carrier = CCitadelUserMsgPostMatchDetails::decode(body);
  if (carrier && carrier->match_details)
    decode_as<CMsgMatchMetaDataContents>(*carrier->match_details);
}

using Decoder = void (*)(std::span<const std::uint8_t>);

constexpr Decoder kDecoders[] = {
    decode_as<CDemoFileHeader>,
    decode_as<CDemoFileInfo>,
    decode_as<CDemoPacket>,
    decode_as<CDemoFullPacket>,
    decode_as<CDemoSendTables>,
    decode_as<CDemoClassInfo>,
    decode_as<CDemoStringTables>,
    decode_as<CsvcMsgServerInfo>,
    decode_as<CsvcMsgCreateStringTable>,
    decode_as<CsvcMsgUpdateStringTable>,
    decode_as<CsvcMsgPacketEntities>,
    decode_as<CsvcMsgUserMessage>,
    decode_as<CsvcMsgFlattenedSerializer>,
    decode_as<CMsgSource1LegacyGameEventList>,
    decode_as<CMsgSource1LegacyGameEvent>,
    decode_as<CCitadelUserMessageDamage>,
    decode_as<CCitadelUserMsgAbilitiesChanged>,
    decode_as<CCitadelUserMsgChatMsg>,
    decode_as<CCitadelUserMsgHeroKilled>,
    decode_as<CCitadelUserMessageGameOver>,
    decode_as<CCitadelUserMsgFlexSlotUnlocked>,
    decode_as<CCitadelUserMessageImportantAbilityUsed>,
    decode_as<CCitadelUserMsgBannedHeroes>,
    decode_as<CCitadelUserMsgBossKilled>,
    decode_as<CCitadelUserMsgRejuvStatus>,
    decode_as<CCitadelUserMsgStreetBrawlScoring>,
    modifier_entry,
    decode_as<CMsgMatchMetaDataContents>,
    decode_as<CMsgMatchMetaDataContents>,
    decode_as<CMsgMatchMetaDataContents>,
    post_match,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  kDecoders[data[0] % std::size(kDecoders)](body);
  if (size >= 5) {
    const auto id = static_cast<std::int32_t>(data[1] | data[2] << 8 | data[3] << 16 |
                                              static_cast<std::uint32_t>(data[4]) << 24);
    if (auto member = CitadelUserMessageIds::try_from(id)) (void)member->as_str_name();
    if (auto member = EBaseUserMessages::try_from(id)) (void)member->as_str_name();
  }
  return 0;
}
