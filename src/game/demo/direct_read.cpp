// Direct reads of the command stream: the file header, the file info and the event scan.
#include <snappy.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "game/demo/demo_file.hpp"
#include "game/demo/parser.hpp"
#include "proto/demo_messages.hpp"
#include "proto/network_messages.hpp"
#include "tarvel/io/bit_reader.hpp"
#include "tarvel/limits.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr uint64_t kBodyBufferCapacity = 2'097'152;
constexpr uint64_t kPayloadBufferCapacity = 65'536;

using Kind = proto::DemoCommandKind;

const tarvel::DecodeLimits kLimits{};

// The command stream (the bytes from 16 on) once the header's size and magic are right.
Result<std::span<const uint8_t>> command_stream(std::span<const uint8_t> bytes) {
  VESK_TRY(check_demo_header(bytes));
  return bytes.subspan(kHeaderSize);
}

struct FrameHeader {
  uint32_t word = 0;
  int32_t tick = 0;
  uint32_t size = 0;

  Kind kind() const { return static_cast<Kind>(word & ~proto::kDemoCompressedFlag); }
  bool compressed() const { return (word & proto::kDemoCompressedFlag) != 0; }
};

Result<FrameHeader> read_frame_header(tarvel::ByteReader& reader) {
  FrameHeader frame;
  auto word = reader.read_uvarint32();
  VESK_TRY(word);
  auto tick = reader.read_uvarint32();
  VESK_TRY(tick);
  auto size = reader.read_uvarint32();
  VESK_TRY(size);
  frame.word = *word;
  frame.tick = static_cast<int32_t>(*tick);
  frame.size = *size;
  return frame;
}

// Passes over a body without copying it.
Result<void> skip_body(tarvel::ByteReader& reader, uint32_t size) {
  VESK_TRY(reader.read_bytes(size));
  return {};
}

// The decompressed length in a Snappy block's preamble (a base-128 varint of up to ten bytes),
// read here rather than by the decompressor so that an oversized length can be named.
Result<uint64_t> snappy_length(std::span<const uint8_t> block) {
  uint64_t length = 0;
  for (size_t i = 0; i < 10 && i < block.size(); ++i) {
    const uint64_t byte = block[i];
    if (i == 9 && byte > 1) break;
    length |= (byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return length;
  }
  return std::unexpected(Error::decompression("invalid length header"));
}

Result<void> decompress_into(std::span<const uint8_t> block, std::vector<uint8_t>& buffer) {
  if (block.empty()) return std::unexpected(Error::decompression("empty input"));
  auto length = snappy_length(block);
  VESK_TRY(length);
  if (*length > UINT32_MAX) {
    return std::unexpected(Error::decompression("decompressed length " + std::to_string(*length) +
                                                " exceeds maximum " + std::to_string(UINT32_MAX)));
  }
  VESK_TRY(tarvel::check_limit(*length, kLimits.decompressed_command_body, "decompressed command body"));
  VESK_TRY(tarvel::try_reserve(buffer, *length, "decompressed command body"));
  buffer.clear();
  buffer.resize(static_cast<size_t>(*length));
  char empty = 0;
  char* dest = buffer.empty() ? &empty : reinterpret_cast<char*>(buffer.data());
  if (!snappy::RawUncompress(reinterpret_cast<const char*>(block.data()), block.size(), dest)) {
    return std::unexpected(Error::decompression("corrupt input"));
  }
  return {};
}

// Appends an event, growing the list fallibly: its length follows the file, not a decode limit.
Result<void> push_event(std::vector<GameEvent>& events, GameEvent event) {
  if (events.size() == events.capacity()) {
    const uint64_t wanted = std::max<uint64_t>(16, uint64_t{events.capacity()} * 2);
    VESK_TRY(tarvel::try_reserve(events, wanted, "game events"));
  }
  events.push_back(std::move(event));
  return {};
}

Result<void> reserve_buffer(std::vector<uint8_t>& buffer, uint64_t capacity) {
  VESK_TRY(tarvel::try_reserve(buffer, capacity, "command body"));
  return {};
}

}  // namespace

Result<void> Parser::read_cmd_body(tarvel::ByteReader& reader, uint32_t size, bool compressed,
                                   std::vector<uint8_t>& buffer) {
  VESK_TRY(tarvel::check_limit(size, kLimits.encoded_command_body, "encoded command body"));
  auto body = reader.read_bytes(size);
  VESK_TRY(body);
  if (compressed) return decompress_into(*body, buffer);
  VESK_TRY(tarvel::try_reserve(buffer, size, "command body"));
  buffer.assign(body->begin(), body->end());
  return {};
}

Result<proto::CDemoFileHeader> Parser::file_header() const {
  auto stream = command_stream(bytes());
  VESK_TRY(stream);
  tarvel::ByteReader reader(*stream);
  std::vector<uint8_t> buffer;
  VESK_TRY(reserve_buffer(buffer, kBodyBufferCapacity));
  for (;;) {
    if (reader.remaining() == 0) return std::unexpected(Error::parse("DEM_FileHeader not found"));
    auto frame = read_frame_header(reader);
    VESK_TRY(frame);
    if (frame->kind() == Kind::Stop)
      return std::unexpected(Error::parse("DEM_FileHeader not found"));
    if (frame->kind() == Kind::FileHeader) {
      VESK_TRY(read_cmd_body(reader, frame->size, frame->compressed(), buffer));
      auto header = proto::CDemoFileHeader::decode(buffer);
      VESK_TRY(header);
      return std::move(*header);
    }
    VESK_TRY(skip_body(reader, frame->size));
  }
}

