// The parser's prepared-playback cache, parse to a tick and the tick walks.
#include "game/demo/playback.hpp"

#include <vector>

#include "game/demo/parser.hpp"
#include "support/try.hpp"
#include "tarvel/demo/stream.hpp"
#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/entity/field_path.hpp"
#include "tarvel/playback/command_context.hpp"

namespace vesk {

namespace {

// Message of the Parse error that prepared() returns once a build of the prepared playback has
// thrown; from then on every call that would need a build returns it.
constexpr const char* kPoisoned = "prepared-playback cache lock poisoned";

// Opens the engine's demo reader over the raw bytes; an engine failure becomes the Engine variant
// of Error.
Result<tarvel::Demo> engine_view(std::span<const uint8_t> bytes) {
  auto demo = tarvel::DemoParser::create(bytes);
  if (!demo) return std::unexpected(Error(std::move(demo.error())));
  return std::move(*demo);
}

// The prepared playback is borrowed from the parser's cache, while the session is built per walk,
// so each walk gets its own state and adapter.
struct Walk {
  const CitadelPlayback* prepared;
  CitadelSession session;
};

// A session over the parser's bytes from its prepared playback, with that playback.
Result<Walk> open_walk(const Parser& parser) {
  // The engine view is opened again for the session even when prepared() finds the cache filled,
  // because the session is built over its own demo value.
  auto demo = engine_view(parser.bytes());
  VESK_TRY(demo);
  auto prepared = parser.prepared();
  VESK_TRY(prepared);
  auto session = (*prepared)->session(*demo);
  if (!session) return std::unexpected(Error(std::move(session.error())));
  return Walk{*prepared, std::move(*session)};
}

}  // namespace

// The first call builds under the cell's lock and concurrent callers share that one build; a build
// that returns an error leaves the cache empty, so the next call tries again.
Result<const CitadelPlayback*> Parser::prepared() const {
  return prepared_cache_.get_or_build(
      [this]() -> Result<CitadelPlayback> {
        auto demo = engine_view(bytes());
        VESK_TRY(demo);
        return CitadelPlayback::prepare(*demo, CitadelAdapter());
      },
      kPoisoned);
}

Result<tarvel::ParserState> Parser::parse_init() const {
  auto prepared = this->prepared();
  VESK_TRY(prepared);
  // A clone, so callers can change the returned state without touching the cached one that later
  // sessions start from.
  return (*prepared)->state().clone();
}

Result<tarvel::ParserState> Parser::parse_to_tick(int32_t target) const {
  VESK_TRY_ASSIGN(auto walk, open_walk(*this));
  const tarvel::Demo& demo = walk.session.demo();
  tarvel::ParserState& state = walk.session.state();

  // The last keyframe at or before the target, else the end of the signon.
  const tarvel::DemoIndex& index = walk.prepared->index();
  // The scan runs from the last keyframe backwards, so with keyframes at ticks 0, 1800 and 3600
  // and target 2500 it stops at the one at 1800.
  std::optional<uint64_t> start;
  for (auto it = index.full_packets.rbegin(); it != index.full_packets.rend(); ++it) {
    if (it->tick <= target) {
      start = it->offset;
      break;
    }
  }
  if (!start) start = index.sync_tick_end;
  // With no keyframe and no signon end there is nothing to replay, and the session's starting
  // state is returned as it stands.
  if (!start) return std::move(state);

  auto iter = demo.commands_from(*start);
  if (!iter) return std::unexpected(Error(std::move(iter.error())));
  tarvel::FieldDecodeContext field_context =
      tarvel::FieldDecodeContext::with_limits(demo.limits(), state.tick_interval);
  // Scratch buffers reused by every frame, so decoding does not allocate anew per command.
  std::vector<tarvel::FieldPath> paths;
  std::vector<uint8_t> body;
  CitadelAdapter& adapter = walk.session.adapter();
  // Tick changes are cleared only when the tick advances, so frames sharing a tick accumulate and
  // the result holds the changes of its last tick only.
  std::optional<int32_t> prev;
  while (auto item = iter->next()) {
    if (!*item) return std::unexpected(Error(std::move(item->error())));
    const tarvel::CommandFrame& frame = **item;
    // A DEM_Stop past the target still ends the demo, so its tick is taken on purpose.
    if (frame.tick > target && frame.kind != tarvel::DEM_Stop) break;
    if (prev && frame.tick != *prev) state.clear_tick_changes();
    state.tick = frame.tick;
    // The stop frame's tick is stored before leaving, so state.tick ends at the stop tick.
    if (frame.kind == tarvel::DEM_Stop) break;
    if (auto ok = frame.decode_body(body); !ok)
      return std::unexpected(Error(std::move(ok.error())));
    tarvel::CommandContext context(state, field_context, paths, demo.limits(), nullptr);
    // The adapter's first failure ends the walk and is returned; nothing partial comes back.
    VESK_TRY(adapter.handle_command(frame.kind, frame.tick, body, context));
    prev = frame.tick;
  }
  return std::move(state);
}

Result<std::vector<int32_t>> Parser::distinct_ticks() const {
  auto prepared = this->prepared();
  VESK_TRY(prepared);
  // A copy of the index's tick list.
  return (*prepared)->index().ticks;
}

Result<std::vector<std::pair<uint64_t, int32_t>>> Parser::full_packet_offsets() const {
  auto prepared = this->prepared();
  VESK_TRY(prepared);
  std::vector<std::pair<uint64_t, int32_t>> out;
  out.reserve((*prepared)->index().full_packets.size());
  for (const tarvel::CommandPosition& keyframe : (*prepared)->index().full_packets) {
    // Offsets are reported from the end of the header, the same form decode_segment accepts as its
    // start, which adds the header size back.
    out.emplace_back(keyframe.offset - tarvel::kDemoHeaderSize, keyframe.tick);
  }
  return out;
}

// Without a start, decoding begins at the end of the signon; enabled_events, when given, is
// applied to this walk's adapter before decoding.
Result<void> Parser::decode_segment(std::optional<uint64_t> start, int32_t end,
                                    const tarvel::ClassFilter* class_filter,
                                    const SegmentVisitor& visitor,
                                    const EventTypeSet* enabled_events) const {
  VESK_TRY_ASSIGN(auto walk, open_walk(*this));
  if (enabled_events != nullptr) walk.session.adapter().enable_event_types(*enabled_events);
  std::optional<uint64_t> absolute = walk.prepared->index().sync_tick_end;
  if (start) {
    // Saturates instead of wrapping, so an absurd start fails the range check.
    absolute = *start > UINT64_MAX - tarvel::kDemoHeaderSize ? UINT64_MAX
                                                             : *start + tarvel::kDemoHeaderSize;
  }
  // No start and no signon end: nothing is decoded and the call succeeds.
  if (!absolute) return {};
  return walk.session.decode_segment(
      *absolute, end, class_filter,
      [&](const tarvel::ParserState& state, CitadelAdapter& adapter) { visitor(state, adapter); });
}

Result<void> Parser::decode_stat_ticks(int32_t end, const tarvel::ClassFilter* class_filter,
                                       const StatTickVisitor& visitor) const {
  VESK_TRY_ASSIGN(auto walk, open_walk(*this));
  const std::optional<uint64_t> start = walk.prepared->index().sync_tick_end;
  if (!start) return {};
  // Always starts at the end of the signon; the first error the visitor returns ends the walk and
  // is returned.
  return walk.session.try_decode_segment(*start, end, class_filter, visitor);
}

}  // namespace vesk
