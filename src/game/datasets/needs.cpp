/*
 * Decides which datasets a request builds and what the pass must decode for them. compute_needs
 * expands each uncached requested dataset to its build group and marks the uncached members. The
 * other functions read only those flags to derive the enabled user-message ids, the entity class
 * filter, whether the pawn hero map is kept and the snapshot flags. Each is a function of its
 * arguments alone and keeps no state between calls.
 */
#include "game/datasets/needs.hpp"

#include <algorithm>
#include <initializer_list>

namespace vesk {

namespace {

// True when any listed dataset is needed; an empty list gives false.
bool any_of(const DatasetNeeds& needs, std::initializer_list<Dataset> datasets) {
  return std::ranges::any_of(datasets, [&](Dataset d) { return needs[d]; });
}

// The datasets whose rows come from user messages; any_message_dataset tests only these.
constexpr std::initializer_list<Dataset> kMessageDatasets = {
    Dataset::abilities,
    Dataset::kills,
    Dataset::damage,
    Dataset::sinners_sacrifice,
    Dataset::flex_slots,
    Dataset::item_purchases,
    Dataset::chat,
    Dataset::mid_boss,
    Dataset::street_brawl_rounds,
};

// The other members of a dataset's build group, itself included.
std::span<const Dataset> build_group(const Dataset& dataset) {
  // The arrays are static so the returned span outlives the call.
  static constexpr Dataset kKills[] = {Dataset::kills, Dataset::abilities};
  static constexpr Dataset kPurchases[] = {Dataset::ability_upgrades, Dataset::item_purchases,
                                           Dataset::chat};
  switch (dataset) {
    case Dataset::kills:
    case Dataset::abilities:
      return kKills;
    case Dataset::ability_upgrades:
    case Dataset::item_purchases:
    case Dataset::chat:
      return kPurchases;
    default:
      // A dataset outside the groups is its own one-member group. This span points at the
      // argument, so it lives only as long as the caller's dataset, here an element of the
      // requested span.
      return {&dataset, 1};
  }
}

}  // namespace

bool DatasetNeeds::any() const {
  return std::ranges::any_of(flags, [](bool f) { return f; });
}

bool DatasetNeeds::any_pass_dataset() const {
  return std::ranges::any_of(kAllDatasets,
                             [&](Dataset d) { return (*this)[d] && !is_snapshot_dataset(d); });
}

bool DatasetNeeds::any_message_dataset() const {
  return any_of(*this, kMessageDatasets);
}

DatasetNeeds compute_needs(std::span<const Dataset> requested, const DatasetCache& cache) {
  DatasetNeeds needs;
  for (const Dataset& asked : requested) {
    // A cached dataset is skipped before its group is looked at: asking for it builds nothing.
    if (cache[dataset_code(asked)]) continue;
    // Members already cached are left unflagged. For example, asking for chat while item_purchases
    // is cached builds chat and ability_upgrades only.
    for (Dataset member : build_group(asked)) {
      if (!cache[dataset_code(member)]) needs.flags[dataset_code(member)] = true;
    }
  }
  return needs;
}

bool refuses_street_brawl(std::span<const Dataset> requested, int64_t game_mode) {
  // A request is refused only when it asks for a street-brawl dataset and the mode differs from 4;
  // a request without one is never refused.
  return game_mode != 4 && std::ranges::any_of(requested, is_street_brawl_dataset);
}

snapshots::SnapshotFlags snapshot_flags(const DatasetNeeds& needs) {
  return {needs[Dataset::player_ticks], needs[Dataset::world_ticks], needs[Dataset::troopers]};
}

EventTypeSet enabled_message_ids(const DatasetNeeds& needs, bool game_over_scanned) {
  using namespace user_message;
  EventTypeSet ids;
  // Game-over and banned-hero messages are enabled, whatever else is needed, until they have been
  // scanned once.
  if (!game_over_scanned) ids.insert({kGameOver, kBannedHeroes});
  if (needs[Dataset::kills]) ids.insert(kHeroKilled);
  // Damage messages feed both damage and sinners_sacrifice, so either one turns them on.
  if (any_of(needs, {Dataset::damage, Dataset::sinners_sacrifice})) ids.insert(kDamage);
  if (needs[Dataset::flex_slots]) ids.insert(kFlexSlotUnlocked);
  if (needs[Dataset::abilities]) ids.insert(kImportantAbilityUsed);
  if (needs[Dataset::item_purchases]) ids.insert(kAbilitiesChanged);
  if (needs[Dataset::chat]) ids.insert(kChatMsg);
  // The three ids are exactly those MidBossColumns::append turns into rows.
  if (needs[Dataset::mid_boss]) ids.insert({kMidBossSpawned, kBossKilled, kRejuvStatus});
  if (needs[Dataset::street_brawl_rounds]) ids.insert(kStreetBrawlScoring);
  return ids;
}

std::vector<std::string> ability_class_names(const tarvel::SerializerContainer& serializers) {
  std::vector<std::string> names;
  for (const auto& [name, serializer] : serializers.by_name()) {
    // The match is a plain, case-sensitive substring test on the serializer name.
    if (name.find("Ability") != std::string_view::npos) names.emplace_back(name);
  }
  return names;
}

tarvel::ClassFilter class_filter(const DatasetNeeds& needs,
                                 std::span<const std::string> ability_classes) {
  tarvel::ClassFilter filter;
  // Each block adds the classes one group of datasets reads. A class asked for by several blocks,
  // such as the player pawn, is inserted more than once.
  if (any_of(needs, {Dataset::street_brawl_ticks, Dataset::rift, Dataset::active_modifiers})) {
    filter.insert("CCitadelGameRulesProxy");
  }
  if (any_of(needs,
             {Dataset::abilities, Dataset::kills, Dataset::damage, Dataset::sinners_sacrifice,
              Dataset::mid_boss, Dataset::active_modifiers, Dataset::urn})) {
    filter.insert("CCitadelPlayerPawn");
  }
  if (any_of(needs, {Dataset::ability_upgrades, Dataset::item_purchases, Dataset::chat,
                     Dataset::stat_modifier_events, Dataset::active_modifiers})) {
    filter.insert("CCitadelPlayerController");
  }
  if (needs[Dataset::objectives]) {
    filter.insert({"CNPC_Boss_Tier2", "CNPC_Boss_Tier3", "CNPC_BarrackBoss", "CNPC_MidBoss",
                   "CCitadel_Destroyable_Building"});
  }
  if (needs[Dataset::neutrals]) filter.insert("CNPC_TrooperNeutral");
  if (needs[Dataset::breakables]) filter.insert("CCitadel_BreakableProp");
  if (needs[Dataset::sinners_sacrifice]) {
    filter.insert({"CNPC_Neutral_SinnersSacrifice", "CNPC_Neutral_SinnersSacrifice_Hideout"});
  }
  if (needs[Dataset::urn]) filter.insert("CCitadelIdolReturnTrigger");
  if (needs[Dataset::rift]) filter.insert("CCitadelItemKothSpawner");
  if (needs[Dataset::ability_ticks]) {
    filter.insert("CCitadelPlayerPawn");
    // ability_ticks keeps the pawn and every class whose serializer name contains "Ability", as
    // gathered by ability_class_names.
    filter.insert(ability_classes.begin(), ability_classes.end());
  }
  return filter;
}

bool keeps_pawn_heroes(const DatasetNeeds& needs) {
  // These are the pawn-reading datasets of the class filter, plus ability_ticks, which keeps pawns
  // through its own block.
  return any_of(
      needs, {Dataset::abilities, Dataset::kills, Dataset::damage, Dataset::sinners_sacrifice,
              Dataset::mid_boss, Dataset::active_modifiers, Dataset::urn, Dataset::ability_ticks});
}

}  // namespace vesk
