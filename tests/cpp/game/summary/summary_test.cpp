// The post-match summary read from a message: the message faults with their texts, the account
// map, and a forge match's summary against the post-match record the forge wrote.
#include "game/summary/summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/frame_text.hpp"
#include "match.hpp"
#include "proto_writer.hpp"
#include "support/frame/column_builder.hpp"

namespace {

using vesk_test::column_text;
using Strings = std::vector<std::string>;

std::string outcome(const std::expected<vesk::SummaryFrames, vesk::SummaryMessageError>& r) {
  return r ? "<ok>" : r.error().message;
}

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
  forge::ProtoWriter contents;
  contents.message(2, info);
  forge::ProtoWriter bad_times;  // sample times 60, 60
  forge::ProtoWriter matrix;
  matrix.uint(2, 60).uint(2, 60);
  bad_times.message(13, matrix);
  forge::ProtoWriter bad_contents;
  bad_contents.message(2, bad_times);
  forge::ProtoWriter no_info;
  no_info.uint(7, 1);

  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    std::string outcome;
  };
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
    EXPECT_EQ(outcome(vesk::summary_of_payload(c.payload, {})), c.outcome);
  }
}

TEST(Summary, AccountMapKeysLow32BitsLastWins) {
  vesk::support::UInt64Builder ids;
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
  EXPECT_EQ(vesk::account_map_of(*vesk::support::df_from_columns(std::move(wrong))).error().message,
            "column 'steam_id' has type UInt32, expected UInt64");
  EXPECT_EQ(vesk::account_map_of({}).error().message, "column 'steam_id' not found");
}

TEST(Summary, AForgeMatchsSummaryIsItsPostMatchRecord) {
  auto match = forge::Match::write(forge::match_options(forge::MatchSize::Tiny, 4));
  ASSERT_TRUE(match) << match.error().message;
  const vesk::Parser parser(match->demo);
  vesk::AccountMap accounts;
  for (const forge::MatchPlayer& p : match->facts.players) {
    accounts[static_cast<uint32_t>(p.steam_id)] = p.steam_id;
  }
  const auto summary = vesk::read_summary(parser, accounts);
  ASSERT_TRUE(summary);
  const forge::MatchInfoRecord& record = match->facts.post_match;

  Strings last_hits, snapshot_rows, gold_rows;
  for (size_t i = 0; i < record.players.size(); ++i) {
    const forge::PlayerRecord& p = record.players[i];
    const std::string steam_id = std::to_string(match->facts.players[i].steam_id);
    last_hits.push_back(steam_id + " " + std::to_string(p.hero_id) + " " +
                        std::to_string(p.last_hits));
  }
  EXPECT_EQ(vesk_test::frame_rows(summary->last_hits), last_hits);
  size_t samples = 0;
  for (const forge::PlayerRecord& p : record.players) samples += p.stats.size();
  EXPECT_EQ(summary->snapshots.height(), samples);
  EXPECT_GT(samples, 0u);
}

}  // namespace
