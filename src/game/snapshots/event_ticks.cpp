/*
 * Finds the ticks at which event-backed datasets have rows, without building those datasets.
 * event_message_id maps six datasets to the user message each one comes from.
 * add_direct_event_ticks gathers those ids into one filter, scans the parser's matching events and
 * records each event's tick once its payload decodes; only HeroKilled and Damage payloads that
 * fail to decode stop the scan. add_frame_ticks reads the tick column of datasets already built as
 * frames. Both add into a caller-owned set, so a tick shared by several datasets is kept once.
 */
#include "game/snapshots/event_ticks.hpp"

#include <utility>

#include "game/datasets/needs.hpp"
#include "proto/user_messages.hpp"

namespace vesk::snapshots {

namespace {

using namespace user_message;

// Whether the payload of message `id` decodes as its message.
template <class Message>
bool decodes(const GameEvent& event) {
  // The decoded message is thrown away and only success counts, so a malformed payload makes its
  // event skipped rather than failing the scan.
  return Message::decode(event.payload).has_value();
}

}  // namespace

std::optional<int32_t> event_message_id(Dataset dataset) {
  switch (dataset) {
    case Dataset::abilities:
      return kImportantAbilityUsed;
    case Dataset::chat:
      return kChatMsg;
    case Dataset::kills:
      return kHeroKilled;
    case Dataset::damage:
      return kDamage;
    case Dataset::flex_slots:
      return kFlexSlotUnlocked;
    case Dataset::item_purchases:
      return kAbilitiesChanged;
    default:
      // Any other dataset gives none, so add_direct_event_ticks adds no id to the filter for it.
      return std::nullopt;
  }
}

std::expected<void, EventTicksError> add_direct_event_ticks(const Parser& parser,
                                                            std::span<const Dataset> datasets,
                                                            std::unordered_set<int32_t>& ticks) {
  EventTypeSet ids;
  for (const Dataset dataset : datasets) {
    if (const std::optional<int32_t> id = event_message_id(dataset)) ids.insert(*id);
  }
  // A library error from the scan is returned as is, wrapped in the error's variant.
  auto events = parser.events_filtered(ids);
  if (!events) return std::unexpected(EventTicksError{std::move(events.error())});
  const auto failed = [](const char* what, const proto::ProtoDecodeError& error) {
    return std::unexpected(
        EventTicksError{std::string("Failed to decode ") + what + " event: " + error.to_string()});
  };
  // When a HeroKilled or Damage payload fails, the scan returns at once, but ticks already
  // inserted for earlier events stay in the caller's set.
  for (const GameEvent& event : *events) {
    bool decoded = false;
    switch (event.message_id) {
      case kHeroKilled: {
        auto message = proto::CCitadelUserMsgHeroKilled::decode(event.payload);
        if (!message) return failed("HeroKilled", message.error());
        decoded = true;
        break;
      }
      case kDamage: {
        auto message = proto::CCitadelUserMessageDamage::decode(event.payload);
        if (!message) return failed("Damage", message.error());
        decoded = true;
        break;
      }
      case kImportantAbilityUsed:
        decoded = decodes<proto::CCitadelUserMessageImportantAbilityUsed>(event);
        break;
      case kChatMsg:
        decoded = decodes<proto::CCitadelUserMsgChatMsg>(event);
        break;
      case kFlexSlotUnlocked:
        decoded = decodes<proto::CCitadelUserMsgFlexSlotUnlocked>(event);
        break;
      case kAbilitiesChanged:
        decoded = decodes<proto::CCitadelUserMsgAbilitiesChanged>(event);
        break;
      // An id outside the six cases leaves decoded false, so its tick is not added.
      default:
        break;
    }
    // The set ignores a tick that another event or dataset already added.
    if (decoded) ticks.insert(event.tick);
  }
  return {};
}

bool add_frame_ticks(const support::DataFrame& frame, std::unordered_set<int32_t>& ticks) {
  const support::Column* column = frame.column("tick");
  // A missing column or one of another type returns false and leaves the set untouched.
  if (column == nullptr || column->type() != support::ColumnType::Int32) return false;
  const auto values = column->values<int32_t>();
  for (size_t row = 0; row < frame.height(); ++row) {
    // Null cells are skipped, so a row without a tick adds nothing.
    if (!column->is_null(row)) ticks.insert(values[row]);
  }
  return true;
}

}  // namespace vesk::snapshots
