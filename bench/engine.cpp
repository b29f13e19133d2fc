// The engine benchmark passes, one per process so each reports its own peak memory:
//
//   vesk_bench_engine write SIZE SEED OUT.dem   write a synthetic match (tiny, short, full)
//   vesk_bench_engine floor FILE [REPEAT]       frame and decompress every command
//   vesk_bench_engine walk FILE [REPEAT]        the full entity walk, no class filter
//   vesk_bench_engine events FILE [REPEAT]      the direct event scan for the game's messages
//   vesk_bench_engine index FILE [REPEAT]       the command index that construction builds
//   vesk_bench_engine barrier FILE [REPEAT]     the barrier timeline's sequential walk
//   vesk_bench_engine player_ticks FILE [REPEAT] the snapshot pass for player_ticks alone, on
//                                               VESK_TICK_SEGMENTS segments, with the barrier
//                                               timeline and the prepared playback built first
//   vesk_bench_engine world_ticks FILE [REPEAT]  the same for world_ticks alone
//   vesk_bench_engine troopers FILE [REPEAT]     the same for troopers alone
//
// Each prints one JSON object: the best time of REPEAT runs, the file's size and last tick,
// the pass's own counts and the process's peak resident memory. bench/run.py runs them and
// prints the table.
#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "demo_writer.hpp"
#include "game/demo/parser.hpp"
#include "game/snapshots/snapshot_pass.hpp"
#include "match.hpp"
#include "tarvel/demo/stream.hpp"

