// Level-up increments, shop purchase bonuses (by gold spent per slot or per
// item tier) and the recorded gravity scale.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "game/hero_stats/player_fixture.hpp"

namespace vesk {
namespace {

// Tests the resolver terms for level-up bonuses, shop purchase bonuses and the replay's gravity
// scale, plus contribution_kind. The HeroTerms fixture registers a price list and a set of tech
// and weapon items once. Each case adds heroes through catalogs, calls make() to build a fresh
// resolver, and compares shown(...) of the result, either a number or an error message, with the
// expected text. After some cases, trail() is checked for the explain entries the last call left:
// input, kind, source record, value and definition path.
constexpr const char* kTech = "MODIFIER_VALUE_TECH_POWER";
constexpr const char* kWeapon = "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE";
// The expected error text whenever an item's tier has no usable non-negative price in
// m_nItemPricePerTier, including when the list is absent.
constexpr const char* kMissingPrices =
    "missing catalog item prices in misc.json; rebuild vesk-data with generic_data.vdata, then "
    "run `vesk get VERSION --force`";

class HeroTerms : public PlayerFixture {
 protected:
  HeroTerms() {
    // The price list is indexed by tier. Tier 1 is 300, tier 2 is given as the text "500" and
    // still read as 500, tier 3 is 800, tier 4 is 1200 and tier 5 is -1. So tier 5, and any tier
    // from 6 up, leads to kMissingPrices.
    catalogs.generic_data(R"({"m_nItemPricePerTier":[0,300,"500",800,1200,-1]})");
    // Items: id = 100 + tier for tech, 200 + tier for weapon.
    for (int tier = 1; tier <= 5; ++tier) {
      catalogs.ability(
          R"({"record_key":"tech_)" + std::to_string(tier) + R"(","ability_id":)" +
          std::to_string(100 + tier) +
          R"(,"definition":{"m_eItemSlotType":"EItemSlotType_Tech","m_iItemTier":"EModTier_)" +
          std::to_string(tier) + R"("}})");
    }
    // These are the odd items. tech_plus has tier "+2" and is priced as tier 2. tech_7 is past the
    // price list. tech_bare and tech_huge have tiers that fail to parse. weapon_bare has no tier,
    // and slotless has no slot type.
    catalogs
        .ability(R"({"record_key":"tech_plus","ability_id":120,"definition":{
            "m_eItemSlotType":"EItemSlotType_Tech","m_iItemTier":"EModTier_+2"}})")
        .ability(R"({"record_key":"tech_7","ability_id":107,"definition":{
            "m_eItemSlotType":"EItemSlotType_Tech","m_iItemTier":"EModTier_7"}})")
        .ability(R"({"record_key":"tech_bare","ability_id":108,"definition":{
            "m_eItemSlotType":"EItemSlotType_Tech","m_iItemTier":"EModTier_"}})")
        .ability(R"({"record_key":"tech_huge","ability_id":109,"definition":{
            "m_eItemSlotType":"EItemSlotType_Tech","m_iItemTier":"EModTier_18446744073709551616"}})")
        .ability(R"({"record_key":"weapon_1","ability_id":201,"definition":{
            "m_eItemSlotType":"EItemSlotType_WeaponMod","m_iItemTier":"EModTier_1"}})")
        .ability(R"({"record_key":"weapon_bare","ability_id":202,"definition":{
            "m_eItemSlotType":"EItemSlotType_WeaponMod"}})")
        .ability(R"({"record_key":"slotless","ability_id":203,"definition":{"m_iItemTier":"x"}})");
  }

  // Builds the inputs for one hero. Each id in items adds one pointer, so repeating an id counts
  // the purchase twice.
  PlayerInputs inputs(std::int64_t hero_id, std::vector<std::uint32_t> items,
                      std::optional<double> level = std::nullopt) const {
    PlayerInputs in;
    in.hero = &hero(hero_id);
    in.level = level;
    for (std::uint32_t item : items) in.items.push_back(&ability(item));
    return in;
  }
};

