#include "tarvel/demo/command_index.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace tarvel {

namespace {

constexpr unsigned kMaxParts = 8;
// Below this a stretch is not worth a thread.
constexpr uint64_t kMinPartBytes = uint64_t{4} << 20;
// How far into its stretch a thread looks for a start. Frames are a few hundred bytes apart, so
// a start turns up almost at once; the bound keeps a file without one from costing a search of
// the whole stretch.
constexpr uint64_t kSearchBytes = uint64_t{256} << 10;
// A guessed start needs this many frames after it (or the end of the data after at least one)
// whose kinds are known, whose ticks are not negative and that step forward by little.
constexpr int kPlausibleFrames = 8;
constexpr uint32_t kMaxKind = 31;
constexpr uint32_t kMaxTickStep = 4096;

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

struct Header {
  uint32_t word = 0;
  uint32_t tick = 0;
  uint32_t size = 0;
};

// Reads the frame header at `p` and moves `p` past the body; false where the framing would fail.
bool read_frame(const uint8_t*& p, const uint8_t* end, uint64_t body_limit, Header& header) {
  if (!scan_uvarint32(p, end, header.word) || !scan_uvarint32(p, end, header.tick) ||
      !scan_uvarint32(p, end, header.size) || header.size > body_limit ||
      header.size > static_cast<uint64_t>(end - p)) {
    return false;
  }
  p += header.size;
  return true;
}

enum class WalkEnd { Reached, Stopped, Failed, Ended };

// Adds the frames from offset `at` on whose start lies before `until`; `at` is left at the first
// frame not added (past the DEM_Stop that ends the index, or at the frame that failed).
WalkEnd walk(std::span<const uint8_t> data, uint64_t& at, uint64_t until, uint64_t body_limit,
             DemoIndex& index) {
  const uint8_t* const begin = data.data();
  const uint8_t* const end = begin + data.size();
  const uint8_t* p = begin + at;
  for (;;) {
    at = static_cast<uint64_t>(p - begin);
    if (p == end) return WalkEnd::Ended;
    if (at >= until) return WalkEnd::Reached;
    Header header;
    if (!read_frame(p, end, body_limit, header)) return WalkEnd::Failed;
    if (!add_to_index(index, header.word & ~DEM_IsCompressed, static_cast<int32_t>(header.tick),
                      at, static_cast<uint64_t>(p - begin))) {
      at = static_cast<uint64_t>(p - begin);
      return WalkEnd::Stopped;
    }
  }
}

bool plausible_start(std::span<const uint8_t> data, uint64_t at, uint64_t body_limit) {
  const uint8_t* const end = data.data() + data.size();
  const uint8_t* p = data.data() + at;
  uint32_t last_tick = 0;
  for (int i = 0; i < kPlausibleFrames; ++i) {
    if (p == end) return i > 0;
    Header header;
    if (!read_frame(p, end, body_limit, header)) return false;
    if ((header.word & ~DEM_IsCompressed) > kMaxKind) return false;
    if (static_cast<int32_t>(header.tick) < 0) return false;
    if (i > 0 && (header.tick < last_tick || header.tick - last_tick > kMaxTickStep)) return false;
    last_tick = header.tick;
  }
  return true;
}

// One stretch's walk, made without knowing what came before it.
struct Stretch {
  bool walked = false;
  uint64_t from = 0;  // the offset the walk began at
  uint64_t at = 0;    // and where it ended
  WalkEnd end = WalkEnd::Failed;
  DemoIndex index;    // its frames' share of the index
};

void walk_stretch(std::span<const uint8_t> data, uint64_t lo, uint64_t hi, uint64_t body_limit,
                  Stretch& stretch) {
  const uint64_t search_end = std::min(hi, lo + kSearchBytes);
  for (uint64_t at = lo; at < search_end; ++at) {
    if (!plausible_start(data, at, body_limit)) continue;
    // A stretch past the first one is taken to lie after the signon: the marker makes
    // add_to_index keep its frames, and only the joined index's own end of the signon counts.
    stretch.index.sync_tick_end = 0;
    stretch.from = at;
    stretch.at = at;
    stretch.end = walk(data, stretch.at, hi, body_limit, stretch.index);
    stretch.walked = true;
    return;
  }
}

void append(DemoIndex& index, const DemoIndex& part) {
  index.full_packets.insert(index.full_packets.end(), part.full_packets.begin(),
                            part.full_packets.end());
  auto tick = part.ticks.begin();
  if (tick != part.ticks.end() && !index.ticks.empty() && index.ticks.back() == *tick) ++tick;
  index.ticks.insert(index.ticks.end(), tick, part.ticks.end());
}

}  // namespace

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

std::optional<DemoIndex> scan_command_index(std::span<const uint8_t> data, uint64_t body_limit,
                                            unsigned parts, unsigned* joined) {
  if (joined != nullptr) *joined = 0;
  if (data.size() < kDemoHeaderSize) return std::nullopt;
  const uint64_t length = data.size() - kDemoHeaderSize;
  parts = static_cast<unsigned>(std::clamp<uint64_t>(parts, 1, std::max<uint64_t>(length, 1)));
  std::vector<uint64_t> bounds(parts + 1);
  for (unsigned i = 0; i <= parts; ++i) bounds[i] = kDemoHeaderSize + length * i / parts;

  std::vector<Stretch> stretches(parts);
  DemoIndex index;
  uint64_t at = kDemoHeaderSize;
  WalkEnd end;
  {
    std::vector<std::jthread> threads;
    threads.reserve(parts);
    for (unsigned i = 1; i < parts; ++i) {
      try {
        threads.emplace_back([&, i] {
          try {
            walk_stretch(data, bounds[i], bounds[i + 1], body_limit, stretches[i]);
          } catch (...) {
            // Out of memory: the stretch is left to the caller's walk.
            stretches[i].walked = false;
          }
        });
      } catch (...) {
        break;  // the stretches without a thread are walked in turn below
      }
    }
    end = walk(data, at, bounds[1], body_limit, index);
  }  // joins the threads

  for (unsigned i = 1; end == WalkEnd::Reached && i < parts; ++i) {
    Stretch& stretch = stretches[i];
    if (stretch.walked && stretch.from == at && index.sync_tick_end) {
      append(index, stretch.index);
      if (joined != nullptr) ++*joined;
      at = stretch.at;
      end = stretch.end;
    } else {
      end = walk(data, at, bounds[i + 1], body_limit, index);
    }
  }
  if (end == WalkEnd::Failed) return std::nullopt;
  return index;
}

unsigned command_index_parts(uint64_t size) {
  const uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
  const uint64_t parts = std::min<uint64_t>({threads, kMaxParts, size / kMinPartBytes});
  return static_cast<unsigned>(std::max<uint64_t>(parts, 1));
}

}  // namespace tarvel
