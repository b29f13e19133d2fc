// The parser's playback over arbitrary bytes: preparation with the game adapter, parse to a tick
// from the nearest keyframe, and both tick walks with events on. Every input must end in a value
// or an error, within the decode limits; a successful preparation is built once and reused.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/demo/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::Parser parser(std::vector<uint8_t>(data, data + size));
  auto prepared = parser.prepared();
  if (!prepared) {
    (void)prepared.error().to_string();
    return 0;
  }
  auto again = parser.prepared();
  if (!again || *again != *prepared || parser.prepared_builds() != 1) __builtin_trap();

  auto keyframes = parser.full_packet_offsets();
  if (!keyframes) __builtin_trap();
  // One target before the first keyframe, one on each keyframe (at most a few), one past the end.
  std::vector<int32_t> targets = {0, INT32_MAX};
  for (size_t i = 0; i < keyframes->size() && i < 4; ++i) targets.push_back((*keyframes)[i].second);
  for (int32_t target : targets) {
    if (auto state = parser.parse_to_tick(target); !state) (void)state.error().to_string();
  }

  uint64_t visits = 0;
  auto walked = parser.decode_segment(
      keyframes->empty() ? std::nullopt : std::optional<uint64_t>((*keyframes)[0].first), INT32_MAX,
      nullptr, [&](const tarvel::ParserState&, vesk::CitadelAdapter& adapter) {
        if (visits++ == 0) adapter.enable_event_types({207, 72, 106, 300, 316, 450});
        adapter.events().clear();
      });
  if (!walked) (void)walked.error().to_string();

  // A visitor error must end the walk at once.
  uint64_t stat_visits = 0;
  auto stat = parser.decode_stat_ticks(
      INT32_MAX, nullptr,
      [&](const tarvel::ParserState&, vesk::CitadelAdapter&) -> vesk::Result<void> {
        if (++stat_visits == 3) return std::unexpected(vesk::Error::parse("stop"));
        return {};
      });
  if (stat_visits > 3) __builtin_trap();
  if (!stat) (void)stat.error().to_string();
  return 0;
}
