// The modifier state read from "ActiveModifiers" string tables built entry by entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "game/modifiers/entry_builder.hpp"
#include "game/modifiers/modifier_state.hpp"
#include "tarvel/entity/string_tables.hpp"
#include "tarvel/limits.hpp"

namespace vesk {
namespace {

using testing::entry;
using Kind = ModifierChangeKind;
using Summary = std::vector<std::pair<Kind, std::uint32_t>>;

Summary summary(const std::vector<ModifierChange>& changes) {
  Summary out;
  for (const auto& c : changes) out.emplace_back(c.kind, c.serial);
  return out;
}

class Tables {
 public:
  // Adds an empty table and returns its id.
  std::size_t add_table(const std::string& name) {
    tarvel::StringTableCreate create;
    create.name = name;
    EXPECT_TRUE(tables_.create_string_table(create, limits_).has_value());
    return tables_.tables().size() - 1;
  }
  // Writes one entry's user data (as a keyframe snapshot does) and lists it as changed.
  void put(std::size_t table, std::uint64_t index, std::vector<std::uint8_t> value) {
    ASSERT_TRUE(tables_.snapshot_entry(table, index, std::string("m"), value, limits_).has_value());
  }
  void next_tick() { tables_.clear_changes(); }
  const tarvel::StringTableContainer& get() const { return tables_; }

 private:
  tarvel::DecodeLimits limits_{};
  tarvel::StringTableContainer tables_;
};

TEST(ModifierTable, FollowsTheChangedEntries) {
  Tables t;
  t.add_table("other");
  const std::size_t mods = t.add_table("ActiveModifiers");
  const std::size_t shadow = t.add_table("ActiveModifiers");

  EffectiveModifierState state;
  t.put(mods, 0, entry().serial(10).applied(10.0f).duration(5.0f).bytes());
  t.put(mods, 3, entry().serial(11).aura(false).bytes());  // live, never effective
  t.put(mods, 1, {});                                      // empty user data
  t.put(mods, 2, {0x45});                                  // does not decode
  // The same slot written again this tick: both listings read its final content.
  t.put(mods, 0, entry().serial(10).stack(2).applied(10.0f).duration(5.0f).bytes());
  t.put(shadow, 0, entry().serial(99).bytes());  // only the first table counts
  auto changes = state.update(t.get(), 14.9f);
  EXPECT_EQ(summary(changes), (Summary{{Kind::Added, 10}}));
  EXPECT_EQ(changes[0].entry.stack_count(), 2);
  EXPECT_EQ(state.live().entries().size(), 2u);

  // Unchanged entries are not read again; the sweep still runs.
  t.next_tick();
  EXPECT_TRUE(state.update(t.get(), 14.9f).empty());
  EXPECT_EQ(summary(state.update(t.get(), 15.0f)), (Summary{{Kind::Removed, 10}}));

  t.next_tick();
  t.put(mods, 3, entry().serial(11).type(2).bytes());
  EXPECT_TRUE(state.update(t.get(), 15.0f).empty());
  EXPECT_EQ(state.live().entries().size(), 1u);

  // A rebuild reads every entry of the table, changed or not (slot 3 now holds a removal).
  t.next_tick();
  t.put(mods, 5, entry().serial(12).bytes());
  t.next_tick();
  EffectiveModifierState fresh;
  fresh.rebuild(t.get(), 1.0f);
  EXPECT_EQ(fresh.live().entries().size(), 2u);
  EXPECT_EQ(fresh.effective().size(), 2u);
  fresh.rebuild(t.get(), 20.0f);
  EXPECT_EQ(fresh.live().entries().size(), 2u);
  EXPECT_FALSE(fresh.effective().contains(10));
}

// One decode of a tick's slots serves both readings: each distinct slot once in index order,
// and the changed list's own order with its repeats.
TEST(ModifierTable, ChangedEntriesReadEachSlotOnce) {
  Tables t;
  const std::size_t mods = t.add_table("ActiveModifiers");
  t.put(mods, 4, entry().serial(40).bytes());
  t.put(mods, 1, entry().serial(10).bytes());
  t.put(mods, 2, {0x45});  // does not decode
  t.put(mods, 4, entry().serial(41).bytes());
  ChangedModifierEntries changed;
  changed.read(t.get());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slots;
  for (const auto& [index, e] : changed.slots()) slots.emplace_back(index, *e.serial_number());
  EXPECT_EQ(slots, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 10}, {4, 41}}));
  std::vector<std::uint32_t> in_order;
  changed.in_order([&](const CModifierTableEntry& e) { in_order.push_back(*e.serial_number()); });
  EXPECT_EQ(in_order, (std::vector<std::uint32_t>{41, 10, 41}));

  // The next tick starts afresh; without the table nothing is read.
  t.next_tick();
  changed.read(t.get());
  EXPECT_TRUE(changed.slots().empty());
  changed.read(Tables().get());
  EXPECT_TRUE(changed.slots().empty());
}

