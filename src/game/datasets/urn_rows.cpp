/*
 * Tracks urn carries, returns and delivery-point state across a pass and writes them as rows of
 * seven columns. collect first feeds the tick's changed modifier-table entries to
 * modifier_entries, then each touched trigger entity to trigger. modifier_entries keeps serials
 * per entry index, live carry serials with their hero, carry counts per hero and the tick of each
 * hero's last return, and calls drop when a carry ends. Every event goes through row, which pushes
 * one value to each builder, and finish moves the builders out once at the end.
 */
#include "game/datasets/urn_rows.hpp"

#include <algorithm>
#include <string_view>

namespace vesk {

namespace {

// Compared with an entry's ability subclass and modifier subclass in modifier_entries.
constexpr int32_t kCarryAbility = static_cast<int32_t>(0x9647F913u);
constexpr int32_t kReturnModifier = static_cast<int32_t>(0xC9FDB663u);
// With kNoReturn standing in for a missing previous return, since is tick + 999, so a hero's first
// marker writes "returned" at any tick above -935, e.g. tick 0 gives 999 > 64.
constexpr int64_t kReturnDebounce = 64;
constexpr int64_t kNoReturn = -999;
// The entry type that marks a removed entry.
constexpr int32_t kRemovedEntry = 2;
// kNoHandle is the parent value that pawn_index maps to no pawn; any other handle keeps its low 14
// bits as the entity index, e.g. 0x8005 gives 5.
constexpr uint32_t kNoHandle = 0xFFFFFF;
constexpr uint32_t kHandleIndexMask = 0x3FFF;
constexpr std::string_view kTriggerClass = "CCitadelIdolReturnTrigger";
constexpr std::string_view kPawnClass = "CCitadelPlayerPawn";

std::optional<int32_t> pawn_index(std::optional<uint32_t> handle) {
  if (!handle || *handle == kNoHandle) return std::nullopt;
  return static_cast<int32_t>(*handle & kHandleIndexMask);
}

}  // namespace

// Both classes are looked up by name; when the trigger serializer is absent, disabled and team
// stay unset.
UrnKeys resolve_urn_keys(const tarvel::SerializerContainer& serializers) {
  UrnKeys keys;
  keys.pawn = resolve_position_keys(serializers.find(kPawnClass).get());
  keys.trigger = resolve_position_keys(serializers.find(kTriggerClass).get());
  if (const tarvel::SharedSerializer s = serializers.find(kTriggerClass)) {
    keys.disabled = s->resolve_field_key("m_bDisabled");
    keys.team = s->resolve_field_key("m_iTeamNum");
  }
  return keys;
}

void UrnRows::collect(const tarvel::ParserState& state, const UrnKeys& keys,
                      const ChangedModifierEntries& changed, const PawnHeroMap& pawn_heroes) {
  // A missing pawn entity places the row at the origin, as PawnPosition promises.
  const PawnPosition position = [&](int32_t index) -> Position {
    const tarvel::Entity* pawn = state.entities.find(index);
    if (pawn == nullptr) return {0.0f, 0.0f, 0.0f};
    return world_position(*pawn, keys.pawn);
  };
  // Modifier entries are handled first, so a tick's urn rows come before its delivery-point rows.
  modifier_entries(state.tick, changed.slots(), pawn_heroes, position);
  for (const int32_t index : state.entities.touched) {
    const tarvel::Entity* e = state.entities.find(index);
    if (e == nullptr || e->class_name == nullptr || *e->class_name != kTriggerClass) continue;
    trigger(state.tick, index, e->get_bool(keys.disabled), e->get_i64(keys.team),
            world_position(*e, keys.trigger));
  }
}

void UrnRows::modifier_entries(int32_t tick, std::span<const ChangedModifierEntries::Slot> entries,
                               const PawnHeroMap& pawn_heroes, const PawnPosition& position) {
  std::vector<uint32_t> replaced;
  uint32_t previous = 0;
  bool first = true;
  for (const auto& [index, entry] : entries) {
    // Only the first slot of each run of equal indices is used; this relies on the entries
    // arriving in ascending index.
    if (!first && index == previous) continue;  // each index once
    first = false;
    previous = index;
    const std::optional<uint32_t> serial = entry.serial_number();
    if (!serial) continue;
    const bool removed = entry.entry_type() == kRemovedEntry;
    // A removed entry ends its own serial's carry and marker even when no slot was recorded for
    // it.
    bool ended = removed;
    // Same serial: the slot is freed only on removal. Other serial: the old serial's marker and
    // slot are cleared now, while its carry ends only after the whole batch is read.
    if (const auto slot = slots_.find(index); slot != slots_.end()) {
      if (slot->second == *serial) {
        if (removed) slots_.erase(slot);
      } else {
        replaced.push_back(slot->second);
        return_markers_.erase(slot->second);
        slots_.erase(slot);
      }
    }
    if (ended) {
      if (const auto carrier = carriers_.find(*serial); carrier != carriers_.end()) {
        const int64_t hero = carrier->second;
        carriers_.erase(carrier);
        drop(tick, hero, pawn_heroes, position);
      }
      return_markers_.erase(*serial);
      continue;
    }
    const bool marker = entry.modifier_subclass() == kReturnModifier;
    const bool carry = !marker && entry.ability_subclass() == kCarryAbility;
    // An update that is neither (say one carrying only serial and stacks) keeps the index, so a
    // later reuse by another serial still ends the carry it holds.
    if (!carry && !marker) continue;
    // The hero is the one owning the entry's parent pawn; an unknown pawn or hero 0 skips the
    // entry before its slot is recorded.
    const std::optional<int32_t> pawn = pawn_index(entry.parent());
    const auto hero_it = pawn ? pawn_heroes.find(*pawn) : pawn_heroes.end();
    if (hero_it == pawn_heroes.end() || hero_it->second == 0) continue;
    const int64_t hero = hero_it->second;
    const Position where = position(*pawn);
    slots_[index] = *serial;
    // carriers_ stops a carry serial that is updated again from counting twice. "picked_up" is
    // written only when the hero's count goes from 0 to 1, so two live carries of one hero give
    // one "picked_up" and, once both end, one "dropped".
    if (carry && !carriers_.contains(*serial)) {
      int32_t& count = carry_counts_[hero];
      if (count == 0) row(tick, "picked_up", hero, 0, where);
      ++count;
      carriers_.emplace(*serial, hero);
    }
    // insert reports true only for a serial not already marked, so repeated updates of one marker
    // count once.
    if (marker && return_markers_.insert(*serial).second) {
      const auto last = last_return_.find(hero);
      const int64_t since = int64_t{tick} - (last == last_return_.end() ? kNoReturn : last->second);
      if (since > kReturnDebounce) {
        row(tick, "returned", hero, 0, where);
        last_return_[hero] = tick;
      }
    }
  }
  // Carries of replaced serials end after the loop, so their "dropped" rows follow every other row
  // of the batch.
  for (const uint32_t serial : replaced) {
    if (const auto carrier = carriers_.find(serial); carrier != carriers_.end()) {
      const int64_t hero = carrier->second;
      carriers_.erase(carrier);
      drop(tick, hero, pawn_heroes, position);
    }
  }
}

void UrnRows::drop(int32_t tick, int64_t hero, const PawnHeroMap& pawn_heroes,
                   const PawnPosition& position) {
  // With more than one live carry the count only goes down; at 1, or with no count entry at all,
  // "dropped" is written.
  const auto count = carry_counts_.find(hero);
  if (count != carry_counts_.end() && count->second > 1) {
    --count->second;
    return;
  }
  if (count != carry_counts_.end()) carry_counts_.erase(count);
  // The hero's pawn of lowest index, so the same data gives the same row.
  std::optional<int32_t> pawn;
  // pawn_heroes is searched in full for the smallest matching index; a hero with no pawn places
  // the row at the origin.
  for (const auto& [index, pawn_hero] : pawn_heroes) {
    if (pawn_hero == hero && (!pawn || index < *pawn)) pawn = index;
  }
  row(tick, "dropped", hero, 0, pawn ? position(*pawn) : Position{0.0f, 0.0f, 0.0f});
}

void UrnRows::trigger(int32_t tick, int32_t index, bool disabled, int64_t team, Position position) {
  const auto it = triggers_.find(index);
  const std::pair<bool, int64_t> now{disabled, team};
  // A trigger whose (disabled, team) did not change writes nothing.
  if (it != triggers_.end() && it->second == now) return;
  // A trigger seen for the first time counts as not enabled. Enabled with team 2 writes
  // "delivery_active", then disabled writes "delivery_inactive"; first seen disabled, or enabled
  // with team 0, writes nothing.
  const bool was_enabled = it != triggers_.end() && !it->second.first;
  triggers_[index] = now;
  if (disabled) {
    if (was_enabled) row(tick, "delivery_inactive", 0, team, position);
  } else if (team != 0) {
    row(tick, "delivery_active", 0, team, position);
  }
}

// Each call pushes one value to all seven builders, so the columns stay the same length; hero is 0
// on trigger rows and team is 0 on urn rows.
void UrnRows::row(int32_t tick, const char* event, int64_t hero, int64_t team, Position position) {
  tick_.push(tick);
  event_.push(event);
  hero_id_.push(hero);
  team_num_.push(team);
  x_.push(position[0]);
  y_.push(position[1]);
  z_.push(position[2]);
}

// Consumes the object; the columns come out in the order tick, event, hero_id, team_num, x, y, z.
std::vector<support::Column> UrnRows::finish() && {
  std::vector<support::Column> columns;
  columns.push_back(std::move(tick_).finish("tick"));
  columns.push_back(std::move(event_).finish("event"));
  columns.push_back(std::move(hero_id_).finish("hero_id"));
  columns.push_back(std::move(team_num_).finish("team_num"));
  columns.push_back(std::move(x_).finish("x"));
  columns.push_back(std::move(y_).finish("y"));
  columns.push_back(std::move(z_).finish("z"));
  return columns;
}

}  // namespace vesk
