// Direct reads of the command stream: the file header, the file info and the event scan.
//
// They walk the engine's command framing (tarvel::CommandIter and CommandFrame::decode_body)
// and report its failures as the game library does: the cause alone, without the command's
// place, and Snappy faults in their own words as the library's Decompression error.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "game/demo/demo_file.hpp"
#include "game/demo/packet_bits.hpp"
#include "game/demo/parser.hpp"
#include "proto/demo_messages.hpp"
#include "proto/network_messages.hpp"
#include "support/try.hpp"
#include "tarvel/demo/stream.hpp"
#include "tarvel/io/bit_reader.hpp"
#include "tarvel/io/bit_window.hpp"
#include "tarvel/limits.hpp"

namespace vesk {

namespace {

constexpr uint64_t kBodyBufferCapacity = 2'097'152;
constexpr uint64_t kPayloadBufferCapacity = 65'536;

const tarvel::DecodeLimits kLimits{};
constexpr tarvel::SnappyWording kWording{"empty input", "corrupt input", true};

// A framing or body failure as the direct reads report it.
Error direct_error(const tarvel::Error& error) {
  const tarvel::Error& cause = error.root();
  if (const auto* fault = cause.get<tarvel::Error::Decompression>()) {
    return Error::decompression(fault->message);
  }
  return Error(cause);
}

// The kind of the command a framing failure belongs to, once its varints were read: the direct
// reads look at a command's kind before its body.
std::optional<uint32_t> failed_kind(const tarvel::Error& error) {
  const auto* command = error.get<tarvel::Error::Command>();
  if (command == nullptr || !command->kind) return std::nullopt;
  return static_cast<uint32_t>(*command->kind);
}

// The commands from `offset` on, once the header's size and magic are right.
Result<tarvel::CommandIter> commands_from(std::span<const uint8_t> bytes, uint64_t offset) {
  VESK_TRY(check_demo_header(bytes));
  auto commands = tarvel::CommandIter::from(bytes, offset, kLimits);
  if (!commands) return std::unexpected(direct_error(commands.error()));
  return std::move(*commands);
}

// The frame a direct read looks at next, or null at the end of its search: the end of the
// stream or a DEM_Stop, whose body is not looked at. Refers into `item`.
Result<const tarvel::CommandFrame*> frame_before_stop(
    const std::optional<tarvel::Result<tarvel::CommandFrame>>& item) {
  if (!item) return nullptr;
  if (!*item) {
    if (failed_kind(item->error()) == tarvel::DEM_Stop) return nullptr;
    return std::unexpected(direct_error(item->error()));
  }
  if ((*item)->kind == tarvel::DEM_Stop) return nullptr;
  return &**item;
}

Result<void> read_body(const tarvel::CommandFrame& frame, std::vector<uint8_t>& out) {
  auto ok = frame.decode_body(out, kWording);
  if (!ok) return std::unexpected(direct_error(ok.error()));
  return {};
}

// The plain body of a frame: an uncompressed body in place, a compressed one decompressed into
// `buffer`. The framing has already checked the body's size and limit.
Result<std::span<const uint8_t>> plain_body(const tarvel::CommandFrame& frame,
                                            std::vector<uint8_t>& buffer) {
  if (!frame.compressed) return frame.body.first(frame.size);
  VESK_TRY(read_body(frame, buffer));
  return std::span<const uint8_t>(buffer);
}

// Appends an event, growing the list fallibly: its length follows the file, not a decode limit.
// The list grows eightfold where it can: capacity that is never written costs address space,
// not memory, while each move of the whole list touches it all again.
Result<void> push_event(std::vector<GameEvent>& events, GameEvent event) {
  if (events.size() == events.capacity()) {
    const uint64_t held = events.capacity();
    if (!tarvel::try_reserve(events, std::max<uint64_t>(64, held * 8), "game events")) {
      VESK_TRY(tarvel::try_reserve(events, std::max<uint64_t>(16, held * 2), "game events"));
    }
  }
  events.push_back(std::move(event));
  return {};
}

Result<void> reserve_buffer(std::vector<uint8_t>& buffer, uint64_t capacity) {
  VESK_TRY(tarvel::try_reserve(buffer, capacity, "command body"));
  return {};
}

// Which message ids a scan copies and decodes: the wrappers 72 and 205 always, any other id
// when the filter holds it and it can name an event. Settled once per scan, so that the packet
// loop answers the ids it meets (nearly all below kTableIds) from a bit table.
class HandledIds {
 public:
  explicit HandledIds(const EventTypeSet& filter) : filter_(filter) {
    for (const int32_t id : filter) {
      if (id >= 0 && id < kTableIds && selectable(id)) set(id);
    }
    set(kUserMessageWrapperId);
    set(kGameEventListId);
  }

