// Game events and user messages as the game library hands them out, and the rules that name
// them and turn their keys into text. The game adapter and the direct event scan both build
// their records through these helpers, so the two roads give identical events.
//
// GameEvent: one produced event or user message: its name (EventName), its fields ((key name,
// value text) pairs, only for game events with a known descriptor), the message bytes it came
// from, the tick of the command that carried the packet, and its message id (the network id, or
// the wrapped user-message id for message 72).
//
// EventDescriptor: one game-event descriptor (event name and key names in key order), kept in a
// DescriptorMap under the event id. A later descriptor list replaces entries id by id.
//
// Naming: user_message_name() names an id by the game's user-message enumeration or
// "UserMessage_{id}"; message_name() gives the name of a raw (unwrapped) message id, looking in
// the game's enumeration, then the GE table (ids 450 to 466, ten members), then the engine's
// enumeration, and nothing when the id is in none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "game/demo/event_payload.hpp"
#include "proto/network_messages.hpp"

namespace vesk {

// The name of an event: a view of a name the program holds for its whole run (the message-id
// tables) or a text of its own (a game event's name), so that the many user messages of a match
// copy no names. It compares, prints and converts as its text.
class EventName {
 public:
  EventName() = default;
  EventName(std::string text) : name_(std::move(text)) {}
  EventName(const char* text) : name_(std::string(text)) {}
  // A name with static storage duration, held as a view.
  static EventName fixed(std::string_view text) {
    EventName name;
    name.name_ = text;
    return name;
  }

  std::string_view view() const {
    return name_.index() == 0 ? std::get<0>(name_) : std::string_view(std::get<1>(name_));
  }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }

  friend bool operator==(const EventName& a, const EventName& b) { return a.view() == b.view(); }
  friend std::ostream& operator<<(std::ostream& out, const EventName& name) {
    return out << name.view();
  }

 private:
  std::variant<std::string_view, std::string> name_;
};

struct GameEvent {
  EventName name;
  std::vector<std::pair<std::string, std::string>> fields;
  EventPayload payload;
  int32_t tick = 0;
  int32_t message_id = 0;

  friend bool operator==(const GameEvent&, const GameEvent&) = default;
};

struct EventDescriptor {
  std::string name;
  std::vector<std::string> keys;

  friend bool operator==(const EventDescriptor&, const EventDescriptor&) = default;
};

using DescriptorMap = std::unordered_map<int32_t, EventDescriptor>;
// A selection of message ids whose events are wanted.
using EventTypeSet = std::unordered_set<int32_t>;

inline constexpr int32_t kUserMessageWrapperId =
    std::to_underlying(proto::NetMessageId::UserMessage);
inline constexpr int32_t kGameEventListId = std::to_underlying(proto::NetMessageId::GameEventList);
inline constexpr int32_t kGameEventId = std::to_underlying(proto::NetMessageId::GameEvent);

// The game's enumeration name of a user-message id, else "UserMessage_{id}".
std::string user_message_name(int32_t id);
// The same name for an event, held as a view when it is the enumeration's.
EventName user_message_event_name(int32_t id);

// The GE-table name of an id, or nothing for ids outside the table's ten members.
std::optional<std::string_view> ge_message_name(int32_t id);

// The name of a raw message id: the game's user-message name, else the GE-table name, else the
// engine's user-message name; nothing when the id is none of these.
std::optional<std::string_view> message_name(int32_t id);

// The text of one game-event key: the first value field present, in the order val_string,
// val_float (shortest round-trip decimal, no exponent), val_long, val_short, val_byte, val_bool
// ("true"/"false"), val_uint64; the empty text when none is present.
std::string key_value_text(const proto::c_msg_source1_legacy_game_event::KeyT& key);

// Stores every descriptor of a game-event list under its id (0 when absent), replacing entries.
void store_descriptors(const proto::CMsgSource1LegacyGameEventList& list,
                       DescriptorMap& descriptors);

// The record of one game event (message 207). With a descriptor for its id, the name is the
// descriptor's and the fields pair the descriptor's key names with the event's keys (as many as
// the shorter list has); otherwise the name is the event's own event_name, else "event_{id}",
// and there are no fields. `payload` is the whole encoded message.
GameEvent game_event_record(const proto::CMsgSource1LegacyGameEvent& event,
                            const DescriptorMap& descriptors, std::span<const uint8_t> payload,
                            int32_t tick);

}  // namespace vesk
