// The post-match metadata: a synthetic match decoded field for field through
// the carrier and the wrapper, merging of singular records, packed and single
// repeated values, the error paths through the nested records, and the depth
// budget of recursive econ items.
#include "proto/match_metadata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/wire_encoder.hpp"

namespace vesk::proto {
namespace {

using testing::decode_text;
using testing::Encoder;
using testing::kPrefix;

// Builds one GoldSource record: source on tag 1, a fixed 1 on tag 2, gold on tag 4, and gold_orbs
// on tag 5 as gold / 2. The halving is integer division, so 201 gives 100.
Encoder gold_source(int source, int gold) {
  // gold_orbs is derived from gold, so the test can check it without a separate argument.
  return Encoder().varint(1, source).varint(2, 1).varint(4, gold).varint(5, gold / 2);
}

// Builds one PlayerStats snapshot. It holds timestamp and net worth from the arguments, fixed
// kills (3), level (9) and headshot kills (2), two gold sources numbered 1 and 2, and one custom
// stat. The custom stat also carries tag 1, which the record does not know and must skip.
Encoder player_stats(int time, int net_worth, int gold_a, int gold_b) {
  return Encoder()
      .varint(1, time)
      .varint(2, net_worth)
      .varint(14, 3)
      .varint(43, 9)
      .message(40, gold_source(1, gold_a))
      .message(40, gold_source(2, gold_b))
      .message(41, Encoder().varint(1, 99).varint(2, 5).varint(3, 1001))
      .varint(51, 2);
}

// Builds one player record. It holds account, slot, hero and last hits, with team taken as slot %
// 2. It also has two stats snapshots at 300 and 600 seconds, whose numbers are offset by the slot
// so each player's values differ. One death record has a nested position, stats_type_stat is split
// between a packed pair and a single float, and there is one tracked stat.
Encoder player(int account, int slot, int hero, int last_hits) {
  // The slot feeds into several derived values. For slot 1, team = 1, the first snapshot's net
  // worth = 1501, and its gold sources get 101 and 201.
  return Encoder()
      .varint(1, account)
      .varint(2, slot)
      .varint(6, slot % 2)
      .varint(12, hero)
      .varint(13, last_hits)
      .message(5, player_stats(300, 1500 + slot, 100 + slot, 200 + slot))
      .message(5, player_stats(600, 3000 + slot, 300 + slot, 400 + slot))
      .message(3, Encoder().varint(1, 250).message(10, Encoder().fixed32(1, 1.5f)).varint(9, 1))
      .packed_floats(21, {0.5f, 1.5f})
      .fixed32(21, 2.5f)
      .message(48, Encoder().varint(1, 7).varint(2, 70));
}

// Builds the whole MatchInfo record. Some repeated fields are split between packed runs and single
// values, and two tags that are not fields are mixed in, so skipping and appending are both
// exercised.
Encoder match_info() {
  // The stat types are packed, while the two names are separate length-delimited entries that must
  // append in order.
  const auto source_details = Encoder().packed(1, {1, 2}).string(2, "bullet").string(2, "spirit");
  // The matrix has one dealer (slot 0) with one source (details index 1) dealing {10, 25} to slot
  // 1. Its sample times are a packed run {60, 120} followed by a lone 180, and they must come out
  // as {60, 120, 180}.
  const auto damage_matrix =
      Encoder()
          .message(1, Encoder().varint(1, 0).message(
                          2, Encoder().varint(4, 1).message(
                                 2, Encoder().varint(1, 1).packed(2, {10, 25}))))
          .packed(2, {60, 120})
          .varint(2, 180)
          .message(3, source_details);
  // Tag 17 carries 2^40 to show that objectives_mask_team0 keeps 64 bits. Tag 28 mixes a packed
  // {2, 1} with a single 0, giving team_score {2, 1, 0}. Tag 37's bytes include 0xFF and 0x00 to
  // show they are not checked as UTF-8.
  return Encoder()
      .varint(1, 1834)
      .varint(3, 1)
      .message(4, player(1001, 0, 7, 120))
      .message(4, player(1002, 1, 13, 95))
      .varint(6, 36000000001ull)
      .varint(7, 5)           // not a field
      .string(31, "skipped")  // not a field
      .message(11, Encoder().varint(1, 3).varint(2, 900).varint(10, 0).varint(3, 1))
      .message(11, Encoder().varint(1, 4).varint(2, 950).varint(10, 1))
      .message(13, damage_matrix)
      .message(14, Encoder().varint(1, 400).varint(2, 30).varint(3, 1))
      .message(14, Encoder().varint(1, 800).varint(2, 12).varint(3, 0))
      .varint(17, 1ull << 40)
      .packed(28, {2, 1})
      .varint(28, 0)
      .message(30, Encoder().varint(1, 2).message(2, Encoder().varint(1, 5).varint(2, 50)))
      .message(37, Encoder().varint(1, 9).bytes(2, Bytes{0xFF, 0x00, 'r', 'a', 'w'}).varint(4, 1));
}

// Runs the full path: a carrier message holds the encoded metadata as a bytes field, the carrier
// is decoded first, and its raw bytes are then decoded as a metadata message.
TEST(MatchMetadata, SyntheticMatchDecodesFieldForField) {
  // Tag 1 of the wrapper is set but never checked; tag 2 holds the match info.
  const auto metadata = Encoder().varint(1, 77).message(2, match_info());
  // The carrier only captures match_details as bytes; the metadata is decoded separately on the
  // next steps.
  const auto carrier = CCitadelUserMsgPostMatchDetails::decode(
      Encoder().varint(2, 1).bytes(1, metadata.data()).view());
  ASSERT_TRUE(carrier && carrier->match_details);
  const auto contents = CMsgMatchMetaDataContents::decode(*carrier->match_details);
  // On failure the error text is printed, so a broken path shows where decoding stopped.
  ASSERT_TRUE(contents) << contents.error().to_string();
  ASSERT_TRUE(contents->match_info);
  const auto& info = *contents->match_info;

  EXPECT_EQ(info.duration_s, 1834u);
  EXPECT_EQ(info.winning_team, 1);
  // match_outcome was never encoded, so it is absent rather than zero.
  EXPECT_FALSE(info.match_outcome);
  EXPECT_EQ(info.match_id, 36000000001ull);
  EXPECT_EQ(info.objectives_mask_team0, 1ull << 40);
  EXPECT_FALSE(info.objectives_mask_team1);
  // Packed and single encodings of one repeated field append in wire order.
  EXPECT_EQ(info.team_score, (std::vector<std::uint32_t>{2, 1, 0}));

  ASSERT_EQ(info.players.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& p = info.players[i];
    // The slot doubles as the offset that player() added to each derived value.
    const auto slot = static_cast<std::uint32_t>(i);
    EXPECT_EQ(p.account_id, 1001 + slot);
    EXPECT_EQ(p.player_slot, static_cast<std::int32_t>(slot));
    EXPECT_EQ(p.team, static_cast<std::int32_t>(slot % 2));
    EXPECT_EQ(p.last_hits, i == 0 ? 120u : 95u);
    EXPECT_EQ(p.hero_id, i == 0 ? 7u : 13u);
    ASSERT_EQ(p.stats.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s) {
      const auto& st = p.stats[s];
      EXPECT_EQ(st.time_stamp_s, s == 0 ? 300u : 600u);
      // Net worth was built as 1500 or 3000 plus the slot.
      EXPECT_EQ(st.net_worth, (s == 0 ? 1500u : 3000u) + slot);
      EXPECT_EQ(st.kills, 3u);
      EXPECT_EQ(st.level, 9u);
      EXPECT_EQ(st.headshot_kills, 2u);
      // Deaths was not encoded in player_stats, so it stays unset.
      EXPECT_FALSE(st.deaths);
      ASSERT_EQ(st.gold_sources.size(), 2u);
      EXPECT_EQ(st.gold_sources[0].source, 1);
      EXPECT_EQ(st.gold_sources[0].gold, (s == 0 ? 100u : 300u) + slot);
      EXPECT_EQ(st.gold_sources[1].source, 2);
      // Gold orbs are half the second source's gold: for slot 1 at 600 s, (400 + 1) / 2 = 200.
      EXPECT_EQ(st.gold_sources[1].gold_orbs, ((s == 0 ? 200u : 400u) + slot) / 2);
      // The second gold source has no damage field, so it stays absent.
      EXPECT_FALSE(st.gold_sources[1].damage);
      ASSERT_EQ(st.custom_user_stats.size(), 1u);
      EXPECT_EQ(st.custom_user_stats[0].value, 5u);  // tag 1 skipped
      EXPECT_EQ(st.custom_user_stats[0].id, 1001u);
    }
    ASSERT_EQ(p.death_details.size(), 1u);
    EXPECT_EQ(p.death_details[0].death_pos->x, 1.5f);
    // Only death_pos (tag 10) was written; killer_pos stays absent.
    EXPECT_FALSE(p.death_details[0].killer_pos);
    // The packed pair 0.5 and 1.5 comes first and the lone 2.5 follows, in wire order.
    EXPECT_EQ(p.stats_type_stat, (std::vector<float>{0.5f, 1.5f, 2.5f}));
    ASSERT_EQ(p.player_tracked_stats.size(), 1u);
    // The tracked stat carried id 7 and value 70; only the value is checked here.
    EXPECT_EQ(p.player_tracked_stats[0].tracked_stat_value, 70);
  }

  ASSERT_EQ(info.objectives.size(), 2u);
  // The first objective sets its team explicitly to 0 on tag 10, and it is read back as 0.
  EXPECT_EQ(info.objectives[0].legacy_objective_id, 3u);
  EXPECT_EQ(info.objectives[0].team, 0);
  EXPECT_EQ(info.objectives[1].destroyed_time_s, 950u);
  EXPECT_EQ(info.objectives[1].team, 1);

  ASSERT_TRUE(info.damage_matrix);
  const auto& dm = *info.damage_matrix;
  // Packed and single sample times appear in the order they were written.
  EXPECT_EQ(dm.sample_time_s, (std::vector<std::uint32_t>{60, 120, 180}));
  ASSERT_EQ(dm.damage_dealers.size(), 1u);
  EXPECT_EQ(dm.damage_dealers[0].dealer_player_slot, 0);
  // at() throws instead of reading out of range if the source list came out empty.
  const auto& source = dm.damage_dealers[0].damage_sources.at(0);
  EXPECT_EQ(source.source_details_index, 1);
  EXPECT_EQ(source.damage_to_players.at(0).target_player_slot, 1);
  EXPECT_EQ(source.damage_to_players.at(0).damage, (std::vector<std::uint32_t>{10, 25}));
  // The source details were reached through tag 3 of the damage matrix.
  EXPECT_EQ(dm.source_details->stat_type, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(dm.source_details->source_name, (std::vector<std::string>{"bullet", "spirit"}));

  ASSERT_EQ(info.match_pauses.size(), 2u);
  EXPECT_EQ(info.match_pauses[0].game_time_s, 400u);
  EXPECT_EQ(info.match_pauses[0].pause_duration_s, 30u);
  // The second pause wrote player_slot 0 explicitly on tag 3.
  EXPECT_EQ(info.match_pauses[1].player_slot, 0);

  // Team stats are two levels down: the team on tag 30, then its tracked stat on tag 2.
  EXPECT_EQ(info.teams.at(0).team_tracked_stats.at(0).tracked_stat_id, 5);
  ASSERT_EQ(info.extra_messages.size(), 1u);
  // The bytes are kept exactly as written, including 0xFF and the embedded zero.
  EXPECT_EQ(info.extra_messages[0].contents, (Bytes{0xFF, 0x00, 'r', 'a', 'w'}));
  EXPECT_EQ(info.extra_messages[0].is_compressed, true);
}

// The singular records here are match paths, hero data and a death position, and each appears
// twice. The second copy must merge into the first field by field, with later scalars winning. The
// repeated records inside them (paths, equipped items) append across both copies.
TEST(MatchMetadata, SingularRecordsMergeAndRepeatedOnesAppend) {
  const auto input = Encoder().message(
      2, Encoder()
             .varint(1, (1ull << 32) + 3)  // low 32 bits kept
             .message(12, Encoder().varint(1, 1).fixed32(2, 1.0f).message(
                              5, Encoder().varint(1, 0).packed(6, {1, 2})))
             .message(12, Encoder().varint(1, 2).varint(3, 64).message(
                              5, Encoder().varint(1, 1).varint(6, 3)))
             .message(
                 4, Encoder()
                        .message(25, Encoder().varint(1, 10).message(
                                         2, Encoder().message(1, Encoder().varint(1, 1))))
                        .message(25, Encoder().varint(1, 20).message(
                                         2, Encoder().message(1, Encoder().varint(1, 2))))
                        .message(
                            3, Encoder()
                                   .message(10, Encoder().fixed32(1, 1.0f))
                                   .message(10, Encoder().fixed32(2, 2.0f).fixed32(3, 3.0f)))
                        .varint(7, 1)
                        .varint(40, 1)
                        .message(5, Encoder())
                        .message(32, Encoder().varint(5, 1).varint(9, 4))));
  // The contents are decoded directly here, without the carrier.
  const auto contents = CMsgMatchMetaDataContents::decode(input.view());
  ASSERT_TRUE(contents) << contents.error().to_string();
  const auto& info = *contents->match_info;
  EXPECT_EQ(info.duration_s, 3u);
  const auto& paths = *info.match_paths;
  // Version 1 then 2 leaves 2; interval_s was only in the first copy and survives the merge.
  EXPECT_EQ(paths.version, 2u);
  EXPECT_EQ(paths.interval_s, 1.0f);
  // x_resolution was only in the second copy and is added to the first by the merge.
  EXPECT_EQ(paths.x_resolution, 64u);
  // One path from each copy of match_paths: the repeated field appends instead of replacing.
  ASSERT_EQ(paths.paths.size(), 2u);
  EXPECT_EQ(paths.paths[0].x_pos, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(paths.paths[1].player_slot, 1);

  const auto& p = info.players.at(0);
  // Hero XP of 10 then 20 leaves 20.
  EXPECT_EQ(p.hero_data->hero_xp, 20u);
  // hero_equips merges, so its item list gets one item from each hero_data copy.
  ASSERT_EQ(p.hero_data->hero_equips->items.size(), 2u);
  EXPECT_EQ(p.hero_data->hero_equips->items[0].id, 1u);
  EXPECT_EQ(p.hero_data->hero_equips->items[1].id, 2u);
  const auto& pos = *p.death_details.at(0).death_pos;
  // The two death_pos copies merge: x comes from the first, y and z from the second.
  EXPECT_EQ(pos.x, 1.0f);
  EXPECT_EQ(pos.y, 2.0f);
  EXPECT_EQ(pos.z, 3.0f);
  ASSERT_EQ(p.stats.size(), 1u);  // zero length: every field absent, vectors empty
  EXPECT_FALSE(p.stats[0].time_stamp_s || p.stats[0].level);
  EXPECT_TRUE(p.stats[0].gold_sources.empty());
  // Tag 32 is player_rank_data. Its tag 9 value of 4 is read as initial_win_streak.
  EXPECT_EQ(p.player_rank_data->initial_win_streak, 4);

  // Empty input decodes successfully with no match_info at all.
  EXPECT_FALSE(CMsgMatchMetaDataContents::decode({})->match_info);
}

// Drives CsoEconItem directly through merge_field, with budget 95, to check 64-bit ids, last-wins
// bytes, merging of the singular interior item and appending of attributes. Failed elements must
// be discarded, and copies must be deep.
TEST(MatchMetadata, EconItems) {
  const auto item = Encoder()
                        .varint(1, 0xFFFFFFFFFFFFFFFFull)
                        .varint(16, 1ull << 50)
                        .varint(10, 1)
                        .varint(11, 1)
                        .string(14, "x")
                        .varint(17, 1)
                        .message(12, Encoder().varint(1, 5).string(3, "one").string(3, "two"))
                        .message(13, Encoder().varint(4, 100).message(12, Encoder().varint(1, 1)))
                        .message(13, Encoder().varint(4, 200).message(12, Encoder().varint(1, 2)))
                        .message(18, Encoder().varint(1, 3).varint(2, 4));
  CsoEconItem decoded;
  // Each iteration reads one key and hands the field to merge_field, which advances the reader
  // past that field's value.
  WireReader reader(item.view());
  while (!reader.at_end()) {
    const auto key = reader.read_key();
    ASSERT_TRUE(key);
    ASSERT_TRUE(decoded.merge_field(key->tag, key->wire_type, reader, 95));
  }
  // All 64 bits of the id survive.
  EXPECT_EQ(decoded.id, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(decoded.original_id, 1ull << 50);
  ASSERT_EQ(decoded.attribute.size(), 1u);
  // Tag 3 of the attribute appears twice as bytes; the later "two" replaces "one".
  EXPECT_EQ(decoded.attribute[0].value_bytes, (Bytes{'t', 'w', 'o'}));
  ASSERT_TRUE(decoded.interior_item);
  // Two interior-item copies merge: def_index 100 is overwritten by 200, and their attributes
  // append to a count of two.
  EXPECT_EQ(decoded.interior_item->def_index, 200u);
  ASSERT_EQ(decoded.interior_item->attribute.size(), 2u);
  EXPECT_EQ(decoded.interior_item->attribute[1].def_index, 2u);
  // Neither interior copy nests a further item.
  EXPECT_FALSE(decoded.interior_item->interior_item);
  EXPECT_EQ(decoded.equipped_state.at(0).new_slot, 4u);

  // A failing element is not appended: the item keeps only complete attributes.
  const auto failing = Encoder().message(12, Encoder().varint(1, 9).fixed32(2, 0.0f));
  // Starts a fresh reader over the failing field; decoded still holds the state built above.
  WireReader failing_reader(failing.view());
  const auto failing_key = failing_reader.read_key();
  ASSERT_TRUE(failing_key);
  // The attribute's value field arrives as 32-bit instead of varint, so merge_field reports
  // failure.
  EXPECT_FALSE(decoded.merge_field(failing_key->tag, failing_key->wire_type, failing_reader, 95));
  EXPECT_EQ(decoded.attribute.size(), 1u);

  const CsoEconItem copy = decoded;  // deep copy of the interior chain
  // Changing the original's interior item must not reach the copy, so the copy owns its own
  // interior chain.
  decoded.interior_item->def_index = 1;
  EXPECT_EQ(copy.interior_item->def_index, 200u);
}

// An item holding `levels` nested interior items, the innermost carrying `innermost`.
Encoder item_chain(int levels, const Encoder& innermost) {
  // Starts from the innermost item and wraps outward, so the last wrap is the outermost item.
  Encoder inner = innermost;
  // Each wrap sets def_index (tag 4) to the loop index and nests the previous item under tag 13.
  // With levels = 2, the outer item has def_index 1 and its interior item has def_index 0.
  for (int i = 0; i < levels; ++i) inner = Encoder().varint(4, i).message(13, inner);
  return inner;
}

TEST(MatchMetadata, EconItemDepthBudget) {
  // merge_field at budget 2 for an interior item two levels deep whose
  // innermost item carries an attribute: that item is read at 0.
  const auto body = item_chain(1, Encoder().message(12, Encoder().varint(1, 1)));
  // Wraps the body in tag 13 so merge_field sees an interior-item field that holds the body.
  Encoder field = Encoder().message(13, body);
  WireReader reader(field.view());
  const auto key = reader.read_key();
  ASSERT_TRUE(key);
  CsoEconItem item;
  // Budget 2 runs out before the innermost attribute can be read.
  const auto failed = item.merge_field(key->tag, key->wire_type, reader, 2);
  ASSERT_FALSE(failed);
  // The path lists the innermost pair first: the attribute, then each interior item outward. The
  // reason comes last.
  EXPECT_EQ(failed.error().to_string(),
            std::string(kPrefix) +
                "CsoEconItem.attribute: CsoEconItem.interior_item: CsoEconItem.interior_item: "
                "recursion limit reached");

  // Through the metadata the outermost equipped item is read at 95: a chain
  // of 95 interior items ends in an item read at 0, which may hold scalars
  // but no nested message. The decoder's recursion is bounded by this budget.
  const auto through_metadata = [](const Encoder& chain) {
    const auto equips = Encoder().message(1, chain);
    const auto player = Encoder().message(25, Encoder().message(2, equips));
    return Encoder().message(2, Encoder().message(4, player));
  };
  // 95 interior levels, with the innermost item holding only def_index = 1, a scalar.
  const auto ok = through_metadata(item_chain(95, Encoder().varint(4, 1)));
  const auto decoded = CMsgMatchMetaDataContents::decode(ok.view());
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  const CsoEconItem* deepest =
      &decoded->match_info->players.at(0).hero_data->hero_equips->items.at(0);
  // Walks the interior pointers and counts one step per nested item.
  int depth = 0;
  while (deepest->interior_item) {
    deepest = deepest->interior_item.get();
    ++depth;
  }
  EXPECT_EQ(depth, 95);
  EXPECT_EQ(deepest->def_index, 1u);

  // One level more, even with an empty innermost item, exceeds the budget.
  const auto too_deep = through_metadata(item_chain(96, Encoder()));
  const auto text = decode_text<CMsgMatchMetaDataContents>(too_deep.view());
  // rfind at position 0 checks that the text starts with the prefix and the innermost pair. The
  // repeated interior-item pairs in between are not counted; only the start and the outer chain
  // are checked.
  EXPECT_EQ(text.rfind(std::string(kPrefix) + "CsoEconItem.interior_item: ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(
      "CsoEconItem.interior_item: CMsgEquippedItemList.items: CMsgPlayerHeroData.hero_equips: "
      "Players.hero_data: MatchInfo.players: CMsgMatchMetaDataContents.match_info: recursion "
      "limit reached"))
      << text;
}

// Each row drives a failure through the nested records and checks the full path from the failing
// field out to the contents, plus the reason.
TEST(MatchMetadata, ErrorPaths) {
  // Places a MatchInfo body on tag 2 of the contents.
  const auto in_info = [](const Encoder& info) { return Encoder().message(2, info); };
  // Places one player on tag 4 of match info, then wraps it with in_info.
  const auto in_player = [&](const Encoder& player) {
    return in_info(Encoder().message(4, player));
  };
  // A byte sequence that is rejected as UTF-8 wherever a string field expects text.
  const auto bad_utf8 = std::vector<std::uint8_t>{0xE2, 0x28, 0xA1};
  // Rows share one decoder, so each holds only a label, the input and the expected text after
  // kPrefix.
  const struct {
    const char* name;
    Encoder input;
    std::string expected;
  } cases[] = {
      {"source name not UTF-8",
       in_info(Encoder().message(
           13, Encoder().message(3, Encoder().string(2, "ok").bytes(2, bad_utf8)))),
       "SourceDetails.source_name: CMsgMatchPlayerDamageMatrix.source_details: "
       "MatchInfo.damage_matrix: CMsgMatchMetaDataContents.match_info: invalid string value: data "
       "is not UTF-8 encoded"},
      {"objective team as length",
       in_info(
           Encoder().message(11, Encoder().varint(1, 1)).message(11, Encoder().string(10, "x"))),
       "Objective.team: MatchInfo.objectives: CMsgMatchMetaDataContents.match_info: invalid wire "
       "type: LengthDelimited (expected Varint)"},
      {"unknown field of a pause overruns the input",
       in_info(Encoder().key(14, Encoder::kLen).raw_varint(2).key(9, Encoder::kLen).raw_varint(5)),
       "MatchInfo.match_pauses: CMsgMatchMetaDataContents.match_info: buffer underflow"},
      {"path float as varint",
       in_info(Encoder().message(12, Encoder().message(5, Encoder().varint(2, 1)))),
       "Path.x_min: CMsgMatchPlayerPathsData.paths: MatchInfo.match_paths: "
       "CMsgMatchMetaDataContents.match_info: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"packed floats overrun the run",
       in_player(Encoder().key(21, Encoder::kLen).raw_varint(6).raw_float(1).raw_float(2)),
       "Players.stats_type_stat: MatchInfo.players: CMsgMatchMetaDataContents.match_info: "
       "delimited length exceeded"},
      {"packed floats cut by the input",
       in_player(Encoder().key(21, Encoder::kLen).raw_varint(2).raw({0, 0})),
       "Players.stats_type_stat: MatchInfo.players: CMsgMatchMetaDataContents.match_info: "
       "buffer underflow"},
      {"repeated float as varint", in_player(Encoder().varint(21, 1)),
       "Players.stats_type_stat: MatchInfo.players: CMsgMatchMetaDataContents.match_info: "
       "invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"power-up type not UTF-8", in_player(Encoder().message(30, Encoder().bytes(1, bad_utf8))),
       "PowerUpBuff.r#type: Players.power_up_buffs: MatchInfo.players: "
       "CMsgMatchMetaDataContents.match_info: invalid string value: data is not UTF-8 encoded"},
      {"pickup floats as 64-bit",
       in_player(
           Encoder().message(30, Encoder().key(5, Encoder::k64).raw({0, 0, 0, 0, 0, 0, 0, 0}))),
       "PowerUpBuff.pickup_stat_values: Players.power_up_buffs: MatchInfo.players: "
       "CMsgMatchMetaDataContents.match_info: invalid wire type: SixtyFourBit (expected "
       "ThirtyTwoBit)"},
      {"kills as 32-bit", in_player(Encoder().fixed32(8, 1.0f)),
       "Players.kills: MatchInfo.players: CMsgMatchMetaDataContents.match_info: invalid wire "
       "type: ThirtyTwoBit (expected Varint)"},
      {"gold cut off by the end of the input",
       in_player(
           Encoder().message(5, Encoder().message(40, Encoder().varint(1, 2).raw({0x20, 0x82})))),
       "GoldSource.gold: PlayerStats.gold_sources: Players.stats: MatchInfo.players: "
       "CMsgMatchMetaDataContents.match_info: invalid varint"},
      {"position float with two bytes left",
       in_player(Encoder().message(
           3, Encoder().message(10, Encoder().fixed32(1, 1.0f).raw({0x15, 0x00, 0x00})))),
       "Position.y: Deaths.death_pos: Players.death_details: MatchInfo.players: "
       "CMsgMatchMetaDataContents.match_info: buffer underflow"},
      {"tracked stat under a team",
       in_info(Encoder().message(30, Encoder().message(2, Encoder().string(1, "")))),
       "CMsgTrackedStat.tracked_stat_id: Teams.team_tracked_stats: MatchInfo.teams: "
       "CMsgMatchMetaDataContents.match_info: invalid wire type: LengthDelimited (expected "
       "Varint)"},
      {"econ attribute value",
       in_player(Encoder().message(
           25, Encoder().message(
                   2, Encoder().message(1, Encoder().message(12, Encoder().fixed32(2, 0.0f)))))),
       "CsoEconItemAttribute.value: CsoEconItem.attribute: CMsgEquippedItemList.items: "
       "CMsgPlayerHeroData.hero_equips: Players.hero_data: MatchInfo.players: "
       "CMsgMatchMetaDataContents.match_info: invalid wire type: ThirtyTwoBit (expected Varint)"},
  };
  // Every row decodes as contents and compares against kPrefix plus the expected path and reason.
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text<CMsgMatchMetaDataContents>(c.input.view()),
              std::string(kPrefix) + c.expected)
        << c.name;
  }

  // The carrier is decoded on its own: its failure shows only its own pair,
  // and the bytes it carries are not looked into.
  EXPECT_EQ(
      decode_text<CCitadelUserMsgPostMatchDetails>(
          Encoder().key(1, Encoder::kLen).raw_varint(10).raw({0x12, 0x00}).view()),
      std::string(kPrefix) + "CCitadelUserMsgPostMatchDetails.match_details: buffer underflow");
  // Bytes that are not a valid metadata message still pass through the carrier as they are; only
  // their own length is checked against the input.
  EXPECT_EQ(decode_text<CCitadelUserMsgPostMatchDetails>(
                Encoder().bytes(1, std::vector<std::uint8_t>{0x12, 0x05}).view()),
            "ok");
}

}  // namespace
}  // namespace vesk::proto
