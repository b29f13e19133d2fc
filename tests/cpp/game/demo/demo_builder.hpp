// Small builders for hand-made demos in the parser tests, on top of the forge's writers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/packet_message.hpp"
#include "demo_writer.hpp"
#include "proto_writer.hpp"

namespace parser_test {

using Bytes = std::vector<uint8_t>;

// The 16-byte header with the given file-info offset, then `stream` as it is.
inline Bytes raw_demo(const Bytes& stream, uint32_t file_info_offset = 0) {
  Bytes out(forge::kDemoMagic, forge::kDemoMagic + 8);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(file_info_offset >> (8 * i)));
  out.resize(16, 0);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// One frame with an explicit body size (which may disagree with the body given).
inline Bytes frame(uint32_t word, int32_t tick, uint64_t size, const Bytes& body = {}) {
  Bytes out;
  forge::append_varint(out, word);
  forge::append_varint(out, static_cast<uint32_t>(tick));
  forge::append_varint(out, size);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A packet command body (CDemoPacket) holding `data`.
inline Bytes packet_body(std::span<const uint8_t> data) {
  return forge::ProtoWriter().bytes(3, data).take();
}

using vesk_test::add_message;

}  // namespace parser_test
