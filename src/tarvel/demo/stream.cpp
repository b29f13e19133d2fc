#include "tarvel/demo/stream.hpp"

#include <snappy.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "tarvel/io/byte_reader.hpp"
#include "support/try.hpp"

namespace tarvel {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'P', 'B', 'D', 'E', 'M', 'S', '2', 0};

uint32_t read_u32_le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

Result<std::optional<uint64_t>> header_offset(const uint8_t* field, const char* name,
                                              uint64_t length) {
  const uint64_t offset = read_u32_le(field);
  if (offset == 0) return std::nullopt;
  if (offset < kDemoHeaderSize || offset >= length) {
    return std::unexpected(Error::parse(std::string(name) + " header offset " +
                                        std::to_string(offset) + " outside command stream 16.." +
                                        std::to_string(length)));
  }
  return offset;
}

}  // namespace

Result<Demo> DemoParser::create(std::span<const uint8_t> bytes) {
  const uint64_t length = bytes.size();
  if (length < kDemoHeaderSize) {
    return std::unexpected(
        Error::parse("file too small for demo header: expected at least 16 bytes, got " +
                     std::to_string(length)));
  }
  std::array<uint8_t, 8> magic;
  std::memcpy(magic.data(), bytes.data(), magic.size());
  if (magic != kMagic) return std::unexpected(Error::invalid_magic(magic));

  auto file_info = header_offset(bytes.data() + 8, "file-info", length);
  VESK_TRY(file_info);
  auto spawn_groups = header_offset(bytes.data() + 12, "spawn-groups", length);
  VESK_TRY(spawn_groups);

  Demo demo;
  demo.file_info_offset_ = *file_info;
  demo.spawn_groups_offset_ = *spawn_groups;
  demo.data_ = bytes;
  return demo;
}

Result<CommandIter> Demo::commands_from(uint64_t offset) const {
  const uint64_t length = data_.size();
  if (offset < kDemoHeaderSize || offset > length) {
    return std::unexpected(Error::parse("command offset " + std::to_string(offset) +
                                        " outside valid range 16..=" + std::to_string(length)));
  }
  return CommandIter(data_.subspan(static_cast<size_t>(offset)), offset, limits_);
}

std::optional<Result<CommandFrame>> CommandIter::next() {
  if (done_ || position_ >= view_.size()) return std::nullopt;
  const uint64_t start = base_ + position_;

  ByteReader reader(view_.subspan(static_cast<size_t>(position_)));
  auto word = reader.read_uvarint32();
  auto tick = word ? reader.read_uvarint32() : word;
  auto size = tick ? reader.read_uvarint32() : tick;
  if (!size) [[unlikely]] {
    done_ = true;
    return std::unexpected(
        Error::command(start, std::nullopt, std::nullopt, std::move(size.error())));
  }

  CommandFrame frame;
  frame.kind = *word & ~DEM_IsCompressed;
  frame.compressed = (*word & DEM_IsCompressed) != 0;
  frame.tick = static_cast<int32_t>(*tick);
  frame.size = *size;
  const auto fail = [&](Error inner) -> std::optional<Result<CommandFrame>> {
    done_ = true;
    return std::unexpected(
        Error::command(start, static_cast<int32_t>(frame.kind), frame.tick, std::move(inner)));
  };
  if (auto ok = check_limit(frame.size, limits_.encoded_command_body, "encoded command body"); !ok)
      [[unlikely]] {
    return fail(std::move(ok.error()));
  }
  auto body = reader.read_bytes(frame.size);
  if (!body) [[unlikely]]
    return fail(std::move(body.error()));

  position_ += reader.position();
  frame.limits = limits_;
  frame.body = *body;
  frame.index = next_index_++;
  frame.start_offset = start;
  frame.end_offset = base_ + position_;
  return frame;
}

