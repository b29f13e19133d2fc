/*
 * Tests StatCatalog queries against the "stat_catalog" fixture and small inline catalogs. It
 * covers modifier lookup by id and owning ability, conditional_modifier per ability,
 * intrinsic-modifier path matching, and the search of an ability definition's upgrades for a
 * property name. catalog::number is tested too: it accepts JSON numbers and strings holding a
 * plain decimal number, and gives nothing for any other value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/catalog/catalog_dir.hpp"
#include "game/catalog/catalog_number.hpp"
#include "game/catalog/stat_catalog.hpp"
#include "support/json/json_reader.hpp"

namespace vesk {
namespace {

const StatCatalog& fixture() {
  // The catalog loads once into a function-local static. A load failure is reported and an empty
  // catalog returned, so later lookups fail their checks.
  static const StatCatalog catalog = [] {
    auto c = StatCatalog::from_directory(testing::fixture_dir("stat_catalog"));
    if (!c) ADD_FAILURE() << c.error().to_string();
    return c ? std::move(*c) : StatCatalog{};
  }();
  return catalog;
}

// The found record's key, or the error text.
std::string lookup(std::uint32_t id, std::optional<std::uint32_t> owner) {
  auto r = fixture().modifier(id, owner);
  return r ? (*r)->record_key : r.error().to_string();
}

TEST(StatCatalogQueries, ModifierByIdAndOwner) {
  struct Case {
    std::uint32_t id;
    std::optional<std::uint32_t> owner;
    const char* expected;
  };
  // Owner 0 behaves like no owner. An owner that matches no candidate is an error, not a fallback.
  const Case cases[] = {
      {100, std::nullopt, "modifier_shield_active"},
      {100, 0, "modifier_shield_active"},
      {100, 10, "modifier_shield_active"},
      {100, 99, "modifier 100 has no matching owner"},
      {1100, 10, "modifier_shield_active"},
      // 105: one candidate owned by 12, one without owner.
      {105, 12, "ambiguous modifier ID 105; an owner is required"},
      {105, 13, "modifier_shared_free"},
      {105, std::nullopt, "ambiguous modifier ID 105; an owner is required"},
      {105, 0, "ambiguous modifier ID 105; an owner is required"},
      // Only the engine names 900; 901 has two names; 4000000000 nobody names.
      {900, std::nullopt, "modifier ID 900 (modifier_citadel_knockdown) has no stat definition"},
      {901, 3, "unresolved modifier ID 901"},
      {4000000000u, std::nullopt, "unresolved modifier ID 4000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(lookup(c.id, c.owner), c.expected);
  }
  // Id 1 is an error of kind Invalid.
  EXPECT_EQ(fixture().modifier(1, std::nullopt).error().kind(), CalculationErrorKind::Invalid);
}

TEST(StatCatalogQueries, ModifierWithTwoOwnedCandidates) {
  const std::string base = R"(,"definition":{},"stat_changes":[],"modifier_id":7)";
  // The four texts are heroes, abilities, modifiers and misc in that order, here in array form.
  // Both modifiers share id 7 and differ only in ability_id.
  auto c = StatCatalog::from_json_bytes(
      R"(["heroes","v","c",[]])", R"(["abilities","v","c",[]])",
      R"(["modifiers","v","c",[{"record_key":"a","definition_path":"a")" + base +
          R"(,"ability_id":12},{"record_key":"b","definition_path":"b")" + base +
          R"(,"ability_id":13}]])",
      R"(["misc","v","c",[]])");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ((*c->modifier(7, 13))->record_key, "b");
  EXPECT_EQ((*c->modifier(7, 12))->record_key, "a");
  EXPECT_EQ(c->modifier(7, std::nullopt).error().to_string(),
            "ambiguous modifier ID 7; an owner is required");
  // Without abilities there is no conditional index at all.
  EXPECT_TRUE(c->conditional_modifiers.empty());
}

TEST(StatCatalogQueries, ConditionalModifier) {
  const StatCatalog& c = fixture();
  ASSERT_NE(c.conditional_modifier(10), nullptr);
  EXPECT_EQ(c.conditional_modifier(10)->record_key, "modifier_shield_active");
  EXPECT_EQ(c.conditional_modifier(15)->record_key, "modifier_blink_delay");
  // Ability 13 has two candidates, so no single conditional modifier is chosen.
  EXPECT_EQ(c.conditional_modifier(13), nullptr);  // two candidates
  EXPECT_EQ(c.conditional_modifier(11), nullptr);  // no modifier records
  EXPECT_EQ(c.conditional_modifier(77), nullptr);  // no such ability
}

TEST(StatCatalogQueries, IsIntrinsicModifierOf) {
  Record owner;
  owner.definition_path = "abilities/ability_shield";
  const std::string prefix = owner.definition_path + "/m_AutoIntrinsicModifiers/";
  struct Case {
    std::string path;
    bool expected;
  };
  // A match is the owner's path, then "/m_AutoIntrinsicModifiers/", then a decimal index that fits
  // in 64 bits. A leading "+" and leading zeros are allowed. 2^64, a sign alone, "-", spaces,
  // extra segments and a different owner prefix are all refused.
  const Case cases[] = {
      {prefix + "0", true},
      {prefix + "+3", true},
      {prefix + "007", true},
      {prefix + "18446744073709551615", true},
      {prefix + "18446744073709551616", false},
      {prefix + "99999999999999999999999", false},
      {owner.definition_path, false},
      {prefix, false},
      {prefix + "+", false},
      {prefix + "-1", false},
      {prefix + "-", false},
      {prefix + "1/x", false},
      {prefix + " 1", false},
      {owner.definition_path + "_other/m_AutoIntrinsicModifiers/0", false},
      {"abilities/other/m_AutoIntrinsicModifiers/0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Record r;
    r.definition_path = c.path;
    EXPECT_EQ(r.is_intrinsic_modifier_of(owner), c.expected);
  }
  EXPECT_TRUE(fixture().records[1].is_intrinsic_modifier_of(fixture().abilities.at(10)));
  EXPECT_FALSE(fixture().records[0].is_intrinsic_modifier_of(fixture().abilities.at(10)));
}

TEST(StatCatalogQueries, UpgradesProperty) {
  const Record& shield = fixture().abilities.at(10);
  // Names match exactly and case-sensitively.
  EXPECT_TRUE(shield.upgrades_property("AbilityCooldown"));
  // The second upgrade's third entry, after an entry that is not an object.
  EXPECT_TRUE(shield.upgrades_property("EvasionPercent"));
  EXPECT_FALSE(shield.upgrades_property("evasionpercent"));
  EXPECT_FALSE(shield.upgrades_property("BonusClipSize"));
  Record odd;
  odd.definition =
      support::parse_json(
          R"({"m_vecAbilityUpgrades":{"m_vecPropertyUpgrades":[{"m_strPropertyName":"X"}]}})")
          .value();
  EXPECT_FALSE(odd.upgrades_property("X"));
  // Non-object entries and non-string names are skipped. m_vecAbilityUpgrades and each
  // m_vecPropertyUpgrades count only when they are arrays, as the first odd definition shows.
  odd.definition =
      support::parse_json(
          R"({"m_vecAbilityUpgrades":[7,{"m_vecPropertyUpgrades":{"m_strPropertyName":"X"}},)"
          R"({"m_vecPropertyUpgrades":[{"m_strPropertyName":5},{"m_strPropertyName":"X"}]}]})")
          .value();
  EXPECT_TRUE(odd.upgrades_property("X"));
  // A record with no definition upgrades nothing.
  EXPECT_FALSE(Record{}.upgrades_property("X"));
}

TEST(StatCatalogQueries, Number) {
  struct Case {
    const char* json;
    std::optional<double> expected;
  };
  // Strings need digits around an optional dot, an optional sign and an optional exponent, with no
  // spaces, hex, separators, inf or NaN. Overflow gives nothing, while "1e-400" underflows to 0.
  const Case cases[] = {
      {"2.5", 2.5},
      {"30", 30.0},
      {"-4", -4.0},
      {"18446744073709551615", 18446744073709551615.0},
      {R"("2.5")", 2.5},
      {R"("1e3")", 1000.0},
      {R"("1E+3")", 1000.0},
      {R"(".5")", 0.5},
      {R"("5.")", 5.0},
      {R"("5.e1")", 50.0},
      {R"("+7")", 7.0},
      {R"("-0.25")", -0.25},
      {R"("007")", 7.0},
      {R"("1e-400")", 0.0},
      {R"(" 2.5")", std::nullopt},
      {R"("2.5 ")", std::nullopt},
      {R"("")", std::nullopt},
      {R"(".")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("1e")", std::nullopt},
      {R"("1e+")", std::nullopt},
      {R"("e5")", std::nullopt},
      {R"("inf")", std::nullopt},
      {R"("NaN")", std::nullopt},
      {R"("infinity")", std::nullopt},
      {R"("0x10")", std::nullopt},
      {R"("1_000")", std::nullopt},
      {R"("1,000")", std::nullopt},
      {R"("1e400")", std::nullopt},
      {R"("-1e400")", std::nullopt},
      {R"("12abc")", std::nullopt},
      {R"("--1")", std::nullopt},
      {"1e400", std::nullopt},  // not even valid JSON: skipped below
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"a":1})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = support::parse_json(c.json);
    // Text that is not valid JSON, such as the bare 1e400, is skipped rather than checked.
    if (!v) continue;
    EXPECT_EQ(catalog::number(*v), c.expected);
  }
  // "-0.0" keeps its negative sign.
  auto neg_zero = catalog::number(support::JsonValue::string("-0.0"));
  ASSERT_TRUE(neg_zero);
  EXPECT_TRUE(std::signbit(*neg_zero));
  // Non-finite floating values are refused even though they are numbers.
  EXPECT_EQ(catalog::number(support::JsonValue::floating(std::numeric_limits<double>::infinity())),
            std::nullopt);
  EXPECT_EQ(catalog::number(support::JsonValue::floating(std::nan(""))), std::nullopt);
}

}  // namespace
}  // namespace vesk
