/*
 * Builds one player's PlayerInputs from the replay at the current tick, and later trims its
 * modifier list for baseline mode. collect runs in a fixed order: hero record, primary weapon,
 * current pawn, filtered modifiers, items, abilities, stat-viewer values, then level. The first
 * failed lookup or read returns its error and drops everything gathered so far. Modifiers are kept
 * only if they sit on the current pawn, are not a stale intrinsic, and are not shown as inactive
 * by the pawn's state masks. select_mode then removes modifiers in place from that list.
 */
#include <algorithm>
#include <cmath>

#include "game/hero_stats/inputs.hpp"
#include "game/hero_stats/lifetimes.hpp"
#include "game/hero_stats/resolver.hpp"
#include "game/players/player_states.hpp"
#include "support/try.hpp"

namespace vesk {

namespace {

constexpr std::string_view kUpgrades = "m_PlayerDataGlobal.m_vecUpgrades";
constexpr std::string_view kAbilities = "m_CCitadelAbilityComponent.m_vecAbilities";
constexpr std::string_view kStatViewer = "m_PlayerDataGlobal.m_vecStatViewerModifierValues";

bool live_slot(const tarvel::ParserState& state, std::optional<std::uint32_t> handle) {
  return handle && live_entity(state, *handle) != nullptr;
}

// A modifier applied by an ability instance that is gone, and that is that
// ability's intrinsic modifier: left over from before the ability was lost.
bool stale_intrinsic(const tarvel::ParserState& state, const StatCatalog& catalog,
                     const CModifierTableEntry& entry) {
  // Needs an ability handle that is set, is not kNoEntityHandle, and no longer resolves to a live
  // entity.
  if (!entry.ability() || *entry.ability() == kNoEntityHandle ||
      live_slot(state, entry.ability())) {
    return false;
  }
  if (!entry.ability_subclass() || !entry.modifier_subclass()) return false;
  const auto owner = catalog.abilities.find(*as_id(entry.ability_subclass()));
  if (owner == catalog.abilities.end()) return false;
  const auto record =
      catalog.modifier(*as_id(entry.modifier_subclass()), as_id(entry.ability_subclass()));
  // A modifier from a lost ability is dropped only if it is that ability's intrinsic one; other
  // leftovers stay.
  return record && (*record)->is_intrinsic_modifier_of(owner->second);
}

// Whether the pawn's state masks show every state the modifier enables as
// clear, so it is not in effect whatever the table says.
bool states_clear(const StatCatalog& catalog, const CModifierTableEntry& entry,
                  const std::vector<std::uint32_t>& evidence) {
  // Returns false whenever it cannot decide: no id, no state names in the catalog, no record, no
  // mask, an unknown state or no bits. Undecided modifiers are therefore kept.
  if (!entry.modifier_subclass() || catalog.modifier_states.empty()) return false;
  const auto record =
      catalog.modifier(*as_id(entry.modifier_subclass()), as_id(entry.ability_subclass()));
  if (!record) return false;
  const auto mask = enabled_state_mask(**record);
  if (!mask) return false;
  const auto bits = state_mask_bits(catalog, *mask);
  if (!bits || bits->empty()) return false;
  // Example: bit word 0 mask 4 with evidence[0] == 8 is clear, so the modifier is dropped. A word
  // beyond the evidence makes the result false and keeps the modifier.
  return std::ranges::all_of(*bits, [&](const StateBit& bit) {
    return bit.word < evidence.size() && (evidence[bit.word] & bit.mask) == 0;
  });
}

std::optional<std::vector<std::uint32_t>> state_evidence(const tarvel::ParserState& state,
                                                         const tarvel::Entity& pawn) {
  if (!pawn.class_name) return std::nullopt;
  const auto& by_name = state.serializers.by_name();
  const auto it = by_name.find(*pawn.class_name);
  if (it == by_name.end() || !it->second) return std::nullopt;
  // Keys are resolved from this pawn's own class serializer on each call, rather than cached.
  const auto keys = StateEvidenceKeys::resolve(*it->second);
  if (!keys) return std::nullopt;
  return keys->read(pawn);
}

}  // namespace

std::expected<PlayerInputs, CalculationError> PlayerInputs::collect(
    const tarvel::ParserState& state, const StatCatalog& catalog, FieldKeyCache& keys,
    const tarvel::Entity& controller, std::int64_t hero_id,
    const EffectiveModifierState& modifiers) {
  PlayerInputs inputs;
  const auto hero = catalog.heroes.find(hero_id);
  if (hero == catalog.heroes.end()) return fail("missing hero " + std::to_string(hero_id));
  inputs.hero = &hero->second;

  // The hero's "ESlot_Weapon_Primary" bound ability name is mapped to an ability id, and then to
  // the ability record.
  const support::JsonValue* slot = hero->second.definition.find("m_mapBoundAbilities");
  slot = slot == nullptr ? nullptr : slot->find("ESlot_Weapon_Primary");
  if (slot == nullptr || !slot->is_string()) return fail("hero has no primary weapon definition");
  const auto weapon_id = catalog.ability_ids.find(slot->as_string());
  const auto weapon = weapon_id == catalog.ability_ids.end()
                          ? catalog.abilities.end()
                          : catalog.abilities.find(weapon_id->second);
  if (weapon == catalog.abilities.end()) return fail("missing primary weapon " + slot->as_string());
  inputs.primary_weapon = &weapon->second;

  const tarvel::Entity* pawn = hero_pawn(state, keys, controller);
  if (pawn == nullptr) return fail("player has no current pawn");
  const auto evidence = state_evidence(state, *pawn);

  // Compares live entities rather than raw handle values, so a parent handle to a dead or
  // different entity is not this pawn.
  const auto pawn_handle = [&](std::uint32_t handle) {
    const tarvel::Entity* parent = live_entity(state, handle);
    return parent == pawn;
  };
  for (const auto& [serial, entry] : modifiers.effective()) {
    if (stale_intrinsic(state, catalog, entry)) continue;
    if (!entry.parent() || !pawn_handle(*entry.parent())) continue;
    if (evidence && states_clear(catalog, entry, *evidence)) continue;
    inputs.modifiers.push_back(&entry);
  }
  // Missing serials compare below any number and so sort first. The stable sort keeps the
  // effective state's iteration order among equal serials.
  std::ranges::stable_sort(inputs.modifiers,
                           [](const CModifierTableEntry* a, const CModifierTableEntry* b) {
                             return a->serial_number() < b->serial_number();
                           });

  VESK_TRY_ASSIGN(const std::uint64_t items, vector_length(state, keys, controller, kUpgrades));
  for (std::uint64_t i = 0; i < items; ++i) {
    VESK_TRY_ASSIGN(const std::uint32_t id,
                    vesk::id(state, keys, controller, keys.element(kUpgrades, i)));
    // A zero id is skipped, not looked up in the catalog.
    if (id == 0) continue;
    const auto item = catalog.abilities.find(id);
    if (item == catalog.abilities.end()) return fail("missing item " + std::to_string(id));
    inputs.items.push_back(&item->second);
  }
  // Seeding with the items' ability ids keeps abilities that duplicate bought items out of
  // inputs.abilities.
  std::set<std::uint32_t> owned;
  for (const Record* item : inputs.items) {
    if (item->ability_id) owned.insert(*item->ability_id);
  }

  VESK_TRY_ASSIGN(const std::uint64_t abilities, vector_length(state, keys, *pawn, kAbilities));
  for (std::uint64_t i = 0; i < abilities; ++i) {
    const auto h = handle(state, keys, *pawn, keys.element(kAbilities, i));
    const tarvel::Entity* ability = h ? live_entity(state, *h) : nullptr;
    if (ability == nullptr) continue;
    VESK_TRY_ASSIGN(const std::uint32_t id, vesk::id(state, keys, *ability, "m_nSubclassID"));
    // insert returns false for an id already seen, from either an item or an earlier ability,
    // which drops repeats.
    if (id == 0 || !owned.insert(id).second) continue;
    const auto record = catalog.abilities.find(id);
    if (record == catalog.abilities.end()) {
      return fail("missing owned ability " + std::to_string(id));
    }
    inputs.abilities.push_back(&record->second);
  }

  VESK_TRY_ASSIGN(const std::uint64_t values, vector_length(state, keys, controller, kStatViewer));
  inputs.stat_viewer_values.reserve(values);
  for (std::uint64_t i = 0; i < values; ++i) {
    StatViewerValue value;
    VESK_TRY_ASSIGN(
        value.source_modifier_id,
        vesk::id(state, keys, controller, keys.element(kStatViewer, i, "m_SourceModifierID")));
    const std::string_view type = keys.element(kStatViewer, i, "m_eValType");
    // Without an m_eValType field the value type stays empty, and recorded_stat then falls back to
    // the source modifier's stat changes.
    if (field(state, keys, controller, type)) {
      VESK_TRY_ASSIGN(value.value_type, vesk::id(state, keys, controller, type));
    }
    VESK_TRY_ASSIGN(value.value,
                    required(state, keys, controller, keys.element(kStatViewer, i, "m_flValue")));
    inputs.stat_viewer_values.push_back(value);
  }

  inputs.level = field(state, keys, controller, "m_PlayerDataGlobal.m_iLevel");
  return inputs;
}

std::set<std::string, std::less<>> PlayerInputs::select_mode(const StatCatalog& catalog,
                                                             StatMode mode) {
  std::set<std::string, std::less<>> notes;
  // Current mode keeps every modifier and produces no notes.
  if (mode == StatMode::current) return notes;
  const auto keep = [&](const CModifierTableEntry& entry) {
    // Finite positive durations are timed and dropped. A missing, zero, negative, infinite or NaN
    // duration goes on to the remaining checks.
    if (entry.duration() && std::isfinite(*entry.duration()) && *entry.duration() > 0.0f)
      return false;
    if (!entry.modifier_subclass()) {
      notes.emplace("baseline excludes a modifier with no ID; its role is unknown");
      return false;
    }
    const std::uint32_t id = *as_id(entry.modifier_subclass());
    if (is_ignored_modifier(id)) return false;
    const auto record = catalog.modifier(id, as_id(entry.ability_subclass()));
    if (!record) {
      notes.emplace("baseline excludes " + record.error().to_string() + "; its role is unknown");
      return false;
    }
    const Record& found = **record;
    // A modifier of a catalog ability is kept only if it is that ability's intrinsic modifier, the
    // ability is owned (matched by record key), and the parent and caster are not both present and
    // different.
    if (found.ability_id) {
      if (const auto owner = catalog.abilities.find(*found.ability_id);
          owner != catalog.abilities.end()) {
        const bool owned = std::ranges::any_of(
            abilities, [&](const Record* a) { return a->record_key == owner->second.record_key; });
        if (!found.is_intrinsic_modifier_of(owner->second) || !owned) return false;
        return !(entry.parent() && entry.caster() && *entry.parent() != *entry.caster());
      }
    }
    // Records with a misc id are dropped silently, and the rest are dropped with a note. The notes
    // set collapses repeats across entries.
    if (!found.misc_id) {
      notes.emplace("baseline excludes " + found.record_key +
                    "; its passive or active role is unknown");
    }
    return false;
  };
  std::erase_if(modifiers, [&](const CModifierTableEntry* entry) { return !keep(*entry); });
  return notes;
}

}  // namespace vesk
