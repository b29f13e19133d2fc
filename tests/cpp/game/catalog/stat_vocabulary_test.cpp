/*
 * Checks that the HeroStat vocabulary parses only exact names, that each code from 0 to kCount - 1
 * agrees with its name and its rule record, how a rule writes itself as JSON, which effects each
 * StatMode counts, and the text each CalculationError variant prints. The loop over every code
 * catches a renamed or duplicated stat and a rule table out of code order here, before any
 * calculation uses them.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "game/hero_stats/stat.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_writer.hpp"

namespace vesk {
namespace {

TEST(HeroStatVocabulary, ParsesExactNames) {
  // These pinned codes fix where the stats sit in the table, so inserting a stat ahead of one of
  // them shifts its code and fails these checks.
  EXPECT_EQ(HeroStat::from_str("clip_size")->code(), 0);
  EXPECT_EQ(HeroStat::from_str("stamina")->code(), 20);
  EXPECT_EQ(HeroStat::from_str("sprint_speed")->code(), 27);
  // Parsing does not trim or fold case, and the rule id form "stamina.v1" is not a name, so each
  // of these inputs must fail.
  for (const char* bad : {"Stamina", " stamina", "stamina ", "stamina\n", "", "stamina.v1"}) {
    SCOPED_TRACE(bad);
    auto r = HeroStat::from_str(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CalculationErrorKind::Invalid);
    // The message is the fixed prefix with the raw input appended unquoted, so a trailing space or
    // newline in the input appears as is at the end.
    EXPECT_EQ(r.error().to_string(), std::string("unsupported hero stat ") + bad);
  }
  // Every name parses back to its own code, and the rule table is in code order.
  std::unordered_set<HeroStat> seen;
  // Casting each index below kCount to Code only works if the codes run without gaps from 0.
  for (std::size_t i = 0; i < HeroStat::kCount; ++i) {
    HeroStat stat(static_cast<HeroStat::Code>(i));
    EXPECT_EQ(HeroStat::from_str(stat.name()), stat);
    EXPECT_EQ(stat.rule().stat, stat);
    // Every rule is version 1, and its id is the stat name plus ".v1", for example "stamina.v1"
    // for code 20.
    EXPECT_EQ(stat.rule().id, std::string(stat.name()) + ".v1");
    EXPECT_EQ(stat.rule().version, 1u);
    seen.insert(stat);
  }
  // The set needs a std::hash for HeroStat. A size of kCount shows that no two codes built equal
  // stats.
  EXPECT_EQ(seen.size(), HeroStat::kCount);
  // Ordering follows the code, so clip_size, with code 0, sorts before move_speed.
  EXPECT_LT(HeroStat(HeroStat::clip_size), HeroStat(HeroStat::move_speed));
}

TEST(HeroStatVocabulary, RulesAndTheirJson) {
  auto json = [](HeroStat stat) {
    std::string out;
    support::JsonWriter w(out);
    stat.rule().write_json(w);
    return out;
  };
  // The keys come in the order stat, id, version, documented_on, with no whitespace, so the
  // writer's key order is part of the expected text.
  EXPECT_EQ(
      json(HeroStat::move_speed),
      R"({"stat":"move_speed","id":"move_speed.v1","version":1,"documented_on":"2026-10-02"})");
  // documented_on differs between stats, so these lines pin rules other than move_speed's.
  EXPECT_EQ(HeroStat(HeroStat::gravity_scale).rule().documented_on, "2026-09-27");
  EXPECT_EQ(HeroStat(HeroStat::debuff_resist).rule().documented_on, "2026-09-28");
  EXPECT_EQ(HeroStat(HeroStat::falloff_end).rule().documented_on, "2026-09-27");
  EXPECT_EQ(HeroStat(HeroStat::weapon_damage).rule().documented_on, "2026-09-28");
  EXPECT_EQ(StatMode(StatMode::current).name(), "current");
  EXPECT_EQ(StatMode(StatMode::baseline).name(), "baseline");
}

TEST(HeroStatVocabulary, IncludesEffect) {
  struct Case {
    const char* effect;
    bool baseline;
  };
  // Current mode counts every effect. Baseline leaves an effect out only when it is an object
  // whose usage_flags is a string with ConditionallyApplied as one whole token between '|'
  // separators, ignoring ASCII and Unicode whitespace around it. All of the following keep the
  // effect in the baseline: another case, an inner space, a comma separator, a prefix, an array,
  // null, an empty string, another key, or a non-object value.
  const Case cases[] = {
      {R"({"usage_flags":"ConditionallyApplied"})", false},
      {R"({"usage_flags":"None | ConditionallyApplied"})", false},
      {R"({"usage_flags":"A|\tConditionallyApplied\n|B"})", false},
      {R"({"usage_flags":"\u00a0ConditionallyApplied\u3000"})", false},
      {R"({"usage_flags":"NotConditionallyApplied"})", true},
      {R"({"usage_flags":"Conditionally Applied"})", true},
      {R"({"usage_flags":"conditionallyapplied"})", true},
      {R"({"usage_flags":"ConditionallyApplied,Other"})", true},
      {R"({"usage_flags":["ConditionallyApplied"]})", true},
      {R"({"usage_flags":null})", true},
      {R"({"flags":"ConditionallyApplied"})", true},
      {R"(["ConditionallyApplied"])", true},
      {R"("ConditionallyApplied")", true},
      {R"({"usage_flags":""})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    // value() assumes every case is valid JSON, because these cases exercise the flag matching and
    // not the parser.
    auto effect = support::parse_json(c.effect).value();
    EXPECT_TRUE(StatMode(StatMode::current).includes_effect(effect));
    EXPECT_EQ(StatMode(StatMode::baseline).includes_effect(effect), c.baseline);
  }
}

TEST(CalculationErrorText, VariantsShowTheirOwnText) {
  EXPECT_EQ(CalculationError::invalid("invalid dash duration").to_string(),
            "invalid dash duration");
  // The io text is the system_category message for the code, followed by the raw number in "(os
  // error N)".
  EXPECT_EQ(CalculationError::io(std::error_code(13, std::system_category())).to_string(),
            "Permission denied (os error 13)");
  // A data error puts the JSON message, with its line and column, behind the "invalid vesk-data
  // JSON: " prefix.
  EXPECT_EQ(CalculationError::data(DataError::json({"trailing characters", 1, 3})).to_string(),
            "invalid vesk-data JSON: trailing characters at line 1 column 3");
  // A wrapped library error keeps the library's own text and reports kind Library instead of
  // Invalid.
  EXPECT_EQ(CalculationError::library(Error::parse("bad")).to_string(), "parse error: bad");
  EXPECT_EQ(CalculationError::library(Error::parse("bad")).kind(), CalculationErrorKind::Library);
}

}  // namespace
}  // namespace vesk
