// The post-match tables built from hand-made match metadata: the damage matrix's intervals and
// its two faults, source categories and stat types, the healing selection, snapshots with their
// gold pairs, objectives, gold-source names, and Steam IDs through the account map.
#include "game/summary/summary_frames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/frame_text.hpp"

namespace {

using vesk::AccountMap;
using vesk::MatchInfo;
using vesk::MetadataPlayer;
using vesk_test::column_names;
using vesk_test::column_text;
using vesk_test::frame_rows;
using Strings = std::vector<std::string>;
using Stats = vesk::proto::c_msg_match_meta_data_contents::PlayerStats;
using GoldSource = vesk::proto::c_msg_match_meta_data_contents::GoldSource;
using Dealer = vesk::proto::c_msg_match_player_damage_matrix::DamageDealer;
using Source = vesk::proto::c_msg_match_player_damage_matrix::DamageSource;

// The metadata carries only the low 32 bits of these IDs as account IDs; the frames report the
// full 64-bit values only through the map built by accounts().
constexpr uint64_t kSteamA = 76561198000000011ull;
constexpr uint64_t kSteamB = 76561198000000022ull;

// Keys each full Steam ID by its low 32 bits, which is what the static_cast keeps. A player whose
// account_id is one of these keys gets the full ID in the steam_id columns. Any other account ID,
// such as 12345 or 99 below, has no entry and reads null.
AccountMap accounts() {
  return {{static_cast<uint32_t>(kSteamA), kSteamA}, {static_cast<uint32_t>(kSteamB), kSteamB}};
}

// Sets only account, slot and hero. Passing std::nullopt leaves a field absent, which the tests
// use to check how each frame reads missing values.
MetadataPlayer player(std::optional<uint32_t> account, std::optional<int32_t> slot,
                      std::optional<uint32_t> hero) {
  MetadataPlayer p;
  p.account_id = account;
  p.player_slot = slot;
  p.hero_id = hero;
  return p;
}

// The values are a running total toward one target slot. As the first DamageFrame test shows, they
// line up with the last values.size() sample times, not the first ones.
vesk::proto::DamageToPlayer target(std::optional<int32_t> slot, std::vector<uint32_t> values) {
  vesk::proto::DamageToPlayer t;
  t.target_player_slot = slot;
  t.damage = std::move(values);
  return t;
}

// Player A (hero 7) in slot 0, player B (hero 9) in slot 3.
MatchInfo matrix(std::vector<uint32_t> times, std::vector<Dealer> dealers,
                 std::vector<int32_t> stat_types = {}, std::vector<std::string> names = {}) {
  MatchInfo info;
  info.players = {player(static_cast<uint32_t>(kSteamA), 0, 7),
                  player(static_cast<uint32_t>(kSteamB), 3, 9)};
  // emplace always creates a matrix here. The WithoutAMatrix test builds a bare MatchInfo instead
  // to get the no-matrix case.
  auto& m = info.damage_matrix.emplace();
  m.sample_time_s = std::move(times);
  m.damage_dealers = std::move(dealers);
  // source_details is created only when stat types or names are given, so calls that pass neither,
  // as in the faults test, leave it absent.
  if (!stat_types.empty() || !names.empty()) {
    m.source_details.emplace();
    m.source_details->stat_type = std::move(stat_types);
    m.source_details->source_name = std::move(names);
  }
  return info;
}

Dealer dealer(std::optional<int32_t> slot, std::vector<Source> sources) {
  Dealer d;
  d.dealer_player_slot = slot;
  d.damage_sources = std::move(sources);
  return d;
}

Source source(std::optional<int32_t> index, std::vector<vesk::proto::DamageToPlayer> targets) {
  Source s;
  s.source_details_index = index;
  s.damage_to_players = std::move(targets);
  return s;
}

// Reduces any std::expected-style result to "<ok>" or its error message, so success and failure
// cases can share one expected-text column.
std::string error_of(const auto& result) {
  return result ? "<ok>" : result.error().message;
}

TEST(DamageFrame, ValuesBelongToTheLastSampleTimesAndGiveIntervals) {
  // dealer_steam target_steam dealer_hero target_hero name category type time damage total start
  struct Case {
    const char* name;
    std::vector<uint32_t> times;
    std::vector<uint32_t> values;
    Strings rows;
  };
  // Prefix shared by every row: dealer slot 0 is player A and target slot 3 is player B, so the
  // full IDs of A and B come first, then heroes 7 and 9.
  const std::string who = std::to_string(kSteamA) + " " + std::to_string(kSteamB) + " 7 9 ";
  // First case: three times and two values, so the values sit at 120 and 180. The damage is 5,
  // then 9-5=4; the total is the raw value; the interval starts at the previous time, 60 then 120.
  // Second case: the first value at 60 starts at 0 with damage 10. The total then falls to 7, and
  // the damage is 0, not -3. Empty values give no rows. "bullet" reads as not a category; compare
  // "Bullet" below.
  const Case cases[] = {
      {"two values over three times",
       {60, 120, 180},
       {5, 9},
       {who + "bullet false damage 120 5 5 60", who + "bullet false damage 180 4 9 120"}},
      {"a falling counter gives 0",
       {60, 120},
       {10, 7},
       {who + "bullet false damage 60 10 10 0", who + "bullet false damage 120 0 7 60"}},
      {"no values", {60}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = vesk::build_damage_frame(
        matrix(c.times, {dealer(0, {source(0, {target(3, c.values)})})}, {0}, {"bullet"}),
        accounts());
    // ASSERT ends this case on a failed build, before frame_rows would touch a missing frame.
    ASSERT_TRUE(frame) << frame.error().message;
    EXPECT_EQ(frame_rows(*frame), c.rows);
  }
}

TEST(DamageFrame, FaultsFailWithTheirOwnTexts) {
  struct Case {
    const char* name;
    MatchInfo info;
    const char* error;
  };
  // Sample times must strictly increase, so equal or falling times fail even with no dealers at
  // all. A series longer than the times fails with a separate message. One time or none is
  // accepted, since no pair exists to compare.
  const Case cases[] = {
      {"equal sample times", matrix({60, 60}, {}),
       "damage matrix sample times are not strictly increasing"},
      {"falling sample times", matrix({120, 60, 180}, {}),
       "damage matrix sample times are not strictly increasing"},
      {"more values than times",
       matrix({60, 120}, {dealer(0, {source(0, {target(3, {1, 2, 3})})})}),
       "damage matrix has more values than sample times"},
      {"one sample time", matrix({60}, {}), "<ok>"},
      {"no sample times", matrix({}, {}), "<ok>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(vesk::build_damage_frame(c.info, accounts())), c.error);
  }
}

// Without a damage matrix, both frames still have their full column sets and zero rows. The
// healing frame is built from the damage frame, so it is checked in the same test.
TEST(DamageFrame, WithoutAMatrixHasItsColumnsAndNoRows) {
  MatchInfo info;
  // Account ID 1 has no entry in accounts(), but no rows are produced, so it never matters.
  info.players = {player(1, 0, 7)};
  const auto frame = vesk::build_damage_frame(info, accounts());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->height(), 0u);
  EXPECT_EQ(column_names(*frame),
            (Strings{"dealer_steam_id", "target_steam_id", "dealer_hero_id", "target_hero_id",
                     "source_name", "is_category", "stat_type", "sample_time_s", "damage", "total",
                     "interval_start_s"}));
  const auto healing = vesk::build_healing_frame(*frame);
  ASSERT_TRUE(healing);
  EXPECT_EQ(healing->height(), 0u);
  EXPECT_EQ(healing->width(), 10u);
}

TEST(DamageFrame, SourcesTakeTheirNamesCategoriesAndStatTypesByIndex) {
  // Sources 0..5 are described; index 6 lies past the names but inside the stat types; 9 past
  // both; an absent index reads as 0.
  const std::vector<std::string> names = {"Bullet",
                                          "Spirit_Burst",
                                          "heal_aura",
                                          "\xc3\x89"
                                          "clat",
                                          "\xc3\xa9"
                                          "clat",
                                          ""};
  // Seven stat types against six names: index 6 finds type 3 (mitigated) but no name, so its name
  // reads "". Index 9 finds neither and reads "" with type damage. Types 7 and -1 have no name and
  // read unknown_7 and unknown_-1. The null index repeats index 0: Bullet, a category, damage.
  const std::vector<int32_t> types = {0, 1, 2, 7, -1, 5, 3};
  std::vector<Source> sources;
  // Each source has a single value of 1 toward slot 3, so it gives exactly one row, and the rows
  // keep source order.
  for (int32_t index : {0, 1, 2, 3, 4, 5, 6, 9}) sources.push_back(source(index, {target(3, {1})}));
  sources.push_back(source(std::nullopt, {target(3, {1})}));
  const auto frame =
      vesk::build_damage_frame(matrix({60}, {dealer(0, sources)}, types, names), accounts());
  ASSERT_TRUE(frame);
  EXPECT_EQ(column_text(*frame, "source_name"), (Strings{"Bullet", "Spirit_Burst", "heal_aura",
                                                         "\xc3\x89"
                                                         "clat",
                                                         "\xc3\xa9"
                                                         "clat",
                                                         "", "", "", "Bullet"}));
  // Category depends on the name, not the index: "Bullet" and the upper-case \xc3\x89 name are
  // categories, while "Spirit_Burst", "heal_aura", the lower-case variant and "" are not.
  EXPECT_EQ(column_text(*frame, "is_category"), (Strings{"true", "false", "false", "true", "false",
                                                         "false", "false", "false", "true"}));
  EXPECT_EQ(column_text(*frame, "stat_type"),
            (Strings{"damage", "healing", "heal_prevented", "unknown_7", "unknown_-1", "regen",
                     "mitigated", "damage", "damage"}));
}

TEST(DamageFrame, SlotsNameDealersAndTargets) {
  // Player C has no account id, player D an unknown one; slot 5 belongs to nobody; a dealer
  // without a slot is slot 0.
  MatchInfo info =
      matrix({60}, {dealer(std::nullopt, {source(0, {target(5, {1}), target(3, {2})})}),
                    dealer(4, {source(0, {target(6, {3})})})});
  // Player C (slot 4) has no account ID, and player D (slot 6) has 12345, which is not in
  // accounts(). Both keep their hero IDs.
  info.players.push_back(player(std::nullopt, 4, 11));
  info.players.push_back(player(12345, 6, 12));
  const auto frame = vesk::build_damage_frame(info, accounts());
  ASSERT_TRUE(frame);
  // Row order follows the dealers, then their targets. The slotless dealer reads as slot 0, which
  // is A, for its two rows. Dealer slot 4 is C, whose Steam ID is null. Target 5 has no player, so
  // both its Steam ID and hero are null. Target 6 is D: null Steam ID, but hero 12.
  EXPECT_EQ(column_text(*frame, "dealer_steam_id"),
            (Strings{std::to_string(kSteamA), std::to_string(kSteamA), "null"}));
  EXPECT_EQ(column_text(*frame, "dealer_hero_id"), (Strings{"7", "7", "11"}));
  EXPECT_EQ(column_text(*frame, "target_steam_id"),
            (Strings{"null", std::to_string(kSteamB), "null"}));
  EXPECT_EQ(column_text(*frame, "target_hero_id"), (Strings{"null", "9", "12"}));
}

TEST(HealingFrame, KeepsHealingAndRegenWithoutCategoriesSortedByIntervalEnd) {
  // Source i has stat type types[i] and name names[i]; B heals A, A heals B.
  const std::vector<int32_t> types = {1, 5, 1, 0, 3, 2, 4};
  const std::vector<std::string> names = {"heal_b", "regen_a", "Healing", "gun",
                                          "armor",  "curse",   "finisher"};
  std::vector<Source> sources;
  for (int32_t i = 0; i < 7; ++i) sources.push_back(source(i, {target(0, {4, 4})}));
  const auto damage = vesk::build_damage_frame(
      matrix({60, 120}, {dealer(3, sources), dealer(0, {source(0, {target(3, {0, 2})})})}, types,
             names),
      accounts());
  ASSERT_TRUE(damage);
  const auto healing = vesk::build_healing_frame(*damage);
  ASSERT_TRUE(healing) << healing.error().message;
  EXPECT_EQ(column_names(*healing),
            (Strings{"interval_start_s", "interval_end_s", "healer_steam_id", "healer_hero_id",
                     "target_steam_id", "target_hero_id", "source_name", "stat_type", "amount",
                     "total"}));
  const std::string a = std::to_string(kSteamA), b = std::to_string(kSteamB);
  // At end 60, A's heal_b row keeps an amount of 0. At 120, B's totals stay at 4, so the amount is
  // 4-4=0, while A's is 2-0=2. Within each interval A's rows come before B's, even though B's
  // dealer is listed first in the matrix.
  EXPECT_EQ(frame_rows(*healing), (Strings{"0 60 " + a + " 7 " + b + " 9 heal_b healing 0 0",
                                           "0 60 " + b + " 9 " + a + " 7 heal_b healing 4 4",
                                           "0 60 " + b + " 9 " + a + " 7 regen_a regen 4 4",
                                           "60 120 " + a + " 7 " + b + " 9 heal_b healing 2 2",
                                           "60 120 " + b + " 9 " + a + " 7 heal_b healing 0 4",
                                           "60 120 " + b + " 9 " + a + " 7 regen_a regen 0 4"}));
}

// The time is optional so the tests can cover samples without one. Kills is always set.
Stats stats(std::optional<uint32_t> time, uint32_t kills, std::vector<GoldSource> gold = {}) {
  Stats s;
  s.time_stamp_s = time;
  s.kills = kills;
  s.gold_sources = std::move(gold);
  return s;
}

// The orbs are optional: the snapshots frame reads missing orbs as 0, while the gold sources frame
// reads them as null.
GoldSource gold(std::optional<int32_t> id, uint32_t amount, std::optional<uint32_t> orbs) {
  GoldSource g;
  g.source = id;
  g.gold = amount;
  g.gold_orbs = orbs;
  return g;
}

TEST(SnapshotsFrame, OneRowPerTimeAndPlayerWithGoldPairs) {
  MetadataPlayer a = player(static_cast<uint32_t>(kSteamA), 0, 7);
  a.assigned_lane = 4;
  // A has two samples at 120 (kills 2 and kills 5) and one with no time, which reads as time 0.
  // Only the first sample at 120 appears, with kills 2, and the rows come out sorted by time. In
  // its gold, the first entry for source 1 wins (300 and 2, not 999 and 9). Source 13 lands in
  // unknown_gold, with its missing orbs read as 0.
  a.stats = {stats(120, 2, {gold(1, 300, 2), gold(1, 999, 9), gold(13, 50, std::nullopt)}),
             stats(std::nullopt, 0), stats(120, 5)};
  a.stats[0].creep_damage = 1000;
  a.stats[0].player_barriering = 77;
  // B's account 99 is not in the map, and it has no hero or lane, so its row reads null, 0 and 0.
  // Its stats lack creep_damage and barriering, which read null, whereas unset kills read 0.
  MetadataPlayer b = player(99, 3, std::nullopt);
  b.stats = {stats(60, 1, {gold(6, 40, 1), gold(12, 20, 0)})};
  const MetadataPlayer players[] = {a, b};
  const auto frame = vesk::build_snapshots_frame(players, accounts());
  ASSERT_TRUE(frame) << frame.error().message;
  // 53 = 27 stat columns + 13 gold/orbs pairs; the next test lists them.
  EXPECT_EQ(frame->width(), 53u);
  EXPECT_EQ(column_text(*frame, "snapshot_time_s"), (Strings{"0", "60", "120"}));
  EXPECT_EQ(column_text(*frame, "steam_id"),
            (Strings{std::to_string(kSteamA), "null", std::to_string(kSteamA)}));
  EXPECT_EQ(column_text(*frame, "hero_id"), (Strings{"7", "0", "7"}));
  EXPECT_EQ(column_text(*frame, "kills"), (Strings{"0", "1", "2"}));
  EXPECT_EQ(column_text(*frame, "lane"), (Strings{"4", "0", "4"}));
  EXPECT_EQ(column_text(*frame, "creep_damage"), (Strings{"null", "null", "1000"}));
  EXPECT_EQ(column_text(*frame, "barrier_absorption"), (Strings{"null", "null", "77"}));
  EXPECT_EQ(column_text(*frame, "player_gold"), (Strings{"0", "0", "300"}));
  EXPECT_EQ(column_text(*frame, "player_orbs"), (Strings{"0", "0", "2"}));
  EXPECT_EQ(column_text(*frame, "unknown_gold"), (Strings{"0", "0", "50"}));
  EXPECT_EQ(column_text(*frame, "unknown_orbs"), (Strings{"0", "0", "0"}));
  EXPECT_EQ(column_text(*frame, "assists_gold"), (Strings{"0", "40", "0"}));
  EXPECT_EQ(column_text(*frame, "breakable_gold"), (Strings{"0", "20", "0"}));
}

TEST(SnapshotsFrame, ColumnsInTheirOrder) {
  // An empty player list still gives every column, in a fixed order, with zero rows.
  const auto frame = vesk::build_snapshots_frame({}, accounts());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->height(), 0u);
  const Strings names = column_names(*frame);
  EXPECT_EQ(Strings(names.begin(), names.begin() + 27), (Strings{"snapshot_time_s",
                                                                 "steam_id",
                                                                 "hero_id",
                                                                 "creep_damage",
                                                                 "neutral_damage",
                                                                 "boss_damage",
                                                                 "self_damage",
                                                                 "player_damage_taken",
                                                                 "player_healing",
                                                                 "barrier_absorption",
                                                                 "teammate_healing",
                                                                 "self_healing",
                                                                 "damage_mitigated",
                                                                 "damage_absorbed",
                                                                 "absorption_provided",
                                                                 "heal_prevented",
                                                                 "heal_lost",
                                                                 "kills",
                                                                 "deaths",
                                                                 "assists",
                                                                 "net_worth",
                                                                 "denies",
                                                                 "level",
                                                                 "lane",
                                                                 "creep_kills",
                                                                 "neutral_kills",
                                                                 "player_damage"}));
  EXPECT_EQ(Strings(names.begin() + 27, names.end()), (Strings{"player_gold",
                                                               "player_orbs",
                                                               "lane_creep_gold",
                                                               "lane_creep_orbs",
                                                               "neutral_creep",
                                                               "neutral_creep_orbs",
                                                               "boss_gold",
                                                               "boss_orbs",
                                                               "treasure_gold",
                                                               "treasure_orbs",
                                                               "denies_gold",
                                                               "denies_orbs",
                                                               "team_bonus_gold",
                                                               "team_bonus_orbs",
                                                               "breakable_gold",
                                                               "breakable_orbs",
                                                               "assassinate_gold",
                                                               "assassinate_orbs",
                                                               "trophy_collector_gold",
                                                               "trophy_collector_orbs",
                                                               "cultist_sacrifice_gold",
                                                               "cultist_sacrifice_orbs",
                                                               "unknown_gold",
                                                               "unknown_orbs",
                                                               "assists_gold",
                                                               "assists_orbs"}));
}

TEST(GoldSourcesFrame, NamesIdsAndSortsBySnapshotSteamIdHeroAndSource) {
  MetadataPlayer a = player(static_cast<uint32_t>(kSteamA), 0, 7);
  // Rows sort by snapshot time, then Steam ID with null first, then hero, then source ID. So A's
  // 60 row leads; at 120, B's null ID comes before A; B's sources 0 and 1 follow; A's 13 precedes
  // 14 despite input order. A null source ID gives a null name. Missing orbs, kills and damage
  // read null.
  a.stats = {stats(120, 0, {gold(14, 1, 1), gold(13, 2, 2)}),
             stats(60, 0, {gold(std::nullopt, 3, 3)})};
  MetadataPlayer b = player(std::nullopt, 3, 9);
  b.stats = {stats(120, 0, {gold(0, 4, std::nullopt), gold(1, 5, 5)})};
  const MetadataPlayer players[] = {a, b};
  const auto frame = vesk::build_gold_sources_frame(players, accounts());
  ASSERT_TRUE(frame) << frame.error().message;
  EXPECT_EQ(column_names(*frame), (Strings{"snapshot_time_s", "steam_id", "hero_id", "source_id",
                                           "source_name", "gold", "gold_orbs", "kills", "damage"}));
  const std::string s = std::to_string(kSteamA);
  EXPECT_EQ(frame_rows(*frame), (Strings{"60 " + s + " 7 null null 3 3 null null",
                                         "120 null 9 0 unknown_0 4 null null null",
                                         "120 null 9 1 k_ePlayers 5 5 null null",
                                         "120 " + s + " 7 13 k_eItemGooseEgg 2 2 null null",
                                         "120 " + s + " 7 14 unknown_14 1 1 null null"}));
}

TEST(GoldSourcesFrame, EveryIdHasItsName) {
  const Strings names = {"unknown_0",
                         "k_ePlayers",
                         "k_eLaneCreeps",
                         "k_eNeutrals",
                         "k_eBosses",
                         "k_eTreasure",
                         "k_eAssists",
                         "k_eDenies",
                         "k_eTeamBonus",
                         "k_eAbilityAssassinate",
                         "k_eItemTrophyCollector",
                         "k_eItemCultistSacrifice",
                         "k_eBreakable",
                         "k_eItemGooseEgg",
                         "unknown_14"};
  // Ids 1..13 have enumerator names. Id 0, id 14 and any negative id read as unknown_ followed by
  // the number.
  for (int32_t id = 0; id <= 14; ++id) EXPECT_EQ(vesk::gold_source_name(id), names[id]);
  EXPECT_EQ(vesk::gold_source_name(-3), "unknown_-3");
}

TEST(ObjectivesFrame, OutOfRangeIdsAndTeamsReadZero) {
  std::vector<vesk::proto::Objective> objectives(4);
  // Traced below: id 15 is kept, while ids 16 and UINT32_MAX read 0. Teams 16 and 1 are kept,
  // while teams 2 and -1 read 0. Unset times read null, and unset damage reads 0.
  objectives[0].team_objective_id = 15;
  objectives[0].team = 16;
  objectives[0].destroyed_time_s = 600;
  objectives[0].first_damage_time_s = 500;
  objectives[0].creep_damage = 10;
  objectives[1].team_objective_id = 16;
  objectives[1].team = 2;
  objectives[2].team_objective_id = UINT32_MAX;
  objectives[2].team = 1;
  objectives[2].player_spirit_damage = 30;
  objectives[3].team = -1;
  const auto frame = vesk::build_objectives_frame(objectives);
  ASSERT_TRUE(frame);
  EXPECT_EQ(column_names(*frame),
            (Strings{"team_objective_id", "team", "destroyed_time_s", "first_damage_time_s",
                     "creep_damage", "player_damage", "player_spirit_damage"}));
  EXPECT_EQ(frame_rows(*frame), (Strings{"15 16 600 500 10 0 0", "0 0 null null 0 0 0",
                                         "0 1 null null 0 0 30", "0 0 null null 0 0 0"}));
}

TEST(LastHitsFrame, OneRowPerPlayerInMessageOrder) {
  MetadataPlayer a = player(static_cast<uint32_t>(kSteamB), 3, 9);
  a.last_hits = 41;
  // Rows keep the input order (B before the empty player). An absent account reads null, and an
  // absent hero or last_hits reads 0.
  const MetadataPlayer players[] = {a, player(std::nullopt, 0, std::nullopt)};
  const auto frame = vesk::build_last_hits_frame(players, accounts());
  ASSERT_TRUE(frame);
  EXPECT_EQ(column_names(*frame), (Strings{"steam_id", "hero_id", "last_hits"}));
  EXPECT_EQ(frame_rows(*frame), (Strings{std::to_string(kSteamB) + " 9 41", "null 0 0"}));
}

}  // namespace
