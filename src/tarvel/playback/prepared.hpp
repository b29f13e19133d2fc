// PreparedPlayback and PlaybackSession: decode the signon once, then walk tick ranges.
//
// PreparedPlayback::prepare reads the commands before the first DEM_SyncTick through the adapter,
// checks that serializers and the class table were installed, rebuilds the instance baselines,
// empties the entity change records (the string tables' changed lists and the touched entities
// stay, so the first tick a walk visits still lists what the signon changed), indexes the demo
// and records the identity of the buffer and limits. It is immutable afterwards and may be shared
// by reference between threads.
//
// session(demo) opens a PlaybackSession over the same buffer (same address, length and limits;
// equal bytes elsewhere do not qualify): a copy of the prepared state and an adapter built from
// the adapter's kept part. try_decode_segment walks from an absolute offset up to an exclusive end
// tick (INT32_MAX: no end), decoding every command of a tick before calling the visitor with the
// state and the adapter, then emptying the tick's change lists. A session belongs to one thread
// and must not outlive its PreparedPlayback.
#pragma once

#include <climits>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tarvel/demo/stream.hpp"
#include "tarvel/entity/field_decoder.hpp"
#include "tarvel/entity/field_path.hpp"
#include "tarvel/error.hpp"
#include "tarvel/limits.hpp"
#include "tarvel/parser_state.hpp"
#include "tarvel/playback/command_context.hpp"
#include "support/try.hpp"

namespace tarvel {

struct DemoIdentity {
  DecodeLimits limits;
  const uint8_t* data = nullptr;
  uint64_t length = 0;

  static DemoIdentity of(const Demo& demo) {
    return {demo.limits(), demo.data().data(), demo.data().size()};
  }
  bool matches(const Demo& demo) const {
    return demo.data().data() == data && demo.data().size() == length && demo.limits() == limits;
  }
};

template <DemoAdapter A>
class PlaybackSession;

template <DemoAdapter A>
class PreparedPlayback {
 public:
  using AdapterError = typename A::Error;

  static std::expected<PreparedPlayback, AdapterError> prepare(const Demo& demo, A adapter) {
    PreparedPlayback p;
    p.state_ = ParserState::create();
    {
      FieldDecodeContext field_context =
          FieldDecodeContext::with_limits(demo.limits(), p.state_.tick_interval);
      std::vector<FieldPath> paths;
      std::vector<uint8_t> body;
      auto iter = demo.commands_from(kDemoHeaderSize);
      if (!iter) return std::unexpected(AdapterError(std::move(iter.error())));
      std::optional<uint64_t> signon_end;
      while (auto item = iter->next()) {
        if (!*item) return std::unexpected(AdapterError(std::move(item->error())));
        const CommandFrame& frame = **item;
        if (frame.kind == DEM_Stop) break;
        if (frame.kind == DEM_SyncTick) {
          signon_end = frame.end_offset;
          break;
        }
        if (auto ok = frame.decode_body(body); !ok) {
          return std::unexpected(AdapterError(std::move(ok.error())));
        }
        CommandContext context(p.state_, field_context, paths, demo.limits(), nullptr);
        VESK_TRY(adapter.handle_command(frame.kind, frame.tick, body, context));
      }
      if (!p.state_.serializers_installed) {
        return std::unexpected(AdapterError(
            Error::parse("flattened serializers were not installed before DEM_SyncTick")));
      }
      if (!p.state_.class_info_installed) {
        return std::unexpected(
            AdapterError(Error::parse("class information was not installed before DEM_SyncTick")));
      }
      p.state_.string_tables.update_instance_baselines();
      p.state_.entities.clear_entity_changes();
      auto index = demo.index();
      if (!index) return std::unexpected(AdapterError(std::move(index.error())));
      if (index->sync_tick_end != signon_end) {
        return std::unexpected(
            AdapterError(Error::parse("signon stream start did not match the command index")));
      }
      p.index_ = std::move(*index);
    }
    p.adapter_state_ = adapter.prepared_state();
    p.identity_ = DemoIdentity::of(demo);
    return p;
  }

