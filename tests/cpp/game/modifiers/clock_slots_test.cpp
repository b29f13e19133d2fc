#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>

#include "common/snapshot_truth.hpp"
#include "game/demo/parser.hpp"
#include "game/modifiers/modifier_clock.hpp"
#include "match.hpp"

namespace {

std::optional<std::uint32_t> bits(std::optional<float> time) {
  if (!time) return std::nullopt;
  return std::bit_cast<std::uint32_t>(*time);
}

// The remembered controller slots give the time a scan of every slot gives, at every tick of a
// match whose entities are created and deleted throughout.
TEST(ClockSlots, RememberedSlotsGiveTheFullScansTime) {
  const forge::Match* match = vesk_test::short_snapshot_match();
  ASSERT_NE(match, nullptr);
  vesk::Parser parser(match->demo);
  std::optional<vesk::ModifierClock> clock;
  vesk::ClockSlots slots;
  std::uint64_t ticks = 0;
  std::uint64_t timed = 0;
  std::uint64_t stamps = 0;
  std::uint64_t last_stamp = 0;
  const auto walked = parser.decode_stat_ticks(
      INT32_MAX, nullptr,
      [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) -> vesk::Result<void> {
        if (!clock) clock = vesk::ModifierClock::resolve(state);
        const std::optional<float> full = clock->game_time(state);
        EXPECT_EQ(bits(clock->game_time(state, slots)), bits(full)) << "tick " << state.tick;
        ++ticks;
        if (full) ++timed;
        if (state.entities.occupancy != last_stamp) ++stamps;
        last_stamp = state.entities.occupancy;
        return {};
      });
  ASSERT_TRUE(walked);
  EXPECT_GT(timed, ticks / 2);
  EXPECT_GT(stamps, 10u);  // entities came and went while the time was read
}

// A deleted controller or rules proxy, or a new one, is seen at the next read.
TEST(ClockSlots, CreatesAndDeletesAreSeen) {
  const forge::Match* match = vesk_test::short_snapshot_match();
  ASSERT_NE(match, nullptr);
  vesk::Parser parser(match->demo);
  std::optional<tarvel::ParserState> late;
  ASSERT_TRUE(parser.decode_stat_ticks(
      4000, nullptr,
      [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) -> vesk::Result<void> {
        if (state.tick == 3999) late = state.clone();
        return {};
      }));
  ASSERT_TRUE(late);
  tarvel::ParserState& state = *late;
  const vesk::ModifierClock clock = vesk::ModifierClock::resolve(state);
  vesk::ClockSlots slots;
  ASSERT_TRUE(clock.game_time(state, slots));

  // Drop every rules proxy: no time, as the full scan says.
  tarvel::ParserState no_rules = state.clone();
  for (std::size_t i = 0; i < no_rules.entities.slots.size(); ++i) {
    const auto& slot = no_rules.entities.slots[i];
    if (slot && slot->class_name && *slot->class_name == "CCitadelGameRulesProxy") {
      no_rules.entities.delete_entity(static_cast<std::int32_t>(i));
    }
  }
  EXPECT_FALSE(clock.game_time(no_rules));
  EXPECT_FALSE(clock.game_time(no_rules, slots));
  // Back on the first state, whose stamp differs again.
  EXPECT_EQ(bits(clock.game_time(state, slots)), bits(clock.game_time(state)));

  // Drop the controllers one by one: each read agrees with the full scan.
  tarvel::ParserState fewer = state.clone();
  for (std::size_t i = 0; i < fewer.entities.slots.size(); ++i) {
    const auto& slot = fewer.entities.slots[i];
    if (slot && slot->class_name && *slot->class_name == "CCitadelPlayerController") {
      fewer.entities.delete_entity(static_cast<std::int32_t>(i));
      EXPECT_EQ(bits(clock.game_time(fewer, slots)), bits(clock.game_time(fewer))) << i;
    }
  }
  EXPECT_FALSE(clock.game_time(fewer, slots));
  // Controllers that appear after the slots were remembered without any are found.
  vesk::ClockSlots from_none;
  EXPECT_FALSE(clock.game_time(fewer, from_none));
  EXPECT_EQ(bits(clock.game_time(state, from_none)), bits(clock.game_time(state)));
  ASSERT_TRUE(clock.game_time(state));
}

}  // namespace
