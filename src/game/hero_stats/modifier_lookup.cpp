// Connecting active modifiers, stat-viewer values and catalog records: the
// lookups, the notes on values bound to nothing, owned ability entities and
// apply filters.
#include <string>

#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/resolver.hpp"
#include "game/hero_stats/stat.hpp"
#include "support/try.hpp"

namespace vesk {

using catalog_value::member;
using catalog_value::non_empty_list;
using catalog_value::property_or;
using catalog_value::text;
using support::JsonValue;

// Both of these ids give null from Resolver::modifier without any note, and baseline selection
// drops them silently.
bool is_ignored_modifier(std::uint32_t id) {
  return id == 2693099904u || id == 1215616703u;
}

// Needs a misc record whose definition has a boolean m_bIsPermanentPickup set to true; a missing
// member, a non-boolean value or an unknown misc id all give false.
bool is_permanent_pickup(const StatCatalog& catalog, const Record& record) {
  if (!record.misc_id) return false;
  const auto misc = catalog.misc.find(*record.misc_id);
  if (misc == catalog.misc.end()) return false;
  const JsonValue& permanent = member(misc->second.definition, "m_bIsPermanentPickup");
  return permanent.is_bool() && permanent.as_bool();
}

const Record* Resolver::modifier(std::uint32_t id, std::optional<std::uint32_t> owner) {
  // Ignored ids return before the catalog lookup and leave no entry in ignored_modifiers.
  if (is_ignored_modifier(id)) return nullptr;
  // The message is formatted once per id: replays carry many modifiers the catalog lacks.
  const auto match = catalog.match_modifier(id, owner);
  if (match.record != nullptr) return match.record;
  if (!ignored_modifiers.contains(id)) {
    ignored_modifiers.emplace(id, catalog.modifier(id, owner).error().to_string());
  }
  return nullptr;
}

// When the value carries a type and the catalog has type names, the name comes from that table,
// and an unlisted type is an error. Otherwise the stat comes from the source modifier's stat
// changes: ["x","x"] gives "x", while ["x","y"] or no named stat at all fails. A source modifier
// the catalog lacks gives no stat and no error.
std::expected<std::optional<std::string_view>, CalculationError> Resolver::recorded_stat(
    const StatViewerValue& value) {
  if (value.value_type && !catalog.modifier_value_types.empty()) {
    const auto name = catalog.modifier_value_types.find(*value.value_type);
    if (name == catalog.modifier_value_types.end()) {
      return fail("catalog has no modifier value type " + std::to_string(*value.value_type) +
                  "; refresh the matching vesk-data version");
    }
    return std::string_view(name->second);
  }
  const Record* record = modifier(value.source_modifier_id, std::nullopt);
  if (record == nullptr) return std::nullopt;
  std::optional<std::string_view> stat;
  bool ambiguous = false;
  for (const JsonValue& change : record->stat_changes) {
    const auto named = text(change, "stat");
    if (!named) continue;
    if (stat && *stat != *named) ambiguous = true;
    stat = named;
  }
  if (!stat || ambiguous) {
    return fail("ambiguous permanent stat source " + std::to_string(value.source_modifier_id));
  }
  return stat;
}

// Falls back to a synthetic key, for example "modifier:42" for id 42 when the catalog has no such
// modifier.
std::string Resolver::recorded_source(std::uint32_t modifier_id) const {
  auto found = catalog.modifier(modifier_id, std::nullopt);
  if (found) return (*found)->record_key;
  return "modifier:" + std::to_string(modifier_id);
}

// Notes read "<property> in <ability key> -> <modifier key>", and the set collapses repeats across
// stats and ticks.
void Resolver::infer_binding(const JsonValue& value, const Record& ability,
                             const Record& modifier) {
  inferred_activation.insert(std::string(property_or(value, "unknown property")) + " in " +
                             ability.record_key + " -> " + modifier.record_key);
}

// True only for an "ability_property" change with no modifier keys, no usage flags, every amount
// field null or blank, and a named property that the record's upgrades do not touch. A missing
// property name therefore counts as not empty.
bool empty_declaration(const Record& record, const JsonValue& value) {
  if (text(value, "kind") != "ability_property") return false;
  if (non_empty_list(member(value, "modifier_keys"))) return false;
  const JsonValue& flags = member(value, "usage_flags");
  if (flags.is_string() && !flags.as_string().empty()) return false;
  for (std::string_view name : {"value", "raw_value", "value_min", "value_max", "scaling"}) {
    const JsonValue& amount = member(value, name);
    if (amount.is_null()) continue;
    if (amount.is_string() && trim_white_space(amount.as_string()).empty()) continue;
    return false;
  }
  const auto property = text(value, "property_name");
  return property && !record.upgrades_property(*property);
}

// For each change to `stat` that is not an empty declaration, is included by the mode, has no
// modifier keys and is not flagged IntrinsicallyProvidedInAbility, a non-zero effect is noted as
// unbound. Zero effects add nothing, and an error from effect ends the scan.
std::expected<void, CalculationError> Resolver::unbound_property(const Record& record,
                                                                 std::string_view stat,
                                                                 const CModifierTableEntry* entry) {
  for (const JsonValue& value : record.stat_changes) {
    if (empty_declaration(record, value) || !mode.includes_effect(value)) continue;
    if (text(value, "stat") != stat) continue;
    if (non_empty_list(member(value, "modifier_keys"))) continue;
    if (catalog_value::contains(text(value, "usage_flags"), "IntrinsicallyProvidedInAbility")) {
      continue;
    }
    VESK_TRY_ASSIGN(const double amount, effect(value, record, entry));
    if (amount != 0.0) {
      unmapped_inputs.insert(std::string(property_or(value, stat)) + " in " + record.record_key +
                             " has no modifier binding");
    }
  }
  return {};
}

namespace {

// Whether the key names an intrinsic modifier of the record.
bool is_intrinsic_key(std::string_view key, const Record& record) {
  return is_intrinsic_path(key, record.record_key);
}

// Whether some piece of "a|b|c", trimmed, is exactly "ConditionallyApplied".
bool conditionally_applied(const JsonValue& value) {
  return !StatMode(StatMode::baseline).includes_effect(value);
}

}  // namespace

std::expected<void, CalculationError> Resolver::missing_intrinsics(const PlayerInputs& inputs,
                                                                   std::string_view stat) {
  // Record keys of every modifier on the player that the catalog resolves. The views point into
  // catalog records, which outlive this call.
  std::set<std::string_view> active;
  for (const CModifierTableEntry* entry : inputs.modifiers) {
    const auto subclass = as_id(entry->modifier_subclass());
    if (!subclass) continue;
    if (const Record* record = modifier(*subclass, as_id(entry->ability_subclass()))) {
      active.insert(record->record_key);
    }
  }
  // An owned ability's change is noted only when it lists at least one intrinsic key of that
  // ability and none of those keys is active. Example note: "P in A has no effective intrinsic
  // modifier (k1, k2)", where only intrinsic keys are listed.
  for (const Record* record : inputs.abilities) {
    for (const JsonValue& value : record->stat_changes) {
      if (text(value, "stat") != stat) continue;
      // In baseline mode, changes that baseline excludes are not reported as missing.
      if (mode == StatMode::baseline && conditionally_applied(value)) continue;
      const JsonValue& keys = member(value, "modifier_keys");
      if (!keys.is_array()) continue;
      bool any = false;
      bool active_key = false;
      for (const JsonValue& key : keys.items()) {
        const auto t = text(key);
        if (!t || !is_intrinsic_key(*t, *record)) continue;
        any = true;
        if (active.contains(*t)) active_key = true;
      }
      if (!any || active_key) continue;
      // effect is evaluated without a table entry, and a zero result is not worth a note.
      VESK_TRY_ASSIGN(const double amount, effect(value, *record, nullptr));
      if (amount == 0.0) continue;
      std::string note = std::string(property_or(value, stat)) + " in " + record->record_key +
                         " has no effective intrinsic modifier (";
      bool first = true;
      for (const JsonValue& key : keys.items()) {
        const auto t = text(key);
        if (!t || !is_intrinsic_key(*t, *record)) continue;
        if (!first) note += ", ";
        note += *t;
        first = false;
      }
      unmapped_inputs.insert(note + ")");
    }
  }
  return {};
}

// Returns the first live ability entity on the hero pawn whose m_nSubclassID equals `owner`. Dead
// or empty handles are skipped, while a failed length or id read ends the search with that error.
std::expected<const tarvel::Entity*, CalculationError> Resolver::owned_ability(
    std::optional<std::uint32_t> owner) {
  if (!owner) return fail("counter has no owning ability");
  const tarvel::Entity* pawn = hero_pawn(state, keys, controller);
  if (pawn == nullptr) return fail("counter has no owning pawn");
  static constexpr std::string_view kAbilities = "m_CCitadelAbilityComponent.m_vecAbilities";
  VESK_TRY_ASSIGN(const std::uint64_t n, vector_length(state, keys, *pawn, kAbilities));
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto h = handle(state, keys, *pawn, keys.element(kAbilities, i));
    const tarvel::Entity* ability = h ? live_entity(state, *h) : nullptr;
    if (ability == nullptr) continue;
    VESK_TRY_ASSIGN(const std::uint32_t subclass, id(state, keys, *ability, "m_nSubclassID"));
    if (subclass == *owner) return ability;
  }
  return fail("counter has no owned ability entity");
}

