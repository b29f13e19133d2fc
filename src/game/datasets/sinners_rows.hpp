// The rows of sinners_sacrifice: the Sinner's Sacrifice machines ("CNPC_Neutral_SinnersSacrifice"
// and "CNPC_Neutral_SinnersSacrifice_Hideout") appearing, being hit and resetting.
//
// A machine is followed from its first touched update with health and max health both at least
// 1 ("spawned") until its deletion. A touched machine whose health rose writes "reset"; one
// whose health fell records a pending hit of the drop for the visited tick. Each Damage message
// on a known machine writes a "hit" at once, with the attacker's hero and the message's damage,
// and claims the pending hit of the machine when the drop was seen in the message's tick. Pending
// hits left unclaimed become "hit" rows from attacker 0 with the summed drop, at their tick, when
// a later tick is visited (before anything else of that tick) or at the end of the pass, in
// (index, serial) order. Every row carries the machine's state as last stored.
//
// The machine fields are read with keys resolved lazily from each machine class's own
// serializer (the field names are one set; the two classes need not lay them out alike),
// falling back to the first of the two classes the demo has a serializer for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/datasets/entity_rows.hpp"
#include "game/datasets/modifier_rows.hpp"
#include "proto/user_messages.hpp"
#include "support/frame/column.hpp"
#include "support/frame/column_builder.hpp"
#include "tarvel/entity/entities.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

struct SinnersSacrificeState {
  int64_t health = 0, max_health = 0, team = 0;
  std::array<float, 3> position{};
};

class SinnersRows {
 public:
  // Writes the pending hits when they belong to another tick than `tick`.
  void flush_before(int32_t tick);
  // Writes whatever is pending (the end of the pass).
  void flush();
  // The deletions and the touched machines of a visited tick.
  void collect(const tarvel::ParserState& state);
  // A decoded Damage message of the tick being visited.
  void damage(const tarvel::ParserState& state, const proto::CCitadelUserMessageDamage& message,
              int32_t tick, const PawnHeroMap& pawn_heroes);
  std::vector<support::Column> finish() &&;

 private:
  struct MachineKeys {
    OptKey health, max_health, team;
    PositionKeys position;
  };
  using Id = tarvel::EntityId;
  using IdHash = tarvel::EntityIdHash;

  // The keys of a machine class; none for any other class.
  const std::optional<MachineKeys>& machine_keys(const tarvel::ParserState& state,
                                                 int32_t class_id);
  void row(int32_t tick, const char* event, const Id& id, int64_t attacker, int32_t damage,
           const SinnersSacrificeState& s);

  std::unordered_map<int32_t, std::optional<MachineKeys>> classes_;
  std::unordered_map<Id, SinnersSacrificeState, IdHash> machines_;
  std::unordered_map<Id, std::pair<int32_t, SinnersSacrificeState>, IdHash> pending_;
  std::optional<int32_t> pending_tick_;

  support::Int32Builder tick_;
  support::StringBuilder event_;
  support::Int32Builder entity_id_;
  support::UInt32Builder entity_serial_;
  support::Int64Builder attacker_hero_id_;
  support::Int32Builder damage_;
  support::Int64Builder health_, max_health_, team_num_;
  support::Float32Builder x_, y_, z_;
};

}  // namespace vesk
