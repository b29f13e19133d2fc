// The post-match summary of a demo: the recorded PostMatchDetails message (user message 316),
// whose `match_details` bytes hold the match metadata, turned into the six frames of
// summary_frames.hpp.
//
// read_summary walks the command stream for the message (no entity is decoded) and takes the
// first one. Its failures:
//   - the walk fails: the library error;
//   - otherwise a message text (what the caller reports as a broken post-match message):
//     "no PostMatchDetails event found in demo", "failed to decode PostMatchDetails: {}",
//     "PostMatchDetails has no match_details bytes" (present but empty bytes count as present),
//     "failed to decode match metadata: {}", "match metadata has no match_info", or
//     "failed to build summary: {}" with the frame error's text.
//
// account_map_of builds the account map from a players frame's "steam_id" column (UInt64): the
// low 32 bits of each non-null value to the value, a later value replacing an earlier one with
// the same low bits; values whose low 32 bits are 0 are left out.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

#include "game/demo/parser.hpp"
#include "game/error.hpp"
#include "game/summary/summary_frames.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk {

inline constexpr int32_t kPostMatchDetailsMessageId = 316;

// In their fixed order.
struct SummaryFrames {
  support::DataFrame snapshots;
  support::DataFrame last_hits;
  support::DataFrame objectives;
  support::DataFrame damage;
  support::DataFrame healing;
  support::DataFrame gold_sources;
};

// A message fault of the post-match summary, with its text.
struct SummaryMessageError {
  std::string message;
};
using SummaryError = std::variant<Error, SummaryMessageError>;

std::expected<AccountMap, support::FrameError> account_map_of(const support::DataFrame& players);

// The frames of one PostMatchDetails payload.
std::expected<SummaryFrames, SummaryMessageError> summary_of_payload(
    std::span<const uint8_t> payload, const AccountMap& accounts);

std::expected<SummaryFrames, SummaryError> read_summary(const Parser& parser,
                                                        const AccountMap& accounts);

}  // namespace vesk
