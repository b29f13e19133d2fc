// Demo header, command iteration and body decoding over arbitrary bytes, with every decoded body
// also read as a field-path list and as string-table entries: every input must end in a value or
// an error, within the decode limits. The command index read in stretches must match one walk.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tarvel/demo/command_index.hpp"
#include "tarvel/demo/stream.hpp"
#include "tarvel/entity/field_path.hpp"
#include "tarvel/entity/string_tables.hpp"
#include "tarvel/io/bit_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto demo = tarvel::DemoParser::create(std::span<const uint8_t>(data, size));
  if (!demo) {
    (void)demo.error().to_string();
    return 0;
  }
  if (auto index = demo->index(); index) {
    for (const auto& keyframe : index->full_packets) {
      auto iter = demo->commands_from(keyframe.offset);
      if (!iter) __builtin_trap();
      auto first = iter->next();
      if (!first || !*first || (*first)->start_offset != keyframe.offset) __builtin_trap();
    }
  } else {
    (void)index.error().to_string();
  }
  // The index read in interleaved stretches is the index of one walk.
  const auto bytes = std::span<const uint8_t>(data, size);
  const uint64_t limit = demo->limits().encoded_command_body;
  const auto one = tarvel::scan_command_index(bytes, limit, 1, 1);
  const auto three = tarvel::scan_command_index(bytes, limit, 3, 1);
  if (one.has_value() != three.has_value()) __builtin_trap();
  if (one && (one->sync_tick_end != three->sync_tick_end ||
              one->full_packets != three->full_packets || one->ticks != three->ticks)) {
    __builtin_trap();
  }
  std::vector<uint8_t> body;
  std::vector<tarvel::FieldPath> paths;
  for (uint64_t start : {uint64_t{16}, demo->file_info_offset().value_or(size)}) {
    auto iter = demo->commands_from(start);
    if (!iter) __builtin_trap();
    while (auto item = iter->next()) {
      if (!*item) {
        (void)item->error().to_string();
        break;
      }
      if (auto decoded = (*item)->decode_body(body); !decoded) {
        (void)decoded.error().to_string();
      } else if (!(*item)->compressed && body.size() != (*item)->size) {
        __builtin_trap();
      } else {
        // Decoded bodies double as bit-packed payloads for the field-path decoder.
        tarvel::BitReader reader(body);
        if (tarvel::read_field_paths_with_limits(reader, paths, demo->limits())) {
          for (const auto& path : paths) {
            if (path.last > 6) __builtin_trap();
          }
        }
        if (reader.position() > reader.end()) __builtin_trap();
        // ... and as string-table entry data, with the table settings taken from the kind.
        tarvel::StringTableContainer tables;
        tarvel::StringTableCreate create;
        create.name = "instancebaseline";
        create.string_data = body;
        create.num_entries = static_cast<int32_t>((*item)->tick & 0xFF);
        create.flags = static_cast<int32_t>((*item)->kind & 1);
        create.user_data_fixed_size = ((*item)->kind & 2) != 0;
        create.using_varint_bitcounts = ((*item)->kind & 4) != 0;
        create.user_data_size = static_cast<int32_t>(((*item)->kind >> 3) & 0x3F);
        create.user_data_size_bits = static_cast<int32_t>(((*item)->kind >> 9) & 0x1FF);
        create.data_compressed = (*item)->compressed;
        if (tables.create_string_table(create, demo->limits())) {
          for (const auto& entry : tables.tables()[0].entries) {
            if (entry.key() && entry.key()->size() > 1024 * 3) __builtin_trap();
          }
        }
      }
    }
  }
  return 0;
}