std::optional<std::string_view> apply_filter(const StatCatalog& catalog, const Record& record,
                                             const JsonValue& value) {
  if (!value.is_object()) return std::nullopt;
  // A filter on the value itself wins over the owning ability's property table.
  if (auto own = text(value, "apply_filter")) return own;
  std::optional<std::uint32_t> owner = record.ability_id;
  if (!owner) {
    const auto source = catalog_value::non_negative_integer(member(value, "source_ability_id"));
    // The source ability id is used only when it fits in 32 bits; a larger value leaves the record
    // itself as the owner.
    if (source && *source <= 0xFFFFFFFFull) owner = static_cast<std::uint32_t>(*source);
  }
  const Record* owning = &record;
  if (owner) {
    const auto found = catalog.abilities.find(*owner);
    if (found != catalog.abilities.end()) owning = &found->second;
  }
  const auto property = text(value, "property_name");
  if (!property) return std::nullopt;
  // Looks up m_mapAbilityProperties.<property>.m_eApplyFilter on the owning record, or on `record`
  // when no owner is known or the catalog lacks it.
  return text(catalog_value::at(owning->definition,
                                {"m_mapAbilityProperties", *property, "m_eApplyFilter"}));
}

// No filter, an empty filter and EApplyFilter_None all mean global; any text not matched here maps
// to unknown. This function never returns ultimate or next_cast.
Scope scope(std::optional<std::string_view> filter) {
  if (!filter || filter->empty() || *filter == "EApplyFilter_None") return Scope::global;
  if (*filter == "EApplyFilter_OnlyIfImbued") return Scope::imbued;
  if (*filter == "EApplyFilter_OnlyIfHasCharges") return Scope::charged;
  return Scope::unknown;
}

std::string_view scope_name(Scope scope) {
  switch (scope) {
    case Scope::global:
      return "global";
    case Scope::imbued:
      return "imbued";
    case Scope::charged:
      return "charged";
    case Scope::ultimate:
      return "ultimate";
    case Scope::next_cast:
      return "next_cast";
    case Scope::unknown:
      // Leaving the switch here sends unknown, along with any value outside the listed cases, to
      // the shared "unknown" return.
      break;
  }
  return "unknown";
}

}  // namespace vesk
