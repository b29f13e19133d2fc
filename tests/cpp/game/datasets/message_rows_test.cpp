// The message datasets on a scripted replay: slot lookups at the edges, chat channels, mid-boss
// event kinds, round numbering and undecodable payloads; and the game-directory rule of level-up
// changes.
#include "game/datasets/message_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pass_loading.hpp"
#include "scenario.hpp"

namespace {

using vesk::Dataset;
using vesk::testing::frame;
using vesk::testing::load;
using vesk::testing::optional_values;
using vesk::testing::strings;
using vesk::testing::values;
using Strings = std::vector<std::optional<std::string>>;

// Controllers: slot 0 (index 1, hero 7), slot 1 (index 2, hero 8, dormant from tick 1), slot 3
// (index 4, hero 9, steam id 0). Index 3 (slot 2) is a pawn. The last entity slot is 16383, so
// slot 16383 is past it.
constexpr std::string_view kScenario = R"({
  "game_directory": "/srv/citadel_v6711/game",
  "serializers": [
    {"name": "CCitadelPlayerController", "fields": [
      {"type": "uint64", "name": "m_steamID", "encoder": "fixed64"},
      {"type": "HeroID_t", "name": "m_nHeroID", "send_node": "m_PlayerDataGlobal"}]},
    {"name": "CCitadelPlayerPawn", "fields": [{"type": "int32", "name": "m_iHealth"}]}],
  "classes": [{"name": "CCitadelPlayerController"}, {"name": "CCitadelPlayerPawn"}],
  "ticks": [
    {"tick": 0, "create": [
      {"index": 1, "class": "CCitadelPlayerController", "serial": 1,
       "values": {"m_steamID": 76561197960265729, "m_PlayerDataGlobal.m_nHeroID": 7}},
      {"index": 2, "class": "CCitadelPlayerController", "serial": 1,
       "values": {"m_steamID": 76561197960265730, "m_PlayerDataGlobal.m_nHeroID": 8}},
      {"index": 3, "class": "CCitadelPlayerPawn", "serial": 1, "values": {"m_iHealth": 5}},
      {"index": 4, "class": "CCitadelPlayerController", "serial": 1,
       "values": {"m_steamID": 0, "m_PlayerDataGlobal.m_nHeroID": 9}}]},
    {"tick": 1, "leave": [2], "user_messages": [
      {"id": 309, "payload": {"proto": [{"tag": 1, "int": 0}, {"tag": 2, "uint": 11}, {"tag": 3, "int": 0}]}},
      {"id": 309, "payload": {"proto": [{"tag": 1, "int": 1}, {"tag": 2, "uint": 12}, {"tag": 3, "int": 1}]}},
      {"id": 309, "payload": {"proto": [{"tag": 1, "int": 2}, {"tag": 3, "int": 2}]}},
      {"id": 309, "payload": {"proto": [{"tag": 1, "int": 3}, {"tag": 3, "int": 3}]}},
      {"id": 309, "payload": {"proto": [{"tag": 1, "int": 5}, {"tag": 3, "int": 4}]}},
      {"id": 309, "payload": {"proto": [{"tag": 1, "int": -1}, {"tag": 3, "int": 5}]}},
      {"id": 309, "payload": {"proto": [{"tag": 1, "int": 2147483647}, {"tag": 3, "int": 6}]}},
      {"id": 309, "payload": {"proto": [{"tag": 1, "int": 16383}, {"tag": 3, "int": -1}]}},
      {"id": 309, "payload": {"proto": [{"tag": 2, "uint": 13}]}},
      {"id": 309, "payload": {"hex": "ff"}},
      {"id": 314, "payload": {"proto": [{"tag": 1, "int": 0}, {"tag": 2, "string": "gg"}, {"tag": 3, "bool": true}]}},
      {"id": 314, "payload": {"proto": [{"tag": 1, "int": 1}, {"tag": 2, "string": "mid"}, {"tag": 3, "bool": false}]}},
      {"id": 314, "wrapped": true, "payload": {"proto": [{"tag": 1, "int": 3}, {"tag": 4, "int": 2}]}},
      {"id": 314, "payload": {"hex": "ff"}},
      {"id": 356, "payload": {"proto": [{"tag": 1, "int": 3}, {"tag": 2, "int": 4}]}},
      {"id": 356, "payload": {"proto": [{"tag": 2, "int": 1}]}},
      {"id": 356, "payload": {"hex": "ff"}}]},
    {"tick": 2, "user_messages": [
      {"id": 349, "payload": {"hex": "ff"}},
      {"id": 347, "payload": {"proto": [{"tag": 1, "int": 2}, {"tag": 4, "int": 8}]}},
      {"id": 347, "payload": {"proto": [{"tag": 4, "int": 8}]}},
      {"id": 347, "payload": {"proto": [{"tag": 1, "int": 3}, {"tag": 4, "int": 7}]}},
      {"id": 347, "payload": {"proto": [{"tag": 1, "int": 3}]}},
      {"id": 347, "payload": {"hex": "ff"}},
      {"id": 350, "payload": {"proto": [{"tag": 1, "int": 3}, {"tag": 3, "int": 3}, {"tag": 4, "int": 6}]}},
      {"id": 350, "payload": {"proto": [{"tag": 4, "int": 7}]}},
      {"id": 350, "payload": {"proto": [{"tag": 3, "int": 2}, {"tag": 4, "int": 8}]}},
      {"id": 350, "payload": {"proto": [{"tag": 3, "int": 2}, {"tag": 4, "int": 9}]}},
      {"id": 350, "payload": {"proto": [{"tag": 3, "int": 2}]}},
      {"id": 350, "payload": {"hex": "ff"}},
      {"id": 362, "payload": {"proto": [{"tag": 1, "int": 2}, {"tag": 3, "int": 0}, {"tag": 4, "int": 1}]}},
      {"id": 362, "payload": {"hex": "ff"}},
      {"id": 362, "payload": {"proto": [{"tag": 1, "int": 3}, {"tag": 3, "int": 1}]}},
      {"id": 362, "payload": {"proto": [{"tag": 1, "string": "3"}]}},
      {"id": 362, "payload": {"proto": [{"tag": 4, "uint": 4294967298}, {"tag": 9, "string": "new"}]}}]},
    {"tick": 3}
  ]
})";

