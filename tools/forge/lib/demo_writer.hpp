// The container layer of a Source 2 demo file: the 16-byte header, command frames and
// Snappy-compressed bodies, and the bit-packed network messages inside a packet.
//
// DemoWriter appends frames in call order; it does not know what a body holds. A frame
// is three varints (command word, tick, body size) and the body; a compressed body is
// one raw Snappy block and its command word carries 0x40. The header starts with the
// magic "PBDEMS2" and a NUL, then the file-info and spawn-groups offsets (0 = absent),
// which `file_info` and the setters fill in.
//
// PacketWriter builds the data of a packet command: each network message is its id as
// a UBitVar, its size as a varint and its payload bytes, back to back, not aligned.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "error.hpp"
#include "proto_writer.hpp"

namespace forge {

// Demo command kinds.
namespace dem {
inline constexpr uint32_t Stop = 0;
inline constexpr uint32_t FileHeader = 1;
inline constexpr uint32_t FileInfo = 2;
inline constexpr uint32_t SyncTick = 3;
inline constexpr uint32_t SendTables = 4;
inline constexpr uint32_t ClassInfo = 5;
inline constexpr uint32_t StringTables = 6;
inline constexpr uint32_t Packet = 7;
inline constexpr uint32_t SignonPacket = 8;
inline constexpr uint32_t ConsoleCmd = 9;
inline constexpr uint32_t UserCmd = 12;
inline constexpr uint32_t FullPacket = 13;
inline constexpr uint32_t SpawnGroups = 15;
inline constexpr uint32_t IsCompressed = 0x40;
}  // namespace dem

inline constexpr uint8_t kDemoMagic[8] = {'P', 'B', 'D', 'E', 'M', 'S', '2', 0};
inline constexpr size_t kDemoHeaderSize = 16;

// One raw-format Snappy block (varint length, then the compressed stream).
std::vector<uint8_t> snappy_compress(std::span<const uint8_t> data);

// Appends one frame: the command word, the tick (taken as unsigned 32 bits, so -1 is
// FF FF FF FF 0F), the body size and the body.
void append_frame(std::vector<uint8_t>& out, uint32_t command_word, int32_t tick,
                  std::span<const uint8_t> body);

class DemoWriter {
 public:
  DemoWriter();

  // Appends a command of `kind`; with `compress` the body is Snappy-compressed and the
  // word carries 0x40. Returns the absolute offset of the frame's command word.
  uint64_t command(uint32_t kind, int32_t tick, std::span<const uint8_t> body,
                   bool compress = false);
  // Appends a DEM_FileInfo command and points the header's file-info offset at it.
  uint64_t file_info(int32_t tick, std::span<const uint8_t> body, bool compress = false);

  void set_file_info_offset(uint32_t offset);
  void set_spawn_groups_offset(uint32_t offset);

  const std::vector<uint8_t>& data() const { return out_; }
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  void set_u32(size_t at, uint32_t value);
  std::vector<uint8_t> out_;
};

class PacketWriter {
 public:
  void message(uint32_t id, std::span<const uint8_t> payload);
  void message(uint32_t id, const ProtoWriter& payload) { message(id, payload.data()); }
  // The underlying stream, for hand-made framing (a payload starting off a byte
  // boundary, trailing bits, a truncated message).
  BitWriter& bits() { return bits_; }
  bool empty() const { return bits_.bit_size() == 0; }
  std::vector<uint8_t> take() { return bits_.take(); }

 private:
  BitWriter bits_;
};

// Writes `bytes` to `path`, replacing the file.
Result<void> write_file(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace forge