namespace {

using Clock = std::chrono::steady_clock;

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int failed(const std::string& what) {
  std::fprintf(stderr, "vesk_bench_engine: %s\n", what.c_str());
  return 1;
}

int write(std::string_view size_name, uint64_t seed, const std::string& out) {
  auto size = forge::match_size_named(size_name);
  if (!size) return failed("unknown size " + std::string(size_name));
  forge::MatchOptions options = forge::match_options(*size, seed);
  options.record_changes = false;  // the benchmark needs the file, not the truth
  const auto start = Clock::now();
  auto match = forge::Match::write(options);
  const double seconds = seconds_since(start);
  if (!match) return failed(match.error().message);
  if (auto r = forge::write_file(out, match->demo); !r) return failed(r.error().message);
  std::printf(
      "{\"pass\": \"write\", \"seconds\": %.6f, \"bytes\": %zu, \"ticks\": %d, "
      "\"field_changes\": %" PRIu64 ", \"entities_created\": %" PRIu64
      ", \"modifier_entries\": %" PRIu64
      ", \"peak_live_entities\": %u, \"user_messages\": %zu, "
      "\"max_rss_kb\": %ld}\n",
      seconds, match->demo.size(), match->truth.playback_ticks, match->facts.field_changes,
      match->facts.entities_created, match->facts.modifier_entries, match->facts.peak_live_entities,
      match->truth.user_messages.size(), peak_rss_kb());
  return 0;
}

struct PassResult {
  uint64_t count = 0;  // commands, ticks or events
  uint64_t plain_bytes = 0;
  int32_t last_tick = 0;
};

vesk::Result<PassResult> floor_pass(const vesk::Parser& parser) {
  auto demo = tarvel::DemoParser::create(parser.bytes());
  if (!demo) return std::unexpected(vesk::Error(demo.error()));
  auto commands = demo->commands_from(tarvel::kDemoHeaderSize);
  if (!commands) return std::unexpected(vesk::Error(commands.error()));
  PassResult out;
  std::vector<uint8_t> body;
  while (auto frame = commands->next()) {
    if (!*frame) return std::unexpected(vesk::Error((*frame).error()));
    if (auto r = (*frame)->decode_body(body); !r) return std::unexpected(vesk::Error(r.error()));
    ++out.count;
    out.plain_bytes += body.size();
    out.last_tick = (*frame)->tick;
  }
  return out;
}

vesk::Result<PassResult> index_pass(const vesk::Parser& parser) {
  auto demo = tarvel::DemoParser::create(parser.bytes());
  if (!demo) return std::unexpected(vesk::Error(demo.error()));
  auto index = demo->index();
  if (!index) return std::unexpected(vesk::Error(index.error()));
  PassResult out;
  out.count = index->ticks.size();
  if (!index->ticks.empty()) out.last_tick = index->ticks.back();
  return out;
}

vesk::Result<PassResult> walk_pass(const vesk::Parser& parser) {
  PassResult out;
  uint64_t entities = 0;
  auto r = parser.decode_segment(std::nullopt, INT32_MAX, nullptr,
                                 [&](const tarvel::ParserState& state, vesk::CitadelAdapter&) {
                                   ++out.count;
                                   out.last_tick = state.tick;
                                   entities += state.entities.live;
                                 });
  if (!r) return std::unexpected(r.error());
  out.plain_bytes = entities;
  return out;
}

vesk::Result<PassResult> events_pass(const vesk::Parser& parser) {
  const vesk::EventTypeSet ids = {300, 309, 314, 316, 319, 346, 347, 349, 350, 356, 365, 366};
  auto events = parser.events_filtered(ids);
  if (!events) return std::unexpected(events.error());
  PassResult out;
  out.count = events->size();
  if (!events->empty()) out.last_tick = events->back().tick;
  return out;
}

vesk::Result<PassResult> barrier_pass(const vesk::Parser& parser) {
  auto timeline = vesk::snapshots::BarrierTimeline::build(parser);
  if (!timeline) return std::unexpected(timeline.error());
  PassResult out;
  out.count = timeline->empty() ? 0 : 1;
  return out;
}

// The time of the snapshot pass alone: what a Demo pays once it is open and has its timeline.
int snapshot_pass(std::string_view name, const std::string& path, int repeat) {
  const vesk::snapshots::SnapshotFlags flags{name == "player_ticks", name == "world_ticks",
                                             name == "troopers"};
  double best = -1;
  uint64_t rows = 0;
  for (int i = 0; i < repeat; ++i) {
    auto parser = vesk::Parser::map_file(path);
    if (!parser) return failed(parser.error().to_string());
    if (auto prepared = (*parser)->prepared(); !prepared) {
      return failed(prepared.error().to_string());
    }
    vesk::snapshots::BarrierTimelineCell cell;
    if (auto barrier = vesk::snapshots::barrier_timeline(cell, **parser, flags); !barrier) {
      return failed(barrier.error().to_string());
    }
    const auto start = Clock::now();
    auto frames = vesk::snapshots::build_snapshots_parallel(**parser, cell, flags,
                                                            vesk::snapshots::TickPredicate::All{});
    const double seconds = seconds_since(start);
    if (!frames) return failed(std::string(name) + ": " + frames.error().to_string());
    if (best < 0 || seconds < best) best = seconds;
    const auto& frame = flags.player_ticks  ? frames->player_ticks
                        : flags.world_ticks ? frames->world_ticks
                                            : frames->troopers;
    rows = frame->height();
  }
  std::printf("{\"pass\": \"%.*s\", \"seconds\": %.6f, \"segments\": %" PRIu64
              ", \"rows\": %" PRIu64 ", \"max_rss_kb\": %ld}\n",
              static_cast<int>(name.size()), name.data(), best,
              vesk::snapshots::parallel_segments(), rows, peak_rss_kb());
  return 0;
}

int pass(std::string_view name, const std::string& path, int repeat) {
  auto parser = vesk::Parser::map_file(path);
  if (!parser) return failed(path + ": " + parser.error().to_string());
  double best = -1;
  PassResult result;
  for (int i = 0; i < repeat; ++i) {
    // A fresh parser per run, so the walk also pays for its signon every time.
    auto fresh = vesk::Parser::map_file(path);
    if (!fresh) return failed(fresh.error().to_string());
    // The barrier walk runs on an open Demo, whose signon is already decoded.
    if (name == "barrier") {
      if (auto prepared = (*fresh)->prepared(); !prepared) {
        return failed(prepared.error().to_string());
      }
    }
    const auto start = Clock::now();
    vesk::Result<PassResult> r = name == "floor"     ? floor_pass(**fresh)
                                 : name == "walk"    ? walk_pass(**fresh)
                                 : name == "index"   ? index_pass(**fresh)
                                 : name == "barrier" ? barrier_pass(**fresh)
                                                     : events_pass(**fresh);
    const double seconds = seconds_since(start);
    if (!r) return failed(std::string(name) + ": " + r.error().to_string());
    if (best < 0 || seconds < best) best = seconds;
    result = *r;
  }
  std::printf("{\"pass\": \"%.*s\", \"seconds\": %.6f, \"bytes\": %zu, \"count\": %" PRIu64
              ", \"plain_bytes\": %" PRIu64 ", \"last_tick\": %d, \"max_rss_kb\": %ld}\n",
              static_cast<int>(name.size()), name.data(), best, (*parser)->bytes().size(),
              result.count, result.plain_bytes, result.last_tick, peak_rss_kb());
  return 0;
}

int usage() {
  std::fputs(
      "usage: vesk_bench_engine write SIZE SEED OUT.dem\n"
      "       vesk_bench_engine (floor|walk|events|index|barrier) FILE [REPEAT]\n"
      "       vesk_bench_engine (player_ticks|world_ticks|troopers) FILE [REPEAT]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view command = argv[1];
  if (command == "write") {
    if (argc != 5) return usage();
    return write(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  }
  int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
  if (repeat < 1) repeat = 1;
  if (command == "floor" || command == "walk" || command == "events" || command == "index" ||
      command == "barrier") {
    return pass(command, argv[2], repeat);
  }
  if (command == "player_ticks" || command == "world_ticks" || command == "troopers") {
    return snapshot_pass(command, argv[2], repeat);
  }
  return usage();
}
