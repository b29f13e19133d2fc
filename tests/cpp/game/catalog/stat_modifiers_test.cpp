/*
 * Tests how StatModifierTypes reads the modifier_value_types map from an abilities catalog text or
 * directory. It turns each recognized enum name into a StatModifierKind with a sign, +1 or -1,
 * that lookup returns by id. Unrecognized names are dropped from the table without error, while
 * malformed JSON gives a Message error with the parser's position and an install hint. A final
 * test pins the wording of each DataError constructor.
 */
#include "game/catalog/stat_modifiers.hpp"

#include <gtest/gtest.h>

#include "game/catalog/catalog_dir.hpp"

namespace vesk {
namespace {

TEST(StatModifierTypes, DecodesTheTenNames) {
  // Other members such as "catalog" and "records" are accepted and ignored. The key "13" appears
  // twice, and the later, unrecognized name wins, so 13 is absent. "014" parses as id 14.
  auto types = StatModifierTypes::from_json_bytes(R"({
    "catalog": "abilities", "records": [{"ignored": true}],
    "modifier_value_types": {
      "1": "MODIFIER_VALUE_HEALTH_MAX", "2": "MODIFIER_VALUE_TECH_POWER",
      "3": "MODIFIER_VALUE_FIRE_RATE", "4": "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE",
      "5": "MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE", "6": "MODIFIER_VALUE_AMMO_CLIP_SIZE",
      "7": "MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST",
      "8": "MODIFIER_VALUE_BULLET_AND_MELEE_RESIST_REDUCTION",
      "9": "MODIFIER_VALUE_TECH_RESIST", "10": "MODIFIER_VALUE_TECH_RESIST_REDUCTION",
      "11": "MODIFIER_VALUE_MELEE_RESIST", "12": "modifier_value_tech_resist",
      "13": "MODIFIER_VALUE_FIRE_RATE", "13": "MODIFIER_VALUE_MELEE_RESIST",
      "14": "MODIFIER_VALUE_MELEE_RESIST", "014": "MODIFIER_VALUE_AMMO_CLIP_SIZE"
    }})");
  ASSERT_TRUE(types) << types.error().to_string();
  using K = StatModifierKind;
  // The reduction names map to the same kind as their base resist but with sign -1, as with ids 8
  // and 10.
  const std::pair<std::uint32_t, DecodedStatModifierValue> expected[] = {
      {1, {K::health_max, 1.0f}},
      {2, {K::tech_power, 1.0f}},
      {3, {K::fire_rate, 1.0f}},
      {4, {K::weapon_damage_increase, 1.0f}},
      {5, {K::cooldown_reduction, 1.0f}},
      {6, {K::ammo_clip_size, 1.0f}},
      {7, {K::bullet_resist, 1.0f}},
      {8, {K::bullet_resist, -1.0f}},
      {9, {K::tech_resist, 1.0f}},
      {10, {K::tech_resist, -1.0f}},
      // "014" is id 14 and comes later in the file, so it replaces the name.
      {14, {K::ammo_clip_size, 1.0f}},
  };
  for (const auto& [id, value] : expected) {
    SCOPED_TRACE(id);
    EXPECT_EQ(types->lookup(id), value);
  }
  // Unknown names, letter case, and a repeat whose later name is unknown.
  EXPECT_EQ(types->lookup(11), std::nullopt);
  EXPECT_EQ(types->lookup(12), std::nullopt);
  EXPECT_EQ(types->lookup(13), std::nullopt);
  // Only recognized names count toward size: 11 and 12, the lowercase spelling, are left out.
  EXPECT_EQ(types->size(), std::size(expected));
}

TEST(StatModifierTypes, Failures) {
  const std::string lacks = "abilities.json lacks modifier enum definitions: ";
  const std::string use = "; use `vesk get VERSION --force`";
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"modifier_value_types":{}})",
       "abilities.json has no modifier enum definitions; use `vesk get VERSION --force`"},
      {R"({"records":[]})",
       lacks + "missing field `modifier_value_types` at line 1 column 14" + use},
      {R"({"modifier_value_types":{"1":"A"},"modifier_value_types":{}})",
       lacks + "duplicate field `modifier_value_types` at line 1 column 56" + use},
      {R"({"modifier_value_types":{"-1":"A"}})",
       lacks + "invalid value: string \"-1\", expected u32 at line 1 column 29" + use},
      {R"({"modifier_value_types":{"x":"A"}})",
       lacks + "invalid value: string \"x\", expected u32 at line 1 column 28" + use},
      {R"({"modifier_value_types":{"1":2}})",
       lacks + "invalid type: integer `2`, expected a string at line 1 column 30" + use},
      {R"([])", lacks +
                    "invalid length 0, expected struct ModifierEnumCatalog with 1 element at line "
                    "1 column 2" +
                    use},
      {R"([{"1":"A"},2])", lacks + "trailing characters at line 1 column 12" + use},
      {R"({"modifier_value_types":{"1":"A"}} x)",
       lacks + "trailing characters at line 1 column 36" + use},
      {R"({"modifier_value_types":{"1":"A"},"other":[1,]})",
       lacks + "trailing comma at line 1 column 46" + use},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto types = StatModifierTypes::from_json_bytes(c.text);
    ASSERT_FALSE(types);
    EXPECT_EQ(types.error().kind(), DataErrorKind::Message);
    EXPECT_EQ(types.error().to_string(), c.expected);
  }
  // The array form holding only the map is accepted.
  auto array_form = StatModifierTypes::from_json_bytes(R"([{"7":"MODIFIER_VALUE_FIRE_RATE"}])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->size(), 1u);
  // Names outside the ten give an empty table without error.
  auto none = StatModifierTypes::from_json_bytes(
      R"({"modifier_value_types":{"1":"MODIFIER_VALUE_MELEE_RESIST"}})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->size(), 0u);
}

// Reads abilities.json from a directory built by variant_dir; a path that does not exist gives an
// Io error, not a parse error.
TEST(StatModifierTypes, ReadsAbilitiesJsonOfADirectory) {
  auto dir = testing::variant_dir(
      "catalog_names", "modifier_types",
      {{"abilities.json", R"({"modifier_value_types":{"5":"MODIFIER_VALUE_TECH_RESIST"}})"}});
  auto types = StatModifierTypes::from_directory(dir);
  ASSERT_TRUE(types) << types.error().to_string();
  EXPECT_EQ(types->lookup(5), (DecodedStatModifierValue{StatModifierKind::tech_resist, 1.0f}));
  auto missing = StatModifierTypes::from_directory(dir / "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), DataErrorKind::Io);
  EXPECT_TRUE(missing.error().to_string().starts_with("vesk-data IO error: "));
}

TEST(DataError, Texts) {
  EXPECT_EQ(DataError::message("abc").to_string(), "abc");
  EXPECT_EQ(DataError::json({"trailing characters", 0, 0}).to_string(),
            "invalid vesk-data JSON: trailing characters");
  EXPECT_EQ(DataError::json({"trailing characters", 2, 5}).to_string(),
            "invalid vesk-data JSON: trailing characters at line 2 column 5");
  EXPECT_EQ(DataError::io(std::error_code(2, std::system_category())).to_string(),
            "vesk-data IO error: No such file or directory (os error 2)");
  EXPECT_EQ(DataError::download("timeout").to_string(),
            "could not download vesk-data: timeout; use `vesk versions` and `vesk get VERSION` "
            "to install catalogs");
}

}  // namespace
}  // namespace vesk
