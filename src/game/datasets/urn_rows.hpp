// The rows of urn: who picks the urn up, drops it or returns it, and when a delivery point is
// switched on or off.
//
// Carrying and returning show as "ActiveModifiers" entries on the hero's pawn: an entry whose
// ability subclass is the urn ability's hash (0x9647F913, "ability_golden_idol") and whose
// modifier subclass is not the return hash is a carry; one whose modifier subclass is the hash
// of "modifier_citadel_idol_return" (0xC9FDB663) marks a return. A hero's first live carry
// writes "picked_up", its last one ending "dropped" (placed at the hero's lowest-index pawn);
// a new return marker writes "returned" unless the hero's previous "returned" is at most 64
// ticks back. Each visit reads the table entries changed at that tick once each, in ascending
// index, as the pass decoded them; an entry that reuses an index with another serial ends the
// serial it replaced.
// Delivery points are the "CCitadelIdolReturnTrigger" entities: a touched trigger whose
// (disabled, team) changed writes "delivery_active" when enabled with a team, and
// "delivery_inactive" when it goes from enabled to disabled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "game/datasets/entity_rows.hpp"
#include "game/datasets/modifier_rows.hpp"
#include "game/modifiers/modifier_state.hpp"
#include "game/players/position.hpp"
#include "support/frame/column.hpp"
#include "support/frame/column_builder.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

struct UrnKeys {
  PositionKeys pawn;
  PositionKeys trigger;
  std::optional<tarvel::FieldKey> disabled;  // "m_bDisabled"
  std::optional<tarvel::FieldKey> team;      // "m_iTeamNum"
};

UrnKeys resolve_urn_keys(const tarvel::SerializerContainer& serializers);

class UrnRows {
 public:
  using Position = std::array<float, 3>;
  // The world position of the pawn at an entity index; 0, 0, 0 for no live slot.
  using PawnPosition = std::function<Position(int32_t)>;

  void collect(const tarvel::ParserState& state, const UrnKeys& keys,
               const ChangedModifierEntries& changed, const PawnHeroMap& pawn_heroes);
  // Steps A and B of one tick: the changed entries (index, decoded entry), ascending index.
  void modifier_entries(int32_t tick, std::span<const ChangedModifierEntries::Slot> entries,
                        const PawnHeroMap& pawn_heroes, const PawnPosition& position);
  // A touched trigger's state.
  void trigger(int32_t tick, int32_t index, bool disabled, int64_t team, Position position);
  std::vector<support::Column> finish() &&;

 private:
  void drop(int32_t tick, int64_t hero, const PawnHeroMap& pawn_heroes,
            const PawnPosition& position);
  void row(int32_t tick, const char* event, int64_t hero, int64_t team, Position position);

  std::unordered_map<uint32_t, uint32_t> slots_;  // entry index -> serial
  std::unordered_set<uint32_t> return_markers_;
  std::unordered_map<uint32_t, int64_t> carriers_;  // serial -> hero
  std::unordered_map<int64_t, int32_t> carry_counts_;
  std::unordered_map<int64_t, int64_t> last_return_;
  std::unordered_map<int32_t, std::pair<bool, int64_t>> triggers_;

  support::Int32Builder tick_;
  support::StringBuilder event_;
  support::Int64Builder hero_id_, team_num_;
  support::Float32Builder x_, y_, z_;
};

}  // namespace vesk