  bool operator()(uint32_t type) const {
    if (type < static_cast<uint32_t>(kTableIds)) {
      return ((table_[type / 64] >> (type % 64)) & 1) != 0;
    }
    const auto id = static_cast<int32_t>(type);
    return filter_.contains(id) && selectable(id);
  }

 private:
  static constexpr int32_t kTableIds = 1024;

  static bool selectable(int32_t id) { return id == kGameEventId || message_name(id).has_value(); }
  void set(int32_t id) { table_[id / 64] |= uint64_t{1} << (id % 64); }

  const EventTypeSet& filter_;
  std::array<uint64_t, kTableIds / 64> table_{};
};

// The `size` payload bytes at bit `start` of `data`, which holds them: in place on a byte
// boundary, otherwise copied once into `buffer`.
Result<std::span<const uint8_t>> payload_at(std::span<const uint8_t> data, uint64_t start,
                                            uint32_t size, std::vector<uint8_t>& buffer) {
  if (start % 8 == 0) return data.subspan(static_cast<size_t>(start / 8), size);
  if (buffer.size() < size) {
    VESK_TRY(tarvel::try_reserve(buffer, size, "inner packet message"));
    buffer.resize(size);
  }
  const std::span<uint8_t> copy(buffer.data(), size);
  copy_bits(data, start, copy);
  return std::span<const uint8_t>(copy);
}

// What one handled message, the `size` bytes at bit `start` of `data`, adds: an event, or the
// descriptors of a game-event list. An event under its own id takes its bytes straight from the
// packet; a message decoded here is read in place, or through `payload_buffer` off a byte
// boundary.
Result<void> take_message(int32_t id, std::span<const uint8_t> data, uint64_t start, uint32_t size,
                          int32_t tick, DescriptorMap& descriptors, std::vector<GameEvent>& events,
                          std::vector<uint8_t>& payload_buffer, const EventTypeSet& filter) {
  if (id != kUserMessageWrapperId && id != kGameEventListId && id != kGameEventId) {
    GameEvent event{EventName::fixed(*message_name(id)), {}, {}, tick, id};
    copy_bits(data, start, std::span<uint8_t>(event.payload.storage_for(size), size));
    return push_event(events, std::move(event));
  }
  VESK_TRY_ASSIGN(const auto payload, payload_at(data, start, size, payload_buffer));
  if (id == kUserMessageWrapperId) {
    auto message = proto::CsvcMsgUserMessage::decode(payload);
    VESK_TRY(message);
    const int32_t inner = message->msg_type.value_or(0);
    if (filter.contains(inner)) {
      GameEvent event{user_message_event_name(inner),
                      {},
                      EventPayload(message->msg_data.value_or(proto::ByteView())),
                      tick,
                      inner};
      VESK_TRY(push_event(events, std::move(event)));
    }
  } else if (id == kGameEventListId) {
    auto list = proto::CMsgSource1LegacyGameEventList::decode(payload);
    VESK_TRY(list);
    store_descriptors(*list, descriptors);
  } else {
    auto event = proto::CMsgSource1LegacyGameEvent::decode(payload);
    VESK_TRY(event);
    VESK_TRY(push_event(events, game_event_record(*event, descriptors, payload, tick)));
  }
  return {};
}

// A message header (type up to 34 bits, size up to 40) read straight from the bytes needs both
// of its 8-byte loads inside the packet; this many bytes from the header's first byte on suffice.
constexpr uint64_t kDirectHeaderBytes = 16;

// The `n` (at most 56) stream bits from bit `at`, whose 8-byte load lies inside `data`.
uint64_t bits_at(std::span<const uint8_t> data, uint64_t at, uint32_t n) {
  uint64_t word;
  std::memcpy(&word, data.data() + at / 8, 8);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return (word >> (at % 8)) & ((uint64_t{1} << n) - 1);
}

Result<void> packet_events(std::span<const uint8_t> data, int32_t tick, DescriptorMap& descriptors,
                           std::vector<GameEvent>& events, std::vector<uint8_t>& payload_buffer,
                           const EventTypeSet& filter, const HandledIds& handled) {
  const uint64_t end = uint64_t{data.size()} * 8;
  uint64_t at = 0;
  // Most headers are read from the bytes directly, decoded as the bit reader decodes a window
  // (so to the same values); the last bytes of the packet go through the bit reader itself,
  // which also reports a header cut short.
  while (at / 8 + kDirectHeaderBytes <= data.size()) {
    const auto type = tarvel::bit_window::ubitvar(bits_at(data, at, 34));
    const auto size = tarvel::bit_window::uvarint32(bits_at(data, at + type.used, 40));
    const uint64_t start = at + type.used + size.used;
    const uint64_t payload_bits = uint64_t{size.value} * 8;
    if (end - start < payload_bits) {
      return std::unexpected(Error(tarvel::Error::unexpected_eof(payload_bits, end - start)));
    }
    at = start + payload_bits;
    if (!handled(type.value)) continue;
    VESK_TRY(take_message(static_cast<int32_t>(type.value), data, start, size.value, tick,
                          descriptors, events, payload_buffer, filter));
  }
  tarvel::BitReader bits(data);
  VESK_TRY(bits.skip_bits(at));
  while (bits.remaining() >= 9) {
    auto type = bits.read_ubitvar();
    VESK_TRY(type);
    auto size = bits.read_uvarint32();
    VESK_TRY(size);
    const uint64_t payload_bits = uint64_t{*size} * 8;
    if (bits.remaining() < payload_bits) {
      return std::unexpected(Error(tarvel::Error::unexpected_eof(payload_bits, bits.remaining())));
    }
    const uint64_t start = bits.position();
    VESK_TRY(bits.skip_bits(payload_bits));
    if (!handled(*type)) continue;
    VESK_TRY(take_message(static_cast<int32_t>(*type), data, start, *size, tick, descriptors,
                          events, payload_buffer, filter));
  }
  return {};
}

// The data of a packet body (absent: empty). A body that is the data field alone (tag 3,
// length-delimited, to the end), as packets are written, is read without the decoder, which
// would give the same span; any other body is decoded.
Result<std::span<const uint8_t>> packet_data(std::span<const uint8_t> body) {
  if (body.size() >= 2 && body[0] == 0x1A) {
    uint64_t length = 0;
    for (size_t i = 1; i < body.size() && i <= 5; ++i) {
      length |= uint64_t{body[i] & 0x7Fu} << (7 * (i - 1));
      if ((body[i] & 0x80) == 0) {
        if (length == body.size() - (i + 1)) return body.subspan(i + 1);
        break;
      }
    }
  }
  VESK_TRY_ASSIGN(const auto packet, proto::CDemoPacket::decode(body));
  return std::span<const uint8_t>(packet.data.value_or(proto::ByteView()));
}

}  // namespace

Result<void> Parser::read_cmd_body(tarvel::ByteReader& reader, uint32_t size, bool compressed,
                                   std::vector<uint8_t>& buffer) {
  tarvel::CommandFrame frame;
  frame.body = reader.bytes().subspan(static_cast<size_t>(reader.position()));
  frame.size = size;
  frame.compressed = compressed;
  VESK_TRY(read_body(frame, buffer));
  VESK_TRY(reader.read_bytes(size));
  return {};
}

Result<proto::CDemoFileHeader> Parser::file_header() const {
  VESK_TRY_ASSIGN(auto commands, commands_from(bytes(), tarvel::kDemoHeaderSize));
  std::vector<uint8_t> buffer;
  VESK_TRY(reserve_buffer(buffer, kBodyBufferCapacity));
  for (;;) {
    const auto item = commands.next();
    VESK_TRY_ASSIGN(const tarvel::CommandFrame* frame, frame_before_stop(item));
    if (frame == nullptr) break;
    if (frame->kind == tarvel::DEM_FileHeader) {
      VESK_TRY(read_body(*frame, buffer));
      VESK_TRY_ASSIGN(auto header, proto::CDemoFileHeader::decode(buffer));
      return header;
    }
  }
  return std::unexpected(Error::parse("DEM_FileHeader not found"));
}

Result<proto::CDemoFileInfo> Parser::file_info() const {
  VESK_TRY(check_demo_header(bytes()));
  // No search: only the command at the stored offset is looked at, an offset below 16 meaning
  // the start of the stream.
  const uint32_t stored = tarvel::stored_file_info_offset(bytes());
  const uint64_t start = std::max<uint64_t>(stored, tarvel::kDemoHeaderSize);
  const uint64_t length = bytes().size();
  if (start > length) {
    return std::unexpected(Error(tarvel::Error::unexpected_eof(
        (start - tarvel::kDemoHeaderSize) * 8, (length - tarvel::kDemoHeaderSize) * 8)));
  }
  VESK_TRY_ASSIGN(auto commands, commands_from(bytes(), start));
  const auto wrong_kind = [&](uint32_t kind) {
    return std::unexpected(Error::parse("expected DEM_FileInfo at offset " +
                                        std::to_string(stored) + ", found command " +
                                        std::to_string(static_cast<int32_t>(kind))));
  };
  auto item = commands.next();
  // At the end of the stream the command's first varint is missing.
  if (!item) return std::unexpected(Error(tarvel::Error::unexpected_eof(8, 0)));
  if (!*item) {
    const auto kind = failed_kind(item->error());
    if (kind && *kind != tarvel::DEM_FileInfo) return wrong_kind(*kind);
    return std::unexpected(direct_error(item->error()));
  }
  const tarvel::CommandFrame& frame = **item;
  if (frame.kind != tarvel::DEM_FileInfo) return wrong_kind(frame.kind);
  std::vector<uint8_t> buffer;
  VESK_TRY(read_body(frame, buffer));
  VESK_TRY_ASSIGN(auto info, proto::CDemoFileInfo::decode(buffer));
  return info;
}

Result<std::vector<GameEvent>> Parser::events_filtered(const EventTypeSet& filter) const {
  VESK_TRY_ASSIGN(auto commands, commands_from(bytes(), tarvel::kDemoHeaderSize));
  std::vector<uint8_t> body;
  std::vector<uint8_t> payload;
  VESK_TRY(reserve_buffer(body, kBodyBufferCapacity));
  VESK_TRY(reserve_buffer(payload, kPayloadBufferCapacity));
  std::vector<GameEvent> events;
  DescriptorMap descriptors;
  const HandledIds handled(filter);
  for (;;) {
    const auto item = commands.next();
    VESK_TRY_ASSIGN(const tarvel::CommandFrame* frame, frame_before_stop(item));
    if (frame == nullptr) break;
    switch (frame->kind) {
      case tarvel::DEM_Packet:
      case tarvel::DEM_SignonPacket: {
        VESK_TRY_ASSIGN(const auto plain, plain_body(*frame, body));
        VESK_TRY_ASSIGN(const auto data, packet_data(plain));
        VESK_TRY(packet_events(data, frame->tick, descriptors, events, payload, filter, handled));
        break;
      }
      case tarvel::DEM_FullPacket: {
        VESK_TRY_ASSIGN(const auto plain, plain_body(*frame, body));
        VESK_TRY_ASSIGN(const auto full, proto::CDemoFullPacket::decode(plain));
        if (full.packet) {
          VESK_TRY(packet_events(full.packet->data.value_or(proto::ByteView()), frame->tick,
                                 descriptors, events, payload, filter, handled));
        }
        break;
      }
      default:
        break;
    }
  }
  return events;
}

Result<void> Parser::process_packet_events(std::span<const uint8_t> data, int32_t tick,
                                           DescriptorMap& descriptors,
                                           std::vector<GameEvent>& events,
                                           std::vector<uint8_t>& payload_buffer,
                                           const EventTypeSet& filter) {
  return packet_events(data, tick, descriptors, events, payload_buffer, filter, HandledIds(filter));
}

}  // namespace vesk
