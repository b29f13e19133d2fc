// What one dataset request builds, and what its filtered pass must decode for that.
//
// A dataset is needed when its cache slot is empty and it is requested, directly or through an
// uncached member of its build group (a request for a cached dataset builds nothing). The groups:
// kills with abilities; ability_upgrades with item_purchases and chat; every other dataset alone. A
// filled slot is never needed again, so a request for cached datasets needs nothing and costs
// nothing.
//
// From the needs follow the pass's inputs: the user-message ids the adapter turns into events
// (only while a message dataset is needed; GameOver and BannedHeroes as long as the demo's
// game-over facts are unknown), the entity classes the engine keeps (every other class is read
// past and never stored; an empty filter keeps none), the visitor (with or without the message
// loop) and the snapshot request.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/datasets/dataset.hpp"
#include "game/demo/game_event.hpp"
#include "game/snapshots/collector.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/entity/serializers.hpp"

namespace vesk {

struct DatasetNeeds {
  std::array<bool, kDatasetCount> flags{};

  bool operator[](Dataset dataset) const { return flags[dataset_code(dataset)]; }
  bool any() const;
  // Any dataset of the filtered pass (all but the three snapshot datasets).
  bool any_pass_dataset() const;
  // Any dataset whose rows come from user messages: the pass then runs the message visitor.
  bool any_message_dataset() const;
};

DatasetNeeds compute_needs(std::span<const Dataset> requested, const DatasetCache& cache);

// Whether the request holds a street-brawl dataset while the demo's game mode is not 4.
bool refuses_street_brawl(std::span<const Dataset> requested, int64_t game_mode);

// The three snapshot datasets of a request.
snapshots::SnapshotFlags snapshot_flags(const DatasetNeeds& needs);

// User-message ids the message visitor reads.
namespace user_message {
inline constexpr int32_t kDamage = 300;
inline constexpr int32_t kAbilitiesChanged = 309;
inline constexpr int32_t kChatMsg = 314;
inline constexpr int32_t kHeroKilled = 319;
inline constexpr int32_t kGameOver = 346;
inline constexpr int32_t kBossKilled = 347;
inline constexpr int32_t kMidBossSpawned = 349;
inline constexpr int32_t kRejuvStatus = 350;
inline constexpr int32_t kFlexSlotUnlocked = 356;
inline constexpr int32_t kStreetBrawlScoring = 362;
inline constexpr int32_t kImportantAbilityUsed = 365;
inline constexpr int32_t kBannedHeroes = 366;
}  // namespace user_message

EventTypeSet enabled_message_ids(const DatasetNeeds& needs, bool game_over_scanned);

// The serializer names that contain "Ability", in the container's order (ability_ticks reads
// every ability entity).
std::vector<std::string> ability_class_names(const tarvel::SerializerContainer& serializers);

tarvel::ClassFilter class_filter(const DatasetNeeds& needs,
                                 std::span<const std::string> ability_classes);

// Whether the pawn hero map is kept: the datasets that name heroes from player pawns.
bool keeps_pawn_heroes(const DatasetNeeds& needs);

}  // namespace vesk
