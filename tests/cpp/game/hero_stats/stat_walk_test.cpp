// The walk of the stat passes over a forged match: requested ticks worked once each in order,
// the modifier state kept current on the way, and the first failure of the tick work kept.
#include "game/hero_stats/stat_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/catalog_builder.hpp"
#include "game/modifiers/modifier_clock.hpp"
#include "match.hpp"

namespace vesk {
namespace {

// One forged tiny match is written for the whole suite and shared through the static pointer,
// while each test gets its own parser over that demo.
class StatWalk : public ::testing::Test {
 protected:
  // gtest runs this before any fixture of the suite is constructed, so match_ is already set when
  // parser_ is initialized from it.
  static void SetUpTestSuite() {
    auto written = forge::Match::write(forge::match_options(forge::MatchSize::Tiny, 4));
    ASSERT_TRUE(written) << written.error().message;
    match_ = new forge::Match(std::move(*written));
  }
  static void TearDownTestSuite() {
    delete match_;
    match_ = nullptr;
  }

  // More than ten distinct ticks are required because the tests index ticks[5] and the middle
  // tick.
  std::vector<std::int32_t> demo_ticks() const {
    auto ticks = parser_.distinct_ticks();
    EXPECT_TRUE(ticks && ticks->size() > 10);
    return ticks ? *ticks : std::vector<std::int32_t>{};
  }

  static std::string outcome(const std::expected<void, CalculationError>& r) {
    return r ? "ok" : r.error().to_string();
  }

  static forge::Match* match_;
  Parser parser_{match_->demo};
  StatCatalog catalog_ = vesk_test::CatalogBuilder().build();
};

forge::Match* StatWalk::match_ = nullptr;

// The request is out of order and repeats the middle tick; the walk must still visit first, middle
// and last once each, in ascending order.
TEST_F(StatWalk, WorksEachRequestedTickOnceInOrderWithTheModifiersOfThatTick) {
  const std::vector<std::int32_t> ticks = demo_ticks();
  const std::int32_t first = ticks.front();
  const std::int32_t middle = ticks[ticks.size() / 2];
  const std::int32_t last = ticks.back();
  std::vector<std::int32_t> worked;
  std::size_t compared = 0;
  const auto result = run_stat_walk(
      parser_, catalog_, std::vector<std::int32_t>{last, middle, first, middle},
      [&](const tarvel::ParserState& state, const EffectiveModifierState& modifiers) {
        // The callback compares the modifier set that the walk kept up to date incrementally with
        // one rebuilt from scratch from this tick's string tables and game time.
        worked.push_back(state.tick);
        // Kept current tick by tick, the effective set is what the whole table gives now.
        EffectiveModifierState fresh;
        fresh.rebuild(state.string_tables, ModifierClock::resolve(state).game_time(state));
        std::set<std::uint32_t> kept, rebuilt;
        for (const auto& [serial, entry] : modifiers.effective()) kept.insert(serial);
        for (const auto& [serial, entry] : fresh.effective()) rebuilt.insert(serial);
        EXPECT_EQ(kept, rebuilt) << state.tick;
        // Adding up the compared serials keeps the test from passing when no tick had any
        // effective modifier.
        compared += kept.size();
        return std::expected<void, CalculationError>{};
      });
  EXPECT_EQ(outcome(result), "ok");
  EXPECT_EQ(worked, (std::vector<std::int32_t>{first, middle, last}));
  EXPECT_GT(compared, 0u);
}

TEST_F(StatWalk, TheFirstFailureOfTheTickWorkEndsThePass) {
  const std::vector<std::int32_t> ticks = demo_ticks();
  std::vector<std::int32_t> worked;
  // The callback fails on ticks[3], so ticks[5] is never worked and the returned error carries
  // that first failure's message.
  const auto result =
      run_stat_walk(parser_, catalog_, std::vector<std::int32_t>{ticks[3], ticks[5]},
                    [&](const tarvel::ParserState& state,
                        const EffectiveModifierState&) -> std::expected<void, CalculationError> {
                      worked.push_back(state.tick);
                      return std::unexpected(CalculationError::invalid("first failure"));
                    });
  EXPECT_EQ(outcome(result), "first failure");
  EXPECT_EQ(worked, std::vector<std::int32_t>{ticks[3]});
}

TEST_F(StatWalk, RefusesTicksBeforeWalking) {
  const std::vector<std::int32_t> ticks = demo_ticks();
  // missing is the smallest nonnegative integer that is not a demo tick; binary_search relies on
  // the ticks coming back sorted ascending.
  std::int32_t missing = 0;
  while (std::ranges::binary_search(ticks, missing)) ++missing;
  // Where it can, each bad list mixes in a valid tick, yet the callback must never run, because
  // every tick is checked before the walk begins.
  const struct {
    const char* name;
    std::vector<std::int32_t> ticks;
    std::string message;
  } cases[] = {
      {"none", {}, "provide nonnegative ticks"},
      {"negative", {ticks[1], -1}, "provide nonnegative ticks"},
      {"not_in_demo", {ticks[1], missing}, "demo has no tick " + std::to_string(missing)},
      {"largest", {2147483647}, "demo has no tick 2147483647"},
  };
  for (const auto& c : cases) {
    bool worked = false;
    const auto result = run_stat_walk(
        parser_, catalog_, c.ticks, [&](const tarvel::ParserState&, const EffectiveModifierState&) {
          worked = true;
          return std::expected<void, CalculationError>{};
        });
    EXPECT_EQ(outcome(result), c.message) << c.name;
    EXPECT_FALSE(worked) << c.name;
  }
}

}  // namespace
}  // namespace vesk
