// A small independent reader of the demo container for checking the forge's files:
// frames (decompressed), protobuf fields and the network messages of a packet.
#pragma once

#include <gtest/gtest.h>
#include <snappy.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bit_reading.hpp"

namespace forge_test {

// offset is where the frame header starts in the file, and kind has the compression flag removed.
struct Frame {
  uint64_t offset = 0;
  uint32_t kind = 0;
  bool compressed = false;
  int32_t tick = 0;
  std::vector<uint8_t> body;  // decompressed
};

// Advances pos and stops after ten bytes or at the end of the data, returning whatever groups were
// read.
inline uint64_t byte_varint(std::span<const uint8_t> data, size_t& pos) {
  uint64_t v = 0;
  for (unsigned shift = 0; shift < 64 && pos < data.size(); shift += 7) {
    uint8_t b = data[pos++];
    v |= uint64_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) break;
  }
  return v;
}

// Skips a 16-byte header, then reads frames of three varints (command word, tick and body size)
// each followed by its body. It stops when the data ends or a body would run past it.
inline std::vector<Frame> read_frames(std::span<const uint8_t> file) {
  std::vector<Frame> out;
  size_t pos = 16;
  while (pos < file.size()) {
    Frame f;
    f.offset = pos;
    uint32_t word = static_cast<uint32_t>(byte_varint(file, pos));
    // The value is truncated to 32 bits before the signed cast, so a tick with its top bit set
    // reads back negative.
    f.tick = static_cast<int32_t>(static_cast<uint32_t>(byte_varint(file, pos)));
    size_t size = byte_varint(file, pos);
    EXPECT_LE(pos + size, file.size());
    if (pos + size > file.size()) break;
    f.kind = word & ~0x40u;
    f.compressed = (word & 0x40u) != 0;
    if (f.compressed) {
      std::string plain;
      // A failed decompression adds a failure, and the frame is still kept.
      EXPECT_TRUE(
          snappy::Uncompress(reinterpret_cast<const char*>(file.data() + pos), size, &plain));
      f.body.assign(plain.begin(), plain.end());
    } else {
      f.body.assign(file.begin() + static_cast<long>(pos),
                    file.begin() + static_cast<long>(pos + size));
    }
    pos += size;
    out.push_back(std::move(f));
  }
  return out;
}

struct ProtoField {
  uint32_t tag = 0;
  uint32_t wire = 0;
  uint64_t varint = 0;  // varint and fixed values
  std::vector<uint8_t> bytes;
  std::string text() const { return {bytes.begin(), bytes.end()}; }
};

// Each key splits into a tag (key >> 3) and a wire type (low three bits). Varints,
// length-delimited runs and little-endian fixed 32- and 64-bit values are kept; any other wire
// type stops parsing with a failure.
inline std::vector<ProtoField> read_proto(std::span<const uint8_t> data) {
  std::vector<ProtoField> out;
  size_t pos = 0;
  while (pos < data.size()) {
    uint64_t key = byte_varint(data, pos);
    ProtoField f;
    f.tag = static_cast<uint32_t>(key >> 3);
    f.wire = static_cast<uint32_t>(key & 7);
    if (f.wire == 0) {
      f.varint = byte_varint(data, pos);
    } else if (f.wire == 2) {
      size_t n = byte_varint(data, pos);
      EXPECT_LE(pos + n, data.size());
      if (pos + n > data.size()) break;
      f.bytes.assign(data.begin() + static_cast<long>(pos),
                     data.begin() + static_cast<long>(pos + n));
      pos += n;
    } else if (f.wire == 5 || f.wire == 1) {
      size_t n = f.wire == 5 ? 4 : 8;
      for (size_t i = 0; i < n && pos < data.size(); ++i)
        f.varint |= uint64_t{data[pos++]} << (8 * i);
    } else {
      ADD_FAILURE() << "unexpected wire type " << f.wire;
      break;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Returns the last field with the tag, or null when no field has it.
inline const ProtoField* field(const std::vector<ProtoField>& fields, uint32_t tag) {
  const ProtoField* found = nullptr;
  for (const ProtoField& f : fields)
    if (f.tag == tag) found = &f;
  return found;
}

struct NetMessage {
  uint32_t id = 0;
  std::vector<uint8_t> payload;
};

// Reads an id, a byte-varint size and then the payload byte by byte at any bit offset. It stops
// when fewer than nine bits remain or when a payload would run past the end.
inline std::vector<NetMessage> read_messages(std::span<const uint8_t> data) {
  std::vector<NetMessage> out;
  Bits r(data);
  while (r.remaining() >= 9) {
    NetMessage m;
    m.id = r.ubitvar();
    uint64_t size = r.varint();
    EXPECT_LE(size * 8, r.remaining());
    if (size * 8 > r.remaining()) break;
    for (uint64_t i = 0; i < size; ++i) m.payload.push_back(static_cast<uint8_t>(r.read(8)));
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace forge_test
