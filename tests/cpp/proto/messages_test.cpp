// Field tables of the container, network and user messages: presence,
// merging of repeated occurrences, packed and unpacked runs, skipped tags and
// byte fields that stay views into the decoded body.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "proto/demo_messages.hpp"
#include "proto/network_messages.hpp"
#include "proto/user_messages.hpp"
#include "proto/wire_encoder.hpp"

namespace vesk::proto {
namespace {

using testing::Encoder;

// Copies the viewed bytes into a std::string so the checks can compare them with literals and
// print readable text when they fail.
std::string text_of(ByteView bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Field 3 fills data, while field 1 is passed over without an error, as the second decode shows.
TEST(ContainerMessages, PacketDataIsAViewAndTagOneIsSkipped) {
  const auto input = Encoder().string(1, "ignored").string(3, "net messages");
  const auto packet = CDemoPacket::decode(input.view());
  ASSERT_TRUE(packet && packet->data);
  EXPECT_EQ(text_of(*packet->data), "net messages");
  // The two pointer checks place data inside the encoder's own buffer, so the field refers into
  // the input instead of holding a copy, and input must outlive packet.
  EXPECT_GE(packet->data->data(), input.view().data());
  EXPECT_LT(packet->data->data(), input.view().data() + input.size());

  // A body carrying only field 1 still decodes, and data stays absent rather than present and
  // empty.
  const auto only_tag1 = CDemoPacket::decode(Encoder().string(1, "x").view());
  ASSERT_TRUE(only_tag1);
  EXPECT_FALSE(only_tag1->data);
}

TEST(ContainerMessages, RepeatedOccurrencesMerge) {
  // Two string_table occurrences give one CDemoStringTables with both tables;
  // the packet's later data replaces the earlier.
  const auto table = [](std::string_view name, std::string_view item) {
    // Builds one table record: field 1 is its name, and field 2 is one item whose field 1 is str
    // and whose field 2 is its data, "blob".
    return Encoder().string(1, name).message(2, Encoder().string(1, item).string(2, "blob"));
  };
  // Field 1 and field 2 occurrences interleave, so the merge cannot rely on repeats of one field
  // being adjacent.
  const auto input = Encoder()
                         .message(1, Encoder().message(1, table("a", "a0")))
                         .message(2, Encoder().string(3, "first"))
                         .message(1, Encoder().message(1, table("b", "b0")))
                         .message(2, Encoder().varint(4, 1).string(3, "second"));
  const auto full = CDemoFullPacket::decode(input.view());
  ASSERT_TRUE(full && full->string_table && full->packet);
  ASSERT_EQ(full->string_table->tables.size(), 2u);
  EXPECT_EQ(full->string_table->tables[0].table_name, "a");
  EXPECT_EQ(full->string_table->tables[1].table_name, "b");
  ASSERT_EQ(full->string_table->tables[1].items.size(), 1u);
  EXPECT_EQ(full->string_table->tables[1].items[0].str, "b0");
  EXPECT_EQ(text_of(*full->string_table->tables[1].items[0].data), "blob");
  // Neither item record fills items_clientside, so that list stays empty.
  EXPECT_TRUE(full->string_table->tables[1].items_clientside.empty());
  // The second packet also carries field 4, yet its field 3 still replaces the first packet's
  // "first" with "second".
  EXPECT_EQ(text_of(*full->packet->data), "second");

  // Scalars repeated at the top level resolve to their last occurrence: 100 then 200 gives
  // build_num 200, and "map_a" then "map_b" gives "map_b".
  const auto header = CDemoFileHeader::decode(
      Encoder().varint(13, 100).string(5, "map_a").varint(13, 200).string(5, "map_b").view());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->build_num, 200);
  EXPECT_EQ(header->map_name, "map_b");
}

TEST(ContainerMessages, FileInfoWithGameInfo) {
  // Game info for the dota branch: field 1 is match_id, each field 4 is one player_info record,
  // field 6 is one pick or ban whose field 3 is hero_id, and field 9 is radiant_team_tag.
  const auto dota =
      Encoder()
          .varint(1, 1234567890123ull)
          .varint(2, 1)
          .message(4, Encoder().string(1, "hero").string(2, "p").varint(4, 7).varint(5, 2))
          .message(4, Encoder().varint(3, 1))
          .message(6, Encoder().varint(1, 1).varint(2, 3).varint(3, 12))
          .string(9, "RAD");
  // A float in field 1, ticks and frames in fields 2 and 3, then game_info in field 4, which holds
  // the dota record in its field 4 and an empty cs record in its field 5.
  const auto input = Encoder()
                         .fixed32(1, 2100.5f)
                         .varint(2, 134400)
                         .varint(3, 134000)
                         .message(4, Encoder().varint(1, 5).message(4, dota).message(5, Encoder()));
  const auto info = CDemoFileInfo::decode(input.view());
  ASSERT_TRUE(info && info->game_info && info->game_info->dota);
  EXPECT_EQ(info->playback_time, 2100.5f);
  EXPECT_EQ(info->playback_ticks, 134400);
  EXPECT_EQ(info->playback_frames, 134000);
  const auto& d = *info->game_info->dota;
  // 1234567890123 needs more than 32 bits and comes back whole, so match_id keeps 64 bits.
  EXPECT_EQ(d.match_id, 1234567890123ull);
  ASSERT_EQ(d.player_info.size(), 2u);
  EXPECT_EQ(d.player_info[0].hero_name, "hero");
  EXPECT_EQ(d.player_info[0].steamid, 7u);
  // The second player record carries only field 3, so hero_name is absent rather than an empty
  // string, and field 3 sets is_fake_client.
  EXPECT_FALSE(d.player_info[1].hero_name);
  EXPECT_EQ(d.player_info[1].is_fake_client, true);
  ASSERT_EQ(d.picks_bans.size(), 1u);
  EXPECT_EQ(d.picks_bans[0].hero_id, 12u);
  EXPECT_EQ(d.radiant_team_tag, "RAD");
  ASSERT_TRUE(info->game_info->cs);  // present though empty
  EXPECT_TRUE(info->game_info->cs->round_start_ticks.empty());
}

// The runs come packed, lone, empty packed, then lone again, and every run appends to the same
// list in input order.
TEST(ContainerMessages, PackedAndUnpackedRunsMix) {
  const auto input = Encoder()
                         .packed(1, {5, 0xFFFFFFFFFFFFFFFFull, 300})  // 5, -1, 300
                         .int_varint(1, -2)
                         .packed(1, {})
                         .varint(1, 9);
  const auto cs = CcsGameInfo::decode(input.view());
  ASSERT_TRUE(cs);
  // 0xFFFFFFFFFFFFFFFF narrows to -1 in the 32-bit list, int_varint gives -2, and the empty packed
  // run adds nothing, giving {5, -1, 300, -2, 9}.
  EXPECT_EQ(cs->round_start_ticks, (std::vector<std::int32_t>{5, -1, 300, -2, 9}));
}

TEST(ContainerMessages, ClassInfoAndSendTables) {
  const auto classes = CDemoClassInfo::decode(
      Encoder()
          .message(1, Encoder().varint(1, 0).string(2, "CWorld").string(3, "DT_World"))
          .message(1, Encoder().varint(1, 1).string(2, "CCitadelPlayerPawn"))
          .view());
  ASSERT_TRUE(classes);
  ASSERT_EQ(classes->classes.size(), 2u);
  EXPECT_EQ(classes->classes[0].class_id, 0);
  EXPECT_EQ(classes->classes[1].network_name, "CCitadelPlayerPawn");
  // The second class record carries no field 3, so table_name stays absent.
  EXPECT_FALSE(classes->classes[1].table_name);

  // The literal is three bytes, 0x02 followed by "xy", and data keeps all three, so the leading
  // byte is not read as a length.
  const auto tables = CDemoSendTables::decode(Encoder().string(1, "\x02xy").view());
  ASSERT_TRUE(tables && tables->data);
  EXPECT_EQ(tables->data->size(), 3u);
}

TEST(NetworkMessages, PacketEntities) {
  // Tags arrive out of numeric order (18 before 15, 17 after it, 19 after 22) and tag 999 ends the
  // body; the checks show each value still lands in its field.
  const auto input = Encoder()
                         .varint(1, 1024)
                         .varint(2, 3)
                         .varint(3, 1)
                         .string(7, "bits")
                         .varint(12, 777)
                         .string(14, "skipped")
                         .varint(18, 5)
                         .message(15, Encoder().varint(1, 4).varint(2, 1))
                         .varint(17, 4294967295ull)
                         .packed(22, {1, 2})
                         .varint(22, 3)
                         .message(19, Encoder().varint(1, 2).string(2, "nt"))
                         .message(23, Encoder().varint(1, 1))
                         .string(999, "pad");
  const auto pe = CsvcMsgPacketEntities::decode(input.view());
  ASSERT_TRUE(pe);
  EXPECT_EQ(pe->max_entries, 1024);
  EXPECT_EQ(pe->updated_entries, 3);
  // Field 3 carries 1, which reads as true.
  EXPECT_EQ(pe->legacy_is_delta, true);
  EXPECT_FALSE(pe->update_baseline);
  EXPECT_EQ(text_of(*pe->entity_data), "bits");
  EXPECT_EQ(pe->server_tick, 777u);
  // Tag 14 carries bytes, yet serialized_entities stays absent.
  EXPECT_FALSE(pe->serialized_entities);
  ASSERT_EQ(pe->alternate_baselines.size(), 1u);
  EXPECT_EQ(pe->alternate_baselines[0].entity_index, 4);
  // Field 17 is read as a zigzag value: 4294967295 is odd, so it decodes to -(4294967295 + 1) / 2
  // = -2147483648, which is INT_MIN.
  EXPECT_EQ(pe->last_cmd_number_recv_delta, INT_MIN);
  // The same zigzag rule turns the packed 1 and 2 and the lone 3 into -1, 1 and -2, kept in input
  // order.
  EXPECT_EQ(pe->cmd_recv_status, (std::vector<std::int32_t>{-1, 1, -2}));
  EXPECT_EQ(text_of(*pe->non_transmitted_entities->data), "nt");
  EXPECT_EQ(pe->outofpvs_entity_updates->count, 1);
  // Tag 999's bytes land in dev_padding, which is compared as Bytes rather than through text_of.
  EXPECT_EQ(pe->dev_padding, (Bytes{'p', 'a', 'd'}));
}

TEST(NetworkMessages, ServerInfoAndStringTables) {
  const auto info = CsvcMsgServerInfo::decode(
      Encoder()
          .varint(1, 45)
          .varint(5, 1)
          .varint(7, 1)
          .string(8, "x")
          .fixed32(9, 1.0f)
          .varint(10, 32)
          .string(15, "street")
          .message(19,
                   Encoder()
                       .fixed32(8, 0.015625f)
                       .message(20, Encoder().string(1, "coord").varint(2, 20).fixed32(5, 8.0f)))
          .view());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->protocol, 45);
  EXPECT_EQ(info->max_clients, 32);
  // Top-level field 9 carries 1.0f, yet tick_interval stays absent; the interval checked below
  // comes from field 8 of the session config in field 19.
  EXPECT_FALSE(info->tick_interval);
  EXPECT_EQ(info->map_name, "street");
  ASSERT_TRUE(info->game_session_config);
  EXPECT_EQ(info->game_session_config->tick_interval, 0.015625f);
  ASSERT_EQ(info->game_session_config->quantized_float_encoder_aliases.size(), 1u);
  // The alias record in field 20 of the session config takes max_value from its field 5, here
  // 8.0f.
  EXPECT_EQ(info->game_session_config->quantized_float_encoder_aliases[0].max_value, 8.0f);

