#include "tarvel/demo/command_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvel/demo/demo_bytes.hpp"

namespace tarvel {
namespace {

using tarvel_test::DemoBytes;

constexpr uint64_t kLimit = DecodeLimits{}.encoded_command_body;

// A small deterministic generator, so that every run builds the same streams.
struct Bits {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  }
  std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(next());
    return out;
  }
};

struct Stream {
  int signon_frames = 3;
  uint32_t signon_body = 40;
  int ticks = 2000;
  uint32_t max_body = 300;
  uint32_t keyframe_body = 64;
  bool garbage_after_stop = false;
};

// A signon at tick -1, the sync tick, then packets (some compressed, a few per tick) with a
// keyframe every 100 ticks, and the stop.
std::vector<uint8_t> stream_bytes(const Stream& s, uint64_t seed) {
  Bits bits{seed};
  DemoBytes file;
  file.command(DEM_FileHeader, -1, bits.bytes(12));
  for (int i = 0; i < s.signon_frames; ++i) {
    file.command(DEM_SignonPacket, -1, bits.bytes(s.signon_body));
  }
  file.command(DEM_SyncTick, 0);
  for (int tick = 0; tick < s.ticks; ++tick) {
    if (tick % 100 == 50) file.command(DEM_FullPacket, tick, bits.bytes(s.keyframe_body));
    const uint32_t frames = 1 + bits.next() % 3;
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t word = bits.next() % 4 == 0 ? (DEM_Packet | DEM_IsCompressed) : DEM_Packet;
      file.command(word, tick, bits.bytes(bits.next() % (s.max_body + 1)));
    }
  }
  file.command(DEM_Stop, s.ticks);
  if (s.garbage_after_stop) file.raw(bits.bytes(500));
  return file.bytes();
}

std::string describe(const std::optional<DemoIndex>& index) {
  if (!index) return "none";
  std::string out = "sync " + (index->sync_tick_end ? std::to_string(*index->sync_tick_end) : "-");
  out += " keyframes";
  for (const CommandPosition& p : index->full_packets) {
    out += " " + std::to_string(p.offset) + "@" + std::to_string(p.tick);
  }
  out += " ticks";
  for (int32_t tick : index->ticks) out += " " + std::to_string(tick);
  return out;
}

// The index read in interleaved stretches must be the one read in a single walk, whatever
// the stream: whole, cut short, with a byte changed, and whether the stretches' walks are taken
// over or not.
TEST(CommandIndex, StretchesGiveTheIndexOfOneWalk) {
  const struct {
    const char* name;
    Stream stream;
    bool joins;  // whether stretches' walks are expected to be taken over
  } cases[] = {
      {"packets", {}, true},
      {"garbage after the stop", {.garbage_after_stop = true}, true},
      {"signon longer than a stretch", {.signon_frames = 400, .signon_body = 200}, true},
      {"keyframes longer than a stretch", {.ticks = 400, .keyframe_body = 40'000}, false},
      {"empty bodies", {.max_body = 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> whole = stream_bytes(c.stream, 7);
    const std::string expected = describe(scan_command_index(whole, kLimit, 1, 1));
    ASSERT_NE(expected, "none");
    unsigned joined_any = 0;
    for (unsigned parts : {2u, 3u, 8u, 16u}) {
      for (unsigned threads : {1u, 3u}) {
        unsigned joined = 0;
        EXPECT_EQ(describe(scan_command_index(whole, kLimit, parts, threads, &joined)), expected)
            << parts << " parts on " << threads << " threads";
        joined_any += joined;
      }
    }
    if (c.joins) {
      EXPECT_GT(joined_any, 0u);
    }

    Bits bits{11};
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<uint8_t> changed = whole;
      const size_t at = 16 + bits.next() % (whole.size() - 16);
      if (trial % 2 == 0) {
        changed.resize(at);
      } else {
        changed[at] = static_cast<uint8_t>(bits.next());
      }
      const std::string one = describe(scan_command_index(changed, kLimit, 1, 1));
      for (unsigned parts : {2u, 8u}) {
        EXPECT_EQ(describe(scan_command_index(changed, kLimit, parts, parts / 2)), one)
            << parts << " parts, " << (trial % 2 == 0 ? "cut at " : "changed at ") << at;
      }
    }
  }
}

}  // namespace
}  // namespace tarvel
