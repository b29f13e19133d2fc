// The decoding rules shared by every message: keys, wire types, varints,
// lengths measured against the whole input, UTF-8, groups, the depth budget
// and the error path with its display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/demo_messages.hpp"
#include "proto/network_messages.hpp"
#include "proto/user_messages.hpp"
#include "proto/wire_encoder.hpp"

namespace vesk::proto {
namespace {

using testing::decode_text;
using testing::Encoder;
using testing::kPrefix;

using DecodeText = std::string (*)(std::span<const std::uint8_t>);

// One row of the error table: a label shown when the row fails, the decoder to run, the bytes to
// feed it, and the text it must produce.
struct ErrorCase {
  const char* name;
  // Decodes the input as one message type and renders the result as text: the bare word "ok" on
  // success, otherwise the error text, which begins with kPrefix.
  DecodeText decode;
  // Built with the test encoder; the loop passes its view() to decode, so raw bytes and
  // well-formed fields can be mixed freely.
  Encoder input;
  std::string expected;  // without the common prefix; "ok" for success
};

// Builds `levels` start-group keys on tag 9, then optionally one varint field (tag 1, value 1) at
// the innermost point, then the same number of end-group keys. Tag 9 is not a field of
// CDemoPacket, so each group goes through the unknown-field skipper and uses one unit of the depth
// budget. For example, nested_groups(2, true) encodes start 9, start 9, field 1 = 1, end 9, end 9.
Encoder nested_groups(int levels, bool field_inside) {
  Encoder e;
  // All start keys come first so the groups nest rather than sit side by side.
  for (int i = 0; i < levels; ++i) e.key(9, Encoder::kStartGroup);
  if (field_inside) e.varint(1, 1);
  // End keys must carry the same tag 9 as their start keys; a different tag is rejected as
  // "unexpected end group tag".
  for (int i = 0; i < levels; ++i) e.key(9, Encoder::kEndGroup);
  return e;
}

// Each row checks both the error reason and the path of "Message.field" pairs. Pairs run from the
// innermost field outward, and errors raised while reading a key carry no pair at all.
TEST(DecodeRules, ErrorTexts) {
  // For "largest key is fine": 0xFFFFFFF8 shifted right by 3 gives tag 536870911 with wire type 0.
  // The trailing 0 is its varint value, so the key fits in 32 bits, while 2^32 does not. For the
  // depth rows: 100 empty groups pass and 101 fail. A field inside the 100th group also fails, and
  // a nested message uses one unit of the same budget, so 99 groups fit inside it but 100 do not.
  const std::vector<ErrorCase> cases = {
      // Keys: none of these adds a pair to the path.
      {"tag zero", decode_text<CDemoPacket>, Encoder().raw({0x00}), "invalid tag value: 0"},
      {"wire type 6", decode_text<CDemoPacket>, Encoder().raw({0x0E}),
       "invalid wire type value: 6"},
      {"wire type 7 before tag 0", decode_text<CDemoPacket>, Encoder().raw({0x07}),
       "invalid wire type value: 7"},
      {"key at 2^32", decode_text<CDemoPacket>, Encoder().raw_varint(4294967296ull),
       "invalid key value: 4294967296"},
      {"largest key is fine", decode_text<CDemoPacket>,
       Encoder().raw_varint(0xFFFFFFF8ull).raw({0}), "ok"},
      {"key cut short", decode_text<CDemoPacket>, Encoder().raw({0x80}), "invalid varint"},
      {"key inside a nested message", decode_text<CDemoFullPacket>,
       Encoder().message(2, Encoder().raw({0x00})), "CDemoFullPacket.packet: invalid tag value: 0"},

      // Varints.
      {"varint missing", decode_text<CDemoFileInfo>, Encoder().key(2, Encoder::kVarint),
       "CDemoFileInfo.playback_ticks: invalid varint"},
      {"varint of 11 bytes", decode_text<CDemoFileInfo>,
       Encoder()
           .key(2, Encoder::kVarint)
           .raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00}),
       "CDemoFileInfo.playback_ticks: invalid varint"},
      {"tenth byte 2", decode_text<CDemoFileInfo>,
       Encoder()
           .key(2, Encoder::kVarint)
           .raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
       "CDemoFileInfo.playback_ticks: invalid varint"},
      {"damage type cut short", decode_text<CCitadelUserMessageDamage>,
       Encoder().key(3, Encoder::kVarint).raw({0x96}),
       "CCitadelUserMessageDamage.r#type: invalid varint"},