// Replays one scripted game through the message datasets and checks each dataset's rows against
// what the scenario's payloads imply. The ScenarioSuite fixture builds parser_ from kScenario.
// Each test calls load for one dataset and reads its columns through frame, values,
// optional_values and strings, whose vectors follow row order. Item purchases look up the entity
// at slot + 1 and take its steam and hero ids; the other tests check defaults for absent tags and
// which payloads make no row. The last test calls item_change_name directly to pin down how a
// build number is read from a game directory.
class MessageRows : public vesk::testing::ScenarioSuite<&kScenario> {};

// The ten id-309 messages at tick 1 carry the slot in tag 1, the ability id in tag 2 and the
// change code in tag 3; codes 0 to 5 read as purchased, upgraded, sold, swapped, leveled_up and
// failure, while 6, -1 or a missing tag read as unknown.
TEST_F(MessageRows, PurchasesNameTheControllerOfTheSlot) {
  // The file header's game directory names build 6711: level-ups are "leveled_up".
  const auto loaded = load(*parser_, {Dataset::item_purchases});
  const auto& rows = frame(loaded, Dataset::item_purchases);
  // One expected row per decodable message, in message order; name is streamed into each
  // expectation so a failure names its case.
  struct Row {
    const char* name;
    std::optional<uint64_t> steam_id;
    int64_t hero_id;
    uint32_t ability_id;
    const char* change;
  };
  // Slot s is looked up at entity index s + 1, so slot 2 lands on the pawn at index 3 and gets no
  // ids, slot 5 on the empty index 6, and slot 16383 on index 16384, one past the last entity
  // slot. The controller at index 2 leaves in the same tick, yet its ids are still found. A steam
  // id of 0 becomes null while hero 9 is kept.
  const Row expected[] = {
      {"slot 0", 76561197960265729u, 7, 11, "purchased"},
      {"dormant controller", 76561197960265730u, 8, 12, "upgraded"},
      {"wrong class", std::nullopt, 0, 0, "sold"},
      {"steam id 0", std::nullopt, 9, 0, "swapped"},
      {"empty slot", std::nullopt, 0, 0, "leveled_up"},
      {"negative slot", std::nullopt, 0, 0, "failure"},
      {"slot + 1 overflows", std::nullopt, 0, 0, "unknown"},
      {"past the last slot", std::nullopt, 0, 0, "unknown"},
      {"no slot, no change", std::nullopt, 0, 13, "unknown"},
  };
  ASSERT_EQ(rows.height(), std::size(expected));  // the undecodable one is skipped
  // Only steam_id is read with optional_values so its nulls can be compared with std::nullopt; the
  // other columns hold 0 on rows without a controller or ability.
  const auto steam = optional_values<uint64_t>(rows, "steam_id");
  const auto hero = values<int64_t>(rows, "hero_id");
  const auto ability = values<uint32_t>(rows, "ability_id");
  const auto change = strings(rows, "change");
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Row& row = expected[i];
    EXPECT_EQ(steam[i], row.steam_id) << row.name;
    EXPECT_EQ(hero[i], row.hero_id) << row.name;
    EXPECT_EQ(ability[i], row.ability_id) << row.name;
    EXPECT_EQ(change[i], row.change) << row.name;
  }
  // All purchase messages arrive at tick 1, so the tick column is nine copies of 1.
  EXPECT_EQ(values<int32_t>(rows, "tick"), std::vector<int32_t>(std::size(expected), 1));
  // Its build group partner came along; ability_upgrades is not built by this version.
  EXPECT_TRUE(loaded.cache[vesk::dataset_code(Dataset::chat)]);
}

