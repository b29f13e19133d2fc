// Modifier state: the modifiers active on a demo's entities, from its "ActiveModifiers" string
// table, whose entries each hold one CModifierTableEntry (sent whole when a modifier starts, then
// as partial updates, and with entry_type 2 when it ends).
//
// ModifierState keeps every live modifier by serial number with the partial updates merged in.
// apply_delta folds one decoded entry in and reports what changed:
//   - no serial_number: nothing;
//   - entry_type 2: the serial is removed (Removed with the stored entry, when it was live);
//   - an unknown serial: stored as is (Added);
//   - a known serial: every field the entry carries replaces the stored one, a vector as a whole
//     (components it lacks become absent); Updated with the merged entry when at least one
//     carried field was absent or held a different value (IEEE floats: a NaN always differs).
//
// EffectiveModifierState keeps, next to the live set, the subset in effect at the current game
// time: not out of aura range (in_aura_range present and false) and not expired (last applied
// time + duration <= t in single precision, with t, the time and a positive duration all finite).
// Its update reports the changes of that subset: the live changes in order, then an expiry
// sweep in ascending serial order. A serial removed and re-added with equal content in one tick
// stays in effect without a removal (the re-add is an Updated).
//
// The table readers (update, rebuild) take the engine's string tables, the *_changed forms a
// tick's ChangedModifierEntries (so that several readers share one decode of the tick), the
// *_entries forms the decoded entries directly; all follow the same rules. Nothing here fails:
// entries that are missing, empty or undecodable are skipped, and an absent game time expires
// nothing. All of these values belong to one pass and one thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "proto/modifier_table_entry.hpp"
#include "tarvel/entity/string_tables.hpp"

namespace vesk {

using proto::CModifierTableEntry;

enum class ModifierChangeKind : std::uint8_t {
  Added = 0,
  Updated = 1,
  Removed = 2,
};

struct ModifierChange {
  CModifierTableEntry entry;
  std::uint32_t serial = 0;
  ModifierChangeKind kind = ModifierChangeKind::Added;
};

// The two times of one modifier entry that the modifier lifetimes follow.
struct ModifierApplication {
  std::optional<float> creation_time;
  std::optional<float> last_applied_time;
};

// The decoded entry of a table slot; nothing for a missing, empty or undecodable one.
std::optional<CModifierTableEntry> decode_modifier_slot(const tarvel::StringTable& table,
                                                        std::size_t index);

// The "ActiveModifiers" slots changed at one tick, each decoded once: read() takes the first
// table of that name and decodes every distinct changed index (missing, empty and undecodable
// slots are left out). slots() gives them in ascending index; in_order() in the table's changed
// list order, repeats kept, as the modifier state reads them. Buffers are reused across ticks.
class ChangedModifierEntries {
 public:
  using Slot = std::pair<std::uint32_t, CModifierTableEntry>;

  void read(const tarvel::StringTableContainer& tables);

  std::span<const Slot> slots() const { return slots_; }
  template <typename F>
  void in_order(F&& visit) const {
    for (const std::uint32_t at : order_) visit(slots_[at].second);
  }

 private:
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> order_;  // positions in slots_
  std::vector<std::uint32_t> indices_;
};

// in_aura_range present and false.
bool out_of_aura_range(const CModifierTableEntry& entry);
// last_applied_time + duration <= t, all finite and the duration positive.
bool expired_at(const CModifierTableEntry& entry, std::optional<float> game_time);
bool in_effect_at(const CModifierTableEntry& entry, std::optional<float> game_time);

class ModifierState {
 public:
  using Entries = std::unordered_map<std::uint32_t, CModifierTableEntry>;

  // Folds one decoded entry in; at most one change.
  std::optional<ModifierChange> apply_delta(CModifierTableEntry entry);

  // The entries of the first "ActiveModifiers" table listed in its changed list (in list order,
  // repeats included) through apply_delta; the changes in that order.
  std::vector<ModifierChange> update(const tarvel::StringTableContainer& tables);

  // The tick's changed entries in changed-list order through apply_delta.
  std::vector<ModifierChange> update_changed(const ChangedModifierEntries& changed);

  // Each entry through apply_delta, in order; the changes in that order.
  std::vector<ModifierChange> update_entries(std::span<const CModifierTableEntry> entries);

  const Entries& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  Entries entries_;
};

class EffectiveModifierState {
 public:
  using Entries = ModifierState::Entries;

  EffectiveModifierState() = default;

  // The tick's live changes (ModifierState::update) reflected in the effective set at
  // `game_time`; returns the effective set's changes.
  std::vector<ModifierChange> update(const tarvel::StringTableContainer& tables,
                                     std::optional<float> game_time);

  // update() over a tick's changed entries read beforehand.
  std::vector<ModifierChange> update_changed(const ChangedModifierEntries& changed,
                                             std::optional<float> game_time);

  // Replaces both sets by those of every entry of the first "ActiveModifiers" table, in index
  // order (both empty without the table); reports nothing.
  void rebuild(const tarvel::StringTableContainer& tables, std::optional<float> game_time);

  // The live changes of these entries (as if they were the tick's changed table entries),
  // reflected in the effective set at `game_time`; returns the effective set's changes.
  std::vector<ModifierChange> update_entries(std::span<const CModifierTableEntry> entries,
                                             std::optional<float> game_time);

  // Replaces both sets by those of these entries (the whole table, in index order); reports
  // nothing.
  void rebuild_entries(std::span<const CModifierTableEntry> entries,
                       std::optional<float> game_time);

  const ModifierState& live() const { return live_; }
  const Entries& effective() const { return effective_; }

  // Takes the serial out of the effective set ahead of the table (its modifier was seen to end)
  // and remembers the application that ended; false when it was not in effect. A later change
  // of the serial brings it back as usual.
  bool end(std::uint32_t serial);
  const std::unordered_map<std::uint32_t, ModifierApplication>& ended() const { return ended_; }

 private:
  std::vector<ModifierChange> reconcile(std::span<const ModifierChange> live_changes,
                                        std::optional<float> game_time);
  void refill_effective(std::optional<float> game_time);

  float earliest_expiry() const;

  ModifierState live_;
  Entries effective_;
  // No effective entry expires before this game time.
  float next_expiry_ = std::numeric_limits<float>::infinity();
  std::unordered_map<std::uint32_t, ModifierApplication> ended_;
};

}  // namespace vesk
