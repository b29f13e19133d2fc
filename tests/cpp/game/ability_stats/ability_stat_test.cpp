/*
 * Checks AbilityStat's two parsers. from_str accepts only the exact lowercase snake_case names,
 * and each accepted name round-trips through name() and gives ruleset_id() as the name plus ".v1".
 * Anything else, including a different case, a space or the empty string, fails with an error
 * naming the text. from_symbol maps modifier symbols to stats; the ordinary and ultimate cooldown
 * symbols share one stat, and lowercase or unlisted symbols give nothing.
 */
#include "game/ability_stats/ability_stat.hpp"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(AbilityStat, NamesParseExactly) {
  struct Case {
    std::string_view text;
    std::optional<AbilityStat::Code> code;
  };
  const Case cases[] = {
      {"cooldown_reduction", AbilityStat::cooldown_reduction},
      {"item_cooldown_reduction", AbilityStat::item_cooldown_reduction},
      {"duration_bonus", AbilityStat::duration_bonus},
      {"range_bonus", AbilityStat::range_bonus},
      {"radius_bonus", AbilityStat::radius_bonus},
      {"Radius_bonus", std::nullopt},
      {"radius bonus", std::nullopt},
      {"Cooldown_Reduction", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto stat = AbilityStat::from_str(c.text);
    if (c.code) {
      ASSERT_TRUE(stat) << c.text;
      EXPECT_EQ(stat->code(), *c.code);
      EXPECT_EQ(stat->name(), c.text);
      // The ruleset id is derived from the name, so "radius_bonus" gives "radius_bonus.v1".
      EXPECT_EQ(stat->ruleset_id(), std::string(c.text) + ".v1");
    } else {
      ASSERT_FALSE(stat) << c.text;
      // For the empty text the message ends right after "stat " with a trailing space.
      EXPECT_EQ(stat.error().to_string(), "unsupported ability stat " + std::string(c.text));
    }
  }
}

TEST(AbilityStat, SymbolsMapToStats) {
  struct Case {
    std::string_view symbol;
    std::optional<AbilityStat::Code> code;
  };
  const Case cases[] = {
      {"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE", AbilityStat::cooldown_reduction},
      {"MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE", AbilityStat::cooldown_reduction},
      {"MODIFIER_VALUE_ITEM_COOLDOWN_REDUCTION_PERCENTAGE", AbilityStat::item_cooldown_reduction},
      {"MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE", AbilityStat::duration_bonus},
      {"MODIFIER_VALUE_TECH_RANGE_PERCENT", AbilityStat::range_bonus},
      {"MODIFIER_VALUE_TECH_RADIUS_PERCENT", AbilityStat::radius_bonus},
      {"modifier_value_tech_radius_percent", std::nullopt},
      {"MODIFIER_VALUE_TECH_POWER", std::nullopt},
  };
  for (const Case& c : cases) {
    auto stat = AbilityStat::from_symbol(c.symbol);
    // Comparing presence first with ASSERT stops the case before *c.code or stat-> could be used
    // on an empty optional.
    ASSERT_EQ(stat.has_value(), c.code.has_value()) << c.symbol;
    if (stat) {
      // Both cooldown symbols, plain and ultimate, land on cooldown_reduction; the ultimate
      // distinction is not kept in the stat.
      EXPECT_EQ(stat->code(), *c.code) << c.symbol;
    }
  }
}

}  // namespace
}  // namespace vesk
