// The command index read from the frame headers alone.
//
// scan_command_index jumps from frame header to frame header over the bodies and builds the
// DemoIndex that Demo::index returns (end of the signon, keyframes, distinct ticks). It gives
// nothing wherever the framing would fail (a header cut short, a size over `body_limit` or past
// the end), so that the caller can walk the frames again for the error; bytes after the first
// DEM_Stop are never looked at.
//
// Reading a header costs little; reaching it does not: each header lies a body further on, so a
// lone walk waits on memory once per frame. With `parts` > 1 the data is cut into that many
// stretches, each walked from the first offset where a run of plausible frames begins; the
// stretches are shared among `threads` threads (the caller's among them), and each thread takes
// a step of each of its walks in turn, so that their waits on memory overlap. The stretches are
// then joined: a stretch's walk is taken over only when the true walk (from the first frame on)
// arrives exactly at the offset that stretch's walk began at, since from the same offset both
// read the same frames. Anywhere else (a signon that outlasts the first stretch, a stretch whose
// start was guessed wrong or not found) the true walk goes on by itself, so the result never
// depends on `parts` or on the guesses, only the time does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tarvel/demo/stream.hpp"

namespace tarvel {

// What the index keeps of one frame; false at DEM_Stop, which ends it.
bool add_to_index(DemoIndex& index, uint32_t kind, int32_t tick, uint64_t start, uint64_t end);

// `joined`, when given, receives how many stretches' walks were taken over.
std::optional<DemoIndex> scan_command_index(std::span<const uint8_t> data, uint64_t body_limit,
                                            unsigned parts, unsigned threads,
                                            unsigned* joined = nullptr);

// How Demo::index reads a file of `size` bytes: in up to sixteen stretches of at least a
// megabyte, on up to four threads.
struct CommandIndexParts {
  unsigned parts = 1;
  unsigned threads = 1;
};
CommandIndexParts command_index_parts(uint64_t size);

}  // namespace tarvel
