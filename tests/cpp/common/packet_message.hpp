// Hand-placed network messages inside a forge packet, for tests that need to know where each
// message's payload lands in the packet's bit stream.
#pragma once

#include <cstdint>
#include <span>

#include "demo_writer.hpp"

namespace vesk_test {

// Appends one network message (id, size, payload) and returns the bit offset at which its
// payload starts.
inline uint64_t add_message(forge::PacketWriter& packet, uint32_t id,
                            std::span<const uint8_t> payload) {
  packet.bits().write_ubitvar(id);
  packet.bits().write_uvarint32(static_cast<uint32_t>(payload.size()));
  const uint64_t at = packet.bits().bit_size();
  packet.bits().write_bytes(payload);
  return at;
}

}  // namespace vesk_test
