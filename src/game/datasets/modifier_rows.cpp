/*
 * Turns the effective modifier changes of each visited tick into active_modifiers rows. collect
 * resolves the modifier clock once and asks the EffectiveModifierState for the tick's changes at
 * that game time. It then hands them to apply, which writes rows through row into builders that
 * finish later names. Two pieces of state persist across ticks: cache_ holds the last reported
 * values of each serial and whether it ever wrote a row, and applied_pairs_ holds every (hero,
 * modifier id) pair that wrote "applied", which the re-send test looks up.
 */
#include "game/datasets/modifier_rows.hpp"

#include <bit>
#include <set>

namespace vesk {

namespace {

constexpr uint32_t kNoHandle = 0xFFFFFF;
// The entity index is the low 14 bits of a handle; for example, handle 0x4005 & 0x3FFF names pawn
// 5.
constexpr uint32_t kHandleIndexMask = 0x3FFF;
// More re-applying heroes than this in one tick are a re-send of the table.
constexpr size_t kResendHeroes = 5;

// The hero of the pawn a handle names; 0 for no handle, no entity or a pawn without a hero.
int64_t hero_of_handle(std::optional<uint32_t> handle, const PawnHeroMap& pawn_heroes) {
  if (!handle || *handle == kNoHandle) return 0;
  const auto it = pawn_heroes.find(static_cast<int32_t>(*handle & kHandleIndexMask));
  return it == pawn_heroes.end() ? 0 : it->second;
}

// Floats are compared by bit pattern, so a NaN equals the same NaN, while 0.0 and -0.0 count as
// different.
bool same_values(const auto& a, const auto& b) {
  return a.modifier_id == b.modifier_id && a.ability_id == b.ability_id && a.stacks == b.stacks &&
         a.caster_hero == b.caster_hero &&
         std::bit_cast<uint32_t>(a.duration) == std::bit_cast<uint32_t>(b.duration) &&
         std::bit_cast<uint32_t>(a.applied) == std::bit_cast<uint32_t>(b.applied);
}

}  // namespace

void ActiveModifierRows::collect(const tarvel::ParserState& state,
                                 const ChangedModifierEntries& changed,
                                 const PawnHeroMap& pawn_heroes) {
  // The clock is resolved on the first call and reused for every later tick.
  if (!clock_) clock_ = ModifierClock::resolve(state);
  const std::vector<ModifierChange> changes =
      state_.update_changed(changed, clock_->game_time(state, clock_slots_));
  apply(changes, pawn_heroes, state.tick);
}

void ActiveModifierRows::apply(std::span<const ModifierChange> changes,
                               const PawnHeroMap& pawn_heroes, int32_t tick) {
  std::set<int64_t> reapplying;
  // A first pass counts the heroes getting back an already applied pair. With no pair recorded
  // yet, nothing can be re-applying, so the scan is skipped.
  if (!applied_pairs_.empty()) {
    for (const ModifierChange& change : changes) {
      if (change.kind != ModifierChangeKind::Added) continue;
      const int64_t hero = hero_of_handle(change.entry.parent(), pawn_heroes);
      const auto id = static_cast<uint32_t>(change.entry.modifier_subclass().value_or(0));
      if (hero != 0 && applied_pairs_.contains({hero, id})) reapplying.insert(hero);
    }
  }
  // Example: six distinct heroes re-adding known pairs in one tick exceed five and mark the tick a
  // re-send; five heroes do not.
  const bool resend = reapplying.size() > kResendHeroes;

  for (const ModifierChange& change : changes) {
    const auto cached = cache_.find(change.serial);
    if (change.kind == ModifierChangeKind::Removed) {
      // A removal of an unseen serial writes nothing, and a silent serial is dropped from the
      // cache without a row.
      if (cached == cache_.end()) continue;
      if (cached->second.emitted) row(tick, "removed", change.serial, cached->second.values);
      cache_.erase(cached);
      continue;
    }
    const CModifierTableEntry& e = change.entry;
    Values v;
    v.hero = hero_of_handle(e.parent(), pawn_heroes);
    // When the parent no longer resolves to a hero, the hero cached for the serial is kept, so a
    // live modifier stays on its hero.
    if (v.hero == 0 && cached != cache_.end()) v.hero = cached->second.values.hero;
    if (v.hero == 0) continue;
    v.modifier_id = static_cast<uint32_t>(e.modifier_subclass().value_or(0));
    v.ability_id = static_cast<uint32_t>(e.ability_subclass().value_or(0));
    v.duration = e.duration().value_or(-1.0f);
    v.applied = e.last_applied_time().value_or(-1.0f);
    v.stacks = e.stack_count().value_or(0);
    v.caster_hero = hero_of_handle(e.caster(), pawn_heroes);

    if (cached == cache_.end()) {
      // In a re-send tick, only a new serial whose (hero, modifier) pair already wrote "applied"
      // is silenced; a pair new to the demo still writes "applied".
      const bool silent = resend && applied_pairs_.contains({v.hero, v.modifier_id});
      if (!silent) {
        applied_pairs_.insert({v.hero, v.modifier_id});
        row(tick, "applied", change.serial, v);
      }
      // A silent serial is cached with emitted false, so its later changes and its removal are
      // skipped too.
      cache_.emplace(change.serial, Cached{v, !silent});
      continue;
    }
    Cached& c = cached->second;
    if (!c.emitted) continue;
    // A change that loses its caster keeps the caster last reported.
    if (v.caster_hero == 0) v.caster_hero = c.values.caster_hero;
    // A move to another hero closes the old row with the old values before opening the new hero's
    // row, both under the same serial.
    if (c.values.hero != v.hero) {
      row(tick, "removed", change.serial, c.values);
      applied_pairs_.insert({v.hero, v.modifier_id});
      row(tick, "applied", change.serial, v);
    } else if (same_values(v, c.values)) {
      continue;
    } else {
      row(tick, "changed", change.serial, v);
    }
    // The cache holds what was last written, so the next change compares against it. Applied time
    // takes part in that comparison but has no column.
    c.values = v;
  }
}

void ActiveModifierRows::row(int32_t tick, const char* event, uint32_t serial, const Values& v) {
  tick_.push(tick);
  hero_id_.push(v.hero);
  event_.push(event);
  serial_.push(serial);
  modifier_id_.push(v.modifier_id);
  ability_id_.push(v.ability_id);
  duration_.push(v.duration);
  caster_hero_id_.push(v.caster_hero);
  stacks_.push(v.stacks);
}

std::vector<support::Column> ActiveModifierRows::finish() && {
  std::vector<support::Column> columns;
  columns.push_back(std::move(tick_).finish("tick"));
  columns.push_back(std::move(hero_id_).finish("hero_id"));
  columns.push_back(std::move(event_).finish("event"));
  columns.push_back(std::move(serial_).finish("serial"));
  columns.push_back(std::move(modifier_id_).finish("modifier_id"));
  columns.push_back(std::move(ability_id_).finish("ability_id"));
  columns.push_back(std::move(duration_).finish("duration"));
  columns.push_back(std::move(caster_hero_id_).finish("caster_hero_id"));
  columns.push_back(std::move(stacks_).finish("stacks"));
  return columns;
}

}  // namespace vesk
