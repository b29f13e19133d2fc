// The modifier state read from "ActiveModifiers" string tables built entry by entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/modifier_state.hpp"
#include "game_state/entry_builder.hpp"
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
  t.put(mods, 3, entry().serial(11).aura(false).bytes());   // live, never effective
  t.put(mods, 1, {});                                        // empty user data
  t.put(mods, 2, {0x45});                                    // does not decode
  // The same slot written again this tick: both listings read its final content.
  t.put(mods, 0, entry().serial(10).stack(2).applied(10.0f).duration(5.0f).bytes());
  t.put(shadow, 0, entry().serial(99).bytes());             // only the first table counts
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
