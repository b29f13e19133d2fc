// CitadelAdapter: the game's adapter to the demo engine.
//
// The engine frames and decompresses the command stream and hands every command body to
// handle_command (command.cpp): send tables become the engine's flattened serializers (installed
// with CITADEL_DECODER_PROFILE), class info becomes the class table, full packets apply their
// string-table snapshot, and packets go through handle_packet (adapter.cpp), the loop over the
// bit-packed network messages: server info, string-table creates and updates, packet entities
// and game-event descriptors are always applied (packet entities not under an empty class
// filter, which keeps no entity, so walks that only need string tables skip entity data
// unread); user messages and game events become GameEvent
// records only once enable_event_types has named the wanted message ids.
//
// One adapter serves one pass on one thread. The prepared playback keeps only its descriptor map
// (prepared_state); every session gets a fresh adapter holding a copy of that map, no events and
// events off (from_prepared). Events accumulate in events() in stream order; the adapter never
// removes them, the owner of the pass does.
//
// Errors: protobuf failures are Error::Protobuf, engine failures Error::Engine unchanged; only the
// framing of packet messages adds context (tarvel::Error::PacketMessage with the message's start
// bit and id). The first failure ends the command; what was applied before it stays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/demo/game_event.hpp"
#include "game/error.hpp"
#include "proto/network_messages.hpp"
#include "tarvel/entity/field_metadata.hpp"
#include "tarvel/entity/serializers.hpp"
#include "tarvel/playback/command_context.hpp"

namespace vesk {

// The game's decoder choices, passed to every serializer install.
extern const tarvel::DecoderProfile CITADEL_DECODER_PROFILE;

// The engine's install input from a decoded flattened-serializer message; symbols are moved.
tarvel::FlattenedSerializer flattened_serializer_from(proto::CsvcMsgFlattenedSerializer message);

class CitadelAdapter {
 public:
  using Error = vesk::Error;
  using PreparedState = DescriptorMap;

  CitadelAdapter() = default;

  // A session's adapter: the prepared descriptors, no events, events off.
  static CitadelAdapter from_prepared(const DescriptorMap& descriptors);
  // What the prepared playback keeps: a copy of the descriptor map.
  DescriptorMap prepared_state() const { return descriptors_; }

  // One demo command (kind without the compressed flag) with its plain body.
  Result<void> handle_command(uint32_t kind, int32_t tick, std::span<const uint8_t> body,
                              tarvel::CommandContext& context);
  // The network messages of one packet's data.
  Result<void> handle_packet(std::span<const uint8_t> data, int32_t tick,
                             tarvel::CommandContext& context);

  // Turns event production on for these message ids (user messages wrapped in message 72 by
  // their inner id); a later call replaces the set. The set is copied.
  void enable_event_types(const EventTypeSet& ids);

  std::vector<GameEvent>& events() { return events_; }
  const std::vector<GameEvent>& events() const { return events_; }
  const DescriptorMap& descriptors() const { return descriptors_; }
  const std::optional<EventTypeSet>& event_types() const { return event_types_; }
  bool events_enabled() const { return events_enabled_; }

 private:
  bool selected(int32_t id) const { return events_enabled_ && event_types_->contains(id); }
  Result<void> push_event(GameEvent event);
  Result<void> handle_message(int32_t id, std::span<const uint8_t> payload, int32_t tick,
                              tarvel::CommandContext& context);

  Result<void> send_tables(std::span<const uint8_t> body, tarvel::CommandContext& context);
  Result<void> class_info(std::span<const uint8_t> body, tarvel::CommandContext& context);
  Result<void> full_packet(std::span<const uint8_t> body, int32_t tick,
                           tarvel::CommandContext& context);

  std::vector<uint8_t> payload_buffer_;
  std::vector<GameEvent> events_;
  DescriptorMap descriptors_;
  std::optional<EventTypeSet> event_types_;
  bool events_enabled_ = false;
};

static_assert(tarvel::DemoAdapter<CitadelAdapter>);

}  // namespace vesk