  Result<PlaybackSession<A>> session(const Demo& demo) const {
    if (!identity_.matches(demo)) {
      return std::unexpected(
          Error::parse("prepared playback belongs to a different demo buffer or decode limits"));
    }
    return PlaybackSession<A>(demo, state_.clone(), A::from_prepared(*adapter_state_), *this);
  }

  const ParserState& state() const { return state_; }
  const DemoIndex& index() const { return index_; }
  const typename A::PreparedState& adapter_state() const { return *adapter_state_; }
  const DemoIdentity& identity() const { return identity_; }

 private:
  PreparedPlayback() = default;

  ParserState state_;
  std::optional<typename A::PreparedState> adapter_state_;
  DemoIndex index_;
  DemoIdentity identity_;
};

template <DemoAdapter A>
class PlaybackSession {
 public:
  using AdapterError = typename A::Error;
  static constexpr int32_t kNoEnd = INT32_MAX;

  ParserState& state() { return state_; }
  const ParserState& state() const { return state_; }
  A& adapter() { return adapter_; }
  const Demo& demo() const { return demo_; }
  const PreparedPlayback<A>& prepared() const { return *prepared_; }

  // Walks from the absolute offset `start` to the exclusive tick `end`, calling
  // visitor(const ParserState&, A&) -> std::expected<void, AdapterError> once per tick.
  template <class Visitor>
  std::expected<void, AdapterError> try_decode_segment(uint64_t start, int32_t end,
                                                       const ClassFilter* class_filter,
                                                       Visitor&& visitor) {
    auto iter = demo_.commands_from(start);
    if (!iter) return std::unexpected(AdapterError(std::move(iter.error())));
    FieldDecodeContext field_context =
        FieldDecodeContext::with_limits(demo_.limits(), state_.tick_interval);
    std::vector<FieldPath> paths;
    std::vector<uint8_t> body;
    const bool has_end = end != kNoEnd;
    const int32_t last = end == INT32_MIN ? INT32_MIN : end - 1;
    std::optional<int32_t> prev;
    const auto visit = [&]() -> std::expected<void, AdapterError> {
      return visitor(std::as_const(state_), adapter_);
    };
    const auto final_visit = [&]() -> std::expected<void, AdapterError> {
      if (prev && *prev >= 0) return visit();
      return {};
    };
    for (;;) {
      auto item = iter->next();
      if (!item) return final_visit();
      if (!*item) return std::unexpected(AdapterError(std::move(item->error())));
      const CommandFrame& frame = **item;
      if (has_end && frame.tick > last && frame.kind != DEM_Stop) return final_visit();
      if (prev && frame.tick != *prev) {
        if (auto ok = visit(); !ok) return ok;
        state_.clear_tick_changes();
      }
      state_.tick = frame.tick;
      if (frame.kind == DEM_Stop) {
        if (frame.tick >= 0) return visit();
        return {};
      }
      if (auto ok = frame.decode_body(body); !ok) {
        return std::unexpected(AdapterError(std::move(ok.error())));
      }
      CommandContext context(state_, field_context, paths, demo_.limits(), class_filter);
      VESK_TRY(adapter_.handle_command(frame.kind, frame.tick, body, context));
      prev = frame.tick;
    }
  }

  // The same walk with a visitor(const ParserState&, A&) that cannot fail.
  template <class Visitor>
  std::expected<void, AdapterError> decode_segment(uint64_t start, int32_t end,
                                                   const ClassFilter* class_filter,
                                                   Visitor&& visitor) {
    return try_decode_segment(
        start, end, class_filter,
        [&](const ParserState& state, A& adapter) -> std::expected<void, AdapterError> {
          visitor(state, adapter);
          return {};
        });
  }

 private:
  friend class PreparedPlayback<A>;
  PlaybackSession(const Demo& demo, ParserState state, A adapter,
                  const PreparedPlayback<A>& prepared)
      : demo_(demo), state_(std::move(state)), adapter_(std::move(adapter)), prepared_(&prepared) {}

  Demo demo_;
  ParserState state_;
  A adapter_;
  const PreparedPlayback<A>* prepared_;
};

}  // namespace tarvel