Result<void> CommandFrame::decode_body(std::vector<uint8_t>& out) const {
  const auto fail = [&](Error inner) -> Result<void> {
    return std::unexpected(
        Error::command(start_offset, static_cast<int32_t>(kind), tick, std::move(inner)));
  };
  if (auto ok = check_limit(size, limits.encoded_command_body, "encoded command body"); !ok) {
    return fail(std::move(ok.error()));
  }
  if (body.size() < size) {
    return fail(Error::unexpected_eof(uint64_t{size} * 8, uint64_t{body.size()} * 8));
  }
  out.clear();
  const auto* input = reinterpret_cast<const char*>(body.data());
  const size_t input_size = size;
  if (compressed) {
    size_t length = 0;
    if (input_size != 0 && !snappy::GetUncompressedLength(input, input_size, &length)) {
      return fail(Error::decompression("invalid length header"));
    }
    if (auto ok =
            check_limit(length, limits.decompressed_command_body, "decompressed command body");
        !ok) {
      return fail(std::move(ok.error()));
    }
    if (auto ok = try_reserve(out, length, "decompressed command body"); !ok) {
      return fail(std::move(ok.error()));
    }
    out.resize(length);
    char empty = 0;
    char* dest = length == 0 ? &empty : reinterpret_cast<char*>(out.data());
    if (input_size == 0 || !snappy::RawUncompress(input, input_size, dest)) {
      return fail(Error::decompression("corrupt data"));
    }
    return {};
  }
  if (auto ok = try_reserve(out, size, "command body"); !ok) return fail(std::move(ok.error()));
  out.assign(body.begin(), body.begin() + size);
  return {};
}

namespace {

// What the index keeps of each frame; false at DEM_Stop, which ends it.
bool add_to_index(DemoIndex& index, uint32_t kind, int32_t tick, uint64_t start, uint64_t end) {
  if (kind == DEM_Stop) return false;
  if (!index.sync_tick_end) {
    if (kind == DEM_SyncTick) index.sync_tick_end = end;
    return true;
  }
  if (kind == DEM_SyncTick) return true;
  if (kind == DEM_FullPacket) index.full_packets.push_back({start, tick});
  if (tick >= 0 && (index.ticks.empty() || index.ticks.back() != tick)) index.ticks.push_back(tick);
  return true;
}

// The demo format's 32-bit varint as ByteReader reads it; false when the data ends first.
bool scan_uvarint32(const uint8_t*& p, const uint8_t* end, uint32_t& value) {
  value = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    if (p == end) return false;
    const uint32_t byte = *p++;
    value |= (byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) break;
  }
  return true;
}

// The index from the frame headers alone, jumping over every body; nullopt on anything the
// framing would report as an error, which the framed walk then reports.
std::optional<DemoIndex> scan_index(std::span<const uint8_t> data, uint64_t body_limit) {
  DemoIndex index;
  if (data.size() < kDemoHeaderSize) return std::nullopt;
  const uint8_t* const begin = data.data();
  const uint8_t* const end = begin + data.size();
  const uint8_t* p = begin + kDemoHeaderSize;
  while (p != end) {
    const uint64_t start = static_cast<uint64_t>(p - begin);
    uint32_t word = 0;
    uint32_t tick = 0;
    uint32_t size = 0;
    if (!scan_uvarint32(p, end, word) || !scan_uvarint32(p, end, tick) ||
        !scan_uvarint32(p, end, size) || size > body_limit ||
        size > static_cast<uint64_t>(end - p)) {
      return std::nullopt;
    }
    p += size;
    if (!add_to_index(index, word & ~DEM_IsCompressed, static_cast<int32_t>(tick), start,
                      static_cast<uint64_t>(p - begin)))
      break;
  }
  return index;
}

}  // namespace

Result<DemoIndex> Demo::index() const {
  if (auto scanned = scan_index(data_, limits_.encoded_command_body)) [[likely]]
    return std::move(*scanned);
  DemoIndex index;
  auto iter = commands_from(kDemoHeaderSize);
  VESK_TRY(iter);
  while (auto item = iter->next()) {
    VESK_TRY(*item);
    const CommandFrame& frame = **item;
    if (!add_to_index(index, frame.kind, frame.tick, frame.start_offset, frame.end_offset)) break;
  }
  return index;
}

}  // namespace tarvel
