// The post-match summary read from a message: the message faults with their texts, the account
// map, and a forge match's summary against the post-match record the forge wrote.
#include "game/summary/summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/frame_text.hpp"
#include "match.hpp"
#include "proto_writer.hpp"
#include "support/frame/column_builder.hpp"

namespace {

using vesk_test::column_text;
using Strings = std::vector<std::string>;

// Success reads as "<ok>", failure as its message, so both share the case table's outcome column.
std::string outcome(const std::expected<vesk::SummaryFrames, vesk::SummaryMessageError>& r) {
  return r ? "<ok>" : r.error().message;
}

// Wraps the metadata bytes as field 1, which the error texts below name match_details.
std::vector<uint8_t> carrier(const forge::ProtoWriter& metadata) {
  forge::ProtoWriter w;
  w.bytes(1, metadata.data());
  return w.take();
}

TEST(Summary, MessageFaultsHaveTheirTexts) {
  forge::ProtoWriter info;  // MatchInfo with one objective
  forge::ProtoWriter objective;
  objective.uint(2, 600);
  info.message(11, objective);
  // In the metadata, field 2 holds match_info. Inside match_info, field 11 is an objective and
  // field 13 the damage matrix, whose repeated field 2 gives the sample times.
  forge::ProtoWriter contents;
  contents.message(2, info);
  forge::ProtoWriter bad_times;  // sample times 60, 60
  forge::ProtoWriter matrix;
  matrix.uint(2, 60).uint(2, 60);
  bad_times.message(13, matrix);
  forge::ProtoWriter bad_contents;
  bad_contents.message(2, bad_times);
  forge::ProtoWriter no_info;
  // Sets only field 7, so the metadata decodes but has no match_info.
  no_info.uint(7, 1);

  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    std::string outcome;
  };
  // An empty payload has no field 1. An empty carrier decodes to empty metadata. In the cut-short
  // carrier, 0x0A opens field 1 with length 5 but only one byte follows. In the broken metadata,
  // 0x12 opens field 2 with length 9 and nothing after. Each stage adds its own prefix to the
  // message, and the matrix check from build_damage_frame comes through under "failed to build
  // summary".
  const Case cases[] = {
      {"a complete message", carrier(contents), "<ok>"},
      {"no match_details", {}, "PostMatchDetails has no match_details bytes"},
      {"empty match_details", carrier(forge::ProtoWriter()), "match metadata has no match_info"},
      {"metadata without match_info", carrier(no_info), "match metadata has no match_info"},
      {"a carrier cut short",
       {0x0A, 0x05, 0x01},
       "failed to decode PostMatchDetails: failed to decode Protobuf message: "
       "CCitadelUserMsgPostMatchDetails.match_details: buffer underflow"},
      {"broken metadata", carrier(forge::ProtoWriter().raw(std::vector<uint8_t>{0x12, 0x09})),
       "failed to decode match metadata: failed to decode Protobuf message: "
       "CMsgMatchMetaDataContents.match_info: buffer underflow"},
      {"a damage matrix fault", carrier(bad_contents),
       "failed to build summary: damage matrix sample times are not strictly increasing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty account map is enough here; none of these cases checks a Steam ID column.
    EXPECT_EQ(outcome(vesk::summary_of_payload(c.payload, {})), c.outcome);
  }
}

TEST(Summary, AccountMapKeysLow32BitsLastWins) {
  vesk::support::UInt64Builder ids;
  // 0x1'0000'0005 and 0x3'0000'0005 share key 5, and the later one wins. 0x2'0000'0000, whose low
  // 32 bits are 0, and the null value get no entry.
  for (uint64_t id : {0x1'0000'0005ull, 0x2'0000'0000ull, 0x3'0000'0005ull, 7ull}) ids.push(id);
  ids.push_null();
  std::vector<vesk::support::Column> columns;
  columns.push_back(std::move(ids).finish("steam_id"));
  const auto accounts = vesk::account_map_of(*vesk::support::df_from_columns(std::move(columns)));
  ASSERT_TRUE(accounts);
  EXPECT_EQ(*accounts, (vesk::AccountMap{{5, 0x3'0000'0005ull}, {7, 7}}));

  vesk::support::UInt32Builder narrow;
  std::vector<vesk::support::Column> wrong;
  wrong.push_back(std::move(narrow).finish("steam_id"));
  // The steam_id column must be UInt64; a UInt32 column is rejected even when empty. An empty
  // frame reports the missing column.
  EXPECT_EQ(vesk::account_map_of(*vesk::support::df_from_columns(std::move(wrong))).error().message,
            "column 'steam_id' has type UInt32, expected UInt64");
  EXPECT_EQ(vesk::account_map_of({}).error().message, "column 'steam_id' not found");
}

// Every table of a forge match's summary holds what the script did: the matrix intervals as the
// script dealt and healed them (not derived from the recorded totals), and the stat samples,
// objectives and gold sources it recorded.
TEST(Summary, AForgeMatchsSummaryIsWhatItsScriptDid) {
  forge::MatchOptions options = forge::match_options_minutes(0.5, 4);
  options.record_changes = false;  // only the facts are compared
  auto match = forge::Match::write(options);
  ASSERT_TRUE(match) << match.error().message;
  const forge::MatchFacts& facts = match->facts;
  const vesk::Parser parser(match->demo);
  vesk::AccountMap accounts;
  std::map<int64_t, std::string> who;  // slot -> "steam_id hero_id"
  for (const forge::MatchPlayer& p : facts.players) {
    // Same keying as accounts() in the frames test: low 32 bits to the full ID, so the summary can
    // print full IDs.
    accounts[static_cast<uint32_t>(p.steam_id)] = p.steam_id;
    who[p.slot] = std::to_string(p.steam_id) + " " + std::to_string(p.hero_id);
  }
  const auto summary = vesk::read_summary(parser, accounts);
  ASSERT_TRUE(summary);
  // Joins its arguments with single spaces, matching how frame_rows renders a row.
  const auto text = [](auto... values) {
    std::string out;
    ((out += (out.empty() ? "" : " ") + std::string(values)), ...);
    return out;
  };
  const auto n = [](uint64_t v) { return std::to_string(v); };
  const auto sorted = [](Strings rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const forge::MatchInfoRecord& record = facts.post_match;

  Strings last_hits, snapshots, gold;
  // A std::map orders the groups by time ascending. Within a time, rows keep the record's player
  // order, which is the order the snapshots frame is expected to have.
  std::map<uint32_t, Strings> snapshots_by_time;
  for (const forge::PlayerRecord& p : record.players) {
    const std::string& player = who.at(p.player_slot);
    last_hits.push_back(text(player, n(p.last_hits)));
    for (const forge::StatsSampleRecord& s : p.stats) {
      snapshots_by_time[s.time_stamp_s].push_back(
          text(n(s.time_stamp_s), player, n(s.creep_damage), n(s.neutral_damage), n(s.boss_damage),
               n(s.player_damage_taken), n(s.player_healing), n(s.self_healing), n(s.kills),
               n(s.deaths), n(s.assists), n(s.net_worth), n(s.denies), n(s.level),
               n(p.assigned_lane), n(s.creep_kills), n(s.neutral_kills), n(s.player_damage),
               n(s.gold_player), n(s.gold_lane_creep), n(s.gold_neutral_creep), n(s.gold_boss)));
      for (const auto& g : s.gold_sources) {
        gold.push_back(text(n(s.time_stamp_s), player, n(g.source), n(g.gold), n(g.gold_orbs),
                            n(g.kills), n(g.damage)));
      }
    }
  }
  for (auto& [time, rows] : snapshots_by_time)
    snapshots.insert(snapshots.end(), rows.begin(), rows.end());
  EXPECT_EQ(vesk_test::frame_rows(summary->last_hits), last_hits);
  // At least three distinct sample times, so the comparison covers more than a single snapshot.
  EXPECT_GE(snapshots_by_time.size(), 3u);
  const auto columns_of = [](const vesk::support::DataFrame& frame,
                             std::vector<std::string_view> names) {
    std::vector<vesk::support::Column> picked;
    // Dereferences the named column without a check, so each name listed must exist in the frame.
    for (std::string_view name : names) picked.push_back(*frame.column(name));
    return vesk_test::frame_rows(*vesk::support::df_from_columns(std::move(picked)));
  };
  EXPECT_EQ(columns_of(summary->snapshots, {"snapshot_time_s",
                                            "steam_id",
                                            "hero_id",
                                            "creep_damage",
                                            "neutral_damage",
                                            "boss_damage",
                                            "player_damage_taken",
                                            "player_healing",
                                            "self_healing",
                                            "kills",
                                            "deaths",
                                            "assists",
                                            "net_worth",
                                            "denies",
                                            "level",
                                            "lane",
                                            "creep_kills",
                                            "neutral_kills",
                                            "player_damage",
                                            "player_gold",
                                            "lane_creep_gold",
                                            "neutral_creep",
                                            "boss_gold"}),
            snapshots);
  // Sorted on both sides because the frame orders by snapshot, Steam ID, hero and source, while
  // the record lists them per player.
  EXPECT_EQ(sorted(columns_of(summary->gold_sources,
                              {"snapshot_time_s", "steam_id", "hero_id", "source_id", "gold",
                               "gold_orbs", "kills", "damage"})),
            sorted(gold));

  Strings damage, healing;
  for (const forge::MatrixInterval& i : facts.matrix_intervals) {
    damage.push_back(text(who.at(i.dealer_slot), who.at(i.target_slot), i.source,
                          n(i.sample_time_s), n(i.amount), n(i.total)));
    // Only health_regen intervals are expected in the healing frame. Their dealer is the healer,
    // and the sample time is compared with interval_end_s.
    if (i.source == "health_regen") {
      healing.push_back(text(n(i.sample_time_s), who.at(i.dealer_slot), who.at(i.target_slot),
                             n(i.amount), n(i.total)));
    }
  }
  // Keeps the healing comparison from passing on two empty lists.
  EXPECT_GT(healing.size(), 0u);
  EXPECT_EQ(sorted(columns_of(summary->damage, {"dealer_steam_id", "dealer_hero_id",
                                                "target_steam_id", "target_hero_id", "source_name",
                                                "sample_time_s", "damage", "total"})),
            sorted(damage));
  EXPECT_EQ(sorted(columns_of(summary->healing,
                              {"interval_end_s", "healer_steam_id", "healer_hero_id",
                               "target_steam_id", "target_hero_id", "amount", "total"})),
            sorted(healing));

  Strings objectives;
  // Absent times print as "null", the way the objectives frame renders them.
  const auto optional = [&](const std::optional<uint32_t>& v) { return v ? n(*v) : "null"; };
  for (const auto& o : record.objectives) {
    // The creep_damage column is expected as "0" for every objective.
    objectives.push_back(text(n(o.team_objective_id), n(o.team), optional(o.destroyed_time_s),
                              optional(o.first_damage_time_s), "0", n(o.player_damage),
                              n(o.player_spirit_damage)));
  }
  // Pins the count so an empty record cannot pass the row comparison.
  EXPECT_EQ(objectives.size(), 8u);
  EXPECT_EQ(vesk_test::frame_rows(summary->objectives), objectives);
}

}  // namespace
