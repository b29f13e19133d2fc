// The rows of active_modifiers: one row when a modifier comes into effect on a hero ("applied"),
// when a value it reports changes ("changed") and when it leaves the effective set ("removed").
//
// The input is the change list of an EffectiveModifierState at the game time of a ModifierClock
// (resolved on the first visit), fed with the tick's changed entries as the pass decoded them.
// Heroes come from the pass's pawn hero map: the parent handle's pawn names the hero, failing that
// the hero cached for the serial; a change without a hero is skipped. Every row-writing serial is
// cached with the values it last reported, so "removed" repeats them and a change that alters none
// of modifier id, ability id, stacks, caster hero and the bit patterns of duration and applied time
// writes nothing. A parent that moves to another hero writes "removed" for the old hero then
// "applied" for the new one.
//
// Re-sends: when more than five heroes get back, in one tick, (hero, modifier id) pairs that
// already wrote "applied" (as after a refresh of the whole table), those new serials are cached
// silent and write no row for as long as they live, not even "removed".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/modifiers/modifier_clock.hpp"
#include "game/modifiers/modifier_state.hpp"
#include "support/frame/column.hpp"
#include "support/frame/column_builder.hpp"
#include "tarvel/parser_state.hpp"

namespace vesk {

// Pawn entity index -> hero id, as the pass keeps it.
using PawnHeroMap = std::unordered_map<int32_t, int64_t>;

class ActiveModifierRows {
 public:
  // One visited tick: the effective changes its changed "ActiveModifiers" entries make.
  void collect(const tarvel::ParserState& state, const ChangedModifierEntries& changed,
               const PawnHeroMap& pawn_heroes);
  // The rows of one tick's effective changes, in list order.
  void apply(std::span<const ModifierChange> changes, const PawnHeroMap& pawn_heroes, int32_t tick);
  std::vector<support::Column> finish() &&;

 private:
  struct Values {
    int64_t hero = 0;
    int64_t caster_hero = 0;
    uint32_t modifier_id = 0;
    uint32_t ability_id = 0;
    float duration = -1.0f;
    float applied = -1.0f;
    int32_t stacks = 0;
  };
  struct Cached {
    Values values;
    bool emitted = false;
  };
  struct PairHash {
    size_t operator()(const std::pair<int64_t, uint32_t>& p) const {
      return std::hash<int64_t>{}(p.first) * 31 + p.second;
    }
  };

  void row(int32_t tick, const char* event, uint32_t serial, const Values& v);

  std::optional<ModifierClock> clock_;
  ClockSlots clock_slots_;
  EffectiveModifierState state_;
  std::unordered_map<uint32_t, Cached> cache_;
  std::unordered_set<std::pair<int64_t, uint32_t>, PairHash> applied_pairs_;

  support::Int32Builder tick_;
  support::Int64Builder hero_id_;
  support::StringBuilder event_;
  support::UInt32Builder serial_, modifier_id_, ability_id_;
  support::Float32Builder duration_;
  support::Int64Builder caster_hero_id_;
  support::Int32Builder stacks_;
};

}  // namespace vesk
