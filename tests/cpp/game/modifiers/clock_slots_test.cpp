#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "common/snapshot_truth.hpp"
#include "game/demo/parser.hpp"
#include "game/modifiers/modifier_clock.hpp"
#include "match.hpp"

namespace {

std::optional<std::uint32_t> bits(std::optional<float> time) {
  if (!time) return std::nullopt;
  return std::bit_cast<std::uint32_t>(*time);
}

// The short match's state at tick 3999, well into play.
std::optional<tarvel::ParserState> state_late_in_play() {
  const forge::Match* match = vesk_test::short_snapshot_match();
  if (match == nullptr) return std::nullopt;
  vesk::Parser parser(match->demo);
  std::optional<tarvel::ParserState> late;
  const auto walked = parser.decode_stat_ticks(
      4000, nullptr,
      [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) -> vesk::Result<void> {
        if (state.tick == 3999) late = state.clone();
        return {};
      });
  if (!walked) return std::nullopt;
  return late;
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
  std::optional<tarvel::ParserState> late = state_late_in_play();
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

// Within a walk the slots follow the creates and deletes of each tick's change list without a
// new scan; a tick that creates or deletes a controller or a rules proxy is still seen.
TEST(ClockSlots, EachTicksCreatesAndDeletesAreFollowed) {
  std::optional<tarvel::ParserState> late = state_late_in_play();
  ASSERT_TRUE(late);
  tarvel::ParserState state = late->clone();
  tarvel::EntityContainer& entities = state.entities;
  const vesk::ModifierClock clock = vesk::ModifierClock::resolve(state);
  ASSERT_TRUE(clock.tick_base && clock.paused_ticks);
  const auto first_of = [&](std::string_view name) {
    for (std::size_t i = 0; i < entities.slots.size(); ++i) {
      const auto& slot = entities.slots[i];
      if (slot && slot->class_name && *slot->class_name == name) {
        return static_cast<std::int32_t>(i);
      }
    }
    return std::int32_t{-1};
  };
  const std::int32_t controller = first_of("CCitadelPlayerController");
  const std::int32_t rules = first_of("CCitadelGameRulesProxy");
  const std::int32_t pawn = first_of("CCitadelPlayerPawn");
  std::int32_t free_low = -1;  // an empty slot before the rules proxy
  for (std::int32_t i = rules - 1; i >= 0 && free_low < 0; --i) {
    if (entities.find(i) == nullptr) free_low = i;
  }
  ASSERT_GE(controller, 0);
  ASSERT_GE(pawn, 0);
  ASSERT_GE(free_low, 0);
  const std::int32_t free_high = static_cast<std::int32_t>(entities.slots.size()) + 5;

  // A controller whose tick base runs ahead of the others' (with the same live pawn), and a rules
  // proxy with another paused count: either one changes the time while it is there.
  tarvel::Entity ahead = *entities.find(controller);
  ahead.fields.insert_or_assign(*clock.tick_base,
                                tarvel::FieldValue::u64(*ahead.get_u64(clock.tick_base) + 640));
  tarvel::Entity paused = *entities.find(rules);
  paused.fields.insert_or_assign(
      *clock.paused_ticks, tarvel::FieldValue::u64(*paused.get_u64(clock.paused_ticks) + 320));
  const tarvel::Entity other = *entities.find(pawn);
  // The controller ahead's fields under another class: only a controller's tick base counts.
  tarvel::Entity look_alike = ahead;
  look_alike.class_name = other.class_name;
  // An entity put at `index`, named by it as the decoding would.
  const auto put = [&](std::int32_t index, tarvel::Entity entity) {
    entity.id.index = index;
    entities.put_entity(index, std::move(entity));
  };

  const struct {
    const char* name;
    std::function<void()> change;
  } ticks[] = {
      {"a pawn created", [&] { put(free_high, other); }},
      {"a controller ahead created", [&] { put(free_high + 1, ahead); }},
      {"a pawn deleted", [&] { entities.delete_entity(free_high); }},
      {"the controller ahead replaced by a look-alike", [&] { put(free_high + 1, look_alike); }},
      {"the look-alike replaced by a pawn", [&] { put(free_high + 1, other); }},
      {"a controller ahead in place of the first", [&] { put(controller, ahead); }},
      {"the first controller deleted", [&] { entities.delete_entity(controller); }},
      {"a rules proxy created before the first", [&] { put(free_low, paused); }},
      {"that rules proxy deleted", [&] { entities.delete_entity(free_low); }},
  };
  vesk::ClockSlots slots;
  ASSERT_TRUE(clock.game_time(state, slots));
  for (const auto& tick : ticks) {
    state.clear_tick_changes();
    tick.change();
    EXPECT_EQ(bits(clock.game_time(state, slots)), bits(clock.game_time(state))) << tick.name;
  }
}

}  // namespace
