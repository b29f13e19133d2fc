/*
 * Builds the table of match participants from the player-controller entities of a decoded parser
 * state. resolve_keys looks up the controller serializer's field keys once per state.
 * players_frame_of walks the entity slots in order and feeds six column builders one value each
 * per qualifying controller. read_players_frame chooses the tick to decode and calls players_at,
 * which decodes the state and wraps either failure into the PlayersError variant.
 */
#include "game/players/players_frame.hpp"

#include <string_view>
#include <vector>

#include "support/frame/column_builder.hpp"

namespace vesk {

namespace {

constexpr std::string_view kControllerClass = "CCitadelPlayerController";

struct ControllerKeys {
  std::optional<tarvel::FieldKey> name, steam_id, hero_id, team, lane, rank;
};

ControllerKeys resolve_keys(const tarvel::ParserState& state) {
  const tarvel::SharedSerializer serializer = state.serializers.find(kControllerClass);
  // Without a serializer for the class, every key stays unresolved.
  if (!serializer) return {};
  return {serializer->resolve_field_key("m_iszPlayerName"),
          serializer->resolve_field_key("m_steamID"),
          serializer->resolve_field_key("m_PlayerDataGlobal.m_nHeroID"),
          serializer->resolve_field_key("m_iTeamNum"),
          serializer->resolve_field_key("m_nOriginalLaneAssignment"),
          serializer->resolve_field_key("m_PlayerDataGlobal.m_unPackedRank")};
}

}  // namespace

std::expected<support::DataFrame, support::FrameError> players_frame_of(
    const tarvel::ParserState& state) {
  using Kind = tarvel::FieldValueKind;
  const ControllerKeys keys = resolve_keys(state);
  support::StringBuilder names;
  support::UInt64Builder steam_ids;
  support::Int64Builder heroes, teams, lanes, ranks;
  for (const auto& slot : state.entities.slots) {
    // Empty slots and other classes are skipped; the slot's active flag is not checked, so dormant
    // controllers are included.
    if (!slot || !slot->class_name || *slot->class_name != kControllerClass) continue;
    const tarvel::Entity& controller = *slot;
    // Only an unsigned 64-bit value counts: a controller without one has no player behind it.
    const tarvel::FieldValue* steam = controller.field_value(keys.steam_id);
    // A value of any other kind, such as a signed integer, gives a null pointer here, so that
    // controller is skipped just like a missing one.
    const uint64_t* steam_id = steam != nullptr ? steam->get_if<Kind::U64>() : nullptr;
    if (steam_id == nullptr || *steam_id == 0) continue;
    const tarvel::FieldValue* name = controller.field_value(keys.name);
    const auto* text = name != nullptr ? name->get_if<Kind::Bytes>() : nullptr;
    // The raw bytes are viewed as characters without a copy; a missing name or one of another kind
    // pushes an empty string, so every column stays the same length.
    names.push(text != nullptr
                   ? std::string_view(reinterpret_cast<const char*>(text->data()), text->size())
                   : std::string_view());
    steam_ids.push(*steam_id);
    heroes.push(controller.get_i64(keys.hero_id));
    teams.push(controller.get_i64(keys.team));
    lanes.push(controller.get_i64(keys.lane));
    ranks.push(controller.get_i64(keys.rank));
  }
  // The order of these pushes fixes the frame's column order, and each builder is moved from, so
  // none may be used afterwards.
  std::vector<support::Column> columns;
  columns.push_back(std::move(names).finish("player_name"));
  columns.push_back(std::move(steam_ids).finish("steam_id"));
  columns.push_back(std::move(heroes).finish("hero_id"));
  columns.push_back(std::move(teams).finish("team_num"));
  columns.push_back(std::move(lanes).finish("start_lane"));
  columns.push_back(std::move(ranks).finish("rank"));
  return support::df_from_columns(std::move(columns));
}

namespace {

std::expected<support::DataFrame, PlayersError> players_at(const Parser& parser, int32_t tick) {
  auto state = parser.parse_to_tick(tick);
  if (!state) return std::unexpected(PlayersError(std::move(state.error())));
  auto frame = players_frame_of(*state);
  if (!frame) return std::unexpected(PlayersError(std::move(frame.error())));
  return std::move(*frame);
}

}  // namespace

std::expected<support::DataFrame, PlayersError> read_players_frame(
    const Parser& parser, std::optional<int32_t> game_over_tick, int32_t total_ticks) {
  const int32_t tick = game_over_tick.value_or(total_ticks);
  auto frame = players_at(parser, tick);
  // Returns as is on a decode or frame error, on a frame with rows, or when the tick already was
  // the end, since a second parse would repeat the first. For example, game over at 50000 with
  // 52000 ticks and no rows re-reads at 52000; without a game-over tick only one parse happens.
  if (!frame || frame->height() > 0 || tick == total_ticks) return frame;
  return players_at(parser, total_ticks);
}

}  // namespace vesk
