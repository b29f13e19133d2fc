// The protobuf messages a demo carries, encoded with ProtoWriter: the demo commands'
// bodies (file header, file info, send tables, class info, packets, full packets) and
// the network messages inside packets (server info, string tables, packet entities,
// user messages, game events). Only the fields a demo reader uses, or that real files
// always carry, are written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "proto_writer.hpp"
#include "string_table_writer.hpp"

namespace forge {

// Network message ids inside packets.
namespace net {
inline constexpr uint32_t Tick = 4;
inline constexpr uint32_t ServerInfo = 40;
inline constexpr uint32_t CreateStringTable = 44;
inline constexpr uint32_t UpdateStringTable = 45;
inline constexpr uint32_t PacketEntities = 55;
inline constexpr uint32_t UserMessage = 72;
inline constexpr uint32_t GameEventList = 205;
inline constexpr uint32_t GameEvent = 207;
}  // namespace net

struct FileHeaderSpec {
  std::string demo_file_stamp = "PBDEMS2";
  int32_t patch_version = 0;
  std::string server_name = "forge";
  std::string client_name = "SourceTV Demo";
  std::string map_name = "street_test";
  std::string game_directory = "citadel";
  int32_t fullpackets_version = 2;
  int32_t build_num = 5000;
  std::string game = "citadel";
  int32_t server_start_tick = 0;
};

struct FileInfoSpec {
  float playback_time = 0;
  int32_t playback_ticks = 0;
  int32_t playback_frames = 0;
  std::optional<uint64_t> match_id;
  std::optional<int32_t> game_mode;
};

struct ClassSpec {
  int32_t class_id = 0;
  std::string network_name;
  std::string table_name;
};

// A game-event key value; the type numbers are the event list's (1 string, 2 float,
// 3 long, 4 short, 5 byte, 6 bool, 7 uint64).
struct EventValue {
  int32_t type = 1;
  std::string text;
  float real = 0;
  int64_t integer = 0;
};

struct EventDescriptorSpec {
  int32_t event_id = 0;
  std::string name;
  std::vector<std::pair<std::string, int32_t>> keys;  // name, type
};

std::vector<uint8_t> file_header_message(const FileHeaderSpec& defn);
std::vector<uint8_t> file_info_message(const FileInfoSpec& defn);
// CDemoSendTables: a varint with the size of the flattened serializer, then it.
std::vector<uint8_t> send_tables_message(std::span<const uint8_t> flattened_serializer);
std::vector<uint8_t> class_info_message(std::span<const ClassSpec> classes);
std::vector<uint8_t> packet_message(std::span<const uint8_t> data);
// CDemoFullPacket: every table with every entry (key and value), then the packet.
std::vector<uint8_t> full_packet_message(
    std::span<const std::pair<std::string, std::vector<StringEntry>>> tables,
    std::span<const uint8_t> packet_data);

std::vector<uint8_t> net_tick_message(uint32_t tick);
std::vector<uint8_t> server_info_message(float tick_interval, int32_t max_classes,
                                         const std::string& map_name);
std::vector<uint8_t> create_string_table_message(const StringTableSpec& defn, int32_t entries,
                                                 std::span<const uint8_t> entry_data);
std::vector<uint8_t> update_string_table_message(int32_t table_id, int32_t entries,
                                                 std::span<const uint8_t> entry_data);
std::vector<uint8_t> packet_entities_message(int32_t max_entries, int32_t updated_entries,
                                             bool visibility_bits, int32_t server_tick,
                                             std::span<const uint8_t> entity_data);
std::vector<uint8_t> user_message_envelope(int32_t msg_type, std::span<const uint8_t> payload);
std::vector<uint8_t> game_event_list_message(std::span<const EventDescriptorSpec> descriptors);
std::vector<uint8_t> game_event_message(int32_t event_id, const std::string& event_name,
                                        std::span<const EventValue> keys);

// The text a reader gives a game-event key value.
std::string event_value_text(const EventValue& value);

}  // namespace forge
