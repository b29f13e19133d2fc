// The six tables of the post-match summary, built from the recorded match metadata as it is:
// times are whole seconds of the match clock, counters are cumulative, hero ids and player slots
// are the message's own. The one value not from the message is a player's Steam ID, found
// through the account map (account id = a Steam ID's low 32 bits); a player without an account
// id, or whose account id is not in the map, has a null Steam ID.
//
// Frames and their rows:
//   damage        one row per recorded matrix value, in the order dealer, source, target,
//                 value: who dealt what to whom by each sample time. The matrix's values are
//                 cumulative, and a target's n values belong to the last n sample times;
//                 `damage` is the rise since the previous value (0 when it fell), `total` the
//                 recorded value, `interval_start_s` the previous sample time (0 for the first).
//                 The sample times must rise strictly, and no target may have more values than
//                 there are sample times; either fault fails the build with its own message.
//                 Dealers and targets are named by slot: the hero and Steam ID of the metadata
//                 player in that slot (the last one when slots repeat), null for a slot no
//                 player has.
//   healing       the damage rows of stat types "healing" and "regen" that are not categories,
//                 renamed for healing, sorted by interval end, healer, target, source, stat type.
//   snapshots     one row per snapshot time (ascending) and player (message order) that has a
//                 stats entry at that time (its first such entry), with the player's counters
//                 and, per gold source, the gold and orbs of the entry's first gold-source entry
//                 of that id.
//   last_hits     one row per player.
//   objectives    one row per objective; an objective id outside 0..15 and a team other than
//                 0, 1 or 16 read 0.
//   gold_sources  one row per gold-source entry of every stats entry of every player, sorted by
//                 snapshot time, Steam ID, hero id, source id.
// Nulls sort before values. Column names, types and order are fixed by the builders.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "proto/match_metadata.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk {

using AccountMap = std::unordered_map<uint32_t, uint64_t>;
using MetadataPlayer = proto::c_msg_match_meta_data_contents::Players;
using MatchInfo = proto::c_msg_match_meta_data_contents::MatchInfo;

// "damage", "healing", "heal_prevented", "mitigated", "lethal", "regen" for 0 to 5, else
// "unknown_{value}".
std::string stat_type_name(int32_t stat_type);
// A source name that is a category of other sources: not empty, starting with an uppercase
// letter, without "_".
bool is_category_name(std::string_view name);
// The gold-source enumeration names of ids 1 to 13, else "unknown_{id}".
std::string gold_source_name(int32_t source);

std::expected<support::DataFrame, support::FrameError> build_damage_frame(
    const MatchInfo& info, const AccountMap& accounts);
std::expected<support::DataFrame, support::FrameError> build_healing_frame(
    const support::DataFrame& damage);
std::expected<support::DataFrame, support::FrameError> build_snapshots_frame(
    std::span<const MetadataPlayer> players, const AccountMap& accounts);
std::expected<support::DataFrame, support::FrameError> build_last_hits_frame(
    std::span<const MetadataPlayer> players, const AccountMap& accounts);
std::expected<support::DataFrame, support::FrameError> build_objectives_frame(
    std::span<const proto::Objective> objectives);
std::expected<support::DataFrame, support::FrameError> build_gold_sources_frame(
    std::span<const MetadataPlayer> players, const AccountMap& accounts);

}  // namespace vesk