  // Views into the body: the encoders must outlive the decoded messages.
  const auto create_body = Encoder()
                               .string(1, "ActiveModifiers")
                               .varint(2, 3)
                               .varint(3, 0)
                               .string(7, "sd")
                               .varint(9, 1)
                               .varint(10, 1);
  const auto create = CsvcMsgCreateStringTable::decode(create_body.view());
  ASSERT_TRUE(create);
  EXPECT_EQ(create->name, "ActiveModifiers");
  // Field 3 carries 0, so the flag is present and false; comparing the optional with false fails
  // when the flag is absent, so this check tells the two cases apart.
  EXPECT_EQ(create->user_data_fixed_size, false);
  EXPECT_EQ(text_of(*create->string_data), "sd");
  EXPECT_EQ(create->using_varint_bitcounts, true);

  const auto update_body = Encoder().varint(1, 7).varint(2, 2).string(3, "u");
  const auto update = CsvcMsgUpdateStringTable::decode(update_body.view());
  ASSERT_TRUE(update);
  EXPECT_EQ(update->table_id, 7);
  EXPECT_EQ(text_of(*update->string_data), "u");
}

TEST(NetworkMessages, FlattenedSerializerMergesCoordParams) {
  const auto input = Encoder()
                         .message(1, Encoder().varint(1, 0).packed(3, {0, 1}).varint(3, 2))
                         .string(2, "m_iHealth")
                         .string(2, "int32")
                         .message(3, Encoder()
                                         .varint(1, 1)
                                         .varint(2, 0)
                                         .fixed32(4, -1.0f)
                                         .message(11, Encoder().varint(1, 3))
                                         .message(13, Encoder().varint(1, 1)))
                         .message(4, Encoder().varint(1, 14).varint(2, 5))
                         .message(4, Encoder().varint(2, 3).varint(6, 8));
  const auto fs = CsvcMsgFlattenedSerializer::decode(input.view());
  ASSERT_TRUE(fs);
  ASSERT_EQ(fs->serializers.size(), 1u);
  // A packed {0, 1} and a lone 2 inside the serializer record join into one fields_index list.
  EXPECT_EQ(fs->serializers[0].fields_index, (std::vector<std::int32_t>{0, 1, 2}));
  // The two field 2 strings both append to symbols in order, so the second does not replace the
  // first.
  EXPECT_EQ(fs->symbols, (std::vector<std::string>{"m_iHealth", "int32"}));
  ASSERT_EQ(fs->fields.size(), 1u);
  EXPECT_EQ(fs->fields[0].low_value, -1.0f);
  // Field 11 of the field record adds a polymorphic type whose field 1 is the name symbol, 3;
  // field 13 holds var_enum_info, whose field 1 sets is_signed_enum.
  EXPECT_EQ(fs->fields[0].polymorphic_types.at(0).polymorphic_field_serializer_name_sym, 3);
  EXPECT_EQ(fs->fields[0].var_enum_info->is_signed_enum, true);
  // coord_size_params arrives twice in field 4, and the two occurrences merge field by field
  // instead of the second replacing the whole record.
  const auto& coord = *fs->coord_size_params;
  EXPECT_EQ(coord.coord_integer_bits, 14);    // only in the first
  EXPECT_EQ(coord.coord_fractional_bits, 3);  // in both: the second wins
  EXPECT_EQ(coord.angle_bits, 8);             // only in the second
  EXPECT_FALSE(coord.normal_fractional_bits);
}

TEST(NetworkMessages, UserMessageAndGameEvents) {
  // Field 1 is msg_type and field 2 the payload, and field 3 is carried but not checked; envelope
  // is a named variable because msg_data is read back through a view.
  const auto envelope = Encoder().varint(1, 319).string(2, "payload").varint(3, 1);
  const auto um = CsvcMsgUserMessage::decode(envelope.view());
  ASSERT_TRUE(um);
  EXPECT_EQ(um->msg_type, 319);
  EXPECT_EQ(text_of(*um->msg_data), "payload");

  const auto list = CMsgSource1LegacyGameEventList::decode(
      Encoder()
          .message(1, Encoder()
                          .varint(1, 1)
                          .string(2, "player_death")
                          .message(3, Encoder().varint(1, 4).string(2, "userid")))
          .message(1, Encoder().varint(1, 2).string(2, "round_start"))
          .view());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->descriptors.size(), 2u);
  EXPECT_EQ(list->descriptors[0].keys.at(0).type, 4);
  EXPECT_EQ(list->descriptors[0].keys.at(0).name, "userid");
  EXPECT_EQ(list->descriptors[1].name, "round_start");
  // The second descriptor carries no field 3 records, so its keys list is empty.
  EXPECT_TRUE(list->descriptors[1].keys.empty());