      // Wire types of known fields.
      {"varint field as length", decode_text<CDemoFileInfo>, Encoder().string(2, "ab"),
       "CDemoFileInfo.playback_ticks: invalid wire type: LengthDelimited (expected Varint)"},
      {"float field as varint", decode_text<CDemoFileInfo>, Encoder().varint(1, 3),
       "CDemoFileInfo.playback_time: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"message field as 64-bit", decode_text<CDemoFullPacket>,
       Encoder().key(2, Encoder::k64).raw({1, 2, 3, 4, 5, 6, 7, 8}),
       "CDemoFullPacket.packet: invalid wire type: SixtyFourBit (expected LengthDelimited)"},
      {"known field as a group", decode_text<CDemoFileInfo>,
       Encoder().key(2, Encoder::kStartGroup).key(2, Encoder::kEndGroup),
       "CDemoFileInfo.playback_ticks: invalid wire type: StartGroup (expected Varint)"},
      {"known field as an end group", decode_text<CDemoFileInfo>,
       Encoder().key(2, Encoder::kEndGroup),
       "CDemoFileInfo.playback_ticks: invalid wire type: EndGroup (expected Varint)"},
      {"repeated varint as 32-bit", decode_text<CcsGameInfo>, Encoder().fixed32(1, 1.0f),
       "CcsGameInfo.round_start_ticks: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"repeated message as varint", decode_text<CDemoClassInfo>, Encoder().varint(1, 1),
       "CDemoClassInfo.classes: invalid wire type: Varint (expected LengthDelimited)"},
      {"game event key type", decode_text<CMsgSource1LegacyGameEvent>,
       Encoder().message(3, Encoder().string(1, "x")),
       "KeyT.r#type: CMsgSource1LegacyGameEvent.keys: invalid wire type: LengthDelimited "
       "(expected Varint)"},
      {"descriptor key type", decode_text<CMsgSource1LegacyGameEventList>,
       Encoder().message(1, Encoder().message(3, Encoder().fixed32(1, 0.0f))),
       "KeyT.r#type: DescriptorT.keys: CMsgSource1LegacyGameEventList.descriptors: invalid wire "
       "type: ThirtyTwoBit (expected Varint)"},

      // Lengths and fixed sizes are checked against the whole input.
      {"float three bytes left", decode_text<CDemoFileInfo>,
       Encoder().key(1, Encoder::k32).raw({1, 2, 3}),
       "CDemoFileInfo.playback_time: buffer underflow"},
      {"boss gametime three bytes left", decode_text<CCitadelUserMsgBossKilled>,
       Encoder().varint(1, 2).key(6, Encoder::k32).raw({1, 2, 3}),
       "CCitadelUserMsgBossKilled.gametime: buffer underflow"},
      {"bytes longer than input", decode_text<CDemoPacket>,
       Encoder().key(3, Encoder::kLen).raw_varint(5).raw({1, 2, 3, 4}),
       "CDemoPacket.data: buffer underflow"},
      {"nested length longer than input", decode_text<CDemoFullPacket>,
       Encoder().key(2, Encoder::kLen).raw_varint(3).raw({0x1A, 0x00}),
       "CDemoFullPacket.packet: buffer underflow"},
      {"nested data past its length but inside the input", decode_text<CDemoFullPacket>,
       Encoder().key(2, Encoder::kLen).raw_varint(3).raw({0x1A, 0x03, 1, 2, 3}),
       "CDemoFullPacket.packet: delimited length exceeded"},
      {"nested float past its length", decode_text<CCitadelUserMsgBossKilled>,
       Encoder().key(8, Encoder::kLen).raw_varint(2).raw({0x0D, 0, 0, 0, 0}),
       "CCitadelUserMsgBossKilled.entity_position: delimited length exceeded"},
      {"packed run longer than input", decode_text<CcsGameInfo>,
       Encoder().key(1, Encoder::kLen).raw_varint(4).raw({1, 2}),
       "CcsGameInfo.round_start_ticks: buffer underflow"},
      {"packed varint crossing the run's end", decode_text<CcsGameInfo>,
       Encoder().key(1, Encoder::kLen).raw_varint(2).raw({1, 0x80, 0x01}),
       "CcsGameInfo.round_start_ticks: delimited length exceeded"},
      {"packed varint cut by the input's end", decode_text<CcsGameInfo>,
       Encoder().key(1, Encoder::kLen).raw_varint(2).raw({1, 0x80}),
       "CcsGameInfo.round_start_ticks: invalid varint"},
      {"unknown field overruns nested message", decode_text<CDemoFullPacket>,
       Encoder().message(2, Encoder().key(7, Encoder::kLen).raw_varint(9)),
       "CDemoFullPacket.packet: buffer underflow"},
      {"unknown 64-bit field short", decode_text<CDemoPacket>,
       Encoder().key(7, Encoder::k64).raw({1, 2, 3, 4, 5, 6, 7}), "buffer underflow"},
      {"unknown 32-bit field short", decode_text<CDemoPacket>,
       Encoder().key(7, Encoder::k32).raw({1, 2, 3}), "buffer underflow"},

