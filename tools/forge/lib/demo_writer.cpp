/*
 * Writes the outer layers of a demo file: Snappy compression of bodies, frame encoding, a
 * DemoWriter that grows one byte buffer (a 16-byte header, then frames), and a PacketWriter that
 * packs network messages into a bit stream. DemoWriter::command returns each frame's start offset
 * so the caller can later patch a header offset through set_u32; file_info does this itself for
 * the file-info offset. write_file writes any finished buffer to disk.
 */
#include "demo_writer.hpp"

#include <snappy.h>

#include <cstdio>

namespace forge {

std::vector<uint8_t> snappy_compress(std::span<const uint8_t> data) {
  // MaxCompressedLength is the worst-case output size, so RawCompress always has room; the vector
  // is then shrunk to the real length.
  std::vector<uint8_t> out(snappy::MaxCompressedLength(data.size()));
  size_t length = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(data.data()), data.size(),
                      reinterpret_cast<char*>(out.data()), &length);
  out.resize(length);
  return out;
}

void append_frame(std::vector<uint8_t>& out, uint32_t command_word, int32_t tick,
                  std::span<const uint8_t> body) {
  append_varint(out, command_word);
  append_varint(out, static_cast<uint32_t>(tick));
  append_varint(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// The magic fills bytes 0..7 and the resize zero-fills 8..15, so both header offsets read 0
// (absent) until a setter runs.
DemoWriter::DemoWriter() : out_(kDemoMagic, kDemoMagic + 8) {
  out_.resize(kDemoHeaderSize, 0);
}

uint64_t DemoWriter::command(uint32_t kind, int32_t tick, std::span<const uint8_t> body,
                             bool compress) {
  // Taken before appending, so it is the position of the frame's command word.
  uint64_t offset = out_.size();
  if (compress) {
    std::vector<uint8_t> packed = snappy_compress(body);
    append_frame(out_, kind | dem::IsCompressed, tick, packed);
  } else {
    append_frame(out_, kind, tick, body);
  }
  return offset;
}

uint64_t DemoWriter::file_info(int32_t tick, std::span<const uint8_t> body, bool compress) {
  uint64_t offset = command(dem::FileInfo, tick, body, compress);
  // The header field is 4 bytes wide, so the 64-bit offset is narrowed here.
  set_file_info_offset(static_cast<uint32_t>(offset));
  return offset;
}

void DemoWriter::set_file_info_offset(uint32_t offset) {
  set_u32(8, offset);
}
void DemoWriter::set_spawn_groups_offset(uint32_t offset) {
  set_u32(12, offset);
}

void DemoWriter::set_u32(size_t at, uint32_t value) {
  // Little-endian: 0x12345678 at 8 writes 78 56 34 12 into bytes 8..11. Callers pass only 8 or 12,
  // both inside the 16 bytes the constructor reserved.
  for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PacketWriter::message(uint32_t id, std::span<const uint8_t> payload) {
  bits_.write_ubitvar(id);
  bits_.write_uvarint32(static_cast<uint32_t>(payload.size()));
  bits_.write_bytes(payload);
}

Result<void> write_file(const std::string& path, std::span<const uint8_t> bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return fail("cannot open " + path + " for writing");
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short fwrite, so the handle is always closed; a failing close, which
  // can mean unflushed data, also fails the write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) return fail("cannot write " + path);
  return {};
}

}  // namespace forge