  // Each field 3 is one key record, with field 1 as its type, field 2 as val_string, field 3 as
  // val_float, field 7 as val_bool and field 8 as val_uint64; field 4 is server_tick.
  const auto event = CMsgSource1LegacyGameEvent::decode(
      Encoder()
          .string(1, "player_death")
          .varint(2, 1)
          .message(3, Encoder().varint(1, 1).string(2, "text"))
          .message(3, Encoder().varint(1, 2).fixed32(3, 0.5f))
          .message(3, Encoder().varint(7, 1).varint(8, 0xFFFFFFFFFFFFFFFFull))
          .varint(4, 9000)
          .view());
  ASSERT_TRUE(event);
  ASSERT_EQ(event->keys.size(), 3u);
  EXPECT_EQ(event->keys[0].val_string, "text");
  EXPECT_EQ(event->keys[1].val_float, 0.5f);
  EXPECT_EQ(event->keys[2].val_bool, true);
  // The all-ones varint keeps its full 64 bits in val_uint64.
  EXPECT_EQ(event->keys[2].val_uint64, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(event->server_tick, 9000);
}

TEST(UserMessages, FieldTables) {
  // Field 25 comes after field 30 and still decodes, so the order of fields in the body does not
  // matter.
  const auto damage = CCitadelUserMessageDamage::decode(
      Encoder()
          .varint(1, 120)
          .varint(3, 2)
          .message(5, Encoder().fixed32(1, 1.0f).fixed32(3, -2.0f))
          .varint(13, 1ull << 40)
          .varint(30, 5)
          .fixed32(25, 0.75f)
          .varint(31, 3)
          .view());
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->damage, 120);
  EXPECT_EQ(damage->type, 2);
  EXPECT_EQ(damage->origin->x, 1.0f);
  // origin carries only fields 1 and 3, so y stays absent.
  EXPECT_FALSE(damage->origin->y);
  // 1 << 40 needs more than 32 bits and comes back whole in flags.
  EXPECT_EQ(damage->flags, 1ull << 40);
  EXPECT_EQ(damage->effectiveness, 0.75f);
  EXPECT_EQ(damage->attacker_subclass, 3u);
  EXPECT_FALSE(damage->damage_direction);