      // Strings must be UTF-8; bytes are taken as they are.
      {"table name not UTF-8", decode_text<CDemoFullPacket>,
       Encoder().message(
           1,
           Encoder().message(1, Encoder().bytes(1, std::vector<std::uint8_t>{0x61, 0xC3, 0x28}))),
       "TableT.table_name: CDemoStringTables.tables: CDemoFullPacket.string_table: invalid string "
       "value: data is not UTF-8 encoded"},
      {"event key string not UTF-8", decode_text<CMsgSource1LegacyGameEvent>,
       Encoder()
           .message(3, Encoder().string(2, "fine"))
           .message(3, Encoder().bytes(2, std::vector<std::uint8_t>{0xFF})),
       "KeyT.val_string: CMsgSource1LegacyGameEvent.keys: invalid string value: data is not UTF-8 "
       "encoded"},
      {"repeated string not UTF-8", decode_text<CsvcMsgFlattenedSerializer>,
       Encoder().bytes(2, std::vector<std::uint8_t>{0xED, 0xA0, 0x80}),
       "CsvcMsgFlattenedSerializer.symbols: invalid string value: data is not UTF-8 encoded"},
      {"bytes need not be UTF-8", decode_text<CDemoPacket>,
       Encoder().bytes(3, std::vector<std::uint8_t>{0xFF, 0xFE}), "ok"},

      // Groups in unknown fields.
      {"group skipped", decode_text<CDemoPacket>,
       Encoder()
           .key(5, Encoder::kStartGroup)
           .varint(1, 7)
           .string(2, "x")
           .key(5, Encoder::kEndGroup),
       "ok"},
      {"end group with another tag", decode_text<CDemoPacket>,
       Encoder().key(5, Encoder::kStartGroup).key(6, Encoder::kEndGroup),
       "unexpected end group tag"},
      {"stray end group", decode_text<CDemoPacket>, Encoder().key(5, Encoder::kEndGroup),
       "unexpected end group tag"},
      {"group never closed", decode_text<CDemoPacket>,
       Encoder().key(5, Encoder::kStartGroup).varint(1, 7), "invalid varint"},
      {"group with a bad key inside", decode_text<CDemoPacket>,
       Encoder().key(5, Encoder::kStartGroup).raw({0x0F}), "invalid wire type value: 7"},

      // The depth budget of 100.
      {"100 nested groups", decode_text<CDemoPacket>, nested_groups(100, false), "ok"},
      {"101 nested groups", decode_text<CDemoPacket>, nested_groups(101, false),
       "recursion limit reached"},
      {"a field inside the 100th group", decode_text<CDemoPacket>, nested_groups(100, true),
       "recursion limit reached"},
      {"99 groups inside a nested message", decode_text<CDemoFullPacket>,
       Encoder().message(2, nested_groups(99, false)), "ok"},
      {"100 groups inside a nested message", decode_text<CDemoFullPacket>,
       Encoder().message(2, nested_groups(100, false)),
       "CDemoFullPacket.packet: recursion limit reached"},
  };
  // Runs every row and keeps going after a mismatch, since EXPECT_EQ does not stop the test.
  for (const auto& c : cases) {
    // Only the success marker is compared bare; every error text gets the shared kPrefix in front
    // of the row's path and reason.
    const std::string expected =
        c.expected == "ok" ? c.expected : std::string(kPrefix) + c.expected;
    // Streaming the row's name labels any mismatch, because all rows share this one assertion.
    EXPECT_EQ(c.decode(c.input.view()), expected) << c.name;
  }
}

