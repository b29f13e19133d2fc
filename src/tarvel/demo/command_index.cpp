#include "tarvel/demo/command_index.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace tarvel {

namespace {

constexpr unsigned kMaxParts = 16;
// Threads that share the stretches, each taking its steps over several walks in turn: a thread
// takes its own page faults and memory waits, so a few of them beat one with every walk.
constexpr unsigned kMaxThreads = 4;
// Below this a stretch is not worth a walk of its own.
constexpr uint64_t kMinPartBytes = uint64_t{1} << 20;
// How far into its stretch a walk looks for a start. Frames are a few hundred bytes apart, so a
// start turns up almost at once; the bound keeps a stretch inside a large body, or a file without
// any start, from costing more than walking the stretch would.
constexpr uint64_t kSearchBytes = uint64_t{64} << 10;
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

enum class WalkEnd { Reached, Stopped, Failed, Ended };

// A walk over frames, added to its own index, up to the first frame that starts at or past
// `until`.
struct Walk {
  bool first = false;  // the walk from the first frame
  bool started = false;
  uint64_t from = 0;  // the offset the walk began at
  uint64_t at = 0;    // the next frame's offset (past the DEM_Stop that ended it, at a failure)
  uint64_t until = 0;
  WalkEnd end = WalkEnd::Reached;
  DemoIndex index;
};

// Takes one frame; false once the walk has ended.
bool step(std::span<const uint8_t> data, uint64_t body_limit, Walk& walk) {
  if (walk.at == data.size()) {
    walk.end = WalkEnd::Ended;
    return false;
  }
  if (walk.at >= walk.until) {
    walk.end = WalkEnd::Reached;
    return false;
  }
  const uint8_t* const begin = data.data();
  const uint8_t* p = begin + walk.at;
  Header header;
  if (!read_frame(p, begin + data.size(), body_limit, header)) {
    walk.end = WalkEnd::Failed;
    return false;
  }
  const uint64_t start = walk.at;
  walk.at = static_cast<uint64_t>(p - begin);
  if (!add_to_index(walk.index, header.word & ~DEM_IsCompressed, static_cast<int32_t>(header.tick),
                    start, walk.at)) {
    walk.end = WalkEnd::Stopped;
    return false;
  }
  return true;
}

// Starts each walk (the one at the first frame there, any other at the first plausible start
// near its stretch's beginning, as if the signon had ended before it: the marker makes
// add_to_index keep its frames, and only the joined index's own end of the signon counts), then
// takes a step of each in turn until all have ended.
void walk_group(std::span<const uint8_t> data, uint64_t body_limit, std::span<Walk> walks) {
  std::vector<Walk*> walking;
  walking.reserve(walks.size());
  for (Walk& walk : walks) {
    if (!walk.first) {
      const uint64_t search_end = std::min(walk.until, walk.from + kSearchBytes);
      while (walk.from < search_end && !plausible_start(data, walk.from, body_limit)) ++walk.from;
      if (walk.from == search_end) continue;
      walk.index.sync_tick_end = 0;
    }
    walk.at = walk.from;
    walk.started = true;
    walking.push_back(&walk);
  }
  while (!walking.empty()) {
    for (size_t i = 0; i < walking.size();) {
      if (step(data, body_limit, *walking[i])) {
        ++i;
      } else {
        walking[i] = walking.back();
        walking.pop_back();
      }
    }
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
                                            unsigned parts, unsigned threads, unsigned* joined) {
  if (joined != nullptr) *joined = 0;
  if (data.size() < kDemoHeaderSize) return std::nullopt;
  const uint64_t length = data.size() - kDemoHeaderSize;
  parts = static_cast<unsigned>(std::clamp<uint64_t>(parts, 1, std::max<uint64_t>(length, 1)));
  std::vector<uint64_t> bounds(parts + 1);
  for (unsigned i = 0; i <= parts; ++i) bounds[i] = kDemoHeaderSize + length * i / parts;

  std::vector<Walk> walks(parts);
  for (unsigned i = 0; i < parts; ++i) {
    walks[i].first = i == 0;
    walks[i].from = bounds[i];
    walks[i].until = bounds[i + 1];
  }
  threads = std::clamp(threads, 1u, parts);
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads);
    const auto group = [&](unsigned g) {
      return std::span<Walk>(walks).subspan(parts * g / threads,
                                            parts * (g + 1) / threads - parts * g / threads);
    };
    for (unsigned g = 1; g < threads; ++g) {
      try {
        helpers.emplace_back([&, g] {
          const std::span<Walk> mine = group(g);
          try {
            walk_group(data, body_limit, mine);
          } catch (...) {
            // Out of memory: these stretches are left to the true walk.
            for (Walk& walk : mine) walk.started = false;
          }
        });
      } catch (...) {
        break;  // the stretches without a thread are left to the true walk
      }
    }
    walk_group(data, body_limit, group(0));
  }  // joins the helpers

  DemoIndex index = std::move(walks[0].index);
  uint64_t at = walks[0].at;
  WalkEnd end = walks[0].end;
  for (unsigned i = 1; end == WalkEnd::Reached && i < parts; ++i) {
    const Walk& walk = walks[i];
    if (walk.started && walk.from == at && index.sync_tick_end) {
      // From here the true walk reads the stretch's frames, up to the same end.
      append(index, walk.index);
      if (joined != nullptr) ++*joined;
      at = walk.at;
      end = walk.end;
      continue;
    }
    Walk alone;
    alone.at = at;
    alone.until = bounds[i + 1];
    alone.index = std::move(index);
    while (step(data, body_limit, alone)) {
    }
    index = std::move(alone.index);
    at = alone.at;
    end = alone.end;
  }
  if (end == WalkEnd::Failed) return std::nullopt;
  return index;
}

CommandIndexParts command_index_parts(uint64_t size) {
  const auto parts =
      static_cast<unsigned>(std::clamp<uint64_t>(size / kMinPartBytes, 1, kMaxParts));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return {parts, std::min({parts, kMaxThreads, cores})};
}

}  // namespace tarvel
