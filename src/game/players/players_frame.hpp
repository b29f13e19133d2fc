// The players frame: who took part in a match, read from the player controllers.
//
// Columns, in order: player_name (String), steam_id (UInt64), hero_id, team_num, start_lane and
// rank (Int64); no nulls. One row per "CCitadelPlayerController" entity (active or dormant) that
// holds a non-zero unsigned 64-bit "m_steamID", in ascending entity index:
//   player_name  "m_iszPlayerName" as UTF-8 (invalid sequences replaced), "" without one
//   hero_id      "m_PlayerDataGlobal.m_nHeroID"
//   team_num     "m_iTeamNum"
//   start_lane   "m_nOriginalLaneAssignment"
//   rank         "m_PlayerDataGlobal.m_unPackedRank"
// the four integers read as Entity::get_i64 reads them (missing or non-integer: 0).
//
// read_players_frame decodes the state at the game-over tick when there is one, else at the end
// (`total_ticks`); when the game-over state has no such controller, the state at the end is
// read instead (controllers can leave before the recording stops, or arrive late).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "game/demo/parser.hpp"
#include "game/error.hpp"
#include "support/frame/data_frame.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

std::expected<support::DataFrame, support::FrameError> players_frame_of(
    const tarvel::ParserState& state);

// A failed decode or a frame the dataframe engine refused.
using PlayersError = std::variant<Error, support::FrameError>;

std::expected<support::DataFrame, PlayersError> read_players_frame(
    const Parser& parser, std::optional<int32_t> game_over_tick, int32_t total_ticks);

}  // namespace vesk
