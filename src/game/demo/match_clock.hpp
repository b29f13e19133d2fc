// The on-screen match clock at one tick: the game rules' "m_flMatchClockAtLastUpdate", in
// seconds, which excludes the pre-game, pauses and the post-game.
//
// read_match_clock reads it from the first "CCitadelGameRulesProxy" entity (in index order,
// dormant ones included) of a decoded state. Older builds do not replicate the clock or leave it
// at zero, so only a finite value greater than zero counts; anything else (no serializer, key,
// entity or field, a field of another kind, zero, a negative value, an infinity, NaN) is absent.
//
// scan_match_clock decodes the state at `tick` and reads the clock there.
#pragma once

#include <cstdint>
#include <optional>

#include "game/demo/parser.hpp"
#include "game/error.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

std::optional<float> read_match_clock(const tarvel::ParserState& state);

Result<std::optional<float>> scan_match_clock(const Parser& parser, int32_t tick);

}  // namespace vesk
