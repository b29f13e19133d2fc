// The value visit: every value of one catalog stat that a player carries --
// in the stat viewer, on owned abilities and on active modifiers -- judged,
// evaluated, deduplicated and handed to the caller's fold.
#include <algorithm>
#include <cmath>
#include <utility>

#include "game/catalog/catalog_number.hpp"
#include "game/hero_stats/catalog_value.hpp"
#include "game/hero_stats/resolver.hpp"
#include "support/try.hpp"

namespace vesk {

using catalog_value::contains;
using catalog_value::member;
using catalog_value::non_empty_list;
using catalog_value::property_or;
using catalog_value::text;
using support::JsonValue;

namespace {

// Prefix for the explain paths of stat viewer elements.
constexpr std::string_view kStatViewer = "m_PlayerDataGlobal.m_vecStatViewerModifierValues";
// Speed stats from the stat viewer are multiplied by this factor, so 100 becomes 2.54.
constexpr double kMetresPerUnit = 0.0254;

// A value carries an amount only through a value, raw_value or scaling member.
bool carries_amount(const JsonValue& value) {
  return catalog_value::present(value, "value") || catalog_value::present(value, "raw_value") ||
         catalog_value::present(value, "scaling");
}

// "unknown apply filter {} in {}" for an unknown scope; the scope either way.
Scope judged_scope(Resolver& r, const Record& record, const JsonValue& value) {
  // An unknown scope is noted in unmapped_inputs but still returned; every caller here drops any
  // scope that is not global.
  const auto filter = apply_filter(r.catalog, record, value);
  const Scope s = scope(filter);
  if (s == Scope::unknown) {
    r.unmapped_inputs.insert("unknown apply filter " + std::string(filter.value_or("")) + " in " +
                             record.record_key);
  }
  return s;
}

// The owner whose conditional values a modifier inherits: its ability, when
// the modifier is defined under the ability and not as one of its intrinsics.
bool inherits_from(const Record& modifier, const Record& ability) {
  // With ability path "a/b", the path "a/b/x/y" inherits, "a/b/m_AutoIntrinsicModifiers/z" does
  // not, and "a/bc/y" fails the '/' check.
  std::string_view path = modifier.definition_path;
  const std::string_view base = ability.definition_path;
  if (path.size() <= base.size() || !path.starts_with(base) || path[base.size()] != '/') {
    return false;
  }
  path.remove_prefix(base.size() + 1);
  for (;;) {
    const std::size_t slash = path.find('/');
    if (path.substr(0, slash) == "m_AutoIntrinsicModifiers") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

// Only conditional values without modifier_keys that carry an amount pass from an owner to its
// modifier.
bool inheritable(const JsonValue& value) {
  return contains(text(value, "usage_flags"), "ConditionallyApplied") &&
         !non_empty_list(member(value, "modifier_keys")) && carries_amount(value);
}

// Whether a catalog value reads as exactly zero.
bool zero_value(const JsonValue& value) {
  // A missing or non-numeric value is not zero, so that value still triggers the missing-binding
  // note.
  const auto x = catalog::number(member(value, "value"));
  return x && *x == 0.0;
}

// The field text of a runtime-count declaration.
std::optional<std::string_view> count_field(const JsonValue& declaration) {
  // Takes a plain string declaration or an object's "field"; empty text counts as absent.
  if (auto t = text(declaration); t && !t->empty()) return t;
  if (auto t = text(declaration, "field"); t && !t->empty()) return t;
  return std::nullopt;
}

// The values already folded in one modifier step: (serial, definition path),
// kept sorted; the paths are views into the catalog.
class SeenValues {
 public:
  // False when the key was there already.
  bool insert(std::optional<std::uint32_t> serial, std::string_view path) {
    // lower_bound keeps keys_ sorted, and a key already present is rejected, so the same serial
    // and path are folded once per visit.
    const Key key{serial, path};
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (at != keys_.end() && *at == key) return false;
    keys_.insert(at, key);
    return true;
  }

 private:
  using Key = std::pair<std::optional<std::uint32_t>, std::string_view>;
  // Holds views of catalog paths, so the catalog must outlive the visit.
  std::vector<Key> keys_;
};

}  // namespace

std::expected<void, CalculationError> Resolver::fold_value(const VisitedValue& v,
                                                           std::string_view input,
                                                           std::string_view kind, Fold fold) {
  // The fold runs first, so a failing fold leaves nothing recorded for that value.
  VESK_TRY(fold(v));
  // With a catalog value attached, the kind passes through contribution_kind; without one, the
  // caller's kind stands.
  record(input, v.value ? contribution_kind(kind, *v.value) : kind, v.source, v.amount,
         v.definition_path, v.modifier_serial);
  return {};
}

std::expected<void, CalculationError> Resolver::visit_values(std::string_view stat,
                                                             std::string_view input,
                                                             std::string_view kind,
                                                             const PlayerInputs& inputs,
                                                             VisitSwitches switches, Fold fold) {
  // Order is stat viewer, then abilities, then modifiers; the first failure stops the rest.
  if (switches.stat_viewer) VESK_TRY(visit_stat_viewer(stat, input, kind, inputs, fold));
  if (switches.abilities != VisitSwitches::Abilities::off) {
    VESK_TRY(visit_abilities(stat, input, kind, inputs, switches.abilities, fold));
  }
  return visit_modifiers(stat, input, kind, inputs, switches, fold);
}

std::expected<void, CalculationError> Resolver::visit_stat_viewer(std::string_view stat,
                                                                  std::string_view input,
                                                                  std::string_view kind,
                                                                  const PlayerInputs& inputs,
                                                                  Fold fold) {
  std::string source;
  std::string path;
  for (std::size_t i = 0; i < inputs.stat_viewer_values.size(); ++i) {
    const StatViewerValue& element = inputs.stat_viewer_values[i];
    // Zero elements are skipped before recorded_stat, so they can never fail there.
    if (element.value == 0.0) continue;
    VESK_TRY_ASSIGN(const auto recorded, recorded_stat(element));
    if (recorded != stat) continue;
    VisitedValue v;
    v.amount = is_speed_stat(stat) ? element.value * kMetresPerUnit : element.value;
    // The source and path strings are filled only when explaining and reused per element, so v's
    // views hold only until the next element.
    if (explain) {
      source = recorded_source(element.source_modifier_id);
      path = keys.element(kStatViewer, i, "m_flValue");
      v.source = source;
      v.definition_path = path;
    }
    VESK_TRY(fold(v));
    record(input, kind, v.source, v.amount, v.definition_path);
  }
  return {};
}

std::expected<void, CalculationError> Resolver::visit_abilities(
    std::string_view stat, std::string_view input, std::string_view kind,
    const PlayerInputs& inputs, VisitSwitches::Abilities form, Fold fold) {
  using Abilities = VisitSwitches::Abilities;
  for (const Record* ability : inputs.abilities) {
    const Record& a = *ability;
    for (const JsonValue& value : a.stat_changes) {
      // Skips values for other stats and values the current mode leaves out.
      if (text(value, "stat") != stat || !mode.includes_effect(value)) continue;
      const Scope s = judged_scope(*this, a, value);
      if (s != Scope::global) continue;
      if (non_empty_list(member(value, "modifier_keys")) || !carries_amount(value)) continue;
      const auto flags = text(value, "usage_flags");
      const bool intrinsic = contains(flags, "IntrinsicallyProvidedInAbility");
      const bool conditional = contains(flags, "ConditionallyApplied");

      // A value with neither flag is never folded. Unless it evaluates to exactly zero, it is
      // noted in unmapped_inputs in the total form. An evaluation error is noted too, not
      // returned.
      if (!intrinsic && !conditional) {
        if (form == Abilities::bound) continue;
        const auto amount = effect(value, a, nullptr);
        if (amount && *amount == 0.0) continue;
        unmapped_inputs.insert(std::string(property_or(value, stat)) + " in " + a.record_key +
                               " has no modifier binding or intrinsic usage flag");
        continue;
      }
      VESK_TRY_ASSIGN(const double amount, effect(value, a, nullptr));
      // A conditional value in the total form, or any intrinsic conditional value, is not folded
      // here. The ability must map to a conditional modifier, or the visit fails; the mapping is
      // noted as an inferred activation.
      if (conditional && (form == Abilities::total || intrinsic)) {
        if (amount == 0.0) continue;
        const Record* m = a.ability_id ? catalog.conditional_modifier(*a.ability_id) : nullptr;
        if (m == nullptr) {
          return fail("unresolved conditional property " + std::string(property_or(value, stat)) +
                      " in " + a.record_key +
                      ": catalog has no activation binding or unique non-intrinsic modifier");
        }
        inferred_activation.insert(std::string(property_or(value, "unknown property")) + " in " +
                                   a.record_key + " -> " + m->record_key);
        continue;
      }
      // A non-intrinsic conditional value in the bound form is only noted, and only when nonzero.
      if (conditional) {  // bound form, without the intrinsic flag
        if (amount == 0.0) continue;
        unmapped_inputs.insert(std::string(property_or(value, stat)) + " in " + a.record_key +
                               " has no modifier binding");
        continue;
      }
      // Only intrinsic, non-conditional values reach this point and the fold.
      VESK_TRY_ASSIGN(auto note, corruption_diagnostic(value, a.ability_id, nullptr));
      if (note) unmapped_inputs.insert(std::move(*note));
      VisitedValue v{.amount = amount,
                     .value = &value,
                     .record = &a,
                     .source = a.record_key,
                     .definition_path = definition_path_of(value, a),
                     .modifier_serial = std::nullopt};
      VESK_TRY(fold_value(v, input, kind, fold));
    }
  }
  return {};
}

std::expected<void, CalculationError> Resolver::visit_modifiers(std::string_view stat,
                                                                std::string_view input,
                                                                std::string_view kind,
                                                                const PlayerInputs& inputs,
                                                                VisitSwitches switches, Fold fold) {
  using Owner = VisitSwitches::Owner;
  SeenValues seen;
  for (const CModifierTableEntry* e : inputs.modifiers) {
    const CModifierTableEntry& entry = *e;
    // A modifier without a subclass ID fails the whole visit; one not found in the catalog is
    // skipped.
    const auto subclass = as_id(entry.modifier_subclass());
    if (!subclass) return fail("modifier has no ID");
    const auto ability_subclass = as_id(entry.ability_subclass());
    const Record* found = modifier(*subclass, ability_subclass);
    if (found == nullptr) continue;
    const Record& r = *found;
    if (is_permanent_pickup(catalog, r)) continue;

    const Record* o = nullptr;
    if (r.ability_id) {
      const auto it = catalog.abilities.find(*r.ability_id);
      if (it != catalog.abilities.end()) o = &it->second;
    }
    // With inherit, the owner is used only when the modifier sits under the ability and is not one
    // of its intrinsics. The binding-check forms instead note each global, unkeyed, conditional,
    // nonzero owner value for this stat.
    const Record* owner = nullptr;
    if (switches.owner == Owner::inherit) {
      if (o != nullptr && inherits_from(r, *o)) owner = o;
    } else if (o != nullptr && switches.owner != Owner::none &&
               !(switches.owner == Owner::binding_check_exempt_intrinsic &&
                 r.is_intrinsic_modifier_of(*o))) {
      for (const JsonValue& w : o->stat_changes) {
        if (text(w, "stat") != stat) continue;
        if (judged_scope(*this, *o, w) != Scope::global) continue;
        if (!non_empty_list(member(w, "modifier_keys")) &&
            contains(text(w, "usage_flags"), "ConditionallyApplied") && !zero_value(w)) {
          unmapped_inputs.insert(std::string(property_or(w, stat)) + " in " + o->record_key +
                                 " has no binding to recipient modifier " + r.record_key);
        }
      }
    }

    // Own values come first, then the owner's; k beyond own_count indexes the owner's list,
    // filtered by inheritable.
    const std::size_t own_count = r.stat_changes.size();
    const std::size_t total = own_count + (owner ? owner->stat_changes.size() : 0);
    for (std::size_t k = 0; k < total; ++k) {
      const bool inherited = k >= own_count;
      const JsonValue& value = inherited ? owner->stat_changes[k - own_count] : r.stat_changes[k];
      if (inherited && !inheritable(value)) continue;

      if (text(value, "stat") != stat) continue;
      // A value tied to a source_ability_id is skipped when the entry's ability subclass differs;
      // if either ID is absent, the value is kept.
      if (const auto source =
              catalog_value::non_negative_integer(member(value, "source_ability_id"));
          source && ability_subclass && *source != *ability_subclass) {
        continue;
      }
      if (!mode.includes_effect(value)) continue;
      if (judged_scope(*this, r, value) != Scope::global) continue;

      const auto duration = entry.duration();
      // A timed modifier needs both game time and a last applied time, or the visit fails rather
      // than guess its expiry.
      if (duration && *duration > 0.0f && (!game_time || !entry.last_applied_time())) {
        return fail("cannot determine timed modifier expiry");
      }
      const JsonValue& count = member(value, "runtime_count");
      // An entry with two or more stacks and no runtime_count declaration fails.
      if (count.is_null() && entry.stack_count() && *entry.stack_count() >= 2) {
        return fail("unresolved stacking rule for " + r.record_key);
      }
      if (switches.caster_upgrades) {
        if (const auto property = text(value, "property_name")) {
          const auto id = r.ability_id ? r.ability_id : ability_subclass;
          const auto b = id ? catalog.abilities.find(*id) : catalog.abilities.end();
          if (b != catalog.abilities.end() && b->second.upgrades_property(*property) &&
              (!entry.caster() || live_entity(state, *entry.caster()) == nullptr)) {
            return fail("cannot resolve resistance-reduction caster upgrades");
          }
        }
      }
      VESK_TRY_ASSIGN(double x, effect(value, r, &entry));
      // The amount is scaled by the runtime count, so 5 per stack with 3 stacks gives 15; the
      // count itself is recorded under "runtime_count".
      if (!count.is_null()) {
        const auto field = count_field(count);
        if (!field) return fail("invalid catalog runtime count field");
        VESK_TRY_ASSIGN(const double n, runtime_count(r.ability_id, entry, count));
        record(input, "runtime_count", r.record_key, n, *field, entry.serial_number());
        x *= n;
        if (!std::isfinite(x)) return fail("nonfinite counter contribution");
      }
      // A nonzero inherited value needs this modifier to be the owner's unique conditional
      // modifier, with a finite positive duration.
      if (inherited && x != 0.0) {
        if (!owner->ability_id || catalog.conditional_modifier(*owner->ability_id) != &r) {
          return fail("no unique conditional modifier for " + owner->record_key);
        }
        if (!duration || !(*duration > 0.0f) || !std::isfinite(*duration)) {
          return fail("cannot infer conditional activation from untimed modifier " + r.record_key);
        }
      }
      const std::string_view path = definition_path_of(value, r);
      // A value whose (serial, path) pair was already seen in this visit is skipped, before any
      // note or fold.
      if (!seen.insert(entry.serial_number(), path)) continue;
      if (inherited) {
        // A zero inherited value still takes its dedup slot but is neither noted nor folded.
        if (x == 0.0) continue;
        inferred_activation.insert(std::string(property_or(value, "unknown property")) + " in " +
                                   owner->record_key + " -> " + r.record_key);
      }
      // A value of kind inferred_property goes to infer_binding with its ability record.
      if (text(value, "kind") == "inferred_property" && r.ability_id) {
        const auto b = catalog.abilities.find(*r.ability_id);
        if (b != catalog.abilities.end()) infer_binding(value, b->second, r);
      }
      // The diagnostic's error fails the visit; a returned note is only recorded.
      VESK_TRY_ASSIGN(auto note, corruption_diagnostic(value, r.ability_id, &entry));
      if (note) unmapped_inputs.insert(std::move(*note));
      VisitedValue v{.amount = x,
                     .value = &value,
                     .record = &r,
                     .entry = &entry,
                     .source = r.record_key,
                     .definition_path = path,
                     .modifier_serial = entry.serial_number()};
      VESK_TRY(fold_value(v, input, kind, fold));
    }
  }
  return {};
}

}  // namespace vesk
