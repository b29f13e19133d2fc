// The folds of the stat totals: sums and counts, compounded resistance
// reductions, slide-distance bonuses and bullet-evasion chances.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <sstream>

#include "game/hero_stats/player_fixture.hpp"
#include "game/modifiers/entry_builder.hpp"

namespace vesk {
namespace {

using vesk::testing::entry;

class Totals : public PlayerFixture {
 protected:
  // Value type 1 is the slide-distance stat, 2 is bullet evasion and 3 is the plain stat S that
  // SumAndCount uses.
  Totals() {
    catalogs.value_type(1, "MODIFIER_VALUE_MOVEMENT_SLIDE_DISTANCE_SCALE")
        .value_type(2, "MODIFIER_VALUE_BULLET_EVASION")
        .value_type(3, "S");
  }

  // One modifier per reduction value, each active once.
  std::string reduce(const std::vector<double>& values) {
    // Record r<i> gets modifier id 300+i and a single change of stat R; the entries built below
    // refer to it by that id as their subclass.
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::ostringstream record;
      record << R"({"record_key":"r)" << i << R"(","modifier_id":)" << 300 + i
             << R"(,"stat_changes":[{"stat":"R","value":)" << values[i] << "}]}";
      catalogs.modifier(record.str());
    }
    make();
    // A deque keeps each pushed entry at a fixed address, so the pointers stored in
    // inputs.modifiers stay valid as more entries are added.
    std::deque<proto::CModifierTableEntry> entries;
    PlayerInputs inputs;
    for (std::size_t i = 0; i < values.size(); ++i) {
      entries.push_back(entry()
                            .serial(static_cast<std::uint32_t>(i + 1))
                            .subclass(static_cast<std::uint32_t>(300 + i))
                            .build());
      inputs.modifiers.push_back(&entries.back());
    }
    // The catalog builder is reset so the next call starts without this call's records.
    catalogs = vesk_test::CatalogBuilder();
    return shown(resolver->reduction(inputs, "R", "bullet_resist"));
  }

  // Returns slide, evasion and evasion count separated by spaces, or the error text.
  std::string movement(HeroStat which, std::uint32_t type, const std::vector<double>& values) {
    make();
    PlayerInputs inputs;
    // Every value gets the same type and the same third field, 900.
    for (double v : values) inputs.stat_viewer_values.push_back({type, v, 900});
    auto m = resolver->movement_percent(inputs, which);
    if (!m) return m.error().to_string();
    std::ostringstream out;
    out << m->slide << ' ' << m->evasion << ' ' << m->evasion_count;
    return out.str();
  }
};

TEST_F(Totals, Reductions) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::string expected;
  };
  // Reductions compound: -10 and -20 leave 0.9 × 0.8 = 0.72 of the resistance, a reduction of 28,
  // and -100 leaves nothing, so any value after it keeps the result at 100.
  const Case cases[] = {
      {"none", {}, "0"},
      {"compounded", {-10, -20}, "28"},
      {"zero", {-10, 0}, "10"},
      {"all of it", {-100, -50}, "100"},
      {"below -100", {-100.5}, "invalid resistance percentage"},
      {"positive", {5}, "positive resistance-reduction values are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reduce(c.values), c.expected);
  }
}

TEST_F(Totals, MovementPercents) {
  struct Case {
    const char* name;
    HeroStat which;
    std::uint32_t type;
    std::vector<double> values;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Slide bonuses compound the same way, so 10 and 20 give 1.1 × 1.2 = 1.32, shown as 32, and -100
  // zeroes the factor whatever follows. Evasion is summed instead, so 100 and 20 give 120 over two
  // values, although each single value must lie within 0 to 100.
  const Case cases[] = {
      {"slide compounded", HeroStat::slide_distance, 1, {10, 20}, "32 0 0"},
      {"slide floor", HeroStat::slide_distance, 1, {-100, 50}, "-100 0 0"},
      {"slide above 100", HeroStat::slide_distance, 1, {150}, "150 0 0"},
      {"slide below -100", HeroStat::slide_distance, 1, {-100.5}, "invalid slide-distance bonus"},
      {"slide nan", HeroStat::slide_distance, 1, {nan}, "invalid slide-distance bonus"},
      {"evasion summed", HeroStat::bullet_evasion, 2, {100, 20}, "0 120 2"},
      {"evasion above 100", HeroStat::bullet_evasion, 2, {100.5}, "invalid bullet_evasion inputs"},
      {"evasion negative", HeroStat::bullet_evasion, 2, {-0.5}, "invalid bullet_evasion inputs"},
      {"another stat's values", HeroStat::bullet_evasion, 1, {10}, "0 0 0"},
      {"not a movement stat", HeroStat::fire_rate, 1, {10}, "unsupported hero stat fire_rate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(movement(c.which, c.type, c.values), c.expected);
  }
}

TEST_F(Totals, SumAndCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With no inputs the sum is 0 and the count 0; 2.5 and 4.0 then give 6.5 over two values, and a
  // NaN makes the sum NaN while still being counted.
  make();
  PlayerInputs inputs;
  auto total = resolver->total_and_count("S", "in", "flat", inputs);
  ASSERT_TRUE(total);
  EXPECT_EQ(total->sum, 0.0);
  EXPECT_EQ(total->count, 0u);
  inputs.stat_viewer_values = {{3, 2.5, 900}, {3, 4.0, 900}};
  total = resolver->bound_total(inputs, "S", "in", "flat");
  ASSERT_TRUE(total);
  EXPECT_EQ(total->sum, 6.5);
  EXPECT_EQ(total->count, 2u);
  inputs.stat_viewer_values.push_back({3, nan, 900});
  total = resolver->total_and_count("S", "in", "flat", inputs);
  ASSERT_TRUE(total);
  EXPECT_TRUE(std::isnan(total->sum));
  EXPECT_EQ(total->count, 3u);

  // Only the bound total checks the intrinsic values, and fails with that check.
  catalogs.ability(R"({"record_key":"ab","ability_id":10,"stat_changes":[
      {"stat":"S","value":"x","modifier_keys":["ab/m_AutoIntrinsicModifiers/0"]}]})");
  // The stat value "x" is not a number, and it is bound to the first intrinsic modifier key of the
  // ability.
  make();
  inputs.abilities = {&ability(10)};
  EXPECT_EQ(outcome(resolver->total_and_count("S", "in", "flat", inputs)), "ok");
  EXPECT_EQ(outcome(resolver->bound_total(inputs, "S", "in", "flat")),
            "unresolved stat value in ab");
}

}  // namespace
}  // namespace vesk
