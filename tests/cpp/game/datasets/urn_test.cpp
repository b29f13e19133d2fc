/*
 * Checks the urn dataset in two ways. End to end, it writes a short forge match, loads the urn
 * dataset and compares every row with the urn events the forge recorded. Directly, it feeds
 * UrnRows hand-built modifier entries and trigger states, then reads back the rows its finish
 * produces. The direct tests share rows_of, which turns a finished UrnRows into (tick, event,
 * hero, team, x) tuples, and the kHeroes and kPosition fixtures, which fix each pawn index's hero
 * and place. Every case builds a fresh UrnRows, so no carry or return state leaks from one case
 * into the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/frame_cells.hpp"
#include "game/datasets/pass_loading.hpp"
#include "game/datasets/urn_rows.hpp"
#include "game/modifiers/entry_builder.hpp"
#include "match.hpp"

namespace vesk {
namespace {

using testing::entry;
using testing::EntryBuilder;

// carry() puts kCarry in the ability subclass with an unrelated subclass 77, while marker() puts
// kReturn in the subclass with the same ability subclass; the cases depend on that pairing to tell
// a carry from a return.
constexpr int32_t kCarry = static_cast<int32_t>(0x9647F913u);
constexpr int32_t kReturn = static_cast<int32_t>(0xC9FDB663u);

// Pawns 1 and 2 carry heroes 11 and 12 (hero 12 also at pawn 5); index 9 has no hero. A pawn
// stands at (index, 0, 0).
const PawnHeroMap kHeroes = {{1, 11}, {5, 12}, {2, 12}};
// x equals the pawn index, so each row's x shows which pawn the code resolved: pawn 2 gives x 2.0.
const UrnRows::PawnPosition kPosition = [](int32_t index) {
  return UrnRows::Position{static_cast<float>(index), 0.0f, 0.0f};
};

// Builds the parent handle an entry points at: the index in the low bits with bits 14 and 15 set,
// so pawn(2) is 2 | 0xC000 = 49154. The expected x values show UrnRows recovering the index from
// it.
uint32_t pawn(int32_t index) {
  return static_cast<uint32_t>(index) | (3u << 14);
}
EntryBuilder carry(uint32_t serial, int32_t index) {
  return entry().serial(serial).parent(pawn(index)).subclass(77).ability_subclass(kCarry);
}
EntryBuilder marker(uint32_t serial, int32_t index) {
  return entry().serial(serial).parent(pawn(index)).subclass(kReturn).ability_subclass(kCarry);
}
// An entry of type 2 with only a serial; the cases send it at the table index that held that
// serial to end the carry stored there.
EntryBuilder ended(uint32_t serial) {
  return entry().serial(serial).type(2);
}

using Row = std::tuple<int32_t, std::string, int64_t, int64_t, float>;  // tick event hero team x

// Consumes the rows, since finish() runs on an rvalue, and reads five of the columns back. A null
// event becomes the empty string so that rows compare as plain tuples.
std::vector<Row> rows_of(UrnRows&& rows) {
  auto f = support::df_from_columns(std::move(rows).finish());
  EXPECT_TRUE(f);
  using vesk::testing::values;
  const auto tick = values<int32_t>(*f, "tick");
  const auto event = vesk::testing::strings(*f, "event");
  const auto hero = values<int64_t>(*f, "hero_id");
  const auto team = values<int64_t>(*f, "team_num");
  const auto x = values<float>(*f, "x");
  std::vector<Row> out;
  for (size_t i = 0; i < tick.size(); ++i) {
    out.emplace_back(tick[i], event[i].value_or(""), hero[i], team[i], x[i]);
  }
  return out;
}

TEST(UrnFrame, ShortMatchFollowsTheScript) {
  auto match = forge::Match::write(forge::match_options(forge::MatchSize::Short));
  ASSERT_TRUE(match) << match.error().message;
  const Parser parser(std::move(match->demo));
  const auto loaded = vesk::testing::load(parser, {Dataset::urn});
  const support::DataFrame& f = vesk::testing::frame(loaded, Dataset::urn);
  std::vector<std::string> names;
  for (const support::Column& c : f.columns()) names.emplace_back(c.name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"tick", "event", "hero_id", "team_num", "x", "y", "z"}));
  // Positions by bit pattern: the script records them as the wire carries them.
  using Event = std::tuple<int32_t, std::string, int64_t, int64_t, uint32_t, uint32_t, uint32_t>;
  // Comparing raw bits makes every position match exactly, with no float tolerance.
  std::vector<Event> expected, actual;
  for (const forge::UrnEvent& e : match->facts.urn_events) {
    expected.emplace_back(e.tick, e.event, e.hero_id, e.team_num, std::bit_cast<uint32_t>(e.x),
                          std::bit_cast<uint32_t>(e.y), std::bit_cast<uint32_t>(e.z));
  }
  const auto tick = vesk::testing::values<int32_t>(f, "tick");
  const auto event = vesk::testing::strings(f, "event");
  const auto hero = vesk::testing::values<int64_t>(f, "hero_id");
  const auto team = vesk::testing::values<int64_t>(f, "team_num");
  const auto x = vesk::testing::values<float>(f, "x");
  const auto y = vesk::testing::values<float>(f, "y");
  const auto z = vesk::testing::values<float>(f, "z");
  for (size_t i = 0; i < tick.size(); ++i) {
    actual.emplace_back(tick[i], event[i].value_or(""), hero[i], team[i],
                        std::bit_cast<uint32_t>(x[i]), std::bit_cast<uint32_t>(y[i]),
                        std::bit_cast<uint32_t>(z[i]));
  }
  // Both sides are sorted, so the test doesn't depend on the order the dataset writes rows in.
  std::ranges::sort(expected);
  std::ranges::sort(actual);
  // Each kind must occur at least once in the script, so the equality below can't pass on a match
  // that never exercises a kind.
  for (const char* kind : {"returned", "delivery_active", "delivery_inactive"}) {
    EXPECT_GE(std::ranges::count(expected, std::string(kind),
                                 [](const Event& e) { return std::get<1>(e); }),
              1)
        << kind;
  }
  EXPECT_EQ(actual, expected);

  // Requested together, the two modifier datasets share each tick's decoded entries and still
  // write what each writes alone.
  const auto both = vesk::testing::load(parser, {Dataset::urn, Dataset::active_modifiers});
  // Loading active_modifiers alone gives the reference frame for the combined load.
  const auto modifiers = vesk::testing::load(parser, {Dataset::active_modifiers});
  vesk_test::expect_frames_equal(vesk::testing::frame(both, Dataset::urn), f, "urn");
  vesk_test::expect_frames_equal(vesk::testing::frame(both, Dataset::active_modifiers),
                                 vesk::testing::frame(modifiers, Dataset::active_modifiers),
                                 "active_modifiers");
}

TEST(UrnRows, CarriersAndReturns) {
  // Each step: a tick and its changed entries as (table index, entry).
  using Step = std::pair<int32_t, std::vector<std::pair<uint32_t, EntryBuilder>>>;
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<Row> rows;
  };
  // In these cases, a carry at pawn 9 finds no hero in kHeroes and writes nothing. Two carries by
  // one hero write only the first pickup and the last drop. A second return by the same hero 64
  // ticks later is dropped, while 65 ticks writes again. A marker resent under the same serial
  // returns only once, even 200 ticks later.
  const std::vector<Case> cases = {
      {"picked up, then dropped at the hero's lowest pawn",
       {{10, {{4, carry(1, 2)}}}, {20, {{4, ended(1)}}}},
       {{10, "picked_up", 12, 0, 2.0f}, {20, "dropped", 12, 0, 2.0f}}},
      {"a second carry writes nothing, nor losing one of two",
       {{10, {{4, carry(1, 1)}, {6, carry(2, 1)}}}, {20, {{4, ended(1)}}}, {30, {{6, ended(2)}}}},
       {{10, "picked_up", 11, 0, 1.0f}, {30, "dropped", 11, 0, 1.0f}}},
      {"a carry without a hero is never recorded",
       {{10, {{4, carry(1, 9)}}}, {20, {{4, ended(1)}}}},
       {}},
      {"an index reused by another serial ends the carry it held",
       {{10, {{4, carry(1, 1)}}}, {20, {{4, entry().serial(2).parent(pawn(1))}}}},
       {{10, "picked_up", 11, 0, 1.0f}, {20, "dropped", 11, 0, 1.0f}}},
      {"an update that is neither carry nor return keeps its index for a later reuse",
       {{100, {{4, carry(1, 2)}}},
        {110, {{4, entry().serial(1).stack(2)}}},
        {120, {{4, entry().serial(2).parent(pawn(1)).subclass(77)}}},
        {130, {{6, carry(3, 2)}}}},
       {{100, "picked_up", 12, 0, 2.0f},
        {120, "dropped", 12, 0, 2.0f},
        {130, "picked_up", 12, 0, 2.0f}}},
      {"a return marker is no carry",
       {{100, {{4, marker(1, 1)}}}},
       {{100, "returned", 11, 0, 1.0f}}},
      {"returns 64 ticks apart write one row",
       {{100, {{4, marker(1, 1)}}}, {164, {{5, marker(2, 1)}}}},
       {{100, "returned", 11, 0, 1.0f}}},
      {"returns 65 ticks apart write two",
       {{100, {{4, marker(1, 1)}}}, {165, {{5, marker(2, 1)}}}},
       {{100, "returned", 11, 0, 1.0f}, {165, "returned", 11, 0, 1.0f}}},
      {"a first return at tick -935 is held back, at -934 written",
       {{-935, {{4, marker(1, 1)}}}, {-934, {{5, marker(2, 2)}}}},
       {{-934, "returned", 12, 0, 2.0f}}},
      {"a marker resent with its serial returns once",
       {{100, {{4, marker(1, 1)}}}, {300, {{4, marker(1, 1)}}}},
       {{100, "returned", 11, 0, 1.0f}}},
  };
  // Each case replays its steps into one UrnRows, with one modifier_entries call per tick, and
  // then compares the finished rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrnRows rows;
    for (const auto& [tick, changed] : c.steps) {
      std::vector<std::pair<uint32_t, CModifierTableEntry>> entries;
      // Entries are built fresh for each step. The first value is the table slot, which the reuse
      // cases depend on to end the serial an index held before.
      for (const auto& [index, b] : changed) entries.emplace_back(index, b.build());
      rows.modifier_entries(tick, entries, kHeroes, kPosition);
    }
    EXPECT_EQ(rows_of(std::move(rows)), c.rows);
  }
}

TEST(UrnRows, DeliveryPoints) {
  struct State {
    int32_t index;
    bool disabled;
    int64_t team;
  };
  struct Case {
    std::string name;
    std::vector<State> states;  // at ticks 0, 1, ...
    std::vector<Row> rows;
  };
  // Only an enabled trigger with a nonzero team writes delivery_active. Disabling it writes
  // delivery_inactive under the team it was active with, and a team change while disabled writes
  // nothing. Index 8, first seen disabled, neither writes a row nor deactivates index 7.
  const std::vector<Case> cases = {
      {"first seen enabled with a team", {{7, false, 2}}, {{0, "delivery_active", 0, 2, 7.0f}}},
      {"first seen enabled without a team", {{7, false, 0}}, {}},
      {"first seen disabled", {{7, true, 2}}, {}},
      {"enabled then disabled",
       {{7, false, 2}, {7, false, 2}, {7, true, 2}},
       {{0, "delivery_active", 0, 2, 7.0f}, {2, "delivery_inactive", 0, 2, 7.0f}}},
      {"a team change while disabled",
       {{7, false, 2}, {7, true, 2}, {7, true, 3}},
       {{0, "delivery_active", 0, 2, 7.0f}, {1, "delivery_inactive", 0, 2, 7.0f}}},
      {"two triggers apart", {{7, false, 2}, {8, true, 3}}, {{0, "delivery_active", 0, 2, 7.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrnRows rows;
    int32_t tick = 0;
    for (const State& s : c.states) {
      // Each state is one call at the next tick from 0, with x equal to the index, so rows for
      // index 7 show x 7.0; the expected rows all carry hero 0.
      rows.trigger(tick++, s.index, s.disabled, s.team, {static_cast<float>(s.index), 0.0f, 0.0f});
    }
    EXPECT_EQ(rows_of(std::move(rows)), c.rows);
  }
}

}  // namespace
}  // namespace vesk
