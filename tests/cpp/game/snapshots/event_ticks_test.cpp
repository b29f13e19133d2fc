// Event ticks read straight from the messages of a short forge match, against the messages it
// wrote.
#include "game/snapshots/event_ticks.hpp"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "common/snapshot_truth.hpp"

namespace vesk::snapshots {
namespace {

TEST(EventTicks, DirectTicksAreTheTicksOfTheWrittenMessages) {
  ASSERT_NE(vesk_test::short_snapshot_match(), nullptr);
  const forge::Match& match = *vesk_test::short_snapshot_match();
  Parser parser(match.demo);
  struct Case {
    const char* name;
    std::vector<Dataset> datasets;
    std::unordered_set<int32_t> ids;
  };
  const Case cases[] = {
      {"kills", {Dataset::kills}, {319}},
      {"kills, damage and chat", {Dataset::kills, Dataset::damage, Dataset::chat}, {319, 300, 314}},
      {"abilities, flex slots and purchases",
       {Dataset::abilities, Dataset::flex_slots, Dataset::item_purchases},
       {365, 356, 309}},
  };
  for (const Case& c : cases) {
    std::unordered_set<int32_t> want;
    // The expected set keeps only the ticks of the truth messages whose id is in the case's set,
    // so several messages on one tick count once.
    for (const forge::TruthMessage& message : match.truth.user_messages) {
      if (c.ids.contains(message.id)) want.insert(message.tick);
    }
    EXPECT_FALSE(want.empty()) << c.name;
    std::unordered_set<int32_t> got;
    // add_direct_event_ticks adds into got in place and reports failure by returning false; got
    // starts empty so it holds only this case's ticks.
    ASSERT_TRUE(add_direct_event_ticks(parser, c.datasets, got)) << c.name;
    EXPECT_EQ(got, want) << c.name;
  }
  // Objectives and player_ticks have no event message id, so event_message_id gives nothing for
  // them.
  EXPECT_FALSE(event_message_id(Dataset::objectives));
  EXPECT_FALSE(event_message_id(Dataset::player_ticks));
}

}  // namespace
}  // namespace vesk::snapshots
