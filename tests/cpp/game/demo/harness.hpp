// Test harness for the game adapter: a parser state with the services a command needs, and
// builders for command bodies and packet data on top of the forge's writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demo_writer.hpp"
#include "game/demo/adapter.hpp"
#include "messages.hpp"
#include "proto_writer.hpp"
#include "schema.hpp"
#include "string_table_writer.hpp"
#include "tarvel/parser_state.hpp"

namespace playback_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// One adapter over one parser state, fed commands and packets as the engine would.
struct Harness {
  tarvel::DecodeLimits limits;
  tarvel::ParserState state = tarvel::ParserState::create();
  tarvel::FieldDecodeContext field_context =
      tarvel::FieldDecodeContext::with_limits(limits, state.tick_interval);
  std::vector<tarvel::FieldPath> paths;
  vesk::CitadelAdapter adapter;

  vesk::Result<void> command(uint32_t kind, int32_t tick, std::span<const uint8_t> body) {
    tarvel::CommandContext context(state, field_context, paths, limits, nullptr);
    return adapter.handle_command(kind, tick, body, context);
  }
  vesk::Result<void> packet(std::span<const uint8_t> data, int32_t tick = 0) {
    tarvel::CommandContext context(state, field_context, paths, limits, nullptr);
    return adapter.handle_packet(data, tick, context);
  }
};

// The display text of a failed result ("" on success, so a wrong success shows in the diff).
inline std::string error_text(const vesk::Result<void>& result) {
  return result ? std::string() : result.error().to_string();
}

// The root engine error of a failure, or nullptr when it is not an engine error.
inline const tarvel::Error* engine_error(const vesk::Result<void>& result) {
  if (result) return nullptr;
  const auto* engine = result.error().get<vesk::Error::Engine>();
  return engine ? &engine->error : nullptr;
}

// Packet data: each message's id, size and payload back to back.
inline Bytes packet_data(std::initializer_list<std::pair<uint32_t, Bytes>> messages) {
  forge::PacketWriter packet;
  for (const auto& [id, payload] : messages) packet.message(id, payload);
  return packet.take();
}

inline forge::FieldDesc field_desc(std::string type, std::string name) {
  forge::FieldDesc f;
  f.var_type = std::move(type);
  f.var_name = std::move(name);
  return f;
}

inline forge::StringTableSpec table_spec(std::string name) {
  forge::StringTableSpec table_desc;
  table_desc.name = std::move(name);
  return table_desc;
}

// Game-event key values of the event list's types (1 string, 2 float, 3 long, 6 bool, 7 uint64).
inline forge::EventValue event_value(int32_t type, int64_t integer) {
  forge::EventValue v;
  v.type = type;
  v.integer = integer;
  return v;
}
inline forge::EventValue text_value(std::string text) {
  forge::EventValue v;
  v.type = 1;
  v.text = std::move(text);
  return v;
}
inline forge::EventValue float_value(float real) {
  forge::EventValue v;
  v.type = 2;
  v.real = real;
  return v;
}

// A two-serializer schema with a nested struct, as send tables carry it.
inline void add_small_schema(forge::Schema& schema) {
  ASSERT_TRUE(schema.add({"CInner", {field_desc("int32", "m_nX")}}));
  forge::FieldDesc inner = field_desc("CInner", "m_inner");
  inner.serializer_name = "CInner";
  ASSERT_TRUE(schema.add(
      {"CPawn", {field_desc("int32", "m_iHealth"), field_desc("CUtlString", "m_szName"), inner}}));
}

inline Bytes send_tables_body(const forge::Schema& schema) {
  return forge::send_tables_message(schema.flattened_serializer());
}

inline Bytes class_info_body(std::initializer_list<forge::ClassSpec> classes) {
  std::vector<forge::ClassSpec> list(classes);
  return forge::class_info_message(list);
}

// A create-string-table message holding `entries`.
inline Bytes create_table(const forge::StringTableSpec& table_desc,
                          std::vector<forge::StringEntry> entries) {
  auto encoded = forge::encode_string_entries(table_desc, entries);
  EXPECT_TRUE(encoded);
  return forge::create_string_table_message(table_desc, static_cast<int32_t>(entries.size()),
                                            encoded ? encoded->data : Bytes());
}

// The text of a string-table entry's value, "<none>" without one.
inline std::string value_text(const tarvel::StringTable& table, size_t index) {
  if (index >= table.entries.size() || !table.entries[index].value()) return "<none>";
  const auto& v = *table.entries[index].value();
  return std::string(v.begin(), v.end());
}

}  // namespace playback_test
