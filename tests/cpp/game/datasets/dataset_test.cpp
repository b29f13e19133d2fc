// Dataset names, the unknown-name message, and what a request needs and enables.
#include "game/datasets/dataset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/datasets/needs.hpp"

namespace {

using vesk::Dataset;

// Every code below kDatasetCount must come back from its own name, which ties the name table to
// the enum values.
TEST(DatasetNames, RoundTripInCodeOrder) {
  for (size_t code = 0; code < vesk::kDatasetCount; ++code) {
    const auto dataset = static_cast<Dataset>(code);
    auto parsed = vesk::dataset_from_str(vesk::dataset_name(dataset));
    ASSERT_TRUE(parsed) << code;
    EXPECT_EQ(*parsed, dataset);
  }
  EXPECT_EQ(vesk::dataset_name(Dataset::item_purchases), "item_purchases");
  EXPECT_EQ(*vesk::dataset_from_str("kills"), Dataset::kills);
}

TEST(DatasetNames, UnknownNamesQuoteTheInput) {
  // After the quoted input, the message lists the regular datasets in one bracket and the street
  // brawl datasets in another, so adding a dataset changes this expected text.
  const std::string lists =
      ". Valid datasets: [\"abilities\", \"ability_upgrades\", \"ability_ticks\", \"chat\", "
      "\"mid_boss\", \"objectives\", \"player_ticks\", \"world_ticks\", \"kills\", \"damage\", "
      "\"flex_slots\", \"item_purchases\", \"troopers\", \"neutrals\", \"breakables\", "
      "\"sinners_sacrifice\", \"stat_modifier_events\", \"active_modifiers\", \"urn\", "
      "\"rift\"], street brawl: [\"street_brawl_ticks\", \"street_brawl_rounds\"]";
  struct Case {
    const char* name;
    std::string input;
    std::string shown;
  };
  const Case cases[] = {
      {"capitalised", "Kills", "\"Kills\""},
      {"leading blank", " kills", "\" kills\""},
      {"property name", "_item_purchases", "\"_item_purchases\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab, return, newline, nul", std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"other controls", "\x01\x7f\xc2\x85", "\"\\u{1}\\u{7f}\\u{85}\""},
      {"printable non-ASCII kept", "k\xc3\xa9", "\"k\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    auto parsed = vesk::dataset_from_str(c.input);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error(), "Unknown dataset: " + c.shown + lists) << c.name;
  }
}

// Lists the needed datasets in kAllDatasets order, so the expected vectors follow that order
// whatever order the request used.
std::vector<Dataset> needed(const vesk::DatasetNeeds& needs) {
  std::vector<Dataset> out;
  for (Dataset d : vesk::kAllDatasets) {
    if (needs[d]) out.push_back(d);
  }
  return out;
}

TEST(DatasetNeeds, GroupsAndCachedSlots) {
  vesk::DatasetCache empty;
  vesk::DatasetCache abilities_cached;
  // A default frame in the abilities slot is enough to mark it cached. The cache is indexed by
  // dataset_code.
  abilities_cached[vesk::dataset_code(Dataset::abilities)] = vesk::support::DataFrame();
  struct Case {
    const char* name;
    std::vector<Dataset> requested;
    const vesk::DatasetCache* cache;
    std::vector<Dataset> expected;
  };
  // kills and abilities pull each other in, and chat pulls in ability_upgrades and item_purchases.
  // A cached dataset is dropped even when requested directly, and repeated requests collapse into
  // one.
  const Case cases[] = {
      {"nothing", {}, &empty, {}},
      {"kills brings abilities", {Dataset::kills}, &empty, {Dataset::abilities, Dataset::kills}},
      {"abilities brings kills",
       {Dataset::abilities},
       &empty,
       {Dataset::abilities, Dataset::kills}},
      {"cached member skipped", {Dataset::kills}, &abilities_cached, {Dataset::kills}},
      {"cached alone needs nothing", {Dataset::abilities}, &abilities_cached, {}},
      {"chat brings upgrades and purchases",
       {Dataset::chat},
       &empty,
       {Dataset::ability_upgrades, Dataset::chat, Dataset::item_purchases}},
      {"repeats carry no meaning", {Dataset::damage, Dataset::damage}, &empty, {Dataset::damage}},
      {"others alone",
       {Dataset::neutrals, Dataset::player_ticks},
       &empty,
       {Dataset::player_ticks, Dataset::neutrals}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needed(vesk::compute_needs(c.requested, *c.cache)), c.expected) << c.name;
  }
}

// Computes needs against an empty cache, so every member of a group is included.
vesk::DatasetNeeds needs_of(std::vector<Dataset> datasets) {
  return vesk::compute_needs(datasets, vesk::DatasetCache{});
}

TEST(DatasetNeeds, EnabledMessagesAndVisitor) {
  using vesk::EventTypeSet;
  struct Case {
    const char* name;
    std::vector<Dataset> requested;
    bool scanned;
    EventTypeSet ids;
    bool message_visitor;
  };
  // Setting scanned drops 346 and 366 from each set here. Before the scan, those two ids are all
  // the neutrals request enables, yet it still enables no message visitor: any_message_dataset
  // follows the datasets, not the id set.
  const Case cases[] = {
      {"preload",
       {Dataset::kills, Dataset::damage, Dataset::abilities},
       false,
       {346, 366, 319, 300, 365},
       true},
      {"preload after the scan", {Dataset::kills, Dataset::damage}, true, {319, 300, 365}, true},
      {"damage alone", {Dataset::damage}, true, {300}, true},
      {"sinners sacrifice reads damage", {Dataset::sinners_sacrifice}, true, {300}, true},
      {"flex slots", {Dataset::flex_slots}, false, {346, 366, 356}, true},
      {"chat group", {Dataset::chat}, true, {309, 314}, true},
      {"mid boss", {Dataset::mid_boss}, true, {349, 347, 350}, true},
      {"street brawl rounds", {Dataset::street_brawl_rounds}, true, {362}, true},
      {"entity datasets only", {Dataset::neutrals}, false, {346, 366}, false},
  };
  for (const Case& c : cases) {
    const vesk::DatasetNeeds needs = needs_of(c.requested);
    EXPECT_EQ(vesk::enabled_message_ids(needs, c.scanned), c.ids) << c.name;
    EXPECT_EQ(needs.any_message_dataset(), c.message_visitor) << c.name;
  }
}

TEST(DatasetNeeds, ClassFilter) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<Dataset> requested;
    Names ability_classes;
    Names expected;
  };
  const Case cases[] = {
      {"flex slots keep no entity", {Dataset::flex_slots}, {}, {}},
      {"kills keep pawns", {Dataset::kills}, {}, {"CCitadelPlayerPawn"}},
      {"active modifiers",
       {Dataset::active_modifiers},
       {},
       {"CCitadelGameRulesProxy", "CCitadelPlayerController", "CCitadelPlayerPawn"}},
      {"objectives",
       {Dataset::objectives},
       {},
       {"CCitadel_Destroyable_Building", "CNPC_BarrackBoss", "CNPC_Boss_Tier2", "CNPC_Boss_Tier3",
        "CNPC_MidBoss"}},
      {"sinners sacrifice",
       {Dataset::sinners_sacrifice},
       {},
       {"CCitadelPlayerPawn", "CNPC_Neutral_SinnersSacrifice",
        "CNPC_Neutral_SinnersSacrifice_Hideout"}},
      {"ability ticks without ability classes",
       {Dataset::ability_ticks},
       {},
       {"CCitadelPlayerPawn"}},
      {"ability ticks",
       {Dataset::ability_ticks},
       {"CCitadel_Ability_X"},
       {"CCitadelPlayerPawn", "CCitadel_Ability_X"}},
      {"rift and urn",
       {Dataset::rift, Dataset::urn},
       {},
       {"CCitadelGameRulesProxy", "CCitadelIdolReturnTrigger", "CCitadelItemKothSpawner",
        "CCitadelPlayerPawn"}},
  };
  for (const Case& c : cases) {
    // Names are sorted before the comparison, so the order in which the filter iterates does not
    // matter. The ability class names passed in join the filter for ability_ticks.
    const tarvel::ClassFilter filter = vesk::class_filter(needs_of(c.requested), c.ability_classes);
    Names names(filter.begin(), filter.end());
    std::ranges::sort(names);
    EXPECT_EQ(names, c.expected) << c.name;
  }
}

TEST(DatasetNeeds, StreetBrawlRefusalAndSnapshotFlags) {
  const std::vector<Dataset> brawl = {Dataset::kills, Dataset::street_brawl_rounds};
  // A request holding street_brawl_rounds is refused when the second argument is 1 but not when it
  // is 4. A request without a brawl dataset is not refused at 1.
  EXPECT_TRUE(vesk::refuses_street_brawl(brawl, 1));
  EXPECT_FALSE(vesk::refuses_street_brawl(brawl, 4));
  EXPECT_FALSE(vesk::refuses_street_brawl(std::vector<Dataset>{Dataset::kills}, 1));

  const auto flags = vesk::snapshot_flags(needs_of({Dataset::player_ticks, Dataset::troopers}));
  // The packed word combines the flags of both datasets, world_ticks alone sets 0x100, and kills
  // sets none, so a change to the bit layout fails these checks.
  EXPECT_EQ(flags.packed(), 0x010001u);
  EXPECT_EQ(vesk::snapshot_flags(needs_of({Dataset::world_ticks})).packed(), 0x100u);
  EXPECT_FALSE(vesk::snapshot_flags(needs_of({Dataset::kills})).any());
}

}  // namespace
