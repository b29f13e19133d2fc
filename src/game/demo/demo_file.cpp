/*
 * Opens a demo step by step, each step able to end the open: existence check, mapping, header
 * check, file header and info facts, then a decode to tick 1 whose game-rules entity yields match
 * id and game mode. Library errors become DemoOpenError through its implicit Read constructor, and
 * TextOf gives each case its display text.
 */
#include "game/demo/demo_file.hpp"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "support/try.hpp"
#include "tarvel/demo/stream.hpp"
#include "tarvel/entity/field_value.hpp"

namespace vesk {

namespace {

constexpr std::string_view kGameRulesClass = "CCitadelGameRulesProxy";

// Follows symbolic links; a NUL inside the text would cut it short and name another file, so it
// fails here too.
bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0;
}

struct TextOf {
  std::string operator()(const DemoOpenError::NotFound& e) const {
    return "Demo file not found: " + e.path;
  }
  std::string operator()(const DemoOpenError::MissingHeaderFact& e) const { return e.text; }
  std::string operator()(const DemoOpenError::MissingInfoFact& e) const { return e.text; }
  std::string operator()(const DemoOpenError::Read& e) const { return e.error.to_string(); }
};

}  // namespace

std::string DemoOpenError::to_string() const {
  return std::visit(TextOf{}, payload_);
}

std::expected<DemoFile, DemoOpenError> open_demo_file(std::string_view path) {
  DemoFile file;
  file.path = std::string(path);
  // Checked before mapping, so a missing file reports NotFound rather than a mapping error.
  if (!path_exists(file.path)) return std::unexpected(DemoOpenError::not_found(file.path));
  // An empty file is not mapped (a zero-length map fails) and is reported below as too small.
  VESK_TRY_ASSIGN(file.parser, Parser::map_file(file.path));
  VESK_TRY(check_demo_header(file.parser->bytes()));

  VESK_TRY_ASSIGN(auto header, file.parser->file_header());
  // The build number is checked first, so a header lacking both facts reports the build number;
  // ticks come before time the same way.
  if (!header.build_num) {
    return std::unexpected(
        DemoOpenError::missing_header_fact("missing build number in file header"));
  }
  if (!header.map_name) {
    return std::unexpected(DemoOpenError::missing_header_fact("missing map name in file header"));
  }
  file.build = *header.build_num;
  file.map_name = std::move(*header.map_name);

  VESK_TRY_ASSIGN(const auto info, file.parser->file_info());
  if (!info.playback_ticks) {
    return std::unexpected(DemoOpenError::missing_info_fact("missing playback ticks in file info"));
  }
  if (!info.playback_time) {
    return std::unexpected(DemoOpenError::missing_info_fact("missing playback time in file info"));
  }
  file.total_ticks = *info.playback_ticks;
  file.total_seconds = *info.playback_time;

  // The first pass over the demo: it builds the prepared playback that every later pass reuses.
  VESK_TRY_ASSIGN(const auto state, file.parser->parse_to_tick(1));
  const GameRulesFacts rules = read_game_rules(state);
  file.match_id = rules.match_id;
  file.game_mode = rules.game_mode;
  // Example: 3600 ticks over 60.0 seconds gives a rate of 60.
  file.tick_rate = tick_rate_of(file.total_ticks, file.total_seconds);
  return file;
}

Result<void> check_demo_header(std::span<const uint8_t> bytes) {
  auto checked = tarvel::check_demo_header(bytes);
  if (checked) return {};
  // Only invalid magic keeps its detail, the bytes found; every other header fault becomes the
  // short-file message.
  if (const auto* magic = checked.error().get<tarvel::Error::InvalidMagic>()) {
    return std::unexpected(Error::invalid_magic(magic->found));
  }
  // The only other fault: the game library names a short file without the sizes.
  return std::unexpected(Error::parse("file too small for demo header"));
}

GameRulesFacts read_game_rules(const tarvel::ParserState& state) {
  GameRulesFacts facts;
  const tarvel::Entity* rules = nullptr;
  // Slots are scanned in index order; empty slots and slots without a class name are passed over.
  for (const auto& slot : state.entities.slots) {
    if (slot && slot->class_name && *slot->class_name == kGameRulesClass) {
      rules = &*slot;
      break;
    }
  }
  if (rules == nullptr) return facts;
  // Without the serializer no field key can be resolved, so the default facts are returned.
  const tarvel::SharedSerializer serializer = state.serializers.find(kGameRulesClass);
  if (!serializer) return facts;

  using Kind = tarvel::FieldValueKind;
  if (const tarvel::FieldValue* value =
          rules->field_value(serializer->resolve_field_key("m_pGameRules.m_unMatchID"))) {
    // Only 64-bit values count; a signed one is reinterpreted, so -1 becomes 18446744073709551615.
    if (const auto* i64 = value->get_if<Kind::I64>()) {
      facts.match_id = static_cast<uint64_t>(*i64);
    } else if (const auto* u64 = value->get_if<Kind::U64>()) {
      facts.match_id = *u64;
    }
  }
  if (const tarvel::FieldValue* value =
          rules->field_value(serializer->resolve_field_key("m_pGameRules.m_eGameMode"))) {
    // Any of four integer kinds is accepted; a value of any other kind leaves game mode 0.
    if (const auto* i32 = value->get_if<Kind::I32>()) {
      facts.game_mode = *i32;
    } else if (const auto* u32 = value->get_if<Kind::U32>()) {
      facts.game_mode = *u32;
    } else if (const auto* i64 = value->get_if<Kind::I64>()) {
      facts.game_mode = *i64;
    } else if (const auto* u64 = value->get_if<Kind::U64>()) {
      // A value above INT64_MAX converts to a negative number (modular since C++20).
      facts.game_mode = static_cast<int64_t>(*u64);
    }
  }
  return facts;
}

int32_t tick_rate_of(int32_t ticks, float seconds) {
  // False for NaN too.
  if (!(seconds > 0.0f)) return 0;
  // std::round rounds half away from zero.
  const float rate = std::round(static_cast<float>(ticks) / seconds);
  if (std::isnan(rate)) return 0;
  // Float 2147483648 is the first value past the int32 range; for example 2147483647 ticks
  // (2147483648 as a float) over 0.5 seconds rounds to 4294967296 and saturates to INT32_MAX.
  if (rate >= 2147483648.0f) return INT32_MAX;
  if (rate <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(rate);
}

std::string canonical_or_given(const std::string& path) {
  // With a null buffer, realpath allocates the result with malloc, so it is freed after the copy.
  char* resolved = ::realpath(path.c_str(), nullptr);
  // A path that does not exist or cannot be resolved is returned unchanged.
  if (resolved == nullptr) return path;
  std::string text(resolved);
  std::free(resolved);
  return text;
}

}  // namespace vesk
