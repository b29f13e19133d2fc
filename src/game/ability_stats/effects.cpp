// A player's ability-stat effects at one tick, gathered in four phases:
// dynamic values the replay records, stat-viewer values, the catalog values
// of active modifiers, and the catalog values of owned abilities. What the
// replay or the catalog cannot settle is kept on the effect as its state and
// diagnostic; only unreadable replay fields and catalog gaps that make the
// dynamic values meaningless fail the call.
#include "game/ability_stats/effects.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "game/hero_stats/catalog_value.hpp"
#include "support/try.hpp"

namespace vesk {

using catalog_value::contains;
using catalog_value::member;
using catalog_value::non_empty_list;
using catalog_value::text;
using support::JsonValue;

namespace {

// Replay paths on the controller. The dynamic list is read element by element by index, while the
// stat-viewer path is only recorded as a definition path.
constexpr std::string_view kDynamicValues = "m_PlayerDataGlobal.m_vecDynamicAbilityValues";
constexpr std::string_view kStatViewerValues = "m_PlayerDataGlobal.m_vecStatViewerModifierValues";

// Diagnostic texts stored on effects. The phases below overwrite one another through mark, so the
// last mark applied to an effect is the one reported.
constexpr std::string_view kExpiryUnknown = "cannot determine modifier expiry";
constexpr std::string_view kNonfiniteCount = "nonfinite counter contribution";
constexpr std::string_view kStackUnknown = "modifier stack semantics are not defined";
constexpr std::string_view kIntrinsicInactive = "owned source has no active intrinsic modifier";
constexpr std::string_view kNoConditionalBinding = "conditional property has no activation binding";
constexpr std::string_view kConditionalInferred =
    "inferred activation requires the owner's unique timed effect modifier";
constexpr std::string_view kNextCastInferred =
    "inferred next-cast activation; a dynamic ability value is required to identify an applied "
    "bonus";
constexpr std::string_view kUnbound = "stat property has no modifier binding";
constexpr std::string_view kBaselineRoleUnknown =
    "baseline excludes this dynamic value; its passive or active role is unknown";
constexpr std::string_view kSeveralProperties =
    "dynamic source has several matching properties; cannot deduplicate safely";
constexpr std::string_view kNextCastWindow =
    "inferred next-cast window; no recorded target ability";
constexpr std::string_view kOverlap = "overlapping dynamic values for one source and stat";

// Tokens tested with contains against a property's usage_flags text.
constexpr std::string_view kIntrinsicFlag = "IntrinsicallyProvidedInAbility";
constexpr std::string_view kConditionalFlag = "ConditionallyApplied";

// Replaces the state and the diagnostic together and resets failed unless the caller passes true,
// so a later mark clears an earlier failure flag.
void mark(Effect& e, EffectState state, std::string_view diagnostic, bool failed = false) {
  e.state = state;
  e.diagnostic = std::string(diagnostic);
  e.failed = failed;
}

// A value present and equal to zero (-0 too); absent or NaN is not.
bool exactly_zero(const std::optional<double>& value) {
  return value && *value == 0.0;
}

// Inserts into a small sorted set; false when the key was there already.
template <class Key>
bool insert_sorted(std::vector<Key>& keys, const Key& key) {
  // keys stays sorted, so the lookup is a binary search; e.g. inserting 4 into {2,5} gives
  // {2,4,5}, and inserting 5 again returns false.
  const auto at = std::lower_bound(keys.begin(), keys.end(), key);
  if (at != keys.end() && *at == key) return false;
  keys.insert(at, key);
  return true;
}

// Whether an active entry is an instance of modifier record `m`: same
// modifier id (plain or qualified), cast by no ability or by m's ability.
bool matches(const CModifierTableEntry& entry, const Record& m) {
  // An entry whose modifier subclass cannot be read as an id never matches.
  const auto subclass = as_id(entry.modifier_subclass());
  if (!subclass) return false;
  if (subclass != m.modifier_id && subclass != m.qualified_modifier_id) return false;
  const auto owner = as_id(entry.ability_subclass());
  // An owner of 0 counts as no owner; a record without an ability id only matches unowned entries.
  return !owner || *owner == 0 || (m.ability_id && *owner == *m.ability_id);
}

bool any_matches(const PlayerInputs& inputs, const Record& m) {
  // A record with neither modifier id can never have an instance.
  if (!m.modifier_id && !m.qualified_modifier_id) return false;
  return std::ranges::any_of(inputs.modifiers,
                             [&](const CModifierTableEntry* e) { return matches(*e, m); });
}

const Record* record_by_key(const std::vector<Record>& records, std::string_view key) {
  const auto found =
      std::ranges::find_if(records, [&](const Record& r) { return r.record_key == key; });
  return found == records.end() ? nullptr : &*found;
}

// Whether the conditional modifier `m` of an ability is in force now.
EffectState activation(const Resolver& resolver, const PlayerInputs& inputs, const Record& m) {
  // No instance means inactive. A missing game time, or any instance lacking an application time
  // or a finite positive duration, leaves the state unresolved; otherwise it is active.
  if (!any_matches(inputs, m)) return EffectState::inactive;
  if (!resolver.game_time) return EffectState::unresolved;
  for (const CModifierTableEntry* e : inputs.modifiers) {
    if (!matches(*e, m)) continue;
    const auto duration = e->duration();
    if (!e->last_applied_time() || !duration || !std::isfinite(*duration) || !(*duration > 0.0f)) {
      return EffectState::unresolved;
    }
  }
  return EffectState::active;
}

// The properties of ability `a` a dynamic value of `symbol` may stand for,
// and the one it is taken to be (null when that is not settled).
struct ChosenProperty {
  // chosen stays null when the match is not settled, while matches still counts every candidate,
  // so callers can tell no match from several.
  const JsonValue* chosen = nullptr;
  std::size_t matches = 0;
};

ChosenProperty choose_property(const Record& a, std::string_view symbol, StatMode mode) {
  ChosenProperty out;
  const JsonValue* conditional = nullptr;
  std::size_t conditional_count = 0;
  const JsonValue* only = nullptr;
  // Only object entries whose stat equals the symbol count, and the last conditional one seen is
  // remembered.
  for (const JsonValue& v : a.stat_changes) {
    if (!v.is_object() || text(v, "stat") != symbol) continue;
    ++out.matches;
    only = &v;
    if (contains(text(v, "usage_flags"), kConditionalFlag)) {
      ++conditional_count;
      conditional = &v;
    }
  }
  // Trace: three matching properties, one of them ConditionallyApplied. Current mode picks that
  // one; baseline mode picks none, and dynamic_effects then marks the effect unresolved as
  // ambiguous.
  if (out.matches == 1) {
    out.chosen = only;
  } else if (out.matches >= 2 && mode == StatMode::current && conditional_count == 1) {
    out.chosen = conditional;
  }
  return out;
}

// keep counts the value in baseline, drop skips the effect, and unresolved keeps it but marks it.
enum class BaselineRole : std::uint8_t { keep, drop, unresolved };

// In baseline, whether an owned source's dynamic value is passive (kept),
// active (dropped) or not known.
BaselineRole baseline_role(const StatCatalog& catalog, const Record& a, const JsonValue* chosen) {
  // Without a settled property the role cannot be judged.
  if (chosen == nullptr) return BaselineRole::unresolved;
  // A property that baseline mode excludes is dropped outright.
  if (!StatMode(StatMode::baseline).includes_effect(*chosen)) return BaselineRole::drop;
  const JsonValue& keys = member(*chosen, "modifier_keys");
  if (non_empty_list(keys)) {
    // Keys cannot be looked up in an empty record list, so the role stays open.
    if (catalog.records.empty()) return BaselineRole::unresolved;
    bool intrinsic = false;
    bool other = false;
    for (const JsonValue& key : keys.items()) {
      const auto k = text(key);
      if (!k) return BaselineRole::unresolved;
      const Record* r = record_by_key(catalog.records, *k);
      if (r == nullptr) return BaselineRole::unresolved;
      (r->is_intrinsic_modifier_of(a) ? intrinsic : other) = true;
    }
    // If every key is intrinsic to the ability the value is kept, and if every key is foreign it
    // is dropped. One intrinsic key plus one other key is unresolved. Any unreadable or unknown
    // key is unresolved at once.
    if (intrinsic && other) return BaselineRole::unresolved;
    return intrinsic ? BaselineRole::keep : BaselineRole::drop;
  }
  // Without modifier keys, the intrinsic flag keeps the value and an ability with a surge/watcher
  // modifier pair drops it; anything else stays unknown.
  if (contains(text(*chosen, "usage_flags"), kIntrinsicFlag)) return BaselineRole::keep;
  if (cast_modifiers(catalog.records, a)) return BaselineRole::drop;
  return BaselineRole::unresolved;
}

bool shares_any(const std::set<std::uint32_t>& a, const std::set<std::uint32_t>& b) {
  return std::ranges::any_of(a, [&](std::uint32_t x) { return b.contains(x); });
}

// Marks `added` and every earlier dynamic effect of its source and stat when
// one of those earlier effects covers some of the same abilities.
void mark_overlaps(std::vector<Effect>& dynamic, Effect& added) {
  const auto same = [&](const Effect& d) {
    return d.source_ability_id == added.source_ability_id && d.stat == added.stat;
  };
  // An empty imbued set reaches every ability, so it overlaps any other set; e.g. earlier {5,7}
  // and added {7} overlap on 7, while {5} and {9} do not.
  const bool overlaps = std::ranges::any_of(dynamic, [&](const Effect& d) {
    return same(d) && (d.imbued_abilities.empty() || added.imbued_abilities.empty() ||
                       shares_any(d.imbued_abilities, added.imbued_abilities));
  });
  if (!overlaps) return;
  // Once any overlap exists, every earlier effect of the same source and stat is marked, even one
  // that shares no ability with `added`.
  for (Effect& d : dynamic) {
    if (same(d)) mark(d, EffectState::unresolved, kOverlap);
  }
  mark(added, EffectState::unresolved, kOverlap);
}

// Any unreadable replay field, unknown network type, or source missing from the catalog fails the
// whole call; values whose symbol is not an ability stat are skipped.
std::expected<void, CalculationError> dynamic_effects(Resolver& resolver,
                                                      const PlayerInputs& inputs,
                                                      std::vector<Effect>& out) {
  const StatCatalog& catalog = resolver.catalog;
  const auto& state = resolver.state;
  auto& keys = resolver.keys;
  const tarvel::Entity& controller = resolver.controller;
  VESK_TRY_ASSIGN(const std::uint64_t n, vector_length(state, keys, controller, kDynamicValues));
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string element = std::string(keys.element(kDynamicValues, i));
    VESK_TRY_ASSIGN(const std::uint32_t source,
                    id(state, keys, controller, element + ".m_SourceAbilityID"));
    VESK_TRY_ASSIGN(const std::uint32_t type, id(state, keys, controller, element + ".m_eValType"));
    std::string value_path = element + ".m_flValue";
    VESK_TRY_ASSIGN(const double amount, required(state, keys, controller, value_path));

    // The type lookup comes before the stat check, so an unknown type fails even if it would not
    // have named an ability stat.
    const auto named = catalog.modifier_value_types.find(type);
    if (named == catalog.modifier_value_types.end()) {
      return fail("catalog has no network stat type " + std::to_string(type) +
                  "; install a catalog with modifier_value_types using `vesk get VERSION "
                  "--force`");
    }
    const std::string_view symbol = named->second;
    const auto stat = AbilityStat::from_symbol(symbol);
    if (!stat) continue;
    // The source is looked up in the catalog's ability table, not among the player's owned
    // abilities.
    const auto found = catalog.abilities.find(source);
    if (found == catalog.abilities.end()) {
      return fail("missing dynamic ability source " + std::to_string(source));
    }
    const Record& a = found->second;

    const std::string imbued_list = element + ".m_vecImbuedAbilities";
    VESK_TRY_ASSIGN(const std::uint64_t m, vector_length(state, keys, controller, imbued_list));
    std::set<std::uint32_t> imbued;
    // Imbued targets go into a set, so a repeated id counts once.
    for (std::uint64_t j = 0; j < m; ++j) {
      VESK_TRY_ASSIGN(const std::uint32_t b,
                      id(state, keys, controller, keys.element(imbued_list, j)));
      imbued.insert(b);
    }

    const ChosenProperty property = choose_property(a, symbol, resolver.mode);
    Effect e;
    e.stat = *stat;
    e.value = amount;
    e.source = a.record_key;
    e.source_ability_id = source;
    if (property.chosen != nullptr) {
      if (const auto name = text(*property.chosen, "property_name")) e.property_name = *name;
    }
    e.definition_path = std::move(value_path);
    e.imbued_abilities = std::move(imbued);
    // Scope precedence: an imbued list wins over the chosen property's apply filter, and the
    // ultimate cooldown symbol overrides both. With neither, the effect keeps its default scope.
    if (!e.imbued_abilities.empty()) {
      e.scope = Scope::imbued;
    } else if (property.chosen != nullptr) {
      e.scope = scope(apply_filter(catalog, a, *property.chosen));
    }
    if (symbol == kUltimateCooldownSymbol) e.scope = Scope::ultimate;

    // Baseline keeps only sources the player owns and skips values whose role is drop; an open
    // role keeps the value but marks it.
    if (resolver.mode == StatMode::baseline) {
      const bool owned = std::ranges::any_of(
          inputs.abilities, [&](const Record* r) { return r->ability_id == source; });
      if (!owned) continue;
      const BaselineRole role = baseline_role(catalog, a, property.chosen);
      if (role == BaselineRole::drop) continue;
      if (role == BaselineRole::unresolved) {
        mark(e, EffectState::unresolved, kBaselineRoleUnknown);
      }
    }
    // This ambiguity mark replaces any baseline mark, because mark overwrites the diagnostic.
    if (property.matches >= 2 && property.chosen == nullptr) {
      mark(e, EffectState::unresolved, kSeveralProperties);
    }
    // In current mode, a nonzero value without imbued targets, from an ability with a
    // surge/watcher modifier pair, becomes a next-cast bonus. It is ready while the surge window
    // modifier is active and unresolved otherwise, and this mark replaces earlier ones.
    if (amount != 0.0 && resolver.mode == StatMode::current && e.imbued_abilities.empty()) {
      if (const auto pair = cast_modifiers(catalog.records, a)) {
        e.scope = Scope::next_cast;
        mark(e, any_matches(inputs, *pair->first) ? EffectState::ready : EffectState::unresolved,
             kNextCastWindow);
      }
    }
    // Overlap is checked against effects already in out before appending, so the first value of a
    // source and stat is only marked once a second one arrives.
    mark_overlaps(out, e);
    out.push_back(std::move(e));
  }
  return {};
}

// A failed stat lookup fails the call; values with no recorded stat name, or with a non-ability
// stat, are skipped without checking other phases.
std::expected<void, CalculationError> stat_viewer_effects(Resolver& resolver,
                                                          const PlayerInputs& inputs,
                                                          std::vector<Effect>& out) {
  for (const StatViewerValue& value : inputs.stat_viewer_values) {
    VESK_TRY_ASSIGN(const auto name, resolver.recorded_stat(value));
    if (!name) continue;
    const auto stat = AbilityStat::from_symbol(*name);
    if (!stat) continue;
    Effect e;
    e.stat = *stat;
    e.value = value.value;
    e.source = resolver.recorded_source(value.source_modifier_id);
    // Every stat-viewer effect shares the list's path, since no element index is kept.
    e.definition_path = std::string(kStatViewerValues);
    out.push_back(std::move(e));
  }
  return {};
}

// (entry serial, record key, definition path): a value reached once per entry.
using SeenValue = std::tuple<std::optional<std::uint32_t>, std::string_view, std::string_view>;
// (ability id, property name): a property an active modifier supplies.
using SuppliedProperty = std::pair<std::optional<std::uint32_t>, std::optional<std::string_view>>;

// Collects the catalog values of each active modifier entry. Every (ability id, property name) an
// entry provides is recorded in supplied, even when that value is then replaced, so the ability
// phase will not add the owned copy of the same property.
void modifier_effects(Resolver& resolver, const PlayerInputs& inputs, const ImbueBindings& bindings,
                      std::size_t dynamic_count, std::vector<SuppliedProperty>& supplied,
                      std::vector<Effect>& out) {
  // Holds the (entry serial, record key, definition path) tuples already emitted, so one entry
  // never contributes the same definition twice.
  std::vector<SeenValue> seen;
  for (const CModifierTableEntry* e : inputs.modifiers) {
    const CModifierTableEntry& entry = *e;
    const auto subclass = as_id(entry.modifier_subclass());
    if (!subclass) continue;
    const Record* found = resolver.modifier(*subclass, as_id(entry.ability_subclass()));
    if (found == nullptr) continue;
    const Record& r = *found;
    // Permanent pickups are left out of this phase.
    if (is_permanent_pickup(resolver.catalog, r)) continue;
    for (const JsonValue& v : r.stat_changes) {
      if (!insert_sorted(
              seen, SeenValue{entry.serial_number(), r.record_key, definition_path_of(v, r)})) {
        continue;
      }
      // Values that Effect::catalog rejects are not recorded as supplied.
      auto made = Effect::catalog(resolver, r, v, &entry, bindings);
      if (!made) continue;
      Effect& effect = *made;
      insert_sorted(supplied, SuppliedProperty{effect.source_ability_id, text(v, "property_name")});
      // Only the dynamic prefix of out can replace a catalog value; stat-viewer effects after it
      // never do.
      if (replaced_by_runtime(effect, std::span(out).first(dynamic_count))) continue;

      // A timed entry whose expiry cannot be placed in time loses its value and is marked failed.
      const auto duration = entry.duration();
      if (duration && *duration > 0.0f && (!resolver.game_time || !entry.last_applied_time())) {
        effect.value.reset();
        mark(effect, EffectState::unresolved, kExpiryUnknown, true);
      }
      // A runtime_count scales the value; e.g. 4 per count with a count of 3 gives 12. A failed
      // count or a non-finite product clears the value and marks it failed, and an absent value
      // stays absent.
      const JsonValue& count = member(v, "runtime_count");
      if (!count.is_null()) {
        const auto n = resolver.runtime_count(r.ability_id, entry, count);
        if (!n) {
          effect.value.reset();
          mark(effect, EffectState::unresolved, n.error().to_string(), true);
        } else if (effect.value) {
          const double product = *effect.value * *n;
          if (std::isfinite(product)) {
            effect.value = product;
          } else {
            effect.value.reset();
            mark(effect, EffectState::unresolved, kNonfiniteCount, true);
          }
        }
      } else if (entry.stack_count() && *entry.stack_count() >= 2) {
        // Without a runtime_count, two or more stacks keep the single value but mark it
        // unresolved.
        mark(effect, EffectState::unresolved, kStackUnknown);
      }
      out.push_back(std::move(effect));
    }
  }
}

// Adds the catalog values of owned abilities that no active modifier supplied and no dynamic value
// replaced, then labels each value with an inferred state. Exact zeros are dropped in both the
// modifier-key branch and the flag branch.
void ability_effects(Resolver& resolver, const PlayerInputs& inputs, const ImbueBindings& bindings,
                     std::size_t dynamic_count, const std::vector<SuppliedProperty>& supplied,
                     std::vector<Effect>& out) {
  const StatCatalog& catalog = resolver.catalog;
  for (const Record* ability : inputs.abilities) {
    const Record& a = *ability;
    for (const JsonValue& v : a.stat_changes) {
      auto made = Effect::catalog(resolver, a, v, nullptr, bindings);
      if (!made) continue;
      Effect& e = *made;
      // supplied is kept sorted by insert_sorted, so binary_search finds a property an active
      // modifier already gave, keyed by this ability's id and property name.
      if (std::ranges::binary_search(supplied,
                                     SuppliedProperty{a.ability_id, text(v, "property_name")})) {
        continue;
      }
      if (replaced_by_runtime(e, std::span(out).first(dynamic_count))) continue;

      const JsonValue& keys = member(v, "modifier_keys");
      if (non_empty_list(keys)) {
        // A value behind modifier keys stays only when one key names an intrinsic modifier of this
        // ability. It is then marked unresolved, since no active modifier supplied it.
        const bool intrinsic = std::ranges::any_of(keys.items(), [&](const JsonValue& key) {
          const auto k = text(key);
          return k && std::ranges::any_of(catalog.records, [&](const Record& r) {
                   return r.record_key == *k && r.is_intrinsic_modifier_of(a);
                 });
        });
        // Without an intrinsic modifier the value only counts through its
        // modifiers, which the modifier phase has seen.
        if (!intrinsic || exactly_zero(e.value)) continue;
        mark(e, EffectState::unresolved, kIntrinsicInactive);
        out.push_back(std::move(e));
        continue;
      }

      const auto flags = text(v, "usage_flags");
      // An absent or NaN value is not exactly zero and continues.
      if (exactly_zero(e.value)) continue;
      // The cast-pair check only applies to properties without the intrinsic flag.
      if (!contains(flags, kIntrinsicFlag)) {
        if (const auto pair = cast_modifiers(catalog.records, a)) {
          // Baseline drops next-cast bonuses entirely.
          if (resolver.mode == StatMode::baseline) continue;
          e.scope = Scope::next_cast;
          // The state is ready when the surge window modifier is active, unresolved when only the
          // watcher is, and inactive with neither.
          EffectState state = EffectState::inactive;
          if (any_matches(inputs, *pair->first)) {
            state = EffectState::ready;
          } else if (any_matches(inputs, *pair->second)) {
            state = EffectState::unresolved;
          }
          mark(e, state, kNextCastInferred);
          out.push_back(std::move(e));
          continue;
        }
      }
      // A conditional property is judged by the ability's conditional modifier, which can only be
      // found through an ability id.
      if (contains(flags, kConditionalFlag)) {
        const Record* m = a.ability_id ? catalog.conditional_modifier(*a.ability_id) : nullptr;
        if (m == nullptr) {
          mark(e, EffectState::unresolved, kNoConditionalBinding);
        } else {
          mark(e, activation(resolver, inputs, *m), kConditionalInferred);
        }
      } else if (!contains(flags, kIntrinsicFlag)) {
        // Only intrinsic, non-conditional properties keep the state that Effect::catalog gave
        // them.
        mark(e, EffectState::unresolved, kUnbound);
      }
      out.push_back(std::move(e));
    }
  }
}

}  // namespace

