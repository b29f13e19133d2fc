// Opening a demo file: the checks and match facts everything else about a demo starts from.
//
// open_demo_file(path), in this order, each failure ending the open:
//   1. the path must name an existing file, symbolic links followed (NotFound, "Demo file not
//      found: {path}"); a NUL inside the path names no file;
//   2. the file is mapped read-only (an Error::Io when it cannot be);
//   3. the 16-byte header is checked (check_demo_header);
//   4. the file header must carry the build number, then the map name (MissingHeaderFact);
//   5. the file info must carry the playback ticks, then the playback time (MissingInfoFact);
//   6. the entity state at tick 1 is decoded once, which builds the parser's prepared playback
//      that every later pass reuses, and the match id and game mode are read from its game-rules
//      entity (read_game_rules).
// Every read failure is the library's Error inside DemoOpenError::Read. Nothing of a failed open
// remains; on success the facts never change afterwards.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "game/demo/parser.hpp"
#include "game/error.hpp"
#include "support/variant_error.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

// An opened demo: its parser and the facts read while opening it.
struct DemoFile {
  std::string path;  // exactly as given: not made absolute, not resolved
  std::unique_ptr<Parser> parser;
  int32_t build = 0;
  std::string map_name;
  int32_t total_ticks = 0;
  float total_seconds = 0.0f;
  int32_t tick_rate = 0;
  std::optional<uint64_t> match_id;
  int64_t game_mode = 0;
};

enum class DemoOpenErrorKind : uint8_t {
  NotFound = 0,
  MissingHeaderFact = 1,
  MissingInfoFact = 2,
  Read = 3
};

// Why a demo could not be opened. Display texts (to_string()):
//   NotFound           "Demo file not found: {path}"
//   MissingHeaderFact  "missing build number in file header" or "missing map name in file header"
//   MissingInfoFact    "missing playback ticks in file info" or "missing playback time in file
//   info" Read               the error's own text
class DemoOpenError : public support::VariantError<DemoOpenError, DemoOpenErrorKind> {
 public:
  struct NotFound {
    std::string path;
  };
  struct MissingHeaderFact {
    std::string text;
  };
  struct MissingInfoFact {
    std::string text;
  };
  struct Read {
    Error error;
  };
  using Payload = std::variant<NotFound, MissingHeaderFact, MissingInfoFact, Read>;

  // Implicit, so that read failures pass straight through VESK_TRY.
  DemoOpenError(Error error) : payload_(Read{std::move(error)}) {}

  static DemoOpenError not_found(std::string path) {
    return DemoOpenError(NotFound{std::move(path)});
  }
  static DemoOpenError missing_header_fact(std::string text) {
    return DemoOpenError(MissingHeaderFact{std::move(text)});
  }
  static DemoOpenError missing_info_fact(std::string text) {
    return DemoOpenError(MissingInfoFact{std::move(text)});
  }

  // kind() and get<T>() come from VariantError.
  const Payload& payload() const { return payload_; }

  std::string to_string() const;

 private:
  explicit DemoOpenError(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

std::expected<DemoFile, DemoOpenError> open_demo_file(std::string_view path);

// The size and magic check of a demo's first 16 bytes, as the game library words it:
// Error::Parse "file too small for demo header", then Error::InvalidMagic with the eight bytes
// found.
Result<void> check_demo_header(std::span<const uint8_t> bytes);

// What the game-rules entity of a decoded state says. Without a "CCitadelGameRulesProxy"
// entity, or without the fields as 64-bit (match id) or any integer (game mode) values, the
// match id is absent and the game mode 0. The entity with the lowest index counts.
struct GameRulesFacts {
  std::optional<uint64_t> match_id;
  int64_t game_mode = 0;
};
GameRulesFacts read_game_rules(const tarvel::ParserState& state);

// Ticks per second: `ticks` over `seconds` in 32-bit floating point, rounded half away from zero
// and saturated to the signed 32-bit range; 0 unless `seconds` is positive.
int32_t tick_rate_of(int32_t ticks, float seconds);

// The canonical absolute form of `path` (links and relative parts resolved), or `path` itself
// when it cannot be resolved, for showing a demo's path.
std::string canonical_or_given(const std::string& path);

}  // namespace vesk
