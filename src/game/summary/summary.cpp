/*
 * Turns a demo's post-match message into the summary frames, and derives from a players frame the
 * account map those frames use to fill in Steam IDs. read_summary asks the parser for events of
 * the message's id and hands the first payload to summary_of_payload. That function decodes two
 * nested protobuf layers and runs each frame builder over the decoded match info. Frame builder
 * errors are rewrapped by built as message faults, so callers see either the parser's own error or
 * a single text.
 */
#include "game/summary/summary.hpp"

#include <utility>
#include <vector>

#include "support/try.hpp"

namespace vesk {

namespace {

std::unexpected<SummaryMessageError> fault(std::string message) {
  return std::unexpected(SummaryMessageError{std::move(message)});
}

// A frame's error as the summary's build fault.
template <class T>
std::expected<T, SummaryMessageError> built(std::expected<T, support::FrameError> frame) {
  // Only the frame error's text survives, after a fixed prefix; the frame error type itself is
  // dropped.
  if (!frame) return fault("failed to build summary: " + frame.error().message);
  return std::move(*frame);
}

}  // namespace

std::expected<AccountMap, support::FrameError> account_map_of(const support::DataFrame& players) {
  VESK_TRY_ASSIGN(const support::Column* steam_ids,
                  players.typed_column("steam_id", support::ColumnType::UInt64));
  const auto values = steam_ids->values<uint64_t>();
  AccountMap accounts;
  for (std::size_t row = 0; row < steam_ids->size(); ++row) {
    // Null rows are skipped before the value is read, so nulls never reach the map.
    if (steam_ids->is_null(row)) continue;
    const auto account = static_cast<uint32_t>(values[row]);
    if (account != 0) accounts[account] = values[row];
  }
  return accounts;
}

std::expected<SummaryFrames, SummaryMessageError> summary_of_payload(
    std::span<const uint8_t> payload, const AccountMap& accounts) {
  // The payload decodes to PostMatchDetails, whose match_details bytes decode in turn to the
  // metadata. Each layer's decode error or missing field gets its own text.
  const auto details = proto::CCitadelUserMsgPostMatchDetails::decode(payload);
  if (!details) return fault("failed to decode PostMatchDetails: " + details.error().to_string());
  if (!details->match_details) return fault("PostMatchDetails has no match_details bytes");
  const auto metadata = proto::CMsgMatchMetaDataContents::decode(*details->match_details);
  if (!metadata) return fault("failed to decode match metadata: " + metadata.error().to_string());
  if (!metadata->match_info) return fault("match metadata has no match_info");
  const MatchInfo& info = *metadata->match_info;

  SummaryFrames frames;
  // Damage must be built first because the healing frame is filtered from the finished damage
  // frame rather than from info.
  VESK_TRY_ASSIGN(frames.damage, built(build_damage_frame(info, accounts)));
  VESK_TRY_ASSIGN(frames.healing, built(build_healing_frame(frames.damage)));
  VESK_TRY_ASSIGN(frames.snapshots, built(build_snapshots_frame(info.players, accounts)));
  VESK_TRY_ASSIGN(frames.last_hits, built(build_last_hits_frame(info.players, accounts)));
  VESK_TRY_ASSIGN(frames.objectives, built(build_objectives_frame(info.objectives)));
  VESK_TRY_ASSIGN(frames.gold_sources, built(build_gold_sources_frame(info.players, accounts)));
  return frames;
}

std::expected<SummaryFrames, SummaryError> read_summary(const Parser& parser,
                                                        const AccountMap& accounts) {
  auto events = parser.events_filtered({kPostMatchDetailsMessageId});
  if (!events) return std::unexpected(SummaryError(std::move(events.error())));
  for (const GameEvent& event : *events) {
    // The filter asks only for this id, but the check still skips any other event the parser
    // returns.
    if (event.message_id != kPostMatchDetailsMessageId) continue;
    // Only the first matching event is used: if it fails to decode or build, that error is
    // returned and later events are not tried.
    auto frames = summary_of_payload(event.payload, accounts);
    if (!frames) return std::unexpected(SummaryError(std::move(frames.error())));
    return std::move(*frames);
  }
  return std::unexpected(
      SummaryError(SummaryMessageError{"no PostMatchDetails event found in demo"}));
}

}  // namespace vesk
