/*
 * Tests the active_modifiers dataset in two ways. The first uses a forged short match: the frame's
 * columns and rows must equal the modifier rows the match script recorded. The second feeds
 * hand-built modifier-table entries through EffectiveModifierState and ActiveModifierRows one tick
 * at a time. Row is a flat, comparable copy of one output row that keeps the duration as raw float
 * bits, so the defaulted equality compares NaN and -0.0 exactly. rows_of reads each column by name
 * into Rows. Its collector overload calls finish on an rvalue, so a collector yields its rows
 * once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <tuple>
#include <vector>

#include "game/datasets/modifier_rows.hpp"
#include "game/datasets/pass_loading.hpp"
#include "game/modifiers/entry_builder.hpp"
#include "match.hpp"

namespace vesk {
namespace {

using testing::entry;
using testing::EntryBuilder;

struct Row {
  int32_t tick = 0;
  int64_t hero = 0;
  std::string event;
  uint32_t serial = 0;
  uint32_t modifier_id = 0;
  uint32_t ability_id = 0;
  uint32_t duration_bits = 0;
  int64_t caster = 0;
  int32_t stacks = 0;

  bool operator==(const Row&) const = default;
};

// Lets gtest print a Row that does not match. The duration goes back through bit_cast so it reads
// as a float.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{tick " << r.tick << ", hero " << r.hero << ", " << r.event << ", serial "
            << r.serial << ", modifier " << r.modifier_id << ", ability " << r.ability_id
            << ", duration " << std::bit_cast<float>(r.duration_bits) << ", caster " << r.caster
            << ", stacks " << r.stacks << "}";
}

// Reads each named column in full and joins the columns by index, taking the length of tick as the
// row count. A null event becomes "<null>", so it shows up as a mismatch rather than a missing
// value.
std::vector<Row> rows_of(const support::DataFrame& f) {
  using vesk::testing::values;
  const auto tick = values<int32_t>(f, "tick");
  const auto hero = values<int64_t>(f, "hero_id");
  const auto event = vesk::testing::strings(f, "event");
  const auto serial = values<uint32_t>(f, "serial");
  const auto modifier = values<uint32_t>(f, "modifier_id");
  const auto ability = values<uint32_t>(f, "ability_id");
  const auto duration = values<float>(f, "duration");
  const auto caster = values<int64_t>(f, "caster_hero_id");
  const auto stacks = values<int32_t>(f, "stacks");
  std::vector<Row> rows;
  for (size_t i = 0; i < tick.size(); ++i) {
    rows.push_back({tick[i], hero[i], event[i].value_or("<null>"), serial[i], modifier[i],
                    ability[i], std::bit_cast<uint32_t>(duration[i]), caster[i], stacks[i]});
  }
  return rows;
}

std::vector<Row> rows_of(ActiveModifierRows&& collector) {
  // finish() consumes the collector, and a frame that cannot be built from the returned columns is
  // reported here.
  auto frame = support::df_from_columns(std::move(collector).finish());
  EXPECT_TRUE(frame);
  return rows_of(*frame);
}

TEST(ActiveModifiersFrame, ShortMatchFollowsTheScript) {
  auto match = forge::Match::write(forge::match_options(forge::MatchSize::Short));
  ASSERT_TRUE(match) << match.error().message;
  const Parser parser(std::move(match->demo));
  // Only active_modifiers is requested, so the frame holds just what that dataset writes.
  const auto loaded = vesk::testing::load(parser, {Dataset::active_modifiers});
  const support::DataFrame& f = vesk::testing::frame(loaded, Dataset::active_modifiers);
  std::vector<std::string> names;
  for (const support::Column& c : f.columns()) names.emplace_back(c.name());
  // Column names and their order are checked, not only the values.
  EXPECT_EQ(names,
            (std::vector<std::string>{"tick", "hero_id", "event", "serial", "modifier_id",
                                      "ability_id", "duration", "caster_hero_id", "stacks"}));
  std::vector<Row> expected;
  // The script's own facts give the expected rows, with each duration turned into bits the same
  // way as the parsed rows.
  for (const forge::ModifierRow& r : match->facts.modifier_rows) {
    expected.push_back({r.tick, r.hero_id, r.event, r.serial, r.modifier_id, r.ability_id,
                        std::bit_cast<uint32_t>(r.duration), r.caster_hero_id, r.stacks});
  }
  // Within a tick the table's order and the script's differ; one serial has one row a tick.
  std::vector<Row> actual = rows_of(f);
  // Sorting both sides by tick, then serial, makes the comparison blind to order within a tick.
  // stable_sort keeps any remaining ties in the order each side produced them.
  const auto by_tick_serial = [](const Row& a, const Row& b) {
    return std::tie(a.tick, a.serial) < std::tie(b.tick, b.serial);
  };
  std::ranges::stable_sort(expected, by_tick_serial);
  std::ranges::stable_sort(actual, by_tick_serial);
  const auto events = [&](const char* e) {
    return std::ranges::count_if(expected, [&](const Row& r) { return r.event == e; });
  };
  // These checks guard against a script that never produces one of the three events, which would
  // let the row comparison pass without covering it.
  EXPECT_GT(events("applied"), 0);
  EXPECT_GT(events("changed"), 0);
  EXPECT_GT(events("removed"), 0);
  // Asserting the sizes first keeps the loop from indexing past either vector.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "row " << i;
}

// Pawns at indices 1 to 7 carry heroes 11 to 17; index 9 has none.
uint32_t pawn(int32_t index) {
  // The index sits in the low bits and 5 from bit 14 up, so pawn(1) is 81921. The hero maps are
  // keyed by the index alone.
  return static_cast<uint32_t>(index) | (5u << 14);
}
// Each hero id is 10 plus the pawn index, so a row shows which pawn it came from; for example,
// index 3 gives hero 13.
const PawnHeroMap kHeroes = {{1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {6, 16}, {7, 17}};

// One tick of input: the entries sent on that tick and the pawn-to-hero map in force then, which a
// step may replace.
struct Step {
  std::vector<EntryBuilder> entries;
  PawnHeroMap heroes = kHeroes;
};

// A complete entry, so later steps can send just the serial and the one field they change.
EntryBuilder mod(uint32_t serial, int32_t index) {
  return entry().serial(serial).parent(pawn(index)).subclass(500).stack(1).applied(1.0f);
}

// Builds n entries with serials first_serial, first_serial + 1, and so on, on pawns 1 to n. For
// example, resend(5, 11) gives serials 11 to 15 on heroes 11 to 15.
std::vector<EntryBuilder> resend(int heroes, uint32_t first_serial) {
  std::vector<EntryBuilder> out;
  for (int i = 0; i < heroes; ++i) out.push_back(mod(first_serial + i, i + 1));
  return out;
}

// Builds a type 2 entry for each serial; the "applied then removed" case shows that type 2
// produces a removed row.
std::vector<EntryBuilder> remove_all(int heroes, uint32_t first_serial) {
  std::vector<EntryBuilder> out;
  for (int i = 0; i < heroes; ++i) out.push_back(entry().serial(first_serial + i).type(2));
  return out;
}

TEST(ActiveModifiersRows, Transitions) {
  struct Case {
    std::string name;
    std::vector<Step> steps;  // one tick each, ticks 0, 1, ...
    std::vector<std::tuple<int32_t, int64_t, std::string, uint32_t>>
        rows;  // tick, hero, event, serial
  };
  const auto f = [](float v) { return v; };
  // In the first case, the second step replaces the map with {9, 19}, so the hero becomes known
  // only then, and the stack change at tick 1 produces the applied row. The six-hero and five-hero
  // cases differ only in count. With six heroes, modifiers sent again under new serials after a
  // mass removal write nothing, neither when regained nor when removed. With five heroes they get
  // fresh applied rows. Together the two cases pin where that switch lies.
  const std::vector<Case> cases = {
      {"hero unknown at first, applied at its next update once known",
       {{{mod(1, 9)}}, {{mod(1, 9).stack(2)}, {{9, 19}}}},
       {{1, 19, "applied", 1}}},
      {"a refresh of the applied time changes, an equal resend does not",
       {{{mod(1, 1)}}, {{mod(1, 1).applied(f(2.0f))}}, {{entry().serial(1).float1(3.0f)}}},
       {{0, 11, "applied", 1}, {1, 11, "changed", 1}}},
      {"a parent moving to another hero",
       {{{mod(1, 1)}}, {{entry().serial(1).parent(pawn(2))}}},
       {{0, 11, "applied", 1}, {1, 11, "removed", 1}, {1, 12, "applied", 1}}},
      {"applied then removed",
       {{{mod(1, 1)}}, {{entry().serial(1).type(2)}}},
       {{0, 11, "applied", 1}, {1, 11, "removed", 1}}},
      {"six heroes re-gaining seen modifiers stay silent, even at removal",
       {{resend(6, 1)}, {remove_all(6, 1)}, {resend(6, 11)}, {remove_all(6, 11)}},
       {{0, 11, "applied", 1},
        {0, 12, "applied", 2},
        {0, 13, "applied", 3},
        {0, 14, "applied", 4},
        {0, 15, "applied", 5},
        {0, 16, "applied", 6},
        {1, 11, "removed", 1},
        {1, 12, "removed", 2},
        {1, 13, "removed", 3},
        {1, 14, "removed", 4},
        {1, 15, "removed", 5},
        {1, 16, "removed", 6}}},
      {"five heroes re-gaining seen modifiers are applied again",
       {{resend(5, 1)}, {remove_all(5, 1)}, {resend(5, 11)}},
       {{0, 11, "applied", 1},
        {0, 12, "applied", 2},
        {0, 13, "applied", 3},
        {0, 14, "applied", 4},
        {0, 15, "applied", 5},
        {1, 11, "removed", 1},
        {1, 12, "removed", 2},
        {1, 13, "removed", 3},
        {1, 14, "removed", 4},
        {1, 15, "removed", 5},
        {2, 11, "applied", 11},
        {2, 12, "applied", 12},
        {2, 13, "applied", 13},
        {2, 14, "applied", 14},
        {2, 15, "applied", 15}}},
      {"never cached and without a hero: no row",
       {{{mod(1, 9)}}, {{entry().serial(1).type(2)}}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh state and collector, and the tick counts up from 0 with each step.
    EffectiveModifierState state;
    ActiveModifierRows collector;
    int32_t tick = 0;
    for (const Step& step : c.steps) {
      std::vector<CModifierTableEntry> entries;
      for (const EntryBuilder& b : step.entries) entries.push_back(b.build());
      // The changes from update_entries reach the collector together with that step's map, so each
      // hero lookup uses the map of the tick the change happened in.
      collector.apply(state.update_entries(entries, std::nullopt), step.heroes, tick++);
    }
    std::vector<std::tuple<int32_t, int64_t, std::string, uint32_t>> got;
    for (const Row& r : rows_of(std::move(collector))) {
      got.emplace_back(r.tick, r.hero, r.event, r.serial);
    }
    // Only tick, hero, event and serial are compared, in the order emitted. So when a parent
    // moves, its removed row must come before the applied row of the same tick.
    EXPECT_EQ(got, c.rows);
  }
}

TEST(ActiveModifiersRows, ValuesAndDefaults) {
  EffectiveModifierState state;
  ActiveModifierRows collector;
  // Serials 1 and 3 set no subclass, ability, duration or stack, and the caster of serial 3 maps
  // to no hero. Their rows show the defaults: modifier and ability 0, duration -1.0, caster 0 and
  // stacks 0.
  const std::vector<CModifierTableEntry> entries = {
      entry().serial(1).parent(pawn(1)).build(),
      entry()
          .serial(2)
          .parent(pawn(2))
          .subclass(-2)
          .ability_subclass(77)
          .duration(4.5f)
          .caster(pawn(3))
          .stack(3)
          .build(),
      entry().serial(3).parent(pawn(3)).caster(0xFFFFFF).build()};
  // All three entries are new on tick 7, so each produces an applied row.
  collector.apply(state.update_entries(entries, std::nullopt), kHeroes, 7);
  // A stack change keeps the cached caster when the new one has no hero.
  const std::vector<CModifierTableEntry> later = {
      entry().serial(2).stack(4).caster(pawn(9)).build()};
  collector.apply(state.update_entries(later, std::nullopt), kHeroes, 8);
  const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  // Subclass -2 arrives as modifier_id 0xFFFFFFFE, its 32-bit two's-complement form, and caster
  // pawn(3) becomes hero 13. The tick-8 row keeps the cached modifier, ability, duration and
  // caster; only the stack count is new.
  const std::vector<Row> expected = {
      {7, 11, "applied", 1, 0, 0, bits(-1.0f), 0, 0},
      {7, 12, "applied", 2, 0xFFFFFFFEu, 77, bits(4.5f), 13, 3},
      {7, 13, "applied", 3, 0, 0, bits(-1.0f), 0, 0},
      {8, 12, "changed", 2, 0xFFFFFFFEu, 77, bits(4.5f), 13, 4},
  };
  EXPECT_EQ(rows_of(std::move(collector)), expected);
}

}  // namespace
}  // namespace vesk
