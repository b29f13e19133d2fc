// Test-side builder of demo files: header and framed commands.
#pragma once

#include <snappy.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel_test {

class DemoBytes {
 public:
  explicit DemoBytes(uint32_t file_info = 0, uint32_t spawn_groups = 0) {
    const char magic[8] = {'P', 'B', 'D', 'E', 'M', 'S', '2', 0};
    bytes_.assign(magic, magic + 8);
    u32(file_info);
    u32(spawn_groups);
  }

  DemoBytes& varint(uint32_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      if (v != 0) b |= 0x80;
      bytes_.push_back(b);
    } while (v != 0);
    return *this;
  }
  DemoBytes& raw(const std::vector<uint8_t>& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // One framed command with a plain body.
  DemoBytes& command(uint32_t word, int32_t tick, const std::vector<uint8_t>& body = {}) {
    varint(word).varint(static_cast<uint32_t>(tick)).varint(static_cast<uint32_t>(body.size()));
    return raw(body);
  }
  // One framed command whose body is Snappy-compressed from `plain`; bit 0x40 is set.
  DemoBytes& compressed(uint32_t kind, int32_t tick, const std::vector<uint8_t>& plain) {
    std::string packed;
    snappy::Compress(reinterpret_cast<const char*>(plain.data()), plain.size(), &packed);
    return command(kind | 0x40, tick, std::vector<uint8_t>(packed.begin(), packed.end()));
  }
  uint64_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& mutable_bytes() { return bytes_; }

 private:
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace tarvel_test
