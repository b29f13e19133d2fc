// Direct reads of the file header, the file info and filtered events over arbitrary bytes: every
// input must end in a value or an error, within the decode limits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/demo/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vesk::Parser parser(std::vector<uint8_t>(data, data + size));
  if (auto header = parser.file_header(); !header) (void)header.error().to_string();
  if (auto info = parser.file_info(); !info) (void)info.error().to_string();

  // Game events, wrapped and raw user messages of both enumerations and GE messages.
  static const vesk::EventTypeSet filter = {106, 124, 207, 300, 319, 346, 366, 450, 466, 1000};
  if (auto events = parser.events_filtered(filter); events) {
    for (const vesk::GameEvent& event : *events) {
      if (!filter.contains(event.message_id)) __builtin_trap();
    }
  } else {
    (void)events.error().to_string();
  }
  return 0;
}
