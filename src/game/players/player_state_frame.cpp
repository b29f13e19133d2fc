/*
 * Builds the player-state frame in one filtered decode of the demo. build_player_states checks the
 * query, resolves field keys once through a player_states::Reader, then walks the chosen tick
 * range. At each collected tick, every qualifying controller becomes one row in a Rows
 * accumulator. Its three StateColumns take the decoded pawn masks, which the Reader shares across
 * rows. Rows is finished after the walk, which moves every builder into the frame.
 */
#include "game/players/player_state_frame.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace vesk {

namespace {

using tarvel::Entity;
using tarvel::FieldValue;
using tarvel::FieldValueKind;

constexpr std::string_view kController = "CCitadelPlayerController";
constexpr std::string_view kPawn = "CCitadelPlayerPawn";

bool is_class(const Entity& entity, std::string_view name) {
  return entity.class_name && *entity.class_name == name;
}

// The hero id as a positive number, else none (0 means no hero yet).
std::optional<int64_t> hero_id_of(const FieldValue* value) {
  if (value == nullptr) return std::nullopt;
  int64_t id = 0;
  switch (value->kind()) {
    case FieldValueKind::I32:
      id = *value->get_if<FieldValueKind::I32>();
      break;
    case FieldValueKind::I64:
      id = *value->get_if<FieldValueKind::I64>();
      break;
    case FieldValueKind::U32:
      id = *value->get_if<FieldValueKind::U32>();
      break;
    case FieldValueKind::U64:
      // A U64 above the signed 64-bit maximum wraps to a negative id and is then refused by the
      // check below.
      id = static_cast<int64_t>(*value->get_if<FieldValueKind::U64>());
      break;
    default:
      return std::nullopt;
  }
  if (id <= 0) return std::nullopt;
  return id;
}

// The Steam ID as a nonzero unsigned number, else none; signed kinds must be positive, so a
// negative I32 or I64 never turns into a large unsigned value.
std::optional<uint64_t> steam_id_of(const FieldValue* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    case FieldValueKind::I32: {
      const int32_t id = *value->get_if<FieldValueKind::I32>();
      if (id > 0) return static_cast<uint64_t>(static_cast<uint32_t>(id));
      return std::nullopt;
    }
    case FieldValueKind::I64: {
      const int64_t id = *value->get_if<FieldValueKind::I64>();
      if (id > 0) return static_cast<uint64_t>(id);
      return std::nullopt;
    }
    case FieldValueKind::U32: {
      const uint32_t id = *value->get_if<FieldValueKind::U32>();
      if (id != 0) return id;
      return std::nullopt;
    }
    case FieldValueKind::U64: {
      const uint64_t id = *value->get_if<FieldValueKind::U64>();
      if (id != 0) return id;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

StateError message(const char* text) {
  return StateError::message(text);
}

// Accumulates one row per qualifying controller; the order finish uses (tick, steam_id, hero_id,
// then a name and unnamed-bit pair per mask) is the frame's column order.
class Rows {
 public:
  // The three StateColumns line up with Reader::mask indices 0, 1 and 2, so masks_[i] receives
  // decoded mask i.
  Rows()
      : masks_{StateColumns("states", "unknown_states"),
               StateColumns("enabled_states", "unknown_enabled_states"),
               StateColumns("disabled_states", "unknown_disabled_states")} {}

  void push(int32_t tick, std::optional<uint64_t> steam_id, int64_t hero_id,
            const std::array<SharedDecodedStates, 3>& masks) {
    tick_.push(tick);
    steam_id_.push(steam_id);
    hero_id_.push(hero_id);
    for (size_t i = 0; i < masks.size(); ++i) masks_[i].append(masks[i]);
  }

  std::expected<support::DataFrame, PlayerStatesError> finish() && {
    std::vector<support::Column> columns;
    columns.push_back(std::move(tick_).finish("tick"));
    columns.push_back(std::move(steam_id_).finish("steam_id"));
    columns.push_back(std::move(hero_id_).finish("hero_id"));
    for (StateColumns& mask : masks_) {
      auto [names, unknown] = std::move(mask).columns();
      columns.push_back(std::move(names));
      columns.push_back(std::move(unknown));
    }
    auto frame = support::df_from_columns(std::move(columns));
    // A frame failure keeps only its message text, the string side of PlayerStatesError.
    if (!frame) return std::unexpected(PlayerStatesError{frame.error().message});
    return std::move(*frame);
  }

 private:
  support::Int32Builder tick_;
  support::UInt64Builder steam_id_;
  support::Int64Builder hero_id_;
  std::array<StateColumns, 3> masks_;
};

}  // namespace

// A null pointer (no pawn or an unreadable mask) becomes null in both columns, while a decoded
// value with no set bits gives two empty lists.
void StateColumns::append(const SharedDecodedStates& states) {
  if (!states) {
    names_.push_null();
    unknown_.push_null();
    return;
  }
  std::vector<std::string_view> names;
  names.reserve(states->names.size());
  for (const StateName& name : states->names) names.emplace_back(*name);
  names_.push(std::span<const std::string_view>(names));
  unknown_.push(std::span<const uint32_t>(states->unknown_bits));
}

std::pair<support::Column, support::Column> StateColumns::columns() && {
  return {std::move(names_).finish(std::move(names_name_)),
          std::move(unknown_).finish(std::move(unknown_name_))};
}

std::expected<support::DataFrame, PlayerStatesError> build_player_states(
    const Parser& parser, const std::filesystem::path& directory, PlayerStateQuery query) {
  // Every check or library failure leaves through this lambda as the StateError side of
  // PlayerStatesError.
  const auto fail = [](StateError error) {
    return std::unexpected(PlayerStatesError{std::move(error)});
  };
  // The catalog is read first, so a bad directory fails before any demo call.
  auto catalog = StateCatalog::from_directory(directory);
  if (!catalog) return fail(std::move(catalog.error()));

  std::optional<std::unordered_set<uint64_t>> steam_ids;
  if (query.steam_ids) {
    // The set drops duplicates; a single zero anywhere refuses the whole query.
    steam_ids.emplace(query.steam_ids->begin(), query.steam_ids->end());
    if (steam_ids->contains(0)) return fail(message("steam_ids must contain nonzero Steam IDs"));
  }
  std::vector<int32_t> ticks;
  if (query.ticks) {
    // Sorting and deduplicating lets the walk binary-search the ticks and the final count compare
    // against distinct ticks; for example {9, 3, 9} becomes {3, 9}.
    ticks = std::move(*query.ticks);
    std::ranges::sort(ticks);
    ticks.erase(std::ranges::unique(ticks).begin(), ticks.end());
    auto distinct = parser.distinct_ticks();
    if (!distinct) return fail(StateError::library(std::move(distinct.error())));
    std::ranges::sort(*distinct);
    // Each requested tick must appear among the demo's distinct ticks, sorted just above for this
    // binary search.
    for (const int32_t tick : ticks) {
      if (tick < 0 || !std::ranges::binary_search(*distinct, tick)) {
        return fail(message("requested tick is negative or absent from the demo"));
      }
    }
    // An empty tick list still yields the full column set with zero rows, without parsing the
    // signon or walking.
    if (ticks.empty()) return Rows().finish();
  }
  // An empty Steam ID list gives the same empty frame, but only after the ticks have been checked.
  if (steam_ids && steam_ids->empty()) return Rows().finish();

  std::unique_ptr<player_states::Reader> built;
  {
    // The signon state serves only for the reader's keys.
    auto init = parser.parse_init();
    if (!init) return fail(StateError::library(std::move(init.error())));
    built = std::make_unique<player_states::Reader>(
        *init, std::make_shared<const StateCatalog>(std::move(*catalog)));
  }
  // This single Reader is captured by the callback, so its memo of decoded masks spans every
  // visited tick.
  player_states::Reader& reader = *built;

  std::optional<uint64_t> start;
  int32_t end = INT32_MAX;
  if (query.ticks) {
    auto keyframes = parser.full_packet_offsets();
    if (!keyframes) return fail(StateError::library(std::move(keyframes.error())));
    // Start at the last listed keyframe whose tick is strictly below the first requested tick:
    // with keyframes at ticks 0, 1000 and 2000 and first tick 1000, the walk starts at tick 0's
    // keyframe; with no such keyframe start stays none.
    for (const auto& [offset, tick] : *keyframes) {
      if (tick < ticks.front()) start = offset;
    }
    // The end is exclusive, the last tick plus one; for ticks {3, 9} it is 10, and 2147483647 is
    // refused because adding 1 would overflow int32.
    if (ticks.back() == INT32_MAX) return fail(message("tick is too large"));
    end = ticks.back() + 1;
  }

  // The hero pawn handle is preferred; the plain pawn handle serves only when the controller class
  // lacks the hero field.
  const std::optional<tarvel::FieldKey> pawn_key =
      reader.hero_pawn ? reader.hero_pawn : reader.pawn;
  // seen makes a tick visited twice give its rows once, and its size later proves every requested
  // tick was reached.
  std::unordered_set<int32_t> seen;
  Rows rows;
  const tarvel::ClassFilter filter{std::string(kController), std::string(kPawn)};
  auto walked = parser.decode_segment(
      start, end, &filter, [&](const tarvel::ParserState& state, CitadelAdapter&) {
        if (query.ticks) {
          if (!std::ranges::binary_search(ticks, state.tick)) return;
          if (!seen.insert(state.tick).second) return;
        }
        const auto& slots = state.entities.slots;
        // Without a hero id key no controller can qualify, so the tick gives nothing.
        if (slots.empty() || !reader.hero_id) return;
        for (const auto& slot : slots) {
          if (!slot || !is_class(*slot, kController) || slot->fields.empty()) continue;
          const std::optional<int64_t> hero_id = hero_id_of(slot->field_value(reader.hero_id));
          if (!hero_id) continue;
          const std::optional<uint64_t> steam_id =
              reader.steam_id ? steam_id_of(slot->field_value(reader.steam_id)) : std::nullopt;
          // With a Steam ID filter, a controller lacking a Steam ID is dropped as well as one not
          // listed.
          if (steam_ids && (!steam_id || !steam_ids->contains(*steam_id))) continue;
          const Entity* pawn = nullptr;
          if (const std::optional<uint32_t> handle = slot->get_handle(pawn_key)) {
            // The handle's low 14 bits are taken as the entity index; the pawn counts only if that
            // slot holds the pawn class, otherwise all six mask columns are null for the row.
            const Entity* found = state.entities.find(*handle & 0x3FFF);
            if (found != nullptr && is_class(*found, kPawn)) pawn = found;
          }
          rows.push(state.tick, steam_id, *hero_id,
                    {reader.mask(0, pawn), reader.mask(1, pawn), reader.mask(2, pawn)});
        }
      });
  if (!walked) return fail(StateError::library(std::move(walked.error())));
  // A requested tick that exists in the demo but never reached the callback fails the whole call
  // rather than giving a partial frame.
  if (query.ticks && seen.size() != ticks.size()) {
    return fail(message("requested ticks were not decoded"));
  }
  return std::move(rows).finish();
}

}  // namespace vesk
