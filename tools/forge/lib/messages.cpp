/*
 * Encodes the protobuf bodies of demo commands and of the network messages inside packets. Each
 * function fills a ProtoWriter and returns its bytes through take(). Nested messages are built in
 * their own writer first and then embedded with message(), so an inner writer must be complete
 * before it is added. Callers receive plain byte vectors and do their own framing.
 */
#include "messages.hpp"

#include <charconv>
#include <cmath>

#include "demo_writer.hpp"

namespace forge {

std::vector<uint8_t> file_header_message(const FileHeaderSpec& s) {
  ProtoWriter w;
  w.string(1, s.demo_file_stamp)
      .int32(2, s.patch_version)
      .string(3, s.server_name)
      .string(4, s.client_name)
      .string(5, s.map_name)
      .string(6, s.game_directory)
      .int32(7, s.fullpackets_version)
      .boolean(8, false)
      .boolean(9, false)
      .int32(13, s.build_num)
      .string(14, s.game)
      .int32(15, s.server_start_tick);
  return w.take();
}

std::vector<uint8_t> file_info_message(const FileInfoSpec& s) {
  ProtoWriter w;
  w.float32(1, s.playback_time).int32(2, s.playback_ticks).int32(3, s.playback_frames);
  // The nested block exists only when a match id or game mode is set. It is placed at field 4
  // inside field 4, and each optional value is written only when present.
  if (s.match_id || s.game_mode) {
    ProtoWriter dota;
    if (s.match_id) dota.uint(1, *s.match_id);
    if (s.game_mode) dota.int32(2, *s.game_mode);
    ProtoWriter game_info;
    game_info.message(4, dota);
    w.message(4, game_info);
  }
  return w.take();
}

std::vector<uint8_t> send_tables_message(std::span<const uint8_t> flattened) {
  std::vector<uint8_t> data;
  // The size prefix sits inside the bytes field, so a reader gets a varint length before the
  // serializer data itself.
  append_varint(data, flattened.size());
  data.insert(data.end(), flattened.begin(), flattened.end());
  ProtoWriter w;
  w.bytes(1, data);
  return w.take();
}

std::vector<uint8_t> class_info_message(std::span<const ClassSpec> classes) {
  ProtoWriter w;
  for (const ClassSpec& c : classes) {
    ProtoWriter entry;
    entry.int32(1, c.class_id).string(2, c.network_name).string(3, c.table_name);
    w.message(1, entry);
  }
  return w.take();
}

std::vector<uint8_t> packet_message(std::span<const uint8_t> data) {
  ProtoWriter w;
  w.bytes(3, data);
  return w.take();
}

std::vector<uint8_t> full_packet_message(
    std::span<const std::pair<std::string, std::vector<StringEntry>>> tables,
    std::span<const uint8_t> packet_data) {
  ProtoWriter snapshot;
  for (const auto& [name, entries] : tables) {
    ProtoWriter table;
    table.string(1, name);
    for (const StringEntry& e : entries) {
      ProtoWriter item;
      // Key and value are each written only when present. An entry with neither is still an empty
      // item, so entry positions keep their order.
      if (e.key) item.string(1, *e.key);
      if (e.value)
        item.bytes(2,
                   std::span(reinterpret_cast<const uint8_t*>(e.value->data()), e.value->size()));
      table.message(2, item);
    }
    // Field 4 is written as 0 for every table.
    table.int32(4, 0);
    snapshot.message(1, table);
  }
  ProtoWriter w;
  w.message(1, snapshot);
  ProtoWriter packet;
  packet.bytes(3, packet_data);
  w.message(2, packet);
  return w.take();
}

std::vector<uint8_t> net_tick_message(uint32_t tick) {
  ProtoWriter w;
  w.uint(1, tick);
  return w.take();
}

std::vector<uint8_t> server_info_message(float tick_interval, int32_t max_classes,
                                         const std::string& map_name) {
  ProtoWriter w;
  w.int32(1, 0)
      .int32(2, 1)
      .boolean(3, true)
      .boolean(4, true)
      .int32(6, 'L')
      .int32(10, 64)
      .int32(11, max_classes)
      .int32(12, 0)
      .float32(13, tick_interval)
      .string(14, "citadel")
      .string(15, map_name)
      .string(16, "sky")
      .string(17, "forge");
  return w.take();
}

std::vector<uint8_t> create_string_table_message(const StringTableSpec& s, int32_t entries,
                                                 std::span<const uint8_t> entry_data) {
  ProtoWriter w;
  w.string(1, s.name).int32(2, entries).boolean(3, s.user_data_fixed_size);
  w.int32(4, s.user_data_size).int32(5, s.user_data_size_bits).int32(6, s.flags);
  // Both branches store the uncompressed size in field 8. When compressed, field 7 holds the
  // snappy output instead of the raw entries.
  if (s.data_compressed) {
    std::vector<uint8_t> packed = snappy_compress(entry_data);
    w.bytes(7, packed);
    w.int32(8, static_cast<int32_t>(entry_data.size()));
  } else {
    w.bytes(7, entry_data);
    w.int32(8, static_cast<int32_t>(entry_data.size()));
  }
  w.boolean(9, s.data_compressed).boolean(10, s.using_varint_bitcounts);
  return w.take();
}

std::vector<uint8_t> update_string_table_message(int32_t table_id, int32_t entries,
                                                 std::span<const uint8_t> entry_data) {
  ProtoWriter w;
  w.int32(1, table_id).int32(2, entries).bytes(3, entry_data);
  return w.take();
}

std::vector<uint8_t> packet_entities_message(int32_t max_entries, int32_t updated_entries,
                                             bool visibility_bits, int32_t server_tick,
                                             std::span<const uint8_t> entity_data) {
  ProtoWriter w;
  w.int32(1, max_entries).int32(2, updated_entries).boolean(3, true).boolean(4, false);
  w.int32(5, 0).int32(6, -1).bytes(7, entity_data).boolean(8, false);
  w.int32(12, server_tick);
  // Field 16 is written, as 1, only when visibility bits are requested; otherwise it is left out.
  if (visibility_bits) w.int32(16, 1);
  return w.take();
}

std::vector<uint8_t> user_message_envelope(int32_t msg_type, std::span<const uint8_t> payload) {
  ProtoWriter w;
  w.int32(1, msg_type).bytes(2, payload).int32(3, 0);
  return w.take();
}

std::vector<uint8_t> game_event_list_message(std::span<const EventDescriptorSpec> descriptors) {
  ProtoWriter w;
  for (const EventDescriptorSpec& d : descriptors) {
    ProtoWriter desc;
    desc.int32(1, d.event_id).string(2, d.name);
    for (const auto& [name, type] : d.keys) {
      ProtoWriter key;
      key.int32(1, type).string(2, name);
      desc.message(3, key);
    }
    w.message(1, desc);
  }
  return w.take();
}

std::vector<uint8_t> game_event_message(int32_t event_id, const std::string& event_name,
                                        std::span<const EventValue> keys) {
  ProtoWriter w;
  // An empty name is left out entirely. The id is always written.
  if (!event_name.empty()) w.string(1, event_name);
  w.int32(2, event_id);
  for (const EventValue& v : keys) {
    ProtoWriter key;
    key.int32(1, v.type);
    // The type picks the field that carries the value. Types 3 to 5 go to fields 4 to 6, truncated
    // to int32, with no narrowing to short or byte: type 5 with 300 is written as 300. Type 6
    // becomes a bool, and 7 or any unknown type goes unsigned to field 8.
    switch (v.type) {
      case 1:
        key.string(2, v.text);
        break;
      case 2:
        key.float32(3, v.real);
        break;
      case 3:
        key.int32(4, static_cast<int32_t>(v.integer));
        break;
      case 4:
        key.int32(5, static_cast<int32_t>(v.integer));
        break;
      case 5:
        key.int32(6, static_cast<int32_t>(v.integer));
        break;
      case 6:
        key.boolean(7, v.integer != 0);
        break;
      default:
        key.uint(8, static_cast<uint64_t>(v.integer));
        break;
    }
    w.message(3, key);
  }
  return w.take();
}

std::string event_value_text(const EventValue& v) {
  switch (v.type) {
    case 1:
      return v.text;
    case 2: {
      // NaN and infinities get fixed words. Any other float prints in fixed notation with the
      // shortest digits that round-trip: 0.5f gives "0.5", and 1e10f gives "10000000000". Even the
      // largest float's 39 digits fit the buffer.
      if (std::isnan(v.real)) return "NaN";
      if (std::isinf(v.real)) return v.real < 0 ? "-inf" : "inf";
      char buf[128];
      auto r = std::to_chars(buf, buf + sizeof buf, v.real, std::chars_format::fixed);
      return std::string(buf, r.ptr);
    }
    case 3:
    case 4:
    case 5:
      // The cast to int32 means an integer of 4294967295 prints as -1.
      return std::to_string(static_cast<int32_t>(v.integer));
    case 6:
      return v.integer != 0 ? "true" : "false";
    default:
      // Read as unsigned, so an integer of -1 prints as 18446744073709551615.
      return std::to_string(static_cast<uint64_t>(v.integer));
  }
}

}  // namespace forge
