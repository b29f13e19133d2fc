// Pass completion: what a successful walk's accumulators become.
//
// In order: the Sinner's Sacrifice flush and the Damage decode check (only with
// sinners_sacrifice needed; a recorded Damage decode error then fails before anything is
// stored), the game-over store (only after the message visitor while the demo's game-over facts
// were unknown: the first GameOver, or none, and every banned hero id, then the scanned flag),
// the breakable flush, and the frames of the needed datasets in the fixed order kills, damage,
// abilities, flex_slots, ability_upgrades, item_purchases, chat, objectives, mid_boss, neutrals,
// breakables, sinners_sacrifice, stat_modifier_events, active_modifiers, ability_ticks, urn,
// street_brawl_ticks, street_brawl_rounds, rift. Each frame goes into its cache slot as soon as
// it is built; the first failure stops there, so the frames before it and the game-over facts
// stay stored, and nothing after it is built.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/datasets/dataset.hpp"
#include "game/datasets/pass.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk {

struct DatasetError {
  enum class Kind {
    // A HeroKilled or Damage message that does not decode.
    Message,
    // A frame the dataframe engine refused.
    Frame,
  };
  Kind kind;
  std::string message;
};

// The build order of the nineteen pass datasets.
extern const std::array<Dataset, 19> kFrameBuildOrder;

// The Demo fields completion writes.
struct PassTarget {
  DatasetCache& cache;
  std::optional<GameOver>& game_over;
  std::optional<std::vector<uint32_t>>& banned_hero_ids;
  bool& game_over_scanned;
};

std::expected<void, DatasetError> complete_pass(PassAccumulators&& acc, const PassSetup& setup,
                                                PassTarget target);

// The frame builders of this version's datasets.
std::expected<support::DataFrame, DatasetError> build_kills_frame(
    const std::vector<KillCapture>& kills, const std::optional<std::string>& decode_error,
    const std::unordered_map<int32_t, int64_t>& pawn_heroes);
std::expected<support::DataFrame, DatasetError> build_damage_frame(
    DamageColumns&& columns, const std::optional<std::string>& decode_error);
std::expected<support::DataFrame, DatasetError> build_abilities_frame(AbilityColumns&& columns);

}  // namespace vesk