TEST_F(HeroTerms, LevelBonusCountsStandardLevelUps) {
  catalogs
      .hero(R"({"record_key":"hero_a","hero_id":1,"definition":{
          "m_mapLevelInfo":{"1":{"m_bUseStandardUpgrade":true},"2":{"m_bUseStandardUpgrade":true},
            "3":{"m_bUseStandardUpgrade":true},"4":{"m_bUseStandardUpgrade":true},
            "x":{"m_bUseStandardUpgrade":true},"0.5":{},"1.5":{"m_bUseStandardUpgrade":false},
            "2e0":{"m_bUseStandardUpgrade":"true"}},
          "m_mapStandardLevelUpUpgrades":{"MODIFIER_VALUE_TECH_POWER":"2.5","BAD":null}}})")
      .hero(R"({"record_key":"hero_b","hero_id":2,"definition":{"m_mapLevelInfo":[]}})");
  struct Case {
    const char* name;
    std::int64_t hero;
    std::optional<double> level;
    const char* key;
    std::string expected;
  };
  // At level 3, only levels 1, 2 and 3 are counted, giving 3 × 2.5 = 7.5 from the increment
  // written as text. The keys "x", "0.5", "1.5" and "2e0" add nothing, and -0 gives a plain 0
  // rather than "-0".
  const Case cases[] = {
      {"level 3 of 4 marked", 1, 3.0, kTech, "7.5"},
      {"level 0", 1, 0.0, kTech, "0"},
      {"negative zero", 1, -0.0, kTech, "0"},
      {"key without increment", 1, 4.0, "MODIFIER_VALUE_OTHER", "0"},
      {"increment null", 1, 4.0, "BAD", "invalid hero vesk bonus"},
      {"fractional level", 1, 2.5, kTech, "invalid replay hero level"},
      {"negative level", 1, -1.0, kTech, "invalid replay hero level"},
      {"infinite level", 1, INFINITY, kTech, "invalid replay hero level"},
      {"no level", 1, std::nullopt, kTech, "missing replay hero level"},
      {"no level definitions", 2, 3.0, kTech, "missing hero level definitions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    EXPECT_EQ(shown(resolver->level_bonus(inputs(c.hero, {}, c.level), c.key, "in", "flat")),
              c.expected);
  }
  make();
  // Even a zero result leaves a trail entry, naming the hero and the map key that had no
  // increment.
  ASSERT_TRUE(resolver->level_bonus(inputs(1, {}, 3.0), "MODIFIER_VALUE_OTHER", "in", "flat"));
  EXPECT_EQ(trail(),
            std::vector<std::string>{"in flat hero_a 0 heroes/hero_a/m_mapStandardLevelUpUpgrades/"
                                     "MODIFIER_VALUE_OTHER"});
}

