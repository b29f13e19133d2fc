// Event sample ticks: the ticks at which event datasets have rows, for `_snapshots(events=...)`.
//
// Six datasets come from one user message each (abilities 365, chat 314, kills 319, damage 300,
// flex_slots 356, item_purchases 309), so their ticks can be read by the direct event scan
// without building them: add_direct_event_ticks adds the tick of every such message that
// decodes. A HeroKilled or Damage payload that does not decode fails ("Failed to decode
// HeroKilled event: ..." / "Failed to decode Damage event: ..."); the other four skip it.
// add_frame_ticks adds the non-null values of a built frame's Int32 "tick" column.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <variant>

#include "game/datasets/dataset.hpp"
#include "game/demo/parser.hpp"
#include "support/frame/data_frame.hpp"

namespace vesk::snapshots {

// The user message a dataset's rows come from, when its ticks can be read directly.
std::optional<int32_t> event_message_id(Dataset dataset);

// A library error of the scan, or the text of an undecodable HeroKilled or Damage message.
struct EventTicksError {
  std::variant<Error, std::string> payload;
};

// `datasets` must all have an event_message_id.
std::expected<void, EventTicksError> add_direct_event_ticks(const Parser& parser,
                                                            std::span<const Dataset> datasets,
                                                            std::unordered_set<int32_t>& ticks);

// False when the frame has no "tick" column of Int32.
bool add_frame_ticks(const support::DataFrame& frame, std::unordered_set<int32_t>& ticks);

}  // namespace vesk::snapshots
