/*
 * Names message ids and builds game-event records. The naming functions look in the game's
 * user-message enumeration first and fall back to other tables or a generated text.
 * store_descriptors fills the DescriptorMap that game_event_record later reads. So an event
 * recorded before its id's descriptor has been stored gets the name fallback and no fields.
 */
#include "game/demo/game_event.hpp"

#include <algorithm>

#include "proto/user_message_ids.hpp"
#include "support/json/float_text.hpp"

namespace vesk {

std::string user_message_name(int32_t id) {
  if (auto member = proto::CitadelUserMessageIds::try_from(id)) {
    return std::string(member->as_str_name());
  }
  return "UserMessage_" + std::to_string(id);
}

// Unlike user_message_name, an enumeration name is held as a view through EventName::fixed, so no
// string is built. Only ids outside the enumeration allocate; an id 999 that is not a member, for
// instance, gives an owned "UserMessage_999".
EventName user_message_event_name(int32_t id) {
  if (auto member = proto::CitadelUserMessageIds::try_from(id)) {
    return EventName::fixed(member->as_str_name());
  }
  return EventName("UserMessage_" + std::to_string(id));
}

std::optional<std::string_view> ge_message_name(int32_t id) {
  switch (id) {
    case 450: return "GE_FireBullets";
    case 451: return "GE_PlayerAnimEvent";
    case 458: return "GE_ParticleSystemManager";
    case 459: return "GE_ScreenTextPretty";
    case 461: return "GE_BulletImpact";
    case 462: return "GE_EnableSatVolumesEvent";
    case 463: return "GE_PlaceSatVolumeEvent";
    case 464: return "GE_DisableSatVolumesEvent";
    case 465: return "GE_RemoveSatVolumeEvent";
    case 466: return "GE_RemoveBullet";
    default: return std::nullopt;
  }
}

// The order of lookups decides ties: an id that appears in the game's enumeration and also in
// another table always gets the game's name.
std::optional<std::string_view> message_name(int32_t id) {
  if (auto member = proto::CitadelUserMessageIds::try_from(id)) return member->as_str_name();
  if (auto name = ge_message_name(id)) return name;
  if (auto member = proto::EBaseUserMessages::try_from(id)) return member->as_str_name();
  return std::nullopt;
}

std::string key_value_text(const proto::c_msg_source1_legacy_game_event::KeyT& key) {
  if (key.val_string) return *key.val_string;
  if (key.val_float) return support::float_text(*key.val_float, support::FloatStyle::event);
  if (key.val_long) return std::to_string(*key.val_long);
  if (key.val_short) return std::to_string(*key.val_short);
  if (key.val_byte) return std::to_string(*key.val_byte);
  if (key.val_bool) return *key.val_bool ? "true" : "false";
  if (key.val_uint64) return std::to_string(*key.val_uint64);
  // No value set gives the empty text, the same result as an empty val_string, so callers cannot
  // tell the two apart.
  return {};
}

void store_descriptors(const proto::CMsgSource1LegacyGameEventList& list,
                       DescriptorMap& descriptors) {
  for (const auto& descriptor : list.descriptors) {
    EventDescriptor entry;
    entry.name = descriptor.name.value_or(std::string());
    entry.keys.reserve(descriptor.keys.size());
    // A key without a name is stored as the empty text rather than skipped, so key names stay
    // aligned by index with the values of the event's keys.
    for (const auto& key : descriptor.keys) entry.keys.push_back(key.name.value_or(std::string()));
    // insert_or_assign lets a repeated id replace the earlier entry, so within one list the last
    // descriptor for an id wins. Descriptors without an eventid all land under 0.
    descriptors.insert_or_assign(descriptor.eventid.value_or(0), std::move(entry));
  }
}

GameEvent game_event_record(const proto::CMsgSource1LegacyGameEvent& event,
                            const DescriptorMap& descriptors, std::span<const uint8_t> payload,
                            int32_t tick) {
  GameEvent record;
  const int32_t id = event.eventid.value_or(0);
  if (const auto found = descriptors.find(id); found != descriptors.end()) {
    const EventDescriptor& descriptor = found->second;
    record.name = descriptor.name;
    // Keys pair by position, and the shorter length keeps both vectors in range. With 3 descriptor
    // keys and 5 event keys there are 3 fields, and the last two values are dropped.
    const size_t count = std::min(descriptor.keys.size(), event.keys.size());
    record.fields.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      record.fields.emplace_back(descriptor.keys[i], key_value_text(event.keys[i]));
    }
  } else if (event.event_name) {
    record.name = *event.event_name;
  } else {
    // For example, id 17 with no descriptor and no event_name becomes "event_17".
    record.name = "event_" + std::to_string(id);
  }
  // The bytes are copied into the record's own payload, so the record stays valid after the
  // caller's buffer is reused or freed.
  record.payload.assign(payload.begin(), payload.end());
  record.tick = tick;
  // This is the network id of the game event, not the event's own descriptor id.
  record.message_id = kGameEventId;
  return record;
}

}  // namespace vesk
