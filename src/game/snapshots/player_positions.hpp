// Player positions: where each player's hero stood at a few selected ticks, as a frame of
// "tick" (Int32), "hero_id" (Int64), "x" and "y" (Float32), none nullable.
//
// A row comes from each controller (slot order, dormant ones included) with fields whose integer
// "m_hPawn" leads, by its low 14 bits, to an occupied "CCitadelPlayerPawn" slot with a hero id
// other than 0; x and y are the pawn's world position (position.hpp).
//
// build_player_positions(parser, ticks) sorts and deduplicates `ticks` (the caller refuses an
// empty list). Under kPositionSeekLimit distinct ticks it seeks to each with parse_to_tick and
// collects the ticks the seek lands on exactly; from that many on it makes one walk, cut into
// keyframe segments on worker threads (segments.hpp), that collects the requested ticks it
// visits. Ticks the demo never visits give no rows. Only controllers and pawns are decoded.
// Errors are those of the snapshot pass (snapshot_pass.hpp): a library error, "Failed to create
// position DataFrame: ...", "Failed to combine position frames: ..." or "position segment
// thread panicked: ...". Runs without the interpreter lock and keeps nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "game/demo/parser.hpp"
#include "game/snapshots/snap_keys.hpp"
#include "game/snapshots/snapshot_pass.hpp"
#include "support/frame/column_builder.hpp"
#include "support/frame/data_frame.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk::snapshots {

inline constexpr std::string_view kPositionWorkerFailure = "position segment thread panicked";
inline constexpr size_t kPositionSeekLimit = 5;

class PlayerPositionCols {
 public:
  void collect_tick(const tarvel::ParserState& state, const PtKeys& keys);
  std::expected<support::DataFrame, SnapshotError> into_dataframe() &&;

 private:
  support::Int32Builder tick_;
  support::Int64Builder hero_id_;
  support::Float32Builder x_;
  support::Float32Builder y_;
};

std::expected<support::DataFrame, SnapshotError> build_player_positions(const Parser& parser,
                                                                        std::vector<int32_t> ticks);

}  // namespace vesk::snapshots
