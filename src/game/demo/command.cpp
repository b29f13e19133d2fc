// The adapter's handling of demo commands: send tables, class info, packets and full packets.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "game/demo/adapter.hpp"
#include "proto/demo_messages.hpp"
#include "support/try.hpp"
#include "tarvel/demo/stream.hpp"
#include "tarvel/entity/class_info.hpp"
#include "tarvel/io/byte_reader.hpp"
#include "tarvel/limits.hpp"

namespace vesk {

namespace {

// The longest varint the send-tables data may start with.
constexpr int kMaxVarintBytes = 10;

}  // namespace

// Dispatches one demo command by kind; any kind not named here succeeds with no effect, so the
// stream walk simply moves on.
Result<void> CitadelAdapter::handle_command(uint32_t kind, int32_t tick,
                                            std::span<const uint8_t> body,
                                            tarvel::CommandContext& context) {
  switch (kind) {
    case tarvel::DEM_SendTables:
      return send_tables(body, context);
    case tarvel::DEM_ClassInfo:
      return class_info(body, context);
    case tarvel::DEM_Packet:
    case tarvel::DEM_SignonPacket: {
      auto packet = proto::CDemoPacket::decode(body);
      VESK_TRY(packet);
      // A packet without a data field is handled as an empty packet instead of failing.
      return handle_packet(packet->data.value_or(proto::ByteView()), tick, context);
    }
    case tarvel::DEM_FullPacket:
      return full_packet(body, tick, context);
    default:
      return {};
  }
}

Result<void> CitadelAdapter::send_tables(std::span<const uint8_t> body,
                                         tarvel::CommandContext& context) {
  auto tables = proto::CDemoSendTables::decode(body);
  VESK_TRY(tables);
  tarvel::ByteReader reader(tables->data.value_or(proto::ByteView()));
  // The leading varint (the size of what follows) is not trusted: the rest is decoded whole.
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    // Skips the varint one byte at a time, since a byte with the high bit set continues it: for
    // 0x85 0x02 both are skipped and the loop stops after 0x02; after ten bytes it ends
    // regardless.
    auto byte = reader.read_bytes(1);
    if (!byte) return engine_error(std::move(byte.error()));
    if (((*byte)[0] & 0x80) == 0) break;
  }
  // Whatever size the varint claimed, every remaining byte is taken as the serializer message.
  auto rest = reader.read_bytes(reader.remaining());
  if (!rest) return engine_error(std::move(rest.error()));
  auto message = proto::CsvcMsgFlattenedSerializer::decode(*rest);
  VESK_TRY(message);
  if (auto ok = context.install_serializers(flattened_serializer_from(std::move(*message)),
                                            CITADEL_DECODER_PROFILE);
      !ok) {
    return engine_error(std::move(ok.error()));
  }
  return {};
}

Result<void> CitadelAdapter::class_info(std::span<const uint8_t> body,
                                        tarvel::CommandContext& context) {
  auto info = proto::CDemoClassInfo::decode(body);
  VESK_TRY(info);
  const auto& classes = info->classes;
  // The class count is checked against its limit before anything is built, so an oversized list
  // allocates nothing.
  if (auto ok =
          tarvel::check_limit(classes.size(), context.limits.network_classes, "network classes");
      !ok) {
    return engine_error(std::move(ok.error()));
  }

  std::vector<tarvel::ClassEntry> entries;
  entries.reserve(classes.size());
  // Both maps serve only to reject duplicates and to name both colliding positions or IDs in the
  // error.
  std::unordered_map<int32_t, size_t> index_of_id;
  std::unordered_map<std::string, int32_t> id_of_name;
  index_of_id.reserve(classes.size());
  id_of_name.reserve(classes.size());
  for (size_t i = 0; i < classes.size(); ++i) {
    // A class without an ID counts as ID 0 and one without a name as the empty name, so two such
    // classes collide as duplicates.
    const int32_t id = classes[i].class_id.value_or(0);
    std::string name = classes[i].network_name.value_or(std::string());
    if (id < 0) {
      return engine_error(tarvel::Error::parse("negative network class ID " + std::to_string(id)));
    }
    if (auto ok = tarvel::check_limit(static_cast<uint64_t>(id), context.limits.network_class_id,
                                      "network class ID");
        !ok) {
      return engine_error(std::move(ok.error()));
    }
    if (auto [it, inserted] = index_of_id.try_emplace(id, i); !inserted) {
      return engine_error(tarvel::Error::parse("duplicate network class ID " + std::to_string(id) +
                                               " at indices " + std::to_string(it->second) +
                                               " and " + std::to_string(i)));
    }
    // Example: IDs 3 and 7 both named CFoo fail with "duplicate network class name 'CFoo' for IDs
    // 3 and 7".
    if (auto [it, inserted] = id_of_name.try_emplace(name, id); !inserted) {
      return engine_error(tarvel::Error::parse("duplicate network class name '" + name +
                                               "' for IDs " + std::to_string(it->second) + " and " +
                                               std::to_string(id)));
    }
    // The name is moved only here, after both duplicate checks that still read it.
    entries.push_back({id, std::make_shared<const std::string>(std::move(name)),
                       classes[i].table_name.value_or(std::string())});
  }

  tarvel::ParserState& state = context.state;
  // The class table is replaced whole only after every entry passed, so a rejected list leaves the
  // previous table and flag untouched.
  state.class_info = tarvel::ClassInfo::from_entries(std::move(entries));
  state.class_info_installed = true;
  state.string_tables.update_instance_baselines();
  return {};
}

Result<void> CitadelAdapter::full_packet(std::span<const uint8_t> body, int32_t tick,
                                         tarvel::CommandContext& context) {
  auto full = proto::CDemoFullPacket::decode(body);
  VESK_TRY(full);
  if (full->string_table) {
    tarvel::StringTableContainer& tables = context.state.string_tables;
    for (const auto& snapshot : full->string_table->tables) {
      // Each table's item count is checked before its items are applied; a later failure leaves
      // earlier tables already updated.
      if (auto ok = tarvel::check_limit(snapshot.items.size(), context.limits.string_table_entries,
                                        "full string-table entries");
          !ok) {
        return engine_error(std::move(ok.error()));
      }
      // The snapshot never creates tables: one the state lacks is dropped.
      static const std::string kNoName;
      // A snapshot without a name is matched against a table named with the empty string.
      const std::string& name = snapshot.table_name ? *snapshot.table_name : kNoName;
      const auto& existing = tables.tables();
      const auto found = std::find_if(existing.begin(), existing.end(),
                                      [&](const tarvel::StringTable& t) { return t.name == name; });
      if (found == existing.end()) continue;
      // The table's position in the container is its ID; the first table with the name wins.
      const auto table_id = static_cast<size_t>(found - existing.begin());
      for (size_t i = 0; i < snapshot.items.size(); ++i) {
        const auto& item = snapshot.items[i];
        // An item without data is passed as an absent value, not an empty span, so the two stay
        // distinct.
        std::optional<std::span<const uint8_t>> value;
        if (item.data) value = *item.data;
        if (auto ok = tables.snapshot_entry(table_id, i, item.str, value, context.limits); !ok) {
          return engine_error(std::move(ok.error()));
        }
      }
    }
    // Baselines are updated once after all tables, and only when the full packet carried string
    // tables.
    tables.update_instance_baselines();
  }
  // The packet part is handled after the string tables, so its messages see the updated tables.
  if (full->packet) {
    return handle_packet(full->packet->data.value_or(proto::ByteView()), tick, context);
  }
  return {};
}

}  // namespace vesk
