// Dataset: the 22 tables a Demo offers, by their fixed codes 0 to 21, and the cache of their
// frames.
//
// The code is a dataset's identity: it indexes the DatasetCache, orders the name lists and is
// what a request carries. Names are lower case with underscores and compared exactly; code 11 is
// "item_purchases" everywhere here (only its Python property has a leading underscore). Codes 20
// and 21 are the street-brawl pair, listed apart in the unknown-name message and refused on
// demos of another game mode. player_ticks, world_ticks and troopers come from the snapshot pass;
// the other nineteen from the filtered dataset pass.
//
// A cache slot goes from empty to filled once and is never emptied or replaced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/frame/data_frame.hpp"

namespace vesk {

enum class Dataset : uint8_t {
  abilities = 0,
  ability_upgrades = 1,
  ability_ticks = 2,
  chat = 3,
  mid_boss = 4,
  objectives = 5,
  player_ticks = 6,
  world_ticks = 7,
  kills = 8,
  damage = 9,
  flex_slots = 10,
  item_purchases = 11,
  troopers = 12,
  neutrals = 13,
  breakables = 14,
  sinners_sacrifice = 15,
  stat_modifier_events = 16,
  active_modifiers = 17,
  urn = 18,
  rift = 19,
  street_brawl_ticks = 20,
  street_brawl_rounds = 21,
};

inline constexpr std::size_t kDatasetCount = 22;

constexpr std::size_t dataset_code(Dataset dataset) {
  return static_cast<std::size_t>(dataset);
}

// Every dataset in code order.
extern const std::array<Dataset, kDatasetCount> kAllDatasets;

std::string_view dataset_name(Dataset dataset);

// The dataset of exactly this name, else the message "Unknown dataset: "name". Valid datasets:
// [...], street brawl: [...]" (the name quoted with its special characters escaped, then the
// names of codes 0 to 19 and those of 20 and 21).
std::expected<Dataset, std::string> dataset_from_str(std::string_view name);

bool is_street_brawl_dataset(Dataset dataset);
// player_ticks, world_ticks and troopers.
bool is_snapshot_dataset(Dataset dataset);

using DatasetCache = std::array<std::optional<support::DataFrame>, kDatasetCount>;

}  // namespace vesk
