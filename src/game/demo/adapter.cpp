// The adapter type, the packet-message loop and event production.
#include "game/demo/adapter.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "game/demo/packet_bits.hpp"
#include "support/try.hpp"
#include "tarvel/io/bit_reader.hpp"
#include "tarvel/limits.hpp"

namespace vesk {

namespace {

// The ids as int32, to match the cast of the type read from the bit stream in handle_packet's
// switch.
constexpr int32_t kServerInfo = std::to_underlying(proto::NetMessageId::ServerInfo);
constexpr int32_t kCreateStringTable = std::to_underlying(proto::NetMessageId::CreateStringTable);
constexpr int32_t kUpdateStringTable = std::to_underlying(proto::NetMessageId::UpdateStringTable);
constexpr int32_t kPacketEntities = std::to_underlying(proto::NetMessageId::PacketEntities);

// Wraps a framing failure of the message that starts at `bit`.
std::unexpected<Error> framing_error(uint64_t bit, std::optional<uint32_t> id,
                                     tarvel::Error inner) {
  // The engine error carries the message's start bit and, once it has been read, its type id; the
  // id is absent when reading the type itself failed.
  return std::unexpected(Error(tarvel::Error::packet_message(bit, id, std::move(inner))));
}

}  // namespace

const tarvel::DecoderProfile CITADEL_DECODER_PROFILE = {
    .ammo_var_name = std::nullopt,
    .array_length_constants = {{"MAX_ABILITY_DRAFT_ABILITIES", 48},
                               {"DOTA_ABILITY_DRAFT_HEROES_PER_GAME", 10}},
    .pointer_types = {"CBodyComponentDCGBaseAnimating"},
    .variable_array_types = {"m_SpeechBubbles", "DOTA_CombatLogQueryProgress"},
    .char_as_u64 = true,
    .qangle_pitch_yaw = true,
    .qangle_precise_raw = true,
};

// Taken by value so serializer names, field indices and symbols can be moved out; fields are
// copied member by member, and the polymorphic type list shrinks to a flag that is true when it
// has any entry.
tarvel::FlattenedSerializer flattened_serializer_from(proto::CsvcMsgFlattenedSerializer message) {
  tarvel::FlattenedSerializer out;
  out.serializers.reserve(message.serializers.size());
  for (auto& serializer : message.serializers) {
    out.serializers.push_back({serializer.serializer_name_sym, std::move(serializer.fields_index)});
  }
  out.symbols = std::move(message.symbols);
  out.fields.reserve(message.fields.size());
  for (const auto& field : message.fields) {
    tarvel::FlattenedFieldDefinition def;
    def.var_type_sym = field.var_type_sym;
    def.var_name_sym = field.var_name_sym;
    def.field_serializer_name_sym = field.field_serializer_name_sym;
    def.send_node_sym = field.send_node_sym;
    def.var_encoder_sym = field.var_encoder_sym;
    def.bit_count = field.bit_count;
    def.low_value = field.low_value;
    def.high_value = field.high_value;
    def.encode_flags = field.encode_flags;
    def.polymorphic = !field.polymorphic_types.empty();
    out.fields.push_back(def);
  }
  return out;
}

// A default adapter with only the descriptor map copied in, so events stay off and the event list
// stays empty until enable_event_types.
CitadelAdapter CitadelAdapter::from_prepared(const DescriptorMap& descriptors) {
  CitadelAdapter adapter;
  adapter.descriptors_ = descriptors;
  return adapter;
}

// Both members are set together: selected dereferences event_types_ whenever events_enabled_ is
// true.
void CitadelAdapter::enable_event_types(const EventTypeSet& ids) {
  events_enabled_ = true;
  event_types_ = ids;
}

// The list's length follows the file rather than a decode limit, so it grows fallibly.
Result<void> CitadelAdapter::push_event(GameEvent event) {
  // Grows by hand only when full, doubling with a floor of 16 (0, 16, 32, 64…); a failed reserve
  // returns the error before the push, so the event is not added and the list keeps its contents.
  if (events_.size() == events_.capacity()) {
    const uint64_t wanted = std::max<uint64_t>(16, uint64_t{events_.capacity()} * 2);
    if (auto ok = tarvel::try_reserve(events_, wanted, "game events"); !ok) {
      return engine_error(std::move(ok.error()));
    }
  }
  events_.push_back(std::move(event));
  return {};
}

Result<void> CitadelAdapter::handle_packet(std::span<const uint8_t> data, int32_t tick,
                                           tarvel::CommandContext& context) {
  // The data is read as a bit stream, so a message may start at any bit.
  tarvel::BitReader bits(data);
  // Up to 8 trailing bits are padding, so a message needs at least 9.
  while (bits.remaining() >= 9) {
    const uint64_t start = bits.position();
    // Each message is a ubitvar type followed by a varint size in bytes; every framing error
    // carries the message's start bit.
    auto type = bits.read_ubitvar();
    if (!type) return framing_error(start, std::nullopt, std::move(type.error()));
    auto size = bits.read_uvarint32();
    if (!size) return framing_error(start, *type, std::move(size.error()));
    // The size limit is checked before the end-of-data test, so an oversized message reports the
    // limit even when the data would also run out.
    if (*size > context.limits.inner_packet_message) {
      return framing_error(start, *type,
                           tarvel::Error::limit_exceeded(context.limits.inner_packet_message, *size,
                                                         "inner packet message"));
    }
    // Widened before multiplying so 8 times a 32-bit size cannot wrap, e.g. 4,000,000,000 bytes
    // gives 32,000,000,000 bits.
    const uint64_t payload_bits = uint64_t{*size} * 8;
    if (payload_bits > bits.remaining()) {
      return framing_error(start, *type,
                           tarvel::Error::unexpected_eof(payload_bits, bits.remaining()));
    }

    const auto id = static_cast<int32_t>(*type);
    bool handled = false;
    // The four state messages are always applied. Packet entities are applied unless the class
    // filter is empty. User messages are taken whenever events are on, and their inner id is
    // checked in handle_message. Game events need their id selected, and any other id also needs a
    // known message name.
    switch (id) {
      case kServerInfo:
      case kCreateStringTable:
      case kUpdateStringTable:
      case kGameEventListId:
        handled = true;
        break;
      case kPacketEntities:
        // A filter that passes no class keeps no entity: the data is not even copied.
        handled = context.class_filter == nullptr || !context.class_filter->empty();
        break;
      case kUserMessageWrapperId:
        handled = events_enabled_;
        break;
      case kGameEventId:
        handled = selected(id);
        break;
      default:
        handled = selected(id) && message_name(id).has_value();
        break;
    }
    // An unhandled message is skipped unread, leaving the reader at the next message's start.
    if (!handled) {
      if (auto ok = bits.skip_bits(payload_bits); !ok) return engine_error(std::move(ok.error()));
      continue;
    }
    // A message passed on as an event under its own id is copied once, into the event.
    if (id != kUserMessageWrapperId && id != kGameEventId && id != kGameEventListId &&
        id != kServerInfo && id != kCreateStringTable && id != kUpdateStringTable &&
        id != kPacketEntities) {
      // For every other handled id the payload is copied from its bit offset straight into the
      // event's own storage, and then the reader moves past it.
      GameEvent event{EventName::fixed(*message_name(id)), {}, {}, tick, id};
      copy_bits(data, bits.position(), std::span<uint8_t>(event.payload.storage_for(*size), *size));
      if (auto ok = bits.skip_bits(payload_bits); !ok) return engine_error(std::move(ok.error()));
      // A failed push ends the packet, and the messages before it stay applied.
      if (auto ok = push_event(std::move(event)); !ok) return ok;
      continue;
    }

    // A payload on a byte boundary is read in place; any other is copied once.
    std::span<const uint8_t> payload;
    const uint64_t at = bits.position();
    // A byte-aligned payload is a subspan of data. Any other is read into payload_buffer_, which
    // is reused by every unaligned message, so payload is valid only until the next one.
    if (at % 8 == 0) {
      payload = data.subspan(static_cast<size_t>(at / 8), *size);
      if (auto ok = bits.skip_bits(payload_bits); !ok) return engine_error(std::move(ok.error()));
    } else {
      // The reserve reports a size it cannot allocate as an error; clear then resize gives exactly
      // size bytes for read_bytes to fill.
      if (auto ok = tarvel::try_reserve(payload_buffer_, *size, "inner packet message"); !ok) {
        return engine_error(std::move(ok.error()));
      }
      payload_buffer_.clear();
      payload_buffer_.resize(*size);
      if (auto ok = bits.read_bytes(payload_buffer_); !ok) {
        return engine_error(std::move(ok.error()));
      }
      payload = payload_buffer_;
    }
    // A failure here ends the packet; messages applied earlier in the loop stay applied.
    if (auto ok = handle_message(id, payload, tick, context); !ok) return ok;
  }
  return {};
}

Result<void> CitadelAdapter::handle_message(int32_t id, std::span<const uint8_t> payload,
                                            int32_t tick, tarvel::CommandContext& context) {
  switch (id) {
    case kServerInfo: {
      auto info = proto::CsvcMsgServerInfo::decode(payload);
      VESK_TRY(info);
      // Only a message that carries a tick interval changes the context; without one nothing is
      // applied.
      if (info->tick_interval) {
        if (auto ok = context.set_tick_interval(*info->tick_interval); !ok) {
          return engine_error(std::move(ok.error()));
        }
      }
      return {};
    }
    case kCreateStringTable: {
      auto create = proto::CsvcMsgCreateStringTable::decode(payload);
      VESK_TRY(create);
      // Absent fields default to an empty name and data, zero counts and flags, and false
      // switches.
      tarvel::StringTableCreate args;
      args.name = create->name.value_or(std::string());
      args.string_data = create->string_data.value_or(proto::ByteView());
      args.num_entries = create->num_entries.value_or(0);
      args.flags = create->flags.value_or(0);
      args.user_data_fixed_size = create->user_data_fixed_size.value_or(false);
      args.data_compressed = create->data_compressed.value_or(false);
      args.using_varint_bitcounts = create->using_varint_bitcounts.value_or(false);
      // Sizes only mean something for fixed-size tables.
      if (args.user_data_fixed_size) {
        // Left at their defaults for tables that are not fixed-size.
        args.user_data_size = create->user_data_size.value_or(0);
        args.user_data_size_bits = create->user_data_size_bits.value_or(0);
      }
      if (auto ok = context.create_string_table(std::move(args)); !ok) {
        return engine_error(std::move(ok.error()));
      }
      return {};
    }
    case kUpdateStringTable: {
      auto update = proto::CsvcMsgUpdateStringTable::decode(payload);
      VESK_TRY(update);
      // A missing table id is taken as 0 and a missing change count as 0.
      if (auto ok = context.update_string_table(update->string_data.value_or(proto::ByteView()),
                                                update->table_id.value_or(0),
                                                update->num_changed_entries.value_or(0));
          !ok) {
        return engine_error(std::move(ok.error()));
      }
      return {};
    }
    case kPacketEntities: {
      auto entities = proto::CsvcMsgPacketEntities::decode(payload);
      VESK_TRY(entities);
      // The deprecated visibility field is passed on narrowed to int32.
      if (auto ok = context.apply_packet_entities(
              entities->entity_data.value_or(proto::ByteView()),
              entities->updated_entries.value_or(0),
              static_cast<int32_t>(entities->has_pvs_vis_bits_deprecated.value_or(0)));
          !ok) {
        return engine_error(std::move(ok.error()));
      }
      return {};
    }
    case kGameEventListId: {
      auto list = proto::CMsgSource1LegacyGameEventList::decode(payload);
      VESK_TRY(list);
      // Descriptors are updated in place; later game events decode against them, and
      // prepared_state returns a copy of them.
      store_descriptors(*list, descriptors_);
      return {};
    }
    case kGameEventId: {
      auto event = proto::CMsgSource1LegacyGameEvent::decode(payload);
      VESK_TRY(event);
      // The record is built from the decoded event, the current descriptors and the raw payload.
      return push_event(game_event_record(*event, descriptors_, payload, tick));
    }
    case kUserMessageWrapperId: {
      auto message = proto::CsvcMsgUserMessage::decode(payload);
      VESK_TRY(message);
      // The inner id decides: a missing id reads as 0, and an id outside the enabled set is
      // dropped without error; a kept message's inner data is copied into the event.
      const int32_t inner = message->msg_type.value_or(0);
      if (!event_types_ || !event_types_->contains(inner)) return {};
      const auto data = message->msg_data.value_or(proto::ByteView());
      return push_event(
          GameEvent{user_message_event_name(inner), {}, {data.begin(), data.end()}, tick, inner});
    }
    default:
      return push_event(GameEvent{
          EventName::fixed(*message_name(id)), {}, {payload.begin(), payload.end()}, tick, id});
  }
}

}  // namespace vesk