TEST_F(HeroTerms, SpendModeChoosesTheLargestThresholdReached) {
  catalogs.hero(R"({"record_key":"hero_s","hero_id":1,"definition":{"m_MapModCostBonuses":{
      "EItemSlotType_Tech":[{"nGoldThreshold":0,"flBonus":5},{"nGoldThreshold":500,"flBonus":10},
        {"nGoldThreshold":"500","flBonus":12},{"nGoldThreshold":1200,"flBonus":20}],
      "EItemSlotType_WeaponMod":[{"nGoldThreshold":100,"flBonus":-7}],
      "EItemSlotType_Armor":[{"nGoldThreshold":0,"flBonus":99}]}}})");
  struct Case {
    const char* name;
    std::vector<std::uint32_t> items;
    const char* key;
    std::string expected;
  };
  // In the "800 spent" case, tech_1 and tech_2 cost 300 + 500 = 800, which reaches threshold 500
  // but not 1200. The bonus is 10, not the 12 of the entry whose threshold is written "500".
  // weapon_bare is not priced for a tech key, so its missing tier raises no error. In the
  // signed-tier case, tech_3 and tech_plus cost 800 + 500 = 1300, past 1200, giving 20.
  const Case cases[] = {
      {"800 spent", {101, 202, 102}, kTech, "10"},
      {"nothing spent", {}, kTech, "5"},
      {"1200 spent, signed tier", {103, 120, 201}, kTech, "20"},
      {"weapon slot, negative bonus", {201}, kWeapon, "-7"},
      {"below the smallest threshold", {}, kWeapon, "0"},
      {"slot of another key", {101}, "MODIFIER_VALUE_FIRE_RATE", "0"},
      {"tier past the price list", {107}, kTech, kMissingPrices},
      {"negative price", {105}, kTech, kMissingPrices},
      {"tier without digits", {108}, kTech, "missing item tier for tech_bare"},
      {"tier overflowing", {109}, kTech, "missing item tier for tech_huge"},
      {"weapon item without tier", {202}, kWeapon, "missing item tier for weapon_bare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    EXPECT_EQ(shown(resolver->purchase_bonus(inputs(1, c.items), c.key, "in", "flat")), c.expected);
  }
  make();
  // The trail lists one purchase_cost entry per priced item, with the price's path in the generic
  // data, then the chosen bonus. The weapon item leaves no entry.
  ASSERT_TRUE(resolver->purchase_bonus(inputs(1, {101, 202, 102}), kTech, "in", "flat"));
  EXPECT_EQ(trail(), (std::vector<std::string>{
                         "in purchase_cost tech_1 300 generic_data.vdata#/m_nItemPricePerTier/1",
                         "in purchase_cost tech_2 500 generic_data.vdata#/m_nItemPricePerTier/2",
                         "in flat hero_s 10 heroes/hero_s/m_MapModCostBonuses/EItemSlotType_Tech",
                     }));
}

TEST_F(HeroTerms, SpendModeTablesAndSlots) {
  catalogs
      .hero(R"({"record_key":"h1","hero_id":1,"definition":{
          "m_MapModCostBonuses":{"EItemSlotType_Tech":{}}}})")
      .hero(R"({"record_key":"h2","hero_id":2,"definition":{
          "m_MapModCostBonuses":{"EItemSlotType_Tech":[{"nGoldThreshold":9999,"flBonus":1},
                                                       {"nGoldThreshold":-1,"flBonus":1}]}}})")
      .hero(R"({"record_key":"h3","hero_id":3,"definition":{
          "m_MapModCostBonuses":{"EItemSlotType_Tech":[{"nGoldThreshold":0,"flBonus":"x"}]}}})")
      .hero(R"({"record_key":"h4","hero_id":4,"definition":{
          "m_MapModCostBonuses":{"EItemSlotType_Tech":[7]}}})")
      .hero(R"({"record_key":"h5","hero_id":5,"definition":{
          "m_MapModCostBonuses":{"EItemSlotType_Tech":[{"nGoldThreshold":0,"flBonus":3}],
                                 "EItemSlotType_WeaponMod":[{"nGoldThreshold":0,"flBonus":4}]},
          "m_mapPurchaseBonuses":{"EItemSlotType_Tech":[],
            "EItemSlotType_WeaponMod":[{"m_ValueType":"MODIFIER_VALUE_FIRE_RATE","m_strValue":"x"}]}}})")
      .hero(R"({"record_key":"h6","hero_id":6,"definition":{"m_MapModCostBonuses":{}}})");
  struct Case {
    const char* name;
    std::int64_t hero;
    const char* key;
    std::string expected;
  };
  // Every entry of a slot table is checked, so h2's negative threshold fails even though neither
  // threshold is reached. Hero h5 shows that a slot listed in m_mapPurchaseBonuses applies its
  // spend bonus only to the value types that list names. The empty tech list means the tech bonus
  // 3 never applies, and the weapon bonus 4 goes to fire rate but not to the weapon damage key.
  // Its "x" value is not read in this mode.
  const Case cases[] = {
      {"table not a list", 1, kTech, "invalid purchase-bonus table"},
      {"negative threshold, even unchosen", 2, kTech, "invalid purchase-bonus threshold"},
      {"element not an object", 4, kTech, "invalid purchase-bonus threshold"},
      {"bonus not a number", 3, kTech, "invalid purchase bonus"},
      {"empty bonus list never applies", 5, kTech, "0"},
      {"listed value type applies", 5, "MODIFIER_VALUE_FIRE_RATE", "4"},
      {"listed slot applies to its types only", 5, kWeapon, "0"},
      {"no slots", 6, kTech, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    EXPECT_EQ(shown(resolver->purchase_bonus(inputs(c.hero, {}), c.key, "in", "flat")), c.expected);
  }
  // Spend mode reads prices only when an item of the slot was bought.
  catalogs.generic_data("{}");
  make();
  const char* fire = "MODIFIER_VALUE_FIRE_RATE";
  // The tech item is not priced for the weapon slot, so weapon spending stays 0. Threshold 0 is
  // reached and 4 applies without any prices.
  EXPECT_EQ(shown(resolver->purchase_bonus(inputs(5, {101}), fire, "in", "flat")), "4");
  // A weapon item must be priced, and with no price list that fails.
  EXPECT_EQ(shown(resolver->purchase_bonus(inputs(5, {201}), fire, "in", "flat")), kMissingPrices);
  // Hero h6 has no slot tables, so no price is looked up at all.
  EXPECT_EQ(shown(resolver->purchase_bonus(inputs(6, {101}), kTech, "in", "flat")), "0");
}

