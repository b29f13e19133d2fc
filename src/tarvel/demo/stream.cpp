/*
 * Reads the demo container: the 16-byte header and the frames of the command stream.
 * DemoParser::create checks the header and turns its two stored offsets into optionals, 0 meaning
 * absent and any other value required to lie inside the stream; the Demo it returns keeps only the
 * caller's span. CommandIter::next frames one command at a time from a subspan, checks the body
 * size against the limit before slicing the body, and stops for good after its first error.
 * Demo::index tries the header-only scan first and falls back to a CommandIter walk, which yields
 * the error the scan gave up on; both keep frames through add_to_index.
 */
#include "tarvel/demo/stream.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "support/try.hpp"
#include "tarvel/demo/command_index.hpp"
#include "tarvel/io/byte_reader.hpp"

namespace tarvel {

namespace {

uint32_t read_u32_le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

Result<std::optional<uint64_t>> header_offset(uint64_t offset, const char* name, uint64_t length) {
  if (offset == 0) return std::nullopt;
  // Unlike a command offset, a header offset must name a byte inside the file, so length itself is
  // refused.
  if (offset < kDemoHeaderSize || offset >= length) {
    return std::unexpected(Error::parse(std::string(name) + " header offset " +
                                        std::to_string(offset) + " outside command stream 16.." +
                                        std::to_string(length)));
  }
  return offset;
}

}  // namespace

Result<void> check_demo_header(std::span<const uint8_t> bytes) {
  const uint64_t length = bytes.size();
  if (length < kDemoHeaderSize) {
    return std::unexpected(
        Error::parse("file too small for demo header: expected at least 16 bytes, got " +
                     std::to_string(length)));
  }
  std::array<uint8_t, 8> magic;
  // The length check above guarantees that these eight bytes exist.
  std::memcpy(magic.data(), bytes.data(), magic.size());
  if (magic != kDemoMagic) return std::unexpected(Error::invalid_magic(magic));
  return {};
}

uint32_t stored_file_info_offset(std::span<const uint8_t> bytes) {
  return read_u32_le(bytes.data() + 8);
}

Result<Demo> DemoParser::create(std::span<const uint8_t> bytes) {
  VESK_TRY(check_demo_header(bytes));
  const uint64_t length = bytes.size();
  auto file_info = header_offset(stored_file_info_offset(bytes), "file-info", length);
  VESK_TRY(file_info);
  auto spawn_groups = header_offset(read_u32_le(bytes.data() + 12), "spawn-groups", length);
  VESK_TRY(spawn_groups);

  Demo demo;
  demo.file_info_offset_ = *file_info;
  demo.spawn_groups_offset_ = *spawn_groups;
  demo.data_ = bytes;
  return demo;
}

Result<CommandIter> CommandIter::from(std::span<const uint8_t> bytes, uint64_t offset,
                                      const DecodeLimits& limits) {
  const uint64_t length = bytes.size();
  // An offset equal to length is accepted and gives an iterator that yields nothing.
  if (offset < kDemoHeaderSize || offset > length) {
    return std::unexpected(Error::parse("command offset " + std::to_string(offset) +
                                        " outside valid range 16..=" + std::to_string(length)));
  }
  return CommandIter(bytes.subspan(static_cast<size_t>(offset)), offset, limits);
}

Result<CommandIter> Demo::commands_from(uint64_t offset) const {
  return CommandIter::from(data_, offset, limits_);
}

std::optional<Result<CommandFrame>> CommandIter::next() {
  if (done_ || position_ >= view_.size()) return std::nullopt;
  const uint64_t start = base_ + position_;

  ByteReader reader(view_.subspan(static_cast<size_t>(position_)));
  auto word = reader.read_uvarint32();
  // Each read runs only if the one before succeeded; otherwise that failure is carried on, so size
  // holds the first error of the three.
  auto tick = word ? reader.read_uvarint32() : word;
  auto size = tick ? reader.read_uvarint32() : tick;
  // A header that fails to read leaves kind and tick unknown, so the error carries neither; done_
  // ends the iteration.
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
  // Checked before the body is read, so an oversized size fails as a limit rather than as data cut
  // short.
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

Result<void> CommandFrame::decode_body(std::vector<uint8_t>& out,
                                       const SnappyWording& wording) const {
  const auto fail = [&](Error inner) -> Result<void> {
    return std::unexpected(
        Error::command(start_offset, static_cast<int32_t>(kind), tick, std::move(inner)));
  };
  // next() made the same checks, but a CommandFrame's fields are public, so they are repeated for
  // a frame built or changed elsewhere.
  if (auto ok = check_limit(size, limits.encoded_command_body, "encoded command body"); !ok) {
    return fail(std::move(ok.error()));
  }
  if (body.size() < size) {
    // The expected and available lengths are given in bits.
    return fail(Error::unexpected_eof(uint64_t{size} * 8, uint64_t{body.size()} * 8));
  }
  const std::span<const uint8_t> input = body.first(size);
  if (compressed) {
    auto ok = decompress_snappy(input, limits.decompressed_command_body,
                                "decompressed command body", out, wording);
    if (!ok) return fail(std::move(ok.error()));
    return {};
  }
  // Clearing before reserving means growing copies no old bytes; the capacity stays.
  out.clear();
  if (auto ok = try_reserve(out, size, "command body"); !ok) return fail(std::move(ok.error()));
  out.assign(input.begin(), input.end());
  return {};
}

Result<DemoIndex> Demo::index() const {
  const CommandIndexParts parts = command_index_parts(data_.size());
  // scan_command_index gives nothing where the framing fails, without saying why; the walk below
  // reproduces that error.
  if (auto scanned = scan_command_index(data_, limits_.encoded_command_body, parts.parts,
                                        parts.threads)) [[likely]] {
    return std::move(*scanned);
  }
  DemoIndex index;
  auto iter = commands_from(kDemoHeaderSize);
  VESK_TRY(iter);
  while (auto item = iter->next()) {
    VESK_TRY(*item);
    const CommandFrame& frame = **item;
    // add_to_index returns false at DEM_Stop, which ends the index; later bytes are not read.
    if (!add_to_index(index, frame.kind, frame.tick, frame.start_offset, frame.end_offset)) break;
  }
  return index;
}

}  // namespace tarvel
