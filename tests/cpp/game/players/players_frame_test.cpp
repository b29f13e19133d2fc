// The players frame: a forge match's players at game over against what the forge wrote; then a
// small replay for the rows a controller gives or not (no Steam ID, a missing or broken name,
// an unset hero) and the fall-back to the end of the demo.
#include "game/players/players_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/forge_fields.hpp"
#include "common/frame_text.hpp"
#include "game/players/banned_heroes.hpp"
#include "match.hpp"
#include "replay_writer.hpp"

namespace {

using forge::NamedValue;
using forge::Value;
using vesk_test::column_names;
using vesk_test::field;
using vesk_test::frame_rows;
using Strings = std::vector<std::string>;

// PlayersError holds either a library Error or a FrameError, each with its own text.
std::string error_text(const vesk::PlayersError& error) {
  if (const auto* e = std::get_if<vesk::Error>(&error)) return e->to_string();
  return std::get<vesk::support::FrameError>(error).message;
}

TEST(PlayersFrame, AForgeMatchsPlayersAtGameOver) {
  auto match = forge::Match::write(forge::match_options(forge::MatchSize::Tiny, 9));
  ASSERT_TRUE(match) << match.error().message;
  const vesk::Parser parser(match->demo);
  // The frame is read at the match's game-over tick, with the truth's playback tick count as the
  // demo's end.
  const auto frame =
      vesk::read_players_frame(parser, match->facts.game_over_tick, match->truth.playback_ticks);
  ASSERT_TRUE(frame) << error_text(frame.error());
  EXPECT_EQ(column_names(*frame),
            (Strings{"player_name", "steam_id", "hero_id", "team_num", "start_lane", "rank"}));
  Strings want;
  // Expected rows follow facts.players order, one field per column.
  for (const forge::MatchPlayer& p : match->facts.players) {
    want.push_back(p.name + " " + std::to_string(p.steam_id) + " " + std::to_string(p.hero_id) +
                   " " + std::to_string(p.team) + " " + std::to_string(p.lane) + " " +
                   std::to_string(p.rank));
  }
  EXPECT_EQ(frame_rows(*frame), want);
}

// Controllers at indexes 1 to 4 from tick 0; at tick 10 every Steam ID but index 4's is
// cleared, at tick 20 index 4's too; the demo ends at tick 30.
std::vector<uint8_t> controllers_replay() {
  forge::ReplayWriter w;
  forge::FieldDesc hero = field("HeroID_t", "m_nHeroID");
  hero.send_node = "m_PlayerDataGlobal";
  forge::FieldDesc rank = field("uint32", "m_unPackedRank");
  rank.send_node = "m_PlayerDataGlobal";
  // Hero and rank sit under the m_PlayerDataGlobal send node, so their values are set below
  // through paths with that prefix. The Steam ID uses the fixed64 encoder.
  EXPECT_TRUE(w.schema().add({"CCitadelPlayerController",
                              {vesk_test::with_encoder(field("uint64", "m_steamID"), "fixed64"),
                               field("char[128]", "m_iszPlayerName"), field("uint8", "m_iTeamNum"),
                               field("int32", "m_nOriginalLaneAssignment"), hero, rank}}));
  EXPECT_TRUE(w.add_class("CCitadelPlayerController"));
  EXPECT_TRUE(w.begin());
  EXPECT_TRUE(w.at_tick(0));
  // The Steam ID is appended to whatever fields the call gives, so every controller has one set,
  // even when it is 0.
  const auto controller = [&](int32_t index, uint64_t steam, std::vector<NamedValue> more) {
    more.push_back({"m_steamID", Value::u64(steam)});
    EXPECT_TRUE(w.create(index, "CCitadelPlayerController", 1, more));
  };
  controller(1, 76561198000000001ull,
             {{"m_iszPlayerName", Value::string("Ann")},
              {"m_iTeamNum", Value::u64(2)},
              {"m_nOriginalLaneAssignment", Value::i32(-1)},
              {"m_PlayerDataGlobal.m_nHeroID", Value::u64(15)},
              {"m_PlayerDataGlobal.m_unPackedRank", Value::u64(4294967295u)}});
  // Index 2's Steam ID is 0 from the start, so it never makes a row.
  controller(2, 0, {{"m_iszPlayerName", Value::string("nobody")}});
  // The name holds the invalid UTF-8 byte 0xFF. The literal is split before "b" so the hex escape
  // does not swallow it.
  controller(3, 76561198000000003ull,
             {{"m_iszPlayerName", Value::string("Bo\xff"
                                                "b")}});
  // Index 4 sets only its Steam ID, so its row shows an empty name and zeros.
  controller(4, 76561198000000004ull, {});
  EXPECT_TRUE(w.at_tick(10));
  for (int32_t index : {1, 3}) EXPECT_TRUE(w.set(index, "m_steamID", Value::u64(0)));
  EXPECT_TRUE(w.at_tick(20));
  EXPECT_TRUE(w.set(4, "m_steamID", Value::u64(0)));
  EXPECT_TRUE(w.at_tick(30));
  auto bytes = w.finish();
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::vector<uint8_t>{};
}

TEST(PlayersFrame, RowsAndTheFallBackToTheEnd) {
  const std::vector<uint8_t> bytes = controllers_replay();
  const vesk::Parser parser(bytes);
  // Index 2 is absent. Index 3's 0xFF byte comes back as the UTF-8 replacement character. Index
  // 4's empty name makes its row start with a space. Lane -1 and rank 4294967295 pass through
  // unchanged.
  const Strings at_start = {"Ann 76561198000000001 15 2 -1 4294967295",
                            "Bo\xef\xbf\xbd"
                            "b 76561198000000003 0 0 0 0",
                            " 76561198000000004 0 0 0 0"};
  struct Case {
    const char* name;
    std::optional<int32_t> game_over;
    int32_t total_ticks;
    Strings rows;
  };
  // Traced: at tick 5 all three rows exist. With no game over, the rows come from tick 5, the end.
  // At 25 every Steam ID is cleared, so the end at 5 is used instead. At 15 only index 4 is left,
  // since 1 and 3 were cleared at 10. At 25 with the end at 30, both ticks are empty and there are
  // no rows.
  const Case cases[] = {
      {"at the game-over tick", 5, 30, at_start},
      {"without a game over: at the end", std::nullopt, 5, at_start},
      {"nobody at game over: the end instead", 25, 5, at_start},
      {"one player left at game over", 15, 30, {" 76561198000000004 0 0 0 0"}},
      {"nobody at game over nor at the end", 25, 30, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = vesk::read_players_frame(parser, c.game_over, c.total_ticks);
    ASSERT_TRUE(frame) << error_text(frame.error());
    // Even with no rows the frame keeps its six columns.
    EXPECT_EQ(frame->width(), 6u);
    EXPECT_EQ(frame_rows(*frame), c.rows);
  }
}

TEST(BannedHeroesFrame, NamesByIdInOrderWithRepeats) {
  // Rows follow the ids in order, with repeats kept. An id missing from names, including the
  // largest uint32, gets HERO_NOT_FOUND, and no ids still give both columns.
  const vesk::HeroNames names = {{1, "Infernus"}, {6, "Abrams"}};
  const uint32_t ids[] = {6, 99, 6, 4294967295u};
  const auto frame = vesk::banned_heroes_frame(ids, names);
  ASSERT_TRUE(frame);
  EXPECT_EQ(column_names(*frame), (Strings{"hero_id", "hero_name"}));
  EXPECT_EQ(frame_rows(*frame),
            (Strings{"6 Abrams", "99 HERO_NOT_FOUND", "6 Abrams", "4294967295 HERO_NOT_FOUND"}));
  const auto empty = vesk::banned_heroes_frame({}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(column_names(*empty), (Strings{"hero_id", "hero_name"}));
  EXPECT_EQ(empty->height(), 0u);
}

}  // namespace