  const auto killed = CCitadelUserMsgHeroKilled::decode(
      Encoder().varint(1, 5).packed(4, {7, 8}).varint(4, 9).varint(9, 4000000000ull).view());
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->entindex_assisters, (std::vector<std::int32_t>{7, 8, 9}));
  EXPECT_EQ(killed->killer_ability_id, 4000000000u);

  const auto packed = CCitadelUserMsgBannedHeroes::decode(Encoder().packed(1, {3, 17, 60}).view());
  const auto single = CCitadelUserMsgBannedHeroes::decode(
      Encoder().varint(1, 3).varint(1, 17).varint(1, 60).view());
  ASSERT_TRUE(packed && single);
  EXPECT_EQ(packed->banned_hero_ids, (std::vector<std::uint32_t>{3, 17, 60}));
  // A packed run and three lone varints carrying the same values give equal lists.
  EXPECT_EQ(single->banned_hero_ids, packed->banned_hero_ids);

  const auto over = CCitadelUserMessageGameOver::decode(Encoder().varint(2, 1).view());
  ASSERT_TRUE(over);
  // Only field 2 is carried, so winning_team is absent while just_a_test is true.
  EXPECT_FALSE(over->winning_team);
  EXPECT_EQ(over->just_a_test, true);

  const auto boss = CCitadelUserMsgBossKilled::decode(
      Encoder().varint(1, 2).fixed32(6, 612.5f).message(8, Encoder()).view());
  ASSERT_TRUE(boss);
  EXPECT_EQ(boss->gametime, 612.5f);
  ASSERT_TRUE(boss->entity_position);
  // An empty field 8 still makes entity_position present, equal to a default CMsgVector.
  EXPECT_EQ(*boss->entity_position, CMsgVector{});

  const auto rejuv = CCitadelUserMsgRejuvStatus::decode(
      Encoder().varint(1, 1ull << 35).varint(2, 5).varint(4, 1).view());
  ASSERT_TRUE(rejuv);
  EXPECT_EQ(rejuv->event_type, 1);
  const auto brawl = CCitadelUserMsgStreetBrawlScoring::decode(
      Encoder().varint(1, 2).varint(3, 1).varint(4, 2).view());
  ASSERT_TRUE(brawl);
  EXPECT_EQ(brawl->amber_score, 2);

  const auto chat = CCitadelUserMsgChatMsg::decode(
      Encoder().varint(1, 3).string(2, "gg \xE2\x9C\x93").varint(3, 1).view());
  ASSERT_TRUE(chat);
  // The bytes after "gg " are valid multi-byte UTF-8 and come back unchanged.
  EXPECT_EQ(chat->text, "gg \xE2\x9C\x93");
  const auto used = CCitadelUserMessageImportantAbilityUsed::decode(
      Encoder().varint(1, 1).string(3, "ability_x").view());
  ASSERT_TRUE(used);
  EXPECT_EQ(used->ability_name, "ability_x");
  const auto flex =
      CCitadelUserMsgFlexSlotUnlocked::decode(Encoder().varint(1, 2).varint(2, 4).view());
  ASSERT_TRUE(flex);
  EXPECT_EQ(flex->flexslot_unlocked, 4);
  const auto changed = CCitadelUserMsgAbilitiesChanged::decode(
      Encoder().varint(1, 0).varint(2, 0xDEADBEEF).varint(3, 1).view());
  ASSERT_TRUE(changed);
  // 0xDEADBEEF is above the signed 32-bit range, and ability_id keeps it as an unsigned value.
  EXPECT_EQ(changed->ability_id, 0xDEADBEEFu);
}

}  // namespace
}  // namespace vesk::proto