// Returns nothing for a non-object, a missing or non-ability stat, an empty declaration, a
// declared source_ability_id that differs from the entry's owner, or a property the mode excludes.
// Otherwise the effect is built even when its amount failed.
std::optional<Effect> Effect::catalog(Resolver& resolver, const Record& record,
                                      const JsonValue& value, const CModifierTableEntry* entry,
                                      const ImbueBindings& bindings) {
  if (!value.is_object()) return std::nullopt;
  const auto symbol = text(value, "stat");
  if (!symbol) return std::nullopt;
  const auto stat = AbilityStat::from_symbol(*symbol);
  if (!stat || empty_declaration(record, value)) return std::nullopt;
  const auto entry_owner = entry ? as_id(entry->ability_subclass()) : std::nullopt;
  // The owner check only runs for an entry that has an owner and a readable non-negative declared
  // id.
  if (entry_owner) {
    const auto own = catalog_value::non_negative_integer(member(value, "source_ability_id"));
    if (own && *own != *entry_owner) return std::nullopt;
  }
  if (!resolver.mode.includes_effect(value)) return std::nullopt;

  Effect e;
  e.stat = *stat;
  // The record's own ability id wins; otherwise the entry's owner is used.
  e.source_ability_id = record.ability_id ? record.ability_id : entry_owner;
  const Calculated amount = resolver.effect(value, record, entry);
  e.scope = *symbol == kUltimateCooldownSymbol
                ? Scope::ultimate
                : vesk::scope(apply_filter(resolver.catalog, record, value));
  // bindings is ordered by (item, ability) pairs, so starting at (item, 0) walks every ability
  // bound to this source; e.g. (8,2) and (8,5) give imbued {2,5}.
  if (e.source_ability_id) {
    const std::uint32_t item = *e.source_ability_id;
    for (auto at = bindings.lower_bound({item, 0}); at != bindings.end() && at->first == item;
         ++at) {
      e.imbued_abilities.insert(at->second);
    }
  }
  const auto note = resolver.corruption_diagnostic(value, e.source_ability_id, entry);
  // A failed amount or corruption check makes the effect unresolved. Its diagnostic prefers the
  // amount error, then the corruption error, then any corruption note.
  e.failed = !amount || !note;
  e.state = e.failed ? EffectState::unresolved : EffectState::active;
  if (amount) e.value = *amount;
  if (!amount) {
    e.diagnostic = amount.error().to_string();
  } else if (!note) {
    e.diagnostic = note.error().to_string();
  } else if (*note) {
    e.diagnostic = std::move(**note);
  }
  e.source = record.record_key;
  e.definition_path = std::string(definition_path_of(value, record));
  if (const auto property = text(value, "property_name")) e.property_name = *property;
  if (entry) e.modifier_serial = entry->serial_number();
  return e;
}

