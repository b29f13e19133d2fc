// The player-state frame: for selected ticks and players, the modifier states each player's
// hero pawn carries by its three state masks, named from a catalog directory.
//
// StateColumns turns one mask's decoded value, row by row, into two list columns: the known
// names (List(String)) and the unnamed set bits (List(UInt32)); an absent value is null in both,
// an empty list stays an empty list.
//
// build_player_states(parser, directory, query), in this order: reads the catalog
// (state_catalog.hpp); refuses a Steam ID of 0 ("steam_ids must contain nonzero Steam IDs");
// with ticks, refuses a negative tick or one the demo does not have ("requested tick is negative
// or absent from the demo"), and an empty list gives an empty frame; an empty Steam ID list also
// gives one; a largest tick of 2147483647 is "tick is too large". The walk then starts at the
// last keyframe below the first requested tick (or the end of the signon) and ends after the
// last one, decoding controllers and pawns only; every requested tick must be visited ("requested
// ticks were not decoded"). Without ticks every visited tick collects.
//
// At a collected tick each controller (slot order) with fields and a hero id above 0 gives a row
// of "tick", "steam_id" (null when the controller has none; with a filter, only listed ones
// give rows), "hero_id", then the names and unnamed bits of the predicted-enabled ("states"),
// enabled ("enabled_states") and disabled ("disabled_states") masks of the pawn its
// "m_hHeroPawn" (or, without that field, "m_hPawn") names, all six null without such a pawn.
// Runs without the interpreter lock; errors are StateError, or a frame failure's text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "game/demo/parser.hpp"
#include "game/players/player_states.hpp"
#include "game/players/state_catalog.hpp"
#include "support/frame/column_builder.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk {

class StateColumns {
 public:
  StateColumns(std::string names, std::string unknown)
      : names_name_(std::move(names)), unknown_name_(std::move(unknown)) {}
  void append(const SharedDecodedStates& states);
  // The names column, then the unnamed-bits column.
  std::pair<support::Column, support::Column> columns() &&;

 private:
  std::string names_name_;
  std::string unknown_name_;
  support::ListStringBuilder names_;
  support::ListUInt32Builder unknown_;
};

struct PlayerStateQuery {
  std::optional<std::vector<int32_t>> ticks;
  std::optional<std::vector<uint64_t>> steam_ids;
};

// A StateError (raised as ValueError) or the dataframe engine's text.
struct PlayerStatesError {
  std::variant<StateError, std::string> payload;
};

std::expected<support::DataFrame, PlayerStatesError> build_player_states(
    const Parser& parser, const std::filesystem::path& directory, PlayerStateQuery query);

}  // namespace vesk