// A zero-length span is a valid message: decoding succeeds and every optional field stays unset
// rather than taking a default value.
TEST(DecodeRules, EmptyInputGivesEveryFieldAbsent) {
  const auto header = CDemoFileHeader::decode({});
  // ASSERT stops here on failure, so the dereferences below never touch a failed result.
  ASSERT_TRUE(header);
  // The whole disjunction is false only if every one of these optionals is empty.
  EXPECT_FALSE(header->demo_file_stamp || header->patch_version || header->map_name ||
               header->allow_clientside_entities || header->build_num || header->server_start_tick);
  const auto packet = CDemoPacket::decode({});
  ASSERT_TRUE(packet);
  // The bytes field is absent as well, not present and empty.
  EXPECT_FALSE(packet->data);
}

// Unknown tags of the varint, 64-bit, 32-bit, length-delimited and group wire types are all
// skipped. The known field that follows them must still decode, which shows each skip consumed
// exactly its own bytes.
TEST(DecodeRules, UnknownFieldsOfEveryWireTypeAreSkipped) {
  // Tag 1 is skipped as a varint, and tag 2 is skipped as exactly eight bytes. An over- or
  // under-read of any unknown field would make tag 3 parse wrongly or fail.
  const auto input = Encoder()
                         .varint(1, 99)  // tag 1 is not a field here
                         .key(2, Encoder::k64)
                         .raw({1, 2, 3, 4, 5, 6, 7, 8})
                         .fixed32(20, 1.5f)
                         .string(21, "skipped")
                         .key(22, Encoder::kStartGroup)
                         .varint(1, 1)
                         .key(22, Encoder::kEndGroup)
                         .string(3, "payload");
  // The one known field, tag 3, is placed last so it is read only after every skip has run.
  const auto packet = CDemoPacket::decode(input.view());
  ASSERT_TRUE(packet);
  ASSERT_TRUE(packet->data);
  // The bytes field keeps its contents byte for byte; here they happen to be ASCII.
  EXPECT_EQ(std::string(packet->data->begin(), packet->data->end()), "payload");
}

TEST(DecodeRules, VarintConversions) {
  // The ten-byte encoding of -1 keeps the low 32 bits in varint32 fields,
  // whether held signed or unsigned; varint64 keeps all 64; any set bit is true.
  const auto dota =
      Encoder().int_varint(1, -1).int_varint(2, -1).int_varint(5, -1).varint(11, (1ull << 32) + 7);
  // The Dota record is carried as a nested message on tag 4 of CGameInfo, so this also exercises
  // decoding through a length-delimited submessage.
  const auto info = CGameInfo::decode(Encoder().message(4, dota).view());
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->dota);
  // match_id is a 64-bit field, so the ten-byte -1 arrives as all 64 bits set.
  EXPECT_EQ(info->dota->match_id, 0xFFFFFFFFFFFFFFFFull);
  // game_mode is a signed 32-bit field: the low 32 bits of -1 read back as -1.
  EXPECT_EQ(info->dota->game_mode, -1);
  // leagueid is an unsigned 32-bit field: the same low 32 bits read back as 0xFFFFFFFF.
  EXPECT_EQ(info->dota->leagueid, 0xFFFFFFFFu);
  // end_time was encoded as (1 << 32) + 7; dropping the bits above 32 leaves 7.
  EXPECT_EQ(info->dota->end_time, 7u);

  // Tag 8 carries 2 and tag 9 carries 0, both booleans. Tag 13 carries -5 as a ten-byte varint
  // into a signed 32-bit field.
  const auto header =
      CDemoFileHeader::decode(Encoder().varint(8, 2).varint(9, 0).int_varint(13, -5).view());
  ASSERT_TRUE(header);
  // The value 2 has a set bit, so it reads as true rather than being rejected for not being 0 or
  // 1.
  EXPECT_EQ(header->allow_clientside_entities, true);
  EXPECT_EQ(header->allow_clientside_particles, false);  // present and false
  // The low 32 bits of the sign-extended -5 read back as -5.
  EXPECT_EQ(header->build_num, -5);
}

}  // namespace
}  // namespace vesk::proto