// Scans records for an intrinsic modifier of the ability whose definition has both members, then
// looks for records at those sub-paths with the same ability id. The first candidate where both
// records exist wins; e.g. path P yields P/m_SurgeWindowModifier and P/m_AbilityWatcherModifier.
std::optional<std::pair<const Record*, const Record*>> cast_modifiers(
    const std::vector<Record>& records, const Record& ability) {
  const auto find = [&](const std::string& path) -> const Record* {
    const auto found = std::ranges::find_if(records, [&](const Record& r) {
      return r.definition_path == path && r.ability_id == ability.ability_id;
    });
    return found == records.end() ? nullptr : &*found;
  };
  for (const Record& c : records) {
    if (!c.is_intrinsic_modifier_of(ability) || !c.definition.is_object()) continue;
    if (c.definition.find("m_SurgeWindowModifier") == nullptr ||
        c.definition.find("m_AbilityWatcherModifier") == nullptr) {
      continue;
    }
    const Record* surge = find(c.definition_path + "/m_SurgeWindowModifier");
    const Record* watcher = find(c.definition_path + "/m_AbilityWatcherModifier");
    if (surge != nullptr && watcher != nullptr) return std::pair{surge, watcher};
  }
  return std::nullopt;
}

// A dynamic effect of the same source and stat replaces this one when its property name is absent
// or equal. Without an imbued list it replaces the effect entirely; otherwise its imbued abilities
// are added to replaced_abilities and the scan continues. E.g. dynamic values for {3} and {4}
// leave replaced {3,4} and return false.
bool replaced_by_runtime(Effect& effect, std::span<const Effect> dynamic) {
  for (const Effect& d : dynamic) {
    if (d.source_ability_id != effect.source_ability_id || d.stat != effect.stat) continue;
    if (d.property_name && d.property_name != effect.property_name) continue;
    if (d.imbued_abilities.empty()) return true;
    effect.replaced_abilities.insert(d.imbued_abilities.begin(), d.imbued_abilities.end());
  }
  return false;
}

// Phase order matters. Dynamic effects come first so that dynamic_count marks the prefix later
// phases compare against, and the modifier phase fills supplied before the ability phase reads it.
std::expected<std::vector<Effect>, CalculationError> effects(Resolver& resolver,
                                                             const PlayerInputs& inputs,
                                                             const ImbueBindings& bindings) {
  std::vector<Effect> out;
  VESK_TRY(dynamic_effects(resolver, inputs, out));
  const std::size_t dynamic_count = out.size();
  VESK_TRY(stat_viewer_effects(resolver, inputs, out));
  std::vector<SuppliedProperty> supplied;
  modifier_effects(resolver, inputs, bindings, dynamic_count, supplied, out);
  ability_effects(resolver, inputs, bindings, dynamic_count, supplied, out);
  return out;
}

}  // namespace vesk