TEST_F(HeroTerms, ItemModeAddsEveryMatchingTier) {
  // hero_i has no m_MapModCostBonuses, so bonuses come per item from the tiered
  // m_mapPurchaseBonuses entries instead of from gold spent.
  catalogs.hero(R"({"record_key":"hero_i","hero_id":1,"definition":{"m_mapPurchaseBonuses":{
      "EItemSlotType_Tech":[
        {"m_ValueType":"K","m_nTier":1,"m_strValue":"3"},
        {"m_ValueType":"K","m_nTier":1,"m_strValue":2},
        {"m_ValueType":"K","m_nTier":2.0,"m_strValue":100},
        {"m_ValueType":"K","m_nTier":"2","m_strValue":100},
        {"m_ValueType":"K","m_nTier":3,"m_strValue":"bad"},
        {"m_ValueType":"J","m_nTier":1,"m_strValue":1}],
      "EItemSlotType_WeaponMod":{"m_ValueType":"K"}}}})");
  struct Case {
    const char* name;
    std::vector<std::uint32_t> items;
    const char* key;
    std::string expected;
  };
  // Buying tech_1 twice matches the two tier-1 K entries each time: (3 + 2) × 2 = 10, with one
  // value given as text; the J entry is ignored. A tier is needed only when the item's slot list
  // names the key, so tech_bare fails for K but gives 0 for L. weapon_bare gives 0 because its
  // slot holds an object rather than a list.
  const Case cases[] = {
      {"two matching elements, bought twice", {101, 101}, "K", "10"},
      {"tiers written as float or text never match", {102}, "K", "0"},
      {"value not a number", {103}, "K", "invalid purchase bonus"},
      {"item without tier, slot names the key", {108}, "K", "missing item tier for tech_bare"},
      {"item without tier, slot lacks the key", {108}, "L", "0"},
      {"slot without a list", {202}, "K", "0"},
      {"item without slot", {203}, "K", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    EXPECT_EQ(shown(resolver->purchase_bonus(inputs(1, c.items), c.key, "in", "percent")),
              c.expected);
  }
  make();
  ASSERT_TRUE(resolver->purchase_bonus(inputs(1, {101}), "K", "in", "percent"));
  // There is one trail entry per matching element, with the bought item as source and the kind
  // passed in.
  EXPECT_EQ(trail(),
            (std::vector<std::string>{
                "in percent tech_1 3 heroes/hero_i/m_mapPurchaseBonuses/EItemSlotType_Tech",
                "in percent tech_1 2 heroes/hero_i/m_mapPurchaseBonuses/EItemSlotType_Tech",
            }));
}

