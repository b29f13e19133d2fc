/*
 * Reads the match clock from a decoded state. scan_match_clock decodes up to a tick and then hands
 * that state to read_match_clock.
 */
#include "game/demo/match_clock.hpp"

#include <cmath>
#include <string_view>

#include "support/try.hpp"

namespace vesk {

namespace {
constexpr std::string_view kGameRulesClass = "CCitadelGameRulesProxy";
}  // namespace

std::optional<float> read_match_clock(const tarvel::ParserState& state) {
  const tarvel::SharedSerializer serializer = state.serializers.find(kGameRulesClass);
  if (!serializer) return std::nullopt;
  // The key is resolved once from the class serializer and then used to read the entity's field.
  const auto key = serializer->resolve_field_key("m_pGameRules.m_flMatchClockAtLastUpdate");
  if (!key) return std::nullopt;
  for (const auto& slot : state.entities.slots) {
    // Empty slots and entities of other classes are skipped. The first matching entity decides the
    // result, so any later proxy is never read.
    if (!slot || !slot->class_name || *slot->class_name != kGameRulesClass) continue;
    // get_f32 reads a missing field or one of another kind as 0, which is no clock either.
    const float clock = slot->get_f32(key);
    if (!std::isfinite(clock) || !(clock > 0.0f)) return std::nullopt;
    return clock;
  }
  // The state holds no entity of the game-rules class.
  return std::nullopt;
}

Result<std::optional<float>> scan_match_clock(const Parser& parser, int32_t tick) {
  VESK_TRY_ASSIGN(const tarvel::ParserState state, parser.parse_to_tick(tick));
  return read_match_clock(state);
}

}  // namespace vesk
