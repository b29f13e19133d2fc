// Parser: the game library's handle on one demo file.
//
// A Parser owns the demo's bytes, from the first byte (the magic) to the last: either an owned
// byte vector or a read-only memory map of the whole file. bytes() is a view whose address and
// length stay the same for the parser's whole life; state built from the bytes may be bound to
// that identity. Nothing is checked at construction: each operation that reads the header checks
// it. The parser holds no decode limits of its own; engine views over its bytes use the defaults.
//
// The bytes are never changed, so any number of threads may read them at once through shared
// references. The parser is neither copied nor moved (its identity is its bytes' address); the
// owner keeps it in place, for instance behind a unique_ptr. Destruction frees the vector or
// unmaps the file.
//
// The parser also caches the demo's prepared playback (the signon decoded once with the game
// adapter), built on first need by any thread and shared by every later pass (playback.cpp).
// Offsets in the playback interface are relative to the command stream (absolute offset - 16).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "game/demo/game_event.hpp"
#include "game/io/mapped_file.hpp"
#include "game/demo/playback.hpp"
#include "game/error.hpp"
#include "proto/demo_messages.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/io/byte_reader.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

class Parser {
 public:
  explicit Parser(std::vector<uint8_t> bytes);
  explicit Parser(MappedFile map);

  // Maps the file at `path` read-only; a failure to open or map it is Error::Io.
  static Result<std::unique_ptr<Parser>> map_file(const std::string& path);

  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  Parser(Parser&&) = delete;
  Parser& operator=(Parser&&) = delete;
  ~Parser() = default;

  std::span<const uint8_t> bytes() const { return view_; }

  // Direct reads of the command stream (direct_read.cpp): single commands and selected events
  // read straight from the bytes, without the engine's playback. Each checks the header (at
  // least 16 bytes, then the magic), keeps nothing between calls and may run on any number of
  // threads at once.

  // The first DEM_FileHeader command before any DEM_Stop, decoded.
  Result<proto::CDemoFileHeader> file_header() const;

  // The DEM_FileInfo command at the offset stored in the header (0 to 15 meaning the start of
  // the stream), decoded. No search takes place.
  Result<proto::CDemoFileInfo> file_info() const;

  // Replaces the content of `buffer` with the next `size` bytes of `reader`, Snappy-decompressed
  // when `compressed`, and moves the reader past them. The engine's decode limits on encoded and
  // decompressed command bodies apply, and the buffer is grown fallibly. A body that runs past
  // the end leaves the reader where it was; after any failure the buffer's content is
  // unspecified.
  static Result<void> read_cmd_body(tarvel::ByteReader& reader, uint32_t size, bool compressed,
                                    std::vector<uint8_t>& buffer);

  // One pass over the whole command stream that returns, in stream order, the game events and
  // user messages whose message ids `filter` holds (user messages wrapped in message 72 by their
  // inner id). Game-event descriptors are collected from the packets as they come.
  Result<std::vector<GameEvent>> events_filtered(const EventTypeSet& filter) const;

  // The event work for one packet's message stream: collects descriptors into `descriptors`,
  // appends selected events to `events` and reuses `payload_buffer` for unaligned payloads.
  static Result<void> process_packet_events(std::span<const uint8_t> data, int32_t tick,
                                            DescriptorMap& descriptors,
                                            std::vector<GameEvent>& events,
                                            std::vector<uint8_t>& payload_buffer,
                                            const EventTypeSet& filter);

  // Playback (playback.cpp). A class filter of nullptr decodes every entity.

  // The cached prepared playback, built with a fresh CitadelAdapter on first need. A failed
  // build is returned and retried by the next call; never null on success.
  Result<const CitadelPlayback*> prepared() const;
  // How many times a build of the prepared playback has started.
  uint64_t prepared_builds() const { return prepared_cache_.builds(); }

  // A copy of the state right after the signon (tick -1).
  Result<tarvel::ParserState> parse_init() const;
  // The state after every command up to `target` from the nearest keyframe at or before it. A
  // DEM_Stop is applied even past the target, and the state's tick is then the stop's tick.
  Result<tarvel::ParserState> parse_to_tick(int32_t target) const;
  Result<std::vector<int32_t>> distinct_ticks() const;
  // The keyframes as (offset relative to the command stream, tick), in file order.
  Result<std::vector<std::pair<uint64_t, int32_t>>> full_packet_offsets() const;
  // Walks from `start` (relative; none: the end of the signon) to the exclusive tick `end`
  // (INT32_MAX: no end), visiting each tick once all its commands are decoded. With
  // `enabled_events`, the session's adapter produces the events of those message ids; the
  // visitor owns them (they accumulate until it clears them).
  Result<void> decode_segment(std::optional<uint64_t> start, int32_t end,
                              const tarvel::ClassFilter* class_filter,
                              const SegmentVisitor& visitor,
                              const EventTypeSet* enabled_events = nullptr) const;
  // Walks from the end of the signon to `end`; a visitor error ends the walk and is returned.
  Result<void> decode_stat_ticks(int32_t end, const tarvel::ClassFilter* class_filter,
                                 const StatTickVisitor& visitor) const;

 private:
  std::variant<std::vector<uint8_t>, MappedFile> storage_;
  std::span<const uint8_t> view_;
  // Declared after the bytes, so it is destroyed before them.
  mutable BuildOnceCell<CitadelPlayback> prepared_cache_;
};

}  // namespace vesk