TEST_F(HeroTerms, GravityScaleIsRecordedThenJudged) {
  struct Case {
    const char* name;
    std::optional<FieldValue> gravity;
    StatMode mode;
    std::string expected;
    std::size_t recorded;
  };
  // A value read from the pawn is recorded before it is judged, so the negative case keeps one
  // contribution while still failing. -0 keeps its sign in the output. Baseline mode reads
  // nothing, because the replay holds only the current value.
  const Case cases[] = {
      {"recorded", FieldValue::f32(0.75f), StatMode::current, "0.75", 1},
      {"negative zero", FieldValue::f32(-0.0f), StatMode::current, "-0", 1},
      {"negative", FieldValue::f32(-0.5f), StatMode::current, "invalid recorded gravity scale", 1},
      {"missing", std::nullopt, StatMode::current, "missing replay field m_flGravityScale", 0},
      {"baseline", FieldValue::f32(1.0f), StatMode::baseline,
       "baseline gravity scale is unavailable: the replay records only the current pawn value", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replay.pawn(2);
    // pawn(2) is called at the start of every case, and the missing case expects no
    // m_flGravityScale left over from earlier cases.
    if (c.gravity) replay.pawn(2).set("m_flGravityScale", *c.gravity);
    make(c.mode);
    resolver->stat = HeroStat::gravity_scale;
    EXPECT_EQ(shown(resolver->gravity_scale()), c.expected);
    ASSERT_EQ(contributions.size(), c.recorded);
  }
  // The recorded contribution carries the raw -0.5, with the pawn as source and the field name as
  // path. Its tick, steam id and hero come from the fixture's replay.
  replay.pawn(2).set("m_flGravityScale", FieldValue::f32(-0.5f));
  make();
  resolver->stat = HeroStat::gravity_scale;
  (void)resolver->gravity_scale();
  const Contribution expected{
      .mode = StatMode::current,
      .tick = 100,
      .steam_id = 76561198000000001ull,
      .hero_id = 7,
      .stat = HeroStat::gravity_scale,
      .input = "gravity_scale",
      .kind = "base",
      .value = -0.5,
      .source = "replay/player_pawn",
      .definition_path = "m_flGravityScale",
      .modifier_serial = std::nullopt,
  };
  EXPECT_EQ(contributions, std::vector<Contribution>{expected});
  // Without explain nothing is kept.
  make(StatMode::current, false);
  (void)resolver->gravity_scale();
  EXPECT_TRUE(contributions.empty());
  // After replay.controller(1), the same player is expected to resolve to no current pawn.
  replay.controller(1);
  make();
  EXPECT_EQ(shown(resolver->gravity_scale()), "player has no current pawn");
}

// post_multiplier_flat is returned only for an object whose stat is tech power and whose stage is
// post_multiplier. Every other shape, including a bare string, returns the kind passed in
// unchanged.
TEST(ContributionKind, OnlyPostMultiplierSpiritPower) {
  struct Case {
    const char* name;
    const char* value;
    std::string_view expected;
  };
  const Case cases[] = {
      {"post multiplier",
       R"({"stat":"MODIFIER_VALUE_TECH_POWER","calculation_stage":"post_multiplier"})",
       "post_multiplier_flat"},
      {"pre multiplier",
       R"({"stat":"MODIFIER_VALUE_TECH_POWER","calculation_stage":"pre_multiplier"})", "flat"},
      {"no stage", R"({"stat":"MODIFIER_VALUE_TECH_POWER"})", "flat"},
      {"another stat",
       R"({"stat":"MODIFIER_VALUE_FIRE_RATE","calculation_stage":"post_multiplier"})", "flat"},
      {"not an object", R"("MODIFIER_VALUE_TECH_POWER")", "flat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contribution_kind("flat", json(c.value)), c.expected);
  }
}

}  // namespace
}  // namespace vesk