// The effective set's rules, through the table: each step writes entries into slots (listed
// as changed in that order), updates at a game time and expects these reports.
TEST(ModifierTable, EffectiveSetRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Step {
    std::vector<std::pair<std::uint64_t, testing::EntryBuilder>> writes;
    std::optional<float> t;
    Summary expected;
    std::vector<std::int32_t> stack_counts = {};  // of the reports, when given
  };
  struct Scenario {
    std::string name;
    std::vector<Step> steps;
  };
  const auto timed = [](std::uint32_t serial, float applied, float duration) {
    return entry().serial(serial).applied(applied).duration(duration);
  };
  const std::vector<Scenario> scenarios = {
      {"aura range",
       {{{{0, entry().serial(1).aura(false)},
          {1, entry().serial(2).aura(true)},
          {2, entry().serial(3)}},
         1.0f,
         {{Kind::Added, 2}, {Kind::Added, 3}}},
        {{{1, entry().serial(2).aura(false)}}, 1.0f, {{Kind::Removed, 2}}},
        {{{1, entry().serial(2).aura(true)}}, 1.0f, {{Kind::Added, 2}}},
        {{{2, entry().serial(3).stack(4)}}, 1.0f, {{Kind::Updated, 3}}},
        {{{0, entry().serial(1).stack(4)}}, 1.0f, {}}}},
      {"expiry at the boundary",
       {{{{0, timed(10, 10.0f, 5.0f)}}, 14.9f, {{Kind::Added, 10}}},
        {{}, 14.9f, {}},
        {{}, std::nullopt, {}},
        {{}, 15.0f, {{Kind::Removed, 10}}},
        {{}, 16.0f, {}}}},
      {"durations 0 and -1 never expire",
       {{{{0, timed(1, 0.0f, 0.0f)}, {1, timed(2, 0.0f, -1.0f)}},
         1e9f,
         {{Kind::Added, 1}, {Kind::Added, 2}}},
        {{}, 1e30f, {}}}},
      {"the sweep goes in serial order",
       {{{{0, timed(30, 10.0f, 5.0f)}, {1, timed(4, 10.0f, 5.0f)}, {2, timed(17, 12.0f, 3.0f)}},
         14.0f,
         {{Kind::Added, 30}, {Kind::Added, 4}, {Kind::Added, 17}}},
        {{}, 15.0f, {{Kind::Removed, 4}, {Kind::Removed, 17}, {Kind::Removed, 30}}}}},
      {"an update that arrives expired",
       {{{{0, timed(5, 20.0f, 5.0f)}}, 21.0f, {{Kind::Added, 5}}},
        {{{0, entry().serial(5).applied(1.0f)}}, 21.0f, {{Kind::Removed, 5}}},
        {{{0, entry().serial(5).stack(2)}}, 21.0f, {}}}},
      {"remove then identical re-add",
       {{{{0, timed(8, 10.0f, 30.0f).stack(2)}}, 11.0f, {{Kind::Added, 8}}},
        {{{1, entry().serial(8).type(2)}, {2, timed(8, 10.0f, 30.0f).stack(2)}},
         12.0f,
         {{Kind::Updated, 8}}}}},
      {"remove then different re-add",
       {{{{0, timed(8, 10.0f, 30.0f).stack(2)}}, 11.0f, {{Kind::Added, 8}}},
        {{{1, entry().serial(8).type(2)}, {2, timed(8, 10.0f, 30.0f).stack(3)}},
         12.0f,
         {{Kind::Removed, 8}, {Kind::Added, 8}},
         {2, 3}}}},
      {"remove then re-add of an expired modifier",
       {{{{0, timed(8, 10.0f, 30.0f)}}, 11.0f, {{Kind::Added, 8}}},
        // The removal is reported where it happened, before the other modifier's start.
        {{{1, entry().serial(8).type(2)}, {3, entry().serial(9)}, {2, timed(8, 10.0f, 30.0f)}},
         40.0f,
         {{Kind::Removed, 8}, {Kind::Added, 9}}}}},
      {"a vector with only x",
       {{{{0, entry().serial(5).vec1(1.0f, 2.0f, 3.0f, 4.0f)}}, 1.0f, {{Kind::Added, 5}}},
        {{{0, entry().serial(5).vec1(1.0f)}}, 1.0f, {{Kind::Updated, 5}}},
        {{{0, entry().serial(5).vec1(1.0f)}}, 1.0f, {}}}},
      {"NaN entries",
       {{{{0, entry().serial(6).float1(nan)}}, 1.0f, {{Kind::Added, 6}}},
        {{{0, entry().serial(6).float1(nan)}}, 1.0f, {{Kind::Updated, 6}}},
        {{{0, entry().serial(6).float1(nan)}}, 1.0f, {{Kind::Updated, 6}}},
        // A NaN entry never equals its re-add, so the removal counts.
        {{{1, entry().serial(6).type(2)}, {2, entry().serial(6).float1(nan)}},
         1.0f,
         {{Kind::Removed, 6}, {Kind::Added, 6}}}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    Tables t;
    const std::size_t table = t.add_table("ActiveModifiers");
    EffectiveModifierState state;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = scenario.steps[i];
      t.next_tick();
      for (const auto& [slot, builder] : step.writes) t.put(table, slot, builder.bytes());
      const auto reports = state.update(t.get(), step.t);
      EXPECT_EQ(summary(reports), step.expected);
      if (!step.stack_counts.empty()) {
        ASSERT_EQ(reports.size(), step.stack_counts.size());
        for (std::size_t r = 0; r < reports.size(); ++r) {
          EXPECT_EQ(reports[r].entry.stack_count(), step.stack_counts[r]);
        }
      }
      for (const auto& [serial, effective] : state.effective()) {
        EXPECT_TRUE(state.live().entries().contains(serial));
        EXPECT_TRUE(in_effect_at(effective, step.t));
      }
    }
  }
}

TEST(ModifierTable, NoTableNoState) {
  Tables t;
  t.add_table("instancebaseline");
  EffectiveModifierState state;
  state.update_entries(std::vector<CModifierTableEntry>{entry().serial(1).build()}, 0.0f);
  EXPECT_TRUE(state.update(t.get(), 0.0f).empty());
  state.rebuild(t.get(), 0.0f);
  EXPECT_TRUE(state.live().entries().empty());
  EXPECT_TRUE(state.effective().empty());
}

}  // namespace
}  // namespace vesk
