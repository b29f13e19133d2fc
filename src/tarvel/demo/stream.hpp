// The demo file and its command stream.
//
// A demo file is a 16-byte header (the magic "PBDEMS2" and a NUL, then the little-endian 32-bit
// file-info and spawn-groups offsets, 0 meaning absent) followed by commands framed back to back:
// three 32-bit varints (command word, tick taken as signed, body size) and the body. Bit 0x40 of
// the command word marks a Snappy raw-format body; the kind is the word without that bit.
//
// This file is the only reader of that container: every reader of a demo, the engine's and the
// game library's direct reads alike, checks the header with check_demo_header, frames commands
// with CommandIter and gets their bodies from CommandFrame::decode_body (snappy_block.hpp for the
// decompression).
//
// DemoParser::create checks the header and returns a tarvel::Demo: a view over the caller's bytes,
// which must outlive it and everything made from it (iterators, frames, bodies). Nothing here
// copies the file; CommandFrame::decode_body writes a command's plain body into a buffer the
// caller reuses for a whole pass.
//
// Offsets are absolute file offsets. Errors of framing and body decoding are wrapped as
// Error::Command with the command's start offset, plus its kind and tick once they are read.
// A CommandIter yields one error at most and nothing after it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tarvel/demo/snappy_block.hpp"
#include "tarvel/error.hpp"
#include "tarvel/limits.hpp"

namespace tarvel {

// The Source 2 demo command kinds. The engine itself interprets DEM_Stop, DEM_SyncTick and
// DEM_FullPacket; the others are named for the readers that handle them.
inline constexpr uint32_t DEM_Stop = 0;
inline constexpr uint32_t DEM_FileHeader = 1;
inline constexpr uint32_t DEM_FileInfo = 2;
inline constexpr uint32_t DEM_SyncTick = 3;
inline constexpr uint32_t DEM_SendTables = 4;
inline constexpr uint32_t DEM_ClassInfo = 5;
inline constexpr uint32_t DEM_Packet = 7;
inline constexpr uint32_t DEM_SignonPacket = 8;
inline constexpr uint32_t DEM_FullPacket = 13;
inline constexpr uint32_t DEM_IsCompressed = 0x40;

// The first eight bytes of every demo file: "PBDEMS2" and a NUL.
inline constexpr std::array<uint8_t, 8> kDemoMagic = {'P', 'B', 'D', 'E', 'M', 'S', '2', 0};
inline constexpr uint64_t kDemoHeaderSize = 16;

// The check every reader of a demo starts with: the 16-byte header is there and begins with the
// magic. Fails with Error::Parse "file too small for demo header: expected at least 16 bytes, got
// {length}", then Error::InvalidMagic holding the eight bytes found.
Result<void> check_demo_header(std::span<const uint8_t> bytes);

// The file-info offset as the header stores it (bytes 8 to 11, little-endian), unchecked. The
// bytes must hold the header.
uint32_t stored_file_info_offset(std::span<const uint8_t> bytes);

struct CommandPosition {
  uint64_t offset = 0;  // absolute offset of the command word
  int32_t tick = 0;

  friend bool operator==(const CommandPosition&, const CommandPosition&) = default;
};

struct DemoIndex {
  // Just past the body of the first DEM_SyncTick: the end of the signon.
  std::optional<uint64_t> sync_tick_end;
  // Every DEM_FullPacket after that DEM_SyncTick, in file order.
  std::vector<CommandPosition> full_packets;
  // Ticks of the commands after it, without negative ticks and consecutive repeats.
  std::vector<int32_t> ticks;
};

struct CommandFrame {
  DecodeLimits limits;
  std::span<const uint8_t> body;
  uint64_t index = 0;
  uint64_t start_offset = 0;
  uint64_t end_offset = 0;
  uint32_t kind = 0;
  int32_t tick = 0;
  uint32_t size = 0;
  bool compressed = false;

  // Replaces the contents of `out` with the plain body (copied or decompressed); the capacity
  // of `out` is kept, so one buffer serves a whole pass. `wording` names the faults of a
  // compressed body (snappy_block.hpp).
  Result<void> decode_body(std::vector<uint8_t>& out,
                           const SnappyWording& wording = kCommandBodyWording) const;
};

class CommandIter {
 public:
  // Commands from an absolute offset in 16..=length of the whole file `bytes`, whose header the
  // caller has checked (Demo::commands_from for a demo view).
  static Result<CommandIter> from(std::span<const uint8_t> bytes, uint64_t offset,
                                  const DecodeLimits& limits);

  // Nothing at the end of the stream or after an error; otherwise one frame or one error.
  std::optional<Result<CommandFrame>> next();

  uint64_t position() const { return position_; }
  uint64_t base() const { return base_; }
  uint64_t next_index() const { return next_index_; }
  bool done() const { return done_; }
  const DecodeLimits& limits() const { return limits_; }

 private:
  CommandIter(std::span<const uint8_t> view, uint64_t base, const DecodeLimits& limits)
      : view_(view), base_(base), limits_(limits) {}

  std::span<const uint8_t> view_;
  uint64_t position_ = 0;
  uint64_t base_ = 0;
  uint64_t next_index_ = 0;
  DecodeLimits limits_;
  bool done_ = false;
};

class Demo {
 public:
  std::optional<uint64_t> file_info_offset() const { return file_info_offset_; }
  std::optional<uint64_t> spawn_groups_offset() const { return spawn_groups_offset_; }
  // The whole file; its address and length identify the buffer.
  std::span<const uint8_t> data() const { return data_; }
  const DecodeLimits& limits() const { return limits_; }

  // Reads the frame headers once: end of the signon, keyframes and distinct ticks (a large file
  // in interleaved stretches, command_index.hpp).
  Result<DemoIndex> index() const;

  // Commands from an absolute offset in 16..=length.
  Result<CommandIter> commands_from(uint64_t offset) const;

 private:
  friend class DemoParser;
  Demo() = default;

  std::optional<uint64_t> file_info_offset_;
  std::optional<uint64_t> spawn_groups_offset_;
  std::span<const uint8_t> data_;
  DecodeLimits limits_;
};

class DemoParser {
 public:
  // Checks the header and makes the demo view with the default limits.
  static Result<Demo> create(std::span<const uint8_t> bytes);
};

}  // namespace tarvel
