// The record behind each Python `Demo` object, its construction and its basic members.
//
// `Demo(path, *, preload=True)` opens one demo file: the path must name a file (else
// FileNotFoundError "Demo file not found: {path}"), which is memory-mapped read-only, checked
// (at least 16 bytes, the magic "PBDEMS2" and a NUL; InvalidDemoError), and whose file header
// and file info must carry the build number and map name (DemoHeaderError) and the playback
// ticks and time (DemoInfoError). The entity state at tick 1 is decoded once, which builds the
// parser's prepared playback for every later pass, and the match id and game mode are read from
// the game-rules entity there. Nothing of a failed construction remains: the record is built
// completely before the Python object exists.
//
// The record's construction fields never change afterwards. The lazy fields start absent, empty
// or false; the members that fill them (datasets, game-over scans, players, summary) fill each at
// most once and never clear it, and leave it as it was when they fail.
//
// Members of `Demo` reach the record through `demo_record(self)` after taking the object's
// borrow (`demo_borrow(self)`): a shared borrow to read, the exclusive one to fill a lazy field.
// This file provides `verify`, `path`, `__repr__`/`__str__` and the match-fact properties
// `build`, `map_name`, `match_id`, `game_mode`, `total_ticks`, `total_seconds`,
// `total_clock_time` and `tick_rate`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bindings/borrow.hpp"
#include "bindings/python.hpp"
#include "game/demo/game_over.hpp"
#include "game/demo/parser.hpp"
#include "game/error.hpp"
#include "game/summary/summary.hpp"
#include "support/frame/data_frame.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk::py {

inline constexpr std::size_t kDatasetCount = 22;

// One cached frame per dataset code (0 to 21); an empty slot has not been built.
using DatasetCache = std::array<std::optional<support::DataFrame>, kDatasetCount>;

struct Demo {
  // Filled at construction, fixed afterwards.
  std::string path;  // exactly as given: not made absolute, not resolved
  std::unique_ptr<Parser> parser;
  int32_t build = 0;
  std::string map_name;
  int32_t total_ticks = 0;
  float total_seconds = 0.0f;
  int32_t tick_rate = 0;
  std::optional<uint64_t> match_id;
  int64_t game_mode = 0;
  bool preload = true;

  // Filled lazily, at most once each.
  DatasetCache dataset_cache;
  std::optional<std::vector<int32_t>> paused_ticks;
  std::optional<GameOver> game_over;
  std::optional<std::vector<uint32_t>> banned_hero_ids;
  bool always_events_scanned = false;
  std::optional<float> game_over_match_clock;
  bool game_over_clock_scanned = false;
  std::optional<support::DataFrame> players_frame;
  std::optional<SummaryFrames> summary_frames;

  // Runs construction steps 2 to 14 (everything but the argument conversion and the Python
  // object): the complete record, or null with the Python exception set. Needs the interpreter
  // lock.
  static std::unique_ptr<Demo> open(std::string_view path, bool preload);
};

// What the game-rules entity of a decoded state says. Without a "CCitadelGameRulesProxy"
// entity, or without the fields as 64-bit (match id) or any integer (game mode) values, the
// match id is absent and the game mode 0.
struct GameRulesFacts {
  std::optional<uint64_t> match_id;
  int64_t game_mode = 0;
};
GameRulesFacts read_game_rules(const tarvel::ParserState& state);

// Ticks per second: `ticks` over `seconds` in 32-bit floating point, rounded half away from zero
// and saturated to the signed 32-bit range; 0 unless `seconds` is positive.
int32_t tick_rate_of(int32_t ticks, float seconds);

// The size and magic check of a demo's first 16 bytes: Error::Parse "file too small for demo
// header", then Error::InvalidMagic with the eight bytes found.
Result<void> check_demo_header(std::span<const uint8_t> bytes);

// The record and the borrow state of a `Demo` object (`self` must be one).
Demo& demo_record(PyObject* self);
BorrowFlag& demo_borrow(PyObject* self);

// The class's own slots, for the type object.
extern const char kDemoClassDoc[];
PyObject* demo_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
PyObject* demo_repr(PyObject* self);

}  // namespace vesk::py
