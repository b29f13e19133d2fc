/*
 * Turns the "ActiveModifiers" string table into a live modifier set and the subset of it in
 * effect. ChangedModifierEntries::read decodes a tick's changed slots once.
 * ModifierState::apply_delta folds each decoded entry into the live map keyed by serial.
 * EffectiveModifierState sends the resulting live changes through reconcile, which mirrors them
 * into the effective map and then sweeps out lapsed expiries; next_expiry_ lets it skip the sweep
 * while nothing can have lapsed. rebuild and rebuild_entries refill both sets from scratch and
 * report nothing.
 */
#include "game/modifiers/modifier_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace vesk {

namespace {

using Entry = CModifierTableEntry;

constexpr std::string_view kModifierTable = "ActiveModifiers";

}  // namespace

std::optional<CModifierTableEntry> decode_modifier_slot(const tarvel::StringTable& table,
                                                        std::size_t index) {
  // An index past the table's end yields nothing, and so does a slot whose value is absent or
  // empty.
  if (index >= table.entries.size()) return std::nullopt;
  const auto& value = table.entries[index].value();
  if (!value || value->empty()) return std::nullopt;
  auto entry = CModifierTableEntry::decode(*value);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

void ChangedModifierEntries::read(const tarvel::StringTableContainer& tables) {
  // The outputs are cleared first, so a tick without the table leaves them empty instead of
  // keeping the previous tick's slots; indices_ is a scratch buffer that is reused across ticks.
  slots_.clear();
  order_.clear();
  const tarvel::StringTable* table = tables.find(kModifierTable);
  if (table == nullptr) return;
  // Sorting and deduplicating the changed list means each slot is decoded once: a changed list of
  // [7, 3, 7] gives indices [3, 7], and slots_ stays in ascending index as the lower_bound below
  // requires.
  indices_.assign(table->changed.begin(), table->changed.end());
  std::ranges::sort(indices_);
  indices_.erase(std::ranges::unique(indices_).begin(), indices_.end());
  for (const std::uint32_t index : indices_) {
    if (auto entry = decode_modifier_slot(*table, index))
      slots_.emplace_back(index, std::move(*entry));
  }
  // The second pass walks the raw changed list, repeats included, and records each index's
  // position in slots_. Indices whose slot did not decode have no match and drop out; for [7, 3,
  // 7] with both slots decoded, order_ becomes [1, 0, 1].
  for (const std::uint32_t index : table->changed) {
    const auto at = std::ranges::lower_bound(slots_, index, {}, &Slot::first);
    if (at != slots_.end() && at->first == index) {
      order_.push_back(static_cast<std::uint32_t>(at - slots_.begin()));
    }
  }
}

bool out_of_aura_range(const CModifierTableEntry& entry) {
  const auto in_range = entry.in_aura_range();
  return in_range.has_value() && !*in_range;
}

bool expired_at(const CModifierTableEntry& entry, std::optional<float> game_time) {
  if (!game_time || !std::isfinite(*game_time)) return false;
  const auto applied = entry.last_applied_time();
  if (!applied || !std::isfinite(*applied)) return false;
  const auto duration = entry.duration();
  if (!duration || !std::isfinite(*duration) || !(*duration > 0.0f)) return false;
  // The sum is taken in single precision, and the entry expires exactly at its end: applied at
  // 10.0 with a duration of 5.0, it is expired at game time 15.0 and in effect at 14.9.
  const float end = *applied + *duration;
  return end <= *game_time;
}

namespace {

// The game time at which the entry expires: last applied time + a positive duration.
std::optional<float> expiry_of(const CModifierTableEntry& entry) {
  const auto applied = entry.last_applied_time();
  const auto duration = entry.duration();
  if (!applied || !std::isfinite(*applied) || !duration || !std::isfinite(*duration) ||
      !(*duration > 0.0f)) {
    return std::nullopt;
  }
  return *applied + *duration;
}

}  // namespace

// A missing or non-finite field counts as still in effect; only a proven out-of-range flag or a
// proven expiry excludes an entry.
bool in_effect_at(const CModifierTableEntry& entry, std::optional<float> game_time) {
  return !out_of_aura_range(entry) && !expired_at(entry, game_time);
}

std::optional<ModifierChange> ModifierState::apply_delta(CModifierTableEntry entry) {
  const auto serial = entry.serial_number();
  if (!serial) return std::nullopt;
  // For a removal of an unknown serial nothing is reported. The stored entry is moved into the
  // change before erase, because erasing destroys it.
  if (entry.entry_type() == 2) {
    const auto it = entries_.find(*serial);
    if (it == entries_.end()) return std::nullopt;
    ModifierChange change{std::move(it->second), *serial, ModifierChangeKind::Removed};
    entries_.erase(it);
    return change;
  }
  // try_emplace copies the entry only when the serial is new, and that copy lets the original be
  // moved into the Added change.
  const auto [it, inserted] = entries_.try_emplace(*serial, entry);
  if (inserted) return ModifierChange{std::move(entry), *serial, ModifierChangeKind::Added};
  // A carried vector replaces the stored one whole, as the table's partial updates mean it.
  if (!it->second.overlay(entry)) return std::nullopt;
  // The merged entry stays in the map, so the report gets a clone; when overlay finds nothing
  // changed, no Updated is reported.
  return ModifierChange{it->second.clone(), *serial, ModifierChangeKind::Updated};
}

std::vector<ModifierChange> ModifierState::update(const tarvel::StringTableContainer& tables) {
  ChangedModifierEntries changed;
  changed.read(tables);
  return update_changed(changed);
}

std::vector<ModifierChange> ModifierState::update_changed(const ChangedModifierEntries& changed) {
  std::vector<ModifierChange> changes;
  changed.in_order([&](const CModifierTableEntry& entry) {
    // in_order hands out const references and apply_delta consumes its argument, so each entry is
    // cloned; the shared ChangedModifierEntries stays intact for the other readers of the tick.
    if (auto change = apply_delta(entry.clone())) changes.push_back(std::move(*change));
  });
  return changes;
}

std::vector<ModifierChange> ModifierState::update_entries(
    std::span<const CModifierTableEntry> entries) {
  std::vector<ModifierChange> changes;
  for (const auto& entry : entries) {
    if (auto change = apply_delta(entry.clone())) changes.push_back(std::move(*change));
  }
  return changes;
}

std::vector<ModifierChange> EffectiveModifierState::update(
    const tarvel::StringTableContainer& tables, std::optional<float> game_time) {
  const std::vector<ModifierChange> live_changes = live_.update(tables);
  return reconcile(live_changes, game_time);
}

std::vector<ModifierChange> EffectiveModifierState::update_changed(
    const ChangedModifierEntries& changed, std::optional<float> game_time) {
  const std::vector<ModifierChange> live_changes = live_.update_changed(changed);
  return reconcile(live_changes, game_time);
}

void EffectiveModifierState::rebuild(const tarvel::StringTableContainer& tables,
                                     std::optional<float> game_time) {
  // Slots are folded in index order through apply_delta, so a later slot with entry_type 2 removes
  // a serial added by an earlier slot.
  live_.clear();
  if (const tarvel::StringTable* table = tables.find(kModifierTable)) {
    for (std::size_t index = 0; index < table->entries.size(); ++index) {
      if (auto entry = decode_modifier_slot(*table, index)) {
        live_.apply_delta(std::move(*entry));
      }
    }
  }
  // The ended_ record is left as it is; only the live and effective sets are replaced.
  refill_effective(game_time);
}

std::vector<ModifierChange> EffectiveModifierState::update_entries(
    std::span<const CModifierTableEntry> entries, std::optional<float> game_time) {
  const std::vector<ModifierChange> live_changes = live_.update_entries(entries);
  return reconcile(live_changes, game_time);
}

void EffectiveModifierState::rebuild_entries(std::span<const CModifierTableEntry> entries,
                                             std::optional<float> game_time) {
  live_.clear();
  for (const auto& entry : entries) live_.apply_delta(entry.clone());
  refill_effective(game_time);
}

bool EffectiveModifierState::end(std::uint32_t serial) {
  const auto it = effective_.find(serial);
  if (it == effective_.end()) return false;
  // This overwrites any earlier record for the serial. The live set is untouched, so the serial's
  // next live change re-adds it through reconcile.
  ended_[serial] = ModifierApplication{it->second.creation_time(), it->second.last_applied_time()};
  effective_.erase(it);
  return true;
}

void EffectiveModifierState::refill_effective(std::optional<float> game_time) {
  Entries effective;
  for (const auto& [serial, entry] : live_.entries()) {
    if (in_effect_at(entry, game_time)) effective.emplace(serial, entry.clone());
  }
  // The set is built in a local map and moved in, so effective_ is replaced whole, and
  // next_expiry_ becomes exact again.
  effective_ = std::move(effective);
  next_expiry_ = earliest_expiry();
}

float EffectiveModifierState::earliest_expiry() const {
  // Stays infinite when no effective entry has a finite expiry, which keeps the sweep in reconcile
  // from running.
  float earliest = std::numeric_limits<float>::infinity();
  for (const auto& [serial, entry] : effective_) {
    if (const auto end = expiry_of(entry); end && *end < earliest) earliest = *end;
  }
  return earliest;
}

std::vector<ModifierChange> EffectiveModifierState::reconcile(
    std::span<const ModifierChange> live_changes, std::optional<float> game_time) {
  std::vector<ModifierChange> reports;
  const auto remove = [&](std::uint32_t serial) {
    const auto it = effective_.find(serial);
    if (it == effective_.end()) return;
    reports.push_back({std::move(it->second), serial, ModifierChangeKind::Removed});
    effective_.erase(it);
  };

  for (const ModifierChange& change : live_changes) {
    // live_ already holds the state after the whole batch. If the removed serial is live again
    // with equal content and not expired, its removal is skipped, and the later Added for it finds
    // the serial still present and is reported as Updated.
    if (change.kind == ModifierChangeKind::Removed) {
      // Removed and added anew within the tick with the same content: still the same modifier.
      const auto again = live_.entries().find(change.serial);
      if (again != live_.entries().end() && again->second == change.entry &&
          !expired_at(change.entry, game_time)) {
        continue;
      }
      remove(change.serial);
      continue;
    }
    // A change that arrives out of range or expired takes the serial out of the effective set; it
    // is reported as Removed only if the serial was there.
    if (!in_effect_at(change.entry, game_time)) {
      remove(change.serial);
      continue;
    }
    const auto [it, inserted] = effective_.try_emplace(change.serial, change.entry);
    if (!inserted) it->second = change.entry.clone();
    // next_expiry_ is only lowered here, never raised, so it remains a lower bound. An update that
    // lengthens a duration leaves it early, which costs at most one extra sweep.
    if (const auto end = expiry_of(change.entry); end && *end < next_expiry_) next_expiry_ = *end;
    reports.push_back({change.entry.clone(), change.serial,
                       inserted ? ModifierChangeKind::Added : ModifierChangeKind::Updated});
  }

  // The effective set holds no entry out of aura range, so only an expiry can lapse one, and
  // none can before the earliest end (a lower bound, kept exact after each sweep).
  if (!game_time || !(*game_time >= next_expiry_)) return reports;
  // Serials are collected before any is removed, so the map is not erased from while it is being
  // iterated; sorting gives the ascending report order. The guard above also returns when the time
  // is NaN.
  std::vector<std::uint32_t> lapsed;
  for (const auto& [serial, entry] : effective_) {
    if (!in_effect_at(entry, game_time)) lapsed.push_back(serial);
  }
  std::sort(lapsed.begin(), lapsed.end());
  for (const std::uint32_t serial : lapsed) remove(serial);
  // Recomputed from the remaining entries, which makes the bound exact again after a sweep.
  next_expiry_ = earliest_expiry();
  return reports;
}

}  // namespace vesk