// Id-314 messages carry the slot in tag 1, the text in tag 2 and the all-chat flag in tag 3. The
// wrapped message has slot 3 and an unread tag 4, so it decodes with empty text and team chat. The
// hex "ff" message makes no row.
TEST_F(MessageRows, ChatChannelsAndDefaults) {
  const auto loaded = load(*parser_, {Dataset::chat});
  const auto& rows = frame(loaded, Dataset::chat);
  EXPECT_EQ(values<int32_t>(rows, "tick"), (std::vector<int32_t>{1, 1, 1}));
  // Slot 1 resolves to the controller that left at tick 1, and its hero 8 is still reported.
  EXPECT_EQ(values<int64_t>(rows, "hero_id"), (std::vector<int64_t>{7, 8, 9}));
  EXPECT_EQ(strings(rows, "text"), (Strings{"gg", "mid", ""}));
  EXPECT_EQ(strings(rows, "chat_type"), (Strings{"all", "team", "team"}));
}

// Tag 1 of each id-356 message is the team, so the second message, which lacks it, keeps team 0;
// the undecodable third message makes no row.
TEST_F(MessageRows, FlexSlotsKeepTheTeam) {
  const auto loaded = load(*parser_, {Dataset::flex_slots});
  const auto& rows = frame(loaded, Dataset::flex_slots);
  EXPECT_EQ(values<int32_t>(rows, "tick"), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(values<int32_t>(rows, "team_num"), (std::vector<int32_t>{3, 0}));
}

// Rows follow message order: the single id-349 message, then the id-347 kills, then the id-350
// rejuvenator statuses.
TEST_F(MessageRows, MidBossEventKinds) {
  const auto loaded = load(*parser_, {Dataset::mid_boss});
  const auto& rows = frame(loaded, Dataset::mid_boss);
  // spawned (never decoded); killed with and without a team; kills of other classes and bad
  // payloads make no row; rejuvenator statuses 6, 7, 8, another and none.
  EXPECT_EQ(strings(rows, "event"), (Strings{"spawned", "killed", "killed", "picked_up", "used",
                                             "expired", "unknown", "unknown"}));
  // Kill rows take their team from tag 1. Rejuvenator rows take it from tag 3, as the message with
  // tag 3 = 2 and status 8 giving team 2 shows. A kill counts only with tag 4 = 8, so the tag 4 =
  // 7 message and the one with no tag 4 drop out.
  EXPECT_EQ(values<int32_t>(rows, "team_num"), (std::vector<int32_t>{0, 2, 0, 3, 0, 2, 2, 2}));
  // All eight rows come from tick 2.
  EXPECT_EQ(values<int32_t>(rows, "tick"), std::vector<int32_t>(8, 2));
}

// Id-362 messages carry the winning team in tag 1, the sapphire score in tag 3 and the amber score
// in tag 4. round counts only messages that decoded, so the hex "ff" message between the first two
// takes no number.
TEST_F(MessageRows, RoundsCountTheDecodedScoringMessages) {
  const auto loaded = load(*parser_, {Dataset::street_brawl_rounds});
  const auto& rows = frame(loaded, Dataset::street_brawl_rounds);
  // The undecodable one and the one with a text where a number belongs are skipped; a score
  // keeps the low 32 bits of its varint and an unknown tag is passed over.
  EXPECT_EQ(values<int32_t>(rows, "round"), (std::vector<int32_t>{1, 2, 3}));
  // The last message has no tag 1, so winning_team is 0. Its tag 4 value, 4294967298, is 2^32 + 2,
  // so amber_score reads 2.
  EXPECT_EQ(values<int32_t>(rows, "winning_team"), (std::vector<int32_t>{2, 3, 0}));
  EXPECT_EQ(values<int32_t>(rows, "amber_score"), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(values<int32_t>(rows, "sapphire_score"), (std::vector<int32_t>{0, 1, 0}));
}

// Code 4 depends on the directory: a build number of at least 6711 gives leveled_up, a lower one
// gives failure, and no number gives unknown. Components are split on both / and \, and one counts
// only if it starts with citadel_v and the rest is an optional plus and decimal digits that fit in
// 32 bits.
TEST(ItemChangeName, LevelUpsFollowTheServerBuild) {
  struct Case {
    const char* name;
    std::optional<std::string> directory;
    const char* expected;
  };
  // The last component that parses decides. In "a/citadel_v6800/b/citadel_v12", build 12 gives
  // failure. In "citadel_v6000/citadel_v99999999999", the second number overflows 32 bits and is
  // passed over, so 6000 gives failure; with no earlier component, as in "citadel_v4294967296",
  // the result is unknown.
  const Case cases[] = {
      {"build 6711", "/home/x/citadel_v6711/game", "leveled_up"},
      {"build 6710", "/home/x/citadel_v6710/game", "failure"},
      {"backslashes", R"(C:\games\citadel_v7000\game\citadel)", "leveled_up"},
      {"mixed separators", R"(C:\games/citadel_v6000\x)", "failure"},
      {"the last one decides", "a/citadel_v6800/b/citadel_v12", "failure"},
      {"last component", "citadel_v6711", "leveled_up"},
      {"plus sign", "x/citadel_v+6711/y", "leveled_up"},
      {"leading zeros", "x/citadel_v0006711", "leveled_up"},
      {"largest number", "x/citadel_v4294967295", "leveled_up"},
      {"overflow is passed over", "citadel_v6000/citadel_v99999999999", "failure"},
      {"just past 32 bits", "x/citadel_v4294967296", "unknown"},
      {"minus", "x/citadel_v-1/y", "unknown"},
      {"lone plus", "x/citadel_v+/y", "unknown"},
      {"no number", "x/citadel_vbeta/y", "unknown"},
      {"prefix alone", "x/citadel_v", "unknown"},
      {"trailing text", "x/citadel_v6711a", "unknown"},
      {"prefix inside a component", "x/old_citadel_v6711", "unknown"},
      {"no build component", "citadel", "unknown"},
      {"no game directory", std::nullopt, "unknown"},
  };
  // Every case passes code 4, so only the directory changes the result.
  for (const Case& c : cases) {
    EXPECT_EQ(vesk::item_change_name(4, c.directory), c.expected) << c.name;
  }
  // The other codes do not look at the directory.
  const std::optional<std::string> none;
  EXPECT_EQ(vesk::item_change_name(5, none), "failure");
  // A missing code gives unknown even when the directory names a build above 6711.
  EXPECT_EQ(vesk::item_change_name(std::nullopt, std::string("citadel_v7000")), "unknown");
}

}  // namespace