Result<proto::CDemoFileInfo> Parser::file_info() const {
  auto stream = command_stream(bytes());
  VESK_TRY(stream);
  uint32_t stored = 0;
  for (size_t i = 0; i < 4; ++i) stored |= uint32_t{bytes()[8 + i]} << (8 * i);
  const uint64_t start = stored < kHeaderSize ? 0 : uint64_t{stored} - kHeaderSize;
  if (start > stream->size()) {
    return std::unexpected(
        Error(tarvel::Error::unexpected_eof(start * 8, uint64_t{stream->size()} * 8)));
  }
  tarvel::ByteReader reader(stream->subspan(static_cast<size_t>(start)));
  auto frame = read_frame_header(reader);
  VESK_TRY(frame);
  if (frame->kind() != Kind::FileInfo) {
    return std::unexpected(Error::parse("expected DEM_FileInfo at offset " +
                                        std::to_string(stored) + ", found command " +
                                        std::to_string(static_cast<int32_t>(frame->kind()))));
  }
  std::vector<uint8_t> buffer;
  VESK_TRY(read_cmd_body(reader, frame->size, frame->compressed(), buffer));
  auto info = proto::CDemoFileInfo::decode(buffer);
  VESK_TRY(info);
  return std::move(*info);
}

Result<std::vector<GameEvent>> Parser::events_filtered(const EventTypeSet& filter) const {
  auto stream = command_stream(bytes());
  VESK_TRY(stream);
  std::vector<uint8_t> body;
  std::vector<uint8_t> payload;
  VESK_TRY(reserve_buffer(body, kBodyBufferCapacity));
  VESK_TRY(reserve_buffer(payload, kPayloadBufferCapacity));
  std::vector<GameEvent> events;
  DescriptorMap descriptors;
  tarvel::ByteReader reader(*stream);
  while (reader.remaining() > 0) {
    auto frame = read_frame_header(reader);
    VESK_TRY(frame);
    switch (frame->kind()) {
      case Kind::Stop:
        return events;
      case Kind::Packet:
      case Kind::SignonPacket: {
        VESK_TRY(read_cmd_body(reader, frame->size, frame->compressed(), body));
        auto packet = proto::CDemoPacket::decode(body);
        VESK_TRY(packet);
        VESK_TRY(process_packet_events(packet->data.value_or(proto::ByteView()), frame->tick, descriptors, events, payload, filter));
        break;
      }
      case Kind::FullPacket: {
        VESK_TRY(read_cmd_body(reader, frame->size, frame->compressed(), body));
        auto full = proto::CDemoFullPacket::decode(body);
        VESK_TRY(full);
        if (full->packet) {
          VESK_TRY(process_packet_events(full->packet->data.value_or(proto::ByteView()), frame->tick, descriptors, events, payload, filter));
        }
        break;
      }
      default:
        VESK_TRY(skip_body(reader, frame->size));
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
  tarvel::BitReader bits(data);
  while (bits.remaining() >= 9) {
    auto type = bits.read_ubitvar();
    VESK_TRY(type);
    auto size = bits.read_uvarint32();
    VESK_TRY(size);
    const auto id = static_cast<int32_t>(*type);
    const uint64_t payload_bits = uint64_t{*size} * 8;
    if (bits.remaining() < payload_bits) {
      return std::unexpected(Error(tarvel::Error::unexpected_eof(payload_bits, bits.remaining())));
    }
    const bool handled =
        id == kUserMessageWrapperId || id == kGameEventListId ||
        (filter.contains(id) && (id == kGameEventId || message_name(id).has_value()));
    if (!handled) {
      VESK_TRY(bits.skip_bits(payload_bits));
      continue;
    }

    // A payload on a byte boundary is read in place; any other is copied once.
    std::span<const uint8_t> payload;
    const uint64_t start = bits.position();
    if (start % 8 == 0) {
      payload = data.subspan(static_cast<size_t>(start / 8), *size);
      VESK_TRY(bits.skip_bits(payload_bits));
    } else {
      if (payload_buffer.size() < *size) {
        VESK_TRY(tarvel::try_reserve(payload_buffer, *size, "inner packet message"));
        payload_buffer.resize(*size);
      }
      const std::span<uint8_t> copy(payload_buffer.data(), *size);
      VESK_TRY(bits.read_bytes(copy));payload = copy;
    }

    if (id == kUserMessageWrapperId) {
      auto message = proto::CsvcMsgUserMessage::decode(payload);
      VESK_TRY(message);
      const int32_t inner = message->msg_type.value_or(0);
      if (filter.contains(inner)) {
        const auto msg_data = message->msg_data.value_or(proto::ByteView());
        if (auto ok = push_event(
                events,
                GameEvent{
                    user_message_name(inner), {}, {msg_data.begin(), msg_data.end()}, tick, inner});
            !ok) {
          return ok;
        }
      }
    } else if (id == kGameEventListId) {
      auto list = proto::CMsgSource1LegacyGameEventList::decode(payload);
      VESK_TRY(list);
      store_descriptors(*list, descriptors);
    } else if (id == kGameEventId) {
      auto event = proto::CMsgSource1LegacyGameEvent::decode(payload);
      VESK_TRY(event);
      if (auto ok = push_event(events, game_event_record(*event, descriptors, payload, tick));
          !ok) {
        return ok;
      }
    } else {
      if (auto ok = push_event(
              events,
              GameEvent{
                  std::string(*message_name(id)), {}, {payload.begin(), payload.end()}, tick, id});
          !ok) {
        return ok;
      }
    }
  }
  return {};
}

}  // namespace vesk
